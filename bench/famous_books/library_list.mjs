// `list_library_books` over the seed works and 50 novel-sized user works, in
// one `quirewell-cli run` process: each reply line is timed from the moment
// its request line is written until it arrives. The user works carry the
// analyses document the analyse window would store for the corpus novel
// "Emma" (about 157,000 words): the seven analyses are run on it through the
// same process and trimmed by the front end's own library-document code.
// Goal: median under 20 ms.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const build = process.env.QWL_BUILD_DIR ?? path.join(root, 'build');
const novel = process.argv[2];
const calls = Number(process.env.QWL_BENCH_RUNS ?? 200);
const WORKS = 50;

// The trimming and the document come from the front end's source.
const require = createRequire(path.join(root, 'frontend/package.json'));
const ts = require('typescript');
const dir = mkdtempSync(path.join(tmpdir(), 'qwl-library-list-'));
const src = readFileSync(path.join(root, 'frontend/src/lib/analysis/library-document.ts'), 'utf8');
const js = ts.transpileModule(src, { compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 } }).outputText;
writeFileSync(path.join(dir, 'library-document.mjs'), js);
const { ANALYSIS_STEPS, trimAnalysis, analysesDocument } = await import(pathToFileURL(path.join(dir, 'library-document.mjs')).href);

const child = spawn(path.join(build, 'bin/quirewell-cli'), ['--data-dir', path.join(dir, 'data'), 'run', '-'], {
  stdio: ['pipe', 'pipe', 'inherit']
});
let buffered = '';
const waiting = [];
child.stdout.setEncoding('utf8');
child.stdout.on('data', (chunk) => {
  buffered += chunk;
  let nl;
  while ((nl = buffered.indexOf('\n')) >= 0) {
    const line = buffered.slice(0, nl);
    buffered = buffered.slice(nl + 1);
    waiting.shift()(line);
  }
});
/** Sends one line; resolves to the parsed reply and the time it took in ms. */
function send(cmd, args = {}) {
  return new Promise((resolve) => {
    const t0 = process.hrtime.bigint();
    waiting.push((line) => resolve({ reply: JSON.parse(line), ms: Number(process.hrtime.bigint() - t0) / 1e6 }));
    child.stdin.write(JSON.stringify({ cmd, args }) + '\n');
  });
}
async function ok(cmd, args) {
  const { reply } = await send(cmd, args);
  if (!('ok' in reply)) throw new Error(`${cmd}: ${JSON.stringify(reply)}`);
  return reply.ok;
}

const STEP_COMMANDS = {
  chapter: ['chapter_analysis', {}],
  pacing: ['pacing_analysis', {}],
  readability: ['readability_analysis', {}],
  paragraphs: ['paragraph_length_analysis', {}],
  adverbs: ['adverb_analysis', {}],
  weakwords: ['weak_word_analysis', {}],
  frequency: ['word_frequency', { minLength: 1, minCount: 5, windowSize: null }]
};
let document;
let wordCount = 0;
try {
  await ok('open_project', { filepath: novel });
  const results = {};
  for (const { key } of ANALYSIS_STEPS) results[key] = trimAnalysis(key, await ok(...STEP_COMMANDS[key]));
  await ok('close_project', {});
  document = analysesDocument(results);
  wordCount = results.chapter.reduce((s, c) => s + (c.total_words ?? 0), 0);
  const seed = (await ok('list_library_books', {})).length;
  for (let i = 1; i <= WORKS; i++) {
    await ok('save_library_book', {
      target: 'user',
      title: `Novel ${i}`,
      author: `Author ${i % 7}`,
      source: `/home/writer/Novels/Novel ${i}.qwl`,
      wordCount,
      analysesJson: document
    });
  }
  const times = [];
  let listed = 0;
  for (let i = 0; i < calls + 10; i++) {
    const { reply, ms } = await send('list_library_books');
    listed = reply.ok.length;
    if (i >= 10) times.push(ms); // the first calls warm the caches
  }
  times.sort((a, b) => a - b);
  const median = times[Math.floor(times.length / 2)];
  console.log(`analyses document: ${(document.length / 1024).toFixed(0)} KiB for ${wordCount} words; ${seed} seed works + ${WORKS} user works = ${listed} listed`);
  console.log(`list_library_books, ${calls} calls: median ${median.toFixed(3)} ms (min ${times[0].toFixed(3)}, p90 ${times[Math.floor(times.length * 0.9)].toFixed(3)})  goal < 20 ms: ${median < 20 ? 'met' : 'NOT met'}`);
} finally {
  child.stdin.end();
  await new Promise((r) => child.on('close', r));
  rmSync(dir, { recursive: true, force: true });
}
