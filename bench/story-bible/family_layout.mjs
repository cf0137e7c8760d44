// The family-tree line layout over a large tree, as it runs on every drag
// move: 200 cards on 10 generations and 300 lines (parent lines to the next
// generation, spouse and sibling lines within one). Goal: median under 5 ms a
// run. Loads the front end's TypeScript module through Vite in Node.
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const frontend = path.join(root, 'frontend');
const { tsModules } = await import(path.join(frontend, 'scripts/ts-modules.mjs'));
const runs = Number(process.env.QWL_BENCH_RUNS ?? 200);
const CARDS = 200;
const LINES = 300;
const PER_ROW = 20;

const modules = await tsModules();
try {
  const { layoutFamilyLines } = await modules.load('/src/lib/flowcharts/family-layout.ts');
  let seed = 7;
  const rand = (n) => ((seed = (seed * 1103515245 + 12345) % 2147483648), seed % n);
  const cards = [];
  for (let i = 0; i < CARDS; i++) {
    cards.push({ id: `tn_${i}`, position: { x: (i % PER_ROW) * 224, y: Math.floor(i / PER_ROW) * 260 } });
  }
  const lines = [];
  // Couples side by side, each with children in the next row...
  for (let i = 0; i + 1 < CARDS - PER_ROW && lines.length < LINES - 40; i += 2) {
    lines.push({ id: `te_s${i}`, source: `tn_${i}`, target: `tn_${i + 1}`, data: { kind: 'spouse', label: '' } });
    const child = i + PER_ROW + rand(2);
    lines.push({ id: `te_p${i}a`, source: `tn_${i}`, target: `tn_${child}`, data: { kind: 'parent', label: '' } });
    lines.push({ id: `te_p${i}b`, source: `tn_${i + 1}`, target: `tn_${child}` });
  }
  // ...and the rest siblings and lines reaching across generations.
  while (lines.length < LINES) {
    const a = rand(CARDS);
    const b = rand(CARDS);
    lines.push({ id: `te_x${lines.length}`, source: `tn_${a}`, target: `tn_${b}`, data: { kind: rand(2) ? 'sibling' : 'parent', label: '' } });
  }
  for (let i = 0; i < 20; i++) layoutFamilyLines(cards, lines);
  const times = [];
  for (let r = 0; r < runs; r++) {
    // Each run moves one card as a drag would.
    const moved = cards[rand(CARDS)];
    moved.position = { x: moved.position.x + 16, y: moved.position.y };
    const t0 = performance.now();
    const lay = layoutFamilyLines(cards, lines);
    times.push(performance.now() - t0);
    if (Object.keys(lay.nodePosById).length !== CARDS) throw new Error('layout lost cards');
  }
  const families = Object.keys(layoutFamilyLines(cards, lines).nuclearFamilyPrimaries).length;
  const median = [...times].sort((a, b) => a - b)[Math.floor(times.length / 2)];
  console.log(`Family-tree line layout, ${CARDS} cards and ${lines.length} lines (${families} families), ${runs} runs: median ` +
    `${median.toFixed(3)} ms (max ${Math.max(...times).toFixed(3)}); goal under 5 ms`);
} finally {
  await modules.close();
}
