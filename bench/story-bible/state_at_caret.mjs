// The state of an entity at the caret, as the State tab recomputes it on
// every caret move: a 10,000-word chapter with 100 checkpoints (every fifth
// of them in an earlier chapter), two time breaks and a saved story order.
// Each run takes the live document afresh, as the tab does. Goal: median
// under 5 ms a move. Loads the front end's TypeScript modules through Vite in Node.
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const frontend = path.join(root, 'frontend');
const { tsModules } = await import(path.join(frontend, 'scripts/ts-modules.mjs'));
const runs = Number(process.env.QWL_BENCH_RUNS ?? 200);
const WORDS = 10_000;
const CHECKPOINTS = 100;
const PARAGRAPHS = 200;

const modules = await tsModules();
try {
  const { stateCalculator, referencedBy, markerPositions } = await modules.load('/src/lib/story-bible/state.ts');
  const { getSchema } = await modules.load('@tiptap/core');
  const { Node } = await modules.load('@tiptap/pm/model');
  const { schemaExtensions } = await modules.load('/src/lib/editor/chapter-editor.ts');
  const schema = getSchema(schemaExtensions());

  const perParagraph = WORDS / PARAGRAPHS;
  const blocks = [];
  let markerId = 1;
  const checkpoints = [];
  const sections = [];
  for (let i = 0; i < PARAGRAPHS; i++) {
    const content = [];
    for (let w = 0; w < perParagraph; w++) {
      content.push({ type: 'text', text: `word${w} ` });
      // Four of every five checkpoints in this chapter, spread over it.
      if (w === 10 && i % 2 === 0 && markerId <= CHECKPOINTS) {
        const id = markerId++;
        const here = id % 5 !== 0;
        if (here) content.push({ type: 'stateMarker', attrs: { stateId: id, stateType: 'fact' } });
        else sections.push([id, 1, 0]);
        checkpoints.push({
          id,
          entity_id: 1,
          chapter_id: here ? 2 : 1,
          note: '',
          created_at: '',
          values: [
            { id: id * 10, marker_id: id, value_type: 'fact', fact_key: `key${id % 7}`, fact_value: `v${id}`, ref_entity_id: null, ref_entity_name: null, ref_active: true },
            { id: id * 10 + 1, marker_id: id, value_type: 'entity_ref', fact_key: '', fact_value: '', ref_entity_id: 100 + (id % 4), ref_entity_name: `E${id % 4}`, ref_active: id % 3 !== 0 }
          ]
        });
      }
    }
    // Runs of words joined into text nodes, the markers between them.
    const inline = [];
    let text = '';
    for (const c of content) {
      if (c.type === 'text') text += c.text;
      else {
        inline.push({ type: 'text', text }, c);
        text = '';
      }
    }
    if (text) inline.push({ type: 'text', text });
    const paragraph = { type: 'paragraph', content: inline };
    blocks.push(i === 60 || i === 140 ? { type: 'timeBreak', attrs: { label: 'Later' }, content: [paragraph] } : paragraph);
  }
  const doc = Node.fromJSON(schema, { type: 'doc', content: blocks });
  const chapters = [
    { id: 1, sort_order: 1 },
    { id: 2, sort_order: 2 }
  ];
  const order = [{ chapter_id: 2, section_index: 1, label: 'Later', story_order: 500 }];
  const incoming = checkpoints.slice(0, 20).map((c, i) => [200 + (i % 5), `R${i % 5}`, i % 2 === 0, c.chapter_id, c.id]);
  const size = doc.content.size;

  let seed = 11;
  const rand = (n) => ((seed = (seed * 1103515245 + 12345) % 2147483648), seed % n);
  const move = () => {
    const pos = 1 + rand(size - 1);
    const state = stateCalculator({ checkpoints, order, chapters, sections, chapterId: 2, doc })(pos);
    const refs = referencedBy(incoming, chapters, 2, markerPositions(doc), pos);
    return state.facts.size + state.refs.size + refs.length;
  };
  for (let i = 0; i < 20; i++) move();
  const times = [];
  let seen = 0;
  for (let r = 0; r < runs; r++) {
    const t0 = performance.now();
    seen += move();
    times.push(performance.now() - t0);
  }
  if (seen === 0) throw new Error('no state was ever found');
  const median = [...times].sort((a, b) => a - b)[Math.floor(times.length / 2)];
  console.log(
    `State at the caret, ${WORDS} words and ${checkpoints.length} checkpoints, ${runs} caret moves: median ` +
      `${median.toFixed(3)} ms (max ${Math.max(...times).toFixed(3)}); goal under 5 ms`
  );
} finally {
  await modules.close();
}
