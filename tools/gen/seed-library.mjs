// Analyses project files exactly as the analyse window does: the window's own
// modules (frontend/src/lib/analysis/analyse-run.ts and analyse-commands.ts,
// bundled as they are) run against `quirewell-cli serve` under an analyse
// window's label, so each file is opened read-only in that window's slot, the
// seven analyses go through the same wrappers and transport, and the results
// are trimmed and written into the document by the same code.
//
//   node tools/gen/seed-library.mjs sql CORPUS_DIR OUT.sql
//     writes the seed library's SQL: its table and one row per bundled work
//     (CORPUS_DIR holds the works' project files, see tools/gen/make-seed-library)
//   node tools/gen/seed-library.mjs document FILE.qwl
//     prints {"wordCount": N, "analysesJson": "…"} for one file, as the
//     window would save it
//
// QWL_BUILD_DIR (default build): where bin/quirewell-cli is.
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { startBenchHost } from '../../bench/common/bench_host.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const frontend = path.join(root, 'frontend');
const build = path.resolve(process.env.QWL_BUILD_DIR ?? path.join(root, 'build'));

// The bundled works, in the order of their row ids. A row's id is what a
// project names as its comparison work, so a work keeps its place here and
// new works go at the end. The source names the data set the text came from.
export const WORKS = [
  { file: 'sense-sensibility.qwl', title: 'Sense and Sensibility', author: 'Jane Austen', source: 'r-cran-janeaustenr: Sense & Sensibility' },
  { file: 'pride-prejudice.qwl', title: 'Pride and Prejudice', author: 'Jane Austen', source: 'r-cran-janeaustenr: Pride & Prejudice' },
  { file: 'mansfield-park.qwl', title: 'Mansfield Park', author: 'Jane Austen', source: 'r-cran-janeaustenr: Mansfield Park' },
  { file: 'emma.qwl', title: 'Emma', author: 'Jane Austen', source: 'r-cran-janeaustenr: Emma' },
  { file: 'northanger-abbey.qwl', title: 'Northanger Abbey', author: 'Jane Austen', source: 'r-cran-janeaustenr: Northanger Abbey' },
  { file: 'persuasion.qwl', title: 'Persuasion', author: 'Jane Austen', source: 'r-cran-janeaustenr: Persuasion' },
  { file: 'moby-dick.qwl', title: 'Moby-Dick', author: 'Herman Melville', source: 'r-cran-tokenizers: mobydick' },
];

// The table as the program creates it; the rows follow it.
const TABLE = `CREATE TABLE IF NOT EXISTS famous_books (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    title TEXT NOT NULL,
    author TEXT DEFAULT '',
    source TEXT DEFAULT '',
    word_count INTEGER DEFAULT 0,
    analyses_json TEXT NOT NULL DEFAULT '{}',
    imported_at DATETIME DEFAULT CURRENT_TIMESTAMP
);`;

/** The window's modules, bundled with their imports into a temporary folder. */
async function loadWindowModules(dir) {
  const require = createRequire(path.join(frontend, 'package.json'));
  const { rolldown } = await import(pathToFileURL(require.resolve('rolldown')).href);
  const bundle = await rolldown({
    input: {
      run: path.join(frontend, 'src/lib/analysis/analyse-run.ts'),
      commands: path.join(frontend, 'src/lib/analysis/analyse-commands.ts'),
    },
    platform: 'node',
    resolve: { alias: { $lib: path.join(frontend, 'src/lib') } },
    logLevel: 'warn',
  });
  await bundle.write({ dir, format: 'esm', entryFileNames: '[name].mjs', chunkFileNames: '[name]-[hash].mjs' });
  await bundle.close();
  const run = await import(pathToFileURL(path.join(dir, 'run.mjs')).href);
  const { analyseCommands } = await import(pathToFileURL(path.join(dir, 'commands.mjs')).href);
  return { ...run, analyseCommands };
}

/**
 * Runs `fn(analyse)` with the window's code talking to a fresh host as the
 * window `analyse-seed`; `analyse(file, title, author)` answers the
 * arguments the window's save would send.
 */
export async function withAnalyseWindow(fn) {
  const dir = mkdtempSync(path.join(tmpdir(), 'qwl-seed-library-'));
  let host;
  try {
    const m = await loadWindowModules(path.join(dir, 'modules'));
    if (!existsSync(path.join(build, 'bin/quirewell-cli'))) throw new Error(`no program in ${build}/bin: build it first`);
    // `quirewell-cli serve` on a fresh data folder.
    host = await startBenchHost(build, 'qwl-seed-host-', []);
    // What the host injects into a window's document.
    globalThis.window = { __QWL_HOST__: { kind: 'loopback', ipcBase: host.origin, token: host.token, label: 'analyse-seed' } };
    const analyse = async (file, title, author) => {
      const view = await m.runAnalyses(file, m.analyseCommands);
      if (view.phase !== 'done') throw new Error(`${file}: ${view.error}`);
      for (const [key, value] of Object.entries(view.results)) {
        if (value && typeof value === 'object' && 'error' in value) throw new Error(`${file}: ${key}: ${value.error}`);
      }
      return m.saveArguments({ target: 'seed', title, author, filepath: file, wordCount: view.wordCount, results: view.results });
    };
    return await fn(analyse);
  } finally {
    delete globalThis.window;
    host?.stop();
    rmSync(dir, { recursive: true, force: true });
  }
}

/** A text as an SQL string literal. */
const sqlText = (s) => `'${s.replaceAll("'", "''")}'`;

/** One INSERT per work, on one line each. */
export function seedSql(rows) {
  const lines = [
    '-- The seed comparison library installed with the program: the table and its',
    '-- bundled works. Written by tools/gen/make-seed-library; regenerate, do not edit.',
    TABLE,
  ];
  rows.forEach((r, i) => {
    lines.push(
      `INSERT INTO famous_books (id, title, author, source, word_count, analyses_json) VALUES (${i + 1}, ${sqlText(r.title)}, ${sqlText(r.author)}, ${sqlText(r.source)}, ${r.wordCount}, ${sqlText(r.analysesJson)});`,
    );
  });
  return lines.join('\n') + '\n';
}

async function main() {
  const [mode, a, b] = process.argv.slice(2);
  if (mode === 'document' && a) {
    const file = path.resolve(a);
    const args = await withAnalyseWindow((analyse) => analyse(file, '', ''));
    process.stdout.write(JSON.stringify({ wordCount: args.wordCount, analysesJson: args.analysesJson }) + '\n');
  } else if (mode === 'sql' && a && b) {
    const rows = await withAnalyseWindow(async (analyse) => {
      const out = [];
      for (const w of WORKS) {
        const t = performance.now();
        const args = await analyse(path.resolve(a, w.file), w.title, w.author);
        out.push({ title: w.title, author: w.author, source: w.source, wordCount: args.wordCount, analysesJson: args.analysesJson });
        console.error(`${w.title}: ${args.wordCount} words, ${(args.analysesJson.length / 1024).toFixed(0)} KiB, ${((performance.now() - t) / 1000).toFixed(1)} s`);
      }
      return out;
    });
    writeFileSync(b, seedSql(rows));
  } else {
    console.error('usage: seed-library.mjs sql CORPUS_DIR OUT.sql | seed-library.mjs document FILE.qwl');
    process.exit(2);
  }
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  main().catch((e) => {
    console.error(`seed-library: ${e instanceof Error ? e.message : e}`);
    process.exit(1);
  });
}
