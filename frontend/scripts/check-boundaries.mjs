// Checks the front end's folder boundaries (frontend/README.md tells them):
//   1. logic (src/lib outside components/) never imports a component or
//      anything else under src/lib/components/;
//   2. a view under components/<a>/ reaches another subsystem's views only
//      through that subsystem's public views: the .svelte files at the top
//      of components/<b>/ (its subfolders and its non-view files are its own);
//   3. no import cycle: neither among the modules of src/ (type-only imports
//      count too: a cycle of types is still two modules that cannot be read
//      apart), nor among the logic folders, where the frame (the lib root,
//      api/ and styles/) is one folder and each lib/<subsystem>/ another.
//      Tests and test helpers (*.test.ts, testing.ts, lib/testing/) may
//      reach any folder to set up their scene and are left out of the
//      folders' graph.
// Prints every breach, then "N passed, M failed" over the three rules, and
// exits non-zero when one fails. `--root DIR` checks another tree (the
// script's own tests use it).
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const argRoot = process.argv.indexOf('--root');
const frontend =
  argRoot > 0
    ? path.resolve(process.argv[argRoot + 1])
    : path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const src = path.join(frontend, 'src');
const lib = path.join(src, 'lib');
const components = path.join(lib, 'components');

const sourceExt = /\.(ts|js|svelte)$/;

function walk(dir, out = []) {
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) walk(full, out);
    else if (sourceExt.test(entry.name) && !entry.name.endsWith('.d.ts')) out.push(full);
  }
  return out;
}

// Import specifiers of one file. Comment lines are dropped first so that a
// sentence about an import is not read as one.
function specifiers(text) {
  const code = text
    .split('\n')
    .filter((line) => !/^\s*(\/\/|\*|\/\*)/.test(line))
    .join('\n');
  const found = [];
  const patterns = [
    /\b(?:import|export)\s+(?:type\s+)?[^'"`;]*?\sfrom\s*['"]([^'"]+)['"]/g,
    /\bimport\s*['"]([^'"]+)['"]/g,
    /\bimport\(\s*['"]([^'"]+)['"]\s*\)/g
  ];
  for (const pattern of patterns) {
    for (const match of code.matchAll(pattern)) found.push(match[1]);
  }
  return found;
}

function resolve(from, spec) {
  let base;
  if (spec.startsWith('$lib/') || spec === '$lib') base = path.join(lib, spec.slice(5));
  else if (spec.startsWith('./') || spec.startsWith('../')) base = path.resolve(path.dirname(from), spec);
  else return null; // a package or a SvelteKit module
  const candidates = [
    base,
    base + '.ts',
    base + '.js',
    base.replace(/\.js$/, '.ts'),
    path.join(base, 'index.ts'),
    path.join(base, 'index.js')
  ];
  for (const candidate of candidates) {
    if (fs.existsSync(candidate) && fs.statSync(candidate).isFile()) return candidate;
  }
  return { missing: base };
}

const rel = (file) => path.relative(src, file);
const inside = (dir, file) => file.startsWith(dir + path.sep);

// The subsystem a view belongs to: the first folder under components/
// (null for the frame's own components at its top).
function viewSubsystem(file) {
  if (!inside(components, file)) return null;
  const parts = path.relative(components, file).split(path.sep);
  return parts.length > 1 ? parts[0] : null;
}

// A subsystem's public views: the .svelte files at the top of its folder.
function isPublicView(file) {
  const parts = path.relative(components, file).split(path.sep);
  return parts.length === 2 && file.endsWith('.svelte');
}

// The logic folder a module belongs to, or null for views, routes and test code.
const frameFolders = new Set(['api', 'styles']);
function logicFolder(file) {
  if (!inside(lib, file) || inside(components, file)) return null;
  const parts = path.relative(lib, file).split(path.sep);
  const name = parts[parts.length - 1];
  if (name.endsWith('.test.ts') || name === 'testing.ts' || parts[0] === 'testing') return null;
  if (parts.length === 1 || frameFolders.has(parts[0])) return 'frame';
  return parts[0];
}

const files = walk(src);
const folderEdges = new Map(); // "a -> b" => an example import
const graph = new Map();
const breaches = { logic: [], views: [], cycles: [] };

for (const file of files) {
  const edges = [];
  for (const spec of specifiers(fs.readFileSync(file, 'utf8'))) {
    const target = resolve(file, spec);
    if (target === null) continue;
    if (typeof target === 'object') continue; // generated or asset paths the compiler checks
    edges.push(target);
    const fromFolder = logicFolder(file);
    const toFolder = logicFolder(target);
    if (fromFolder && toFolder && fromFolder !== toFolder) {
      const key = `${fromFolder} -> ${toFolder}`;
      if (!folderEdges.has(key)) folderEdges.set(key, `${rel(file)} imports ${rel(target)}`);
    }
    if (inside(lib, file) && !inside(components, file) && inside(components, target)) {
      breaches.logic.push(`${rel(file)} imports ${rel(target)}: logic must not import views`);
    }
    const from = viewSubsystem(file);
    const to = viewSubsystem(target);
    if (from !== null && to !== null && from !== to && !isPublicView(target)) {
      breaches.views.push(
        `${rel(file)} imports ${rel(target)}: only the views at the top of components/${to}/ are open to other subsystems`
      );
    }
  }
  graph.set(file, edges);
}

// Strongly connected components (Tarjan, iterative so a deep chain cannot
// overflow the stack); each one of more than one node, or a node that
// imports itself, is a cycle.
function cycles(graph) {
  const found = [];
  let index = 0;
  const info = new Map();
  const stack = [];
  for (const start of graph.keys()) {
    if (info.has(start)) continue;
    const work = [[start, 0]];
    info.set(start, { index, low: index, onStack: true });
    index++;
    stack.push(start);
    while (work.length) {
      const frame = work[work.length - 1];
      const [node, i] = frame;
      const edges = graph.get(node) ?? [];
      if (i < edges.length) {
        frame[1]++;
        const next = edges[i];
        if (!graph.has(next)) continue;
        if (!info.has(next)) {
          info.set(next, { index, low: index, onStack: true });
          index++;
          stack.push(next);
          work.push([next, 0]);
        } else if (info.get(next).onStack) {
          info.get(node).low = Math.min(info.get(node).low, info.get(next).index);
        }
        continue;
      }
      work.pop();
      const mine = info.get(node);
      if (work.length) {
        const parent = info.get(work[work.length - 1][0]);
        parent.low = Math.min(parent.low, mine.low);
      }
      if (mine.low === mine.index) {
        const group = [];
        let member;
        do {
          member = stack.pop();
          info.get(member).onStack = false;
          group.push(member);
        } while (member !== node);
        if (group.length > 1 || edges.includes(node)) found.push(group.sort());
      }
    }
  }
  return found;
}

for (const group of cycles(graph)) {
  breaches.cycles.push(`modules import each other: ${group.map(rel).join(' <-> ')}`);
}

const folderGraph = new Map();
for (const key of folderEdges.keys()) {
  const [a, b] = key.split(' -> ');
  if (!folderGraph.has(a)) folderGraph.set(a, []);
  if (!folderGraph.has(b)) folderGraph.set(b, []);
  folderGraph.get(a).push(b);
}
for (const group of cycles(folderGraph)) {
  const members = new Set(group);
  const why = [...folderEdges]
    .filter(([key]) => key.split(' -> ').every((end) => members.has(end)))
    .map(([key, example]) => `${key} (${example})`);
  breaches.cycles.push(`folders import each other: ${group.join(' <-> ')}: ${why.join('; ')}`);
}

let passed = 0;
let failed = 0;
for (const [rule, list] of Object.entries(breaches)) {
  if (list.length === 0) passed++;
  else {
    failed++;
    console.log(`${rule}: ${list.length} breach${list.length === 1 ? '' : 'es'}`);
    for (const line of list) console.log(`  ${line}`);
  }
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
