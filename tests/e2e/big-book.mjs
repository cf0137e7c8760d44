// A novel-sized manuscript for the browser tests and benchmarks of long
// books: 40 chapters of 3,750 words (150,000 in all), the same text for the
// same seed. Its words follow a steep frequency curve over a large made-up
// vocabulary, so Word Frequency lists thousands of words; weak words stand
// in it as a writer's draft has them; "Mara" occurs exactly 500 times, in
// every chapter; "Tobias" 3 times in each of chapters 3, 9, 15, 21, 27 and
// 33, each of which also holds "İzmir" (lower-casing makes it longer) and
// "Straße" before its first Tobias.
//
//   bigBookText(options) → the text in the format of tools/oracles/make-manuscript
//   makeBigBook(out, options) → builds the project file OUT with it
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const MAKE_MANUSCRIPT = path.resolve(here, '../../tools/oracles/make-manuscript');

export const BIG_BOOK = {
  chapters: 40,
  wordsPerChapter: 3750,
  mara: 500,
  tobiasChapters: [3, 9, 15, 21, 27, 33],
  tobiasPerChapter: 3
};

const WEAK = ['very', 'really', 'quite', 'rather', 'just', 'simply', 'actually', 'suddenly', 'somewhat', 'certainly', 'probably', 'basically'];
const COMMON = 'the and of a to in was she he it that his her with as had for on at by but not from they'.split(' ');
const SYLLABLES = 'ba be bi bo ca ce co da de do fa fe fi ga ge go ha he la le li lo ma me mi mo na ne no pa pe po ra re ri ro sa se si so ta te ti to va ve vo wa we za'.split(' ');

/** A small seeded generator (mulberry32): the same numbers for the same seed. */
function random(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/** The text of the book, chapters as "# Chapter N" and paragraphs apart by an empty line. */
export function bigBookText(options = {}) {
  const o = { ...BIG_BOOK, seed: 67, ...options };
  const rnd = random(o.seed);
  const pick = (list) => list[Math.floor(rnd() * list.length)];
  // A made-up vocabulary: distinct words of two to four syllables.
  const vocabulary = [];
  const seen = new Set(['mara', 'tobias']);
  while (vocabulary.length < 6000) {
    let w = '';
    const n = 2 + Math.floor(rnd() * 3);
    for (let i = 0; i < n; i++) w += pick(SYLLABLES);
    // No made-up word holds a name, so a search for the name finds only it.
    if (!seen.has(w) && !w.includes('mara')) {
      seen.add(w);
      vocabulary.push(w);
    }
  }
  const word = () => {
    const r = rnd();
    if (r < 0.35) return pick(COMMON);
    if (r < 0.375) return pick(WEAK);
    // A steep curve: a few words very often, most of them a few times.
    return vocabulary[Math.floor(vocabulary.length * Math.pow(rnd(), 2.6))];
  };
  const out = [];
  for (let ch = 1; ch <= o.chapters; ch++) {
    const words = [];
    for (let i = 0; i < o.wordsPerChapter; i++) words.push(word());
    // Names at chosen places, never two at one place.
    const taken = new Set();
    const place = (text, from, to) => {
      let at;
      do at = from + Math.floor(rnd() * (to - from));
      while (taken.has(at));
      taken.add(at);
      words[at] = text;
    };
    if (o.tobiasChapters.includes(ch)) {
      // Early in the chapter, so that every Tobias comes after them.
      place('İzmir', 0, 200);
      place('Straße', 0, 200);
      for (let k = 0; k < o.tobiasPerChapter; k++) place('Tobias', 300, words.length);
    }
    const maraHere = Math.floor(o.mara / o.chapters) + (ch <= o.mara % o.chapters ? 1 : 0);
    for (let k = 0; k < maraHere; k++) place('Mara', 0, words.length);
    out.push(`# Chapter ${ch}\n\n`);
    let i = 0;
    while (i < words.length) {
      const n = Math.min(words.length - i, 40 + Math.floor(rnd() * 70));
      const para = [];
      let sentence = [];
      for (const w of words.slice(i, i + n)) {
        sentence.push(w);
        if (sentence.length >= 8 + Math.floor(rnd() * 14)) {
          para.push(sentence.join(' '));
          sentence = [];
        }
      }
      if (sentence.length) para.push(sentence.join(' '));
      out.push(para.map((s) => s[0].toUpperCase() + s.slice(1) + '.').join(' ') + '\n\n');
      i += n;
    }
  }
  return out.join('');
}

/** Builds the project file `file` holding the book (replaced when it exists). */
export function makeBigBook(file, options = {}) {
  const dir = mkdtempSync(path.join(tmpdir(), 'qwl-big-book-'));
  try {
    const text = path.join(dir, 'book.txt');
    writeFileSync(text, bigBookText(options));
    execFileSync(MAKE_MANUSCRIPT, [text, file], { stdio: ['ignore', 'ignore', 'inherit'], env: { ...process.env, ...(options.cli ? { QWL_CLI: options.cli } : {}) } });
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}
