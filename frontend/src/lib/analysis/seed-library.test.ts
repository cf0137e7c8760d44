// The bundled comparison works as the build installs them: every row is
// complete, every document is in the form the analyse window stores and
// passes all seven readers, and no document carries the novel's text.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { ANALYSIS_STEPS, analysesDocument, readComparison, trimAnalysis, type AnalysisKey } from './library-document';

const SQL = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../../data/famous_books_seed.sql');

interface SeedRow {
  id: number;
  title: string;
  author: string;
  source: string;
  wordCount: number;
  analysesJson: string;
}

// The values of one INSERT line: integers and '…' texts with '' for a quote.
// Anything else (NULL, an expression) is refused.
function parseValues(line: string): (string | number)[] {
  const m = /^INSERT INTO famous_books \(id, title, author, source, word_count, analyses_json\) VALUES \((.*)\);$/.exec(line);
  if (!m) throw new Error(`not a row: ${line.slice(0, 80)}`);
  const text = m[1];
  const values: (string | number)[] = [];
  let i = 0;
  while (i < text.length) {
    if (text[i] === "'") {
      let s = '';
      i++;
      for (;;) {
        const q = text.indexOf("'", i);
        if (q < 0) throw new Error('unterminated text');
        s += text.slice(i, q);
        if (text[q + 1] === "'") {
          s += "'";
          i = q + 2;
        } else {
          i = q + 1;
          break;
        }
      }
      values.push(s);
    } else {
      const n = /^-?[0-9]+/.exec(text.slice(i));
      if (!n) throw new Error(`not a value at: ${text.slice(i, i + 20)}`);
      values.push(Number(n[0]));
      i += n[0].length;
    }
    if (i < text.length) {
      if (text.slice(i, i + 2) !== ', ') throw new Error(`expected ", " at: ${text.slice(i, i + 20)}`);
      i += 2;
    }
  }
  return values;
}

function seedRows(): SeedRow[] {
  const lines = readFileSync(SQL, 'utf8').split('\n').filter((l) => l.startsWith('INSERT'));
  return lines.map((l) => {
    const v = parseValues(l);
    expect(v.map((x) => typeof x)).toEqual(['number', 'string', 'string', 'string', 'number', 'string']);
    const [id, title, author, source, wordCount, analysesJson] = v as [number, string, string, string, number, string];
    return { id, title, author, source, wordCount, analysesJson };
  });
}

// Every text of a document with the key it sits under.
function texts(value: unknown, key = ''): [string, string][] {
  if (typeof value === 'string') return [[key, value]];
  if (Array.isArray(value)) return value.flatMap((v) => texts(v, key));
  if (typeof value === 'object' && value !== null) return Object.entries(value).flatMap(([k, v]) => texts(v, k));
  return [];
}

const rows = seedRows();

describe('the bundled comparison works', () => {
  it('are seven complete rows with ids 1 to 7 and a source of their own', () => {
    expect(rows.map((r) => r.id)).toEqual([1, 2, 3, 4, 5, 6, 7]);
    for (const r of rows) {
      expect(r.title).not.toBe('');
      expect(r.author).not.toBe('');
      expect(r.source).not.toBe('');
      expect(Number.isInteger(r.wordCount) && r.wordCount > 0).toBe(true);
    }
    expect(new Set(rows.map((r) => r.source)).size).toBe(rows.length);
  });

  it.each(rows.map((r) => [r.title, r] as const))('%s is stored as the window stores it and every reader takes its part', (_title, r) => {
    const doc = JSON.parse(r.analysesJson) as Record<AnalysisKey, unknown>;
    expect(Object.keys(doc)).toEqual(ANALYSIS_STEPS.map((s) => s.key));
    // Trimming again changes nothing and the text is the window's own form.
    for (const { key } of ANALYSIS_STEPS) expect(trimAnalysis(key, doc[key])).toEqual(doc[key]);
    expect(analysesDocument(doc)).toBe(r.analysesJson);
    for (const { key } of ANALYSIS_STEPS) {
      const part = doc[key];
      expect(typeof part === 'object' && part !== null && !Array.isArray(part) && 'error' in part, key).toBe(false);
      const read = readComparison(key as 'adverbs', r);
      expect(read, key).not.toBeNull();
      expect(read!.title).toBe(r.title);
    }
    // The stored word count is at least what the chapters add up to.
    const chapters = doc.chapter as { total_words: number }[];
    expect(chapters.length).toBeGreaterThan(10);
    expect(r.wordCount).toBeGreaterThanOrEqual(chapters.reduce((s, c) => s + c.total_words, 0));
  });

  it.each(rows.map((r) => [r.title, r] as const))('%s keeps no text of the novel: words and short word-list phrases, longer texts only as chapter titles', (_title, r) => {
    const found = texts(JSON.parse(r.analysesJson));
    expect(found.length).toBeGreaterThan(0);
    for (const [key, text] of found) {
      const words = text.split(/\s+/).length;
      if (key === 'chapter_title') expect(words, text).toBeLessThanOrEqual(20);
      else expect(words, `${key}: ${text}`).toBeLessThanOrEqual(5);
    }
  });
});
