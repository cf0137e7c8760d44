import { describe, expect, it } from 'vitest';
import { layoutFamilyLines } from './family-layout';
import {
  CONNECTION_MESSAGES,
  generationOf,
  inferRelationKind,
  linesRemovedWith,
  matchingCharacters,
  openTreeDocument,
  parseTreeDocument,
  patchedLines,
  snapToGrid,
  validateFamilyConnection,
  type TreeLine
} from './family-tree';

describe('reading a tree', () => {
  const text = JSON.stringify({
    nodes: [
      { id: 'tn_a', type: 'character', position: { x: 0, y: 0 }, data: { characterId: 1 } },
      { id: 'tn_b', type: 'character', position: { x: 400, y: 0 }, data: { characterId: 2 } },
      { id: 'tn_c', type: 'character', position: { x: 0, y: 260 }, data: { characterId: 3 } },
      { id: 'tn_bad', type: 'character', position: { x: 0, y: 260 }, data: { characterId: '1' } }
    ],
    edges: [
      { id: 'te_1', source: 'tn_a', target: 'tn_c', data: { kind: 'parent', label: '' } },
      { id: 'te_2', source: 'tn_b', target: 'tn_c', data: { kind: 'parent', label: '' } },
      { id: 'te_3', source: 'tn_a', target: 'tn_b', data: { kind: 'spouse', label: '' } }
    ],
    viewport: { x: 1, y: 2, zoom: 0.5 }
  });

  it('drops the cards of deleted characters and their lines', () => {
    const doc = parseTreeDocument(text, new Set([1, 3]));
    expect(doc.nodes.map((n) => n.id)).toEqual(['tn_a', 'tn_c']);
    expect(doc.edges.map((e) => e.id)).toEqual(['te_1']);
    expect(doc.viewport).toEqual({ x: 1, y: 2, zoom: 0.5 });
  });

  it.each([
    ['no characters', text, new Set<number>()],
    ['not JSON', '{nodes', new Set([1])]
  ])('opens empty with %s', (_n, t, ids) => {
    const doc = parseTreeDocument(t, ids);
    expect(doc.nodes).toEqual([]);
    expect(doc.edges).toEqual([]);
  });
});

describe('the grid', () => {
  it.each([
    [{ x: 37, y: 140 }, { x: 32, y: 260 }],
    [{ x: 37, y: 120 }, { x: 32, y: 0 }],
    [{ x: -9, y: -140 }, { x: -16, y: -260 }]
  ])('snaps %j to %j', (p, snapped) => {
    expect(snapToGrid(p)).toEqual(snapped);
  });

  it('numbers generations from the origin, negative above', () => {
    expect([generationOf(0), generationOf(129), generationOf(131), generationOf(-260)]).toEqual([0, 0, 1, -1]);
  });
});

describe('connections', () => {
  const pos = { g0: { x: 0, y: 0 }, g0b: { x: 400, y: 0 }, g1: { x: 0, y: 260 }, g2: { x: 600, y: 520 } };
  let n = 0;
  const newId = () => `te_${++n}`;
  it.each([
    // [source, sourceHandle, target, targetHandle, refusal or kind]
    ['g2', 'top', 'g0', 'bottom', 'parent'],
    ['g0', 'bottom', 'g1', 'top', 'parent'],
    ['g1', 'top', 'g0b', 'top', CONNECTION_MESSAGES.topTop],
    ['g1', 'bottom', 'g0', 'bottom', CONNECTION_MESSAGES.bottomBottom],
    ['g0', 'top', 'g0b', 'bottom', CONNECTION_MESSAGES.parentAbove],
    ['g0', 'bottom', 'g1', 'bottom', CONNECTION_MESSAGES.bottomBottom],
    ['g1', 'bottom', 'g0', 'top', CONNECTION_MESSAGES.parentAbove],
    ['g0', 'left', 'g1', 'top', CONNECTION_MESSAGES.sideToSide],
    ['g0', 'top', 'g1', 'right', CONNECTION_MESSAGES.sideToSide],
    ['g0', 'left', 'g2', 'right', CONNECTION_MESSAGES.sideGeneration],
    ['g0', 'right', 'g0b', 'left', 'spouse'],
    ['g0', 'right', 'g0', 'left', 'spouse']
  ])('%s.%s to %s.%s: %s', (s, sh, t, th, want) => {
    const res = validateFamilyConnection({ source: s, target: t, sourceHandle: sh, targetHandle: th }, pos, newId);
    if ('refused' in res) {
      expect(res.refused).toBe(want);
    } else {
      expect(res.edge).toMatchObject({ type: 'family', source: s, target: t, sourceHandle: sh, targetHandle: th, data: { label: '', kind: want } });
      expect(res.edge.id).toMatch(/^te_\d+$/);
    }
  });

  it('uses the typographic apostrophe in its messages', () => {
    expect(CONNECTION_MESSAGES.sideToSide).toBe('A card\u2019s side can only connect to another card\u2019s side.');
    expect(CONNECTION_MESSAGES.topTop).toBe('A card\u2019s top can only connect to a parent\u2019s bottom.');
    expect(CONNECTION_MESSAGES.bottomBottom).toBe('A card\u2019s bottom can only connect to a child\u2019s top.');
  });

  it('allows a line with a missing handle and infers its kind from the distance', () => {
    const wide = validateFamilyConnection({ source: 'g0', target: 'g0b', sourceHandle: null, targetHandle: 'top' }, pos, newId);
    expect('edge' in wide && wide.edge.data?.kind).toBe('spouse');
    expect(inferRelationKind({ handle: undefined, position: { x: 0, y: 0 } }, { handle: 'top', position: { x: 100, y: 260 } })).toBe('parent');
  });
});

describe('deleting a family line', () => {
  const cards = [
    { id: 'a', position: { x: 0, y: 0 } },
    { id: 'b', position: { x: 400, y: 0 } },
    { id: 'c', position: { x: 100, y: 260 } },
    { id: 'd', position: { x: 400, y: 260 } }
  ];
  const lines: TreeLine[] = [
    { id: 'e1', source: 'a', target: 'c' },
    { id: 'e2', source: 'b', target: 'c' },
    { id: 'e3', source: 'a', target: 'd' },
    { id: 'e4', source: 'b', target: 'd' },
    { id: 'es', source: 'a', target: 'b', data: { kind: 'spouse', label: '' } }
  ];
  const layout = layoutFamilyLines(cards, lines);

  it.each([
    ['the primary line takes the first child out', 'e1', ['e1', 'e2']],
    ['a hidden line takes its child out', 'e4', ['e3', 'e4']],
    ['a spouse line goes alone', 'es', ['es']],
    ['an unknown line goes alone', 'zz', ['zz']]
  ])('%s', (_n, id, gone) => {
    expect([...linesRemovedWith(id, lines, layout)].sort()).toEqual(gone);
  });

  it('takes a line outside any family alone', () => {
    const plain = [...lines.slice(0, 4)];
    expect([...linesRemovedWith('e1', plain, layoutFamilyLines(cards, plain))]).toEqual(['e1']);
  });
});

describe('opening a tree', () => {
  const stored = JSON.stringify({
    nodes: [
      { id: 'tn_a', type: 'character', position: { x: 0, y: 0 }, data: { characterId: 1 } },
      { id: 'tn_b', type: 'character', position: { x: 0, y: 260 }, data: { characterId: 2 } }
    ],
    edges: [{ id: 'te_1', source: 'tn_a', target: 'tn_b', data: { kind: 'parent', label: '' } }],
    viewport: { x: 5, y: 6, zoom: 2 }
  });

  it.each([
    ['characters loaded: deleted ones drop out, saves allowed', new Set([1]), ['tn_a'], 0, false],
    ['characters failed to load: whole and read-only', null, ['tn_a', 'tn_b'], 1, true]
  ])('%s', (_what, ids, cards, lines, readOnly) => {
    const opened = openTreeDocument(stored, ids);
    expect(opened.doc.nodes.map((n) => n.id)).toEqual(cards);
    expect(opened.doc.edges).toHaveLength(lines);
    expect(opened.doc.viewport).toEqual({ x: 5, y: 6, zoom: 2 });
    expect(opened.readOnly).toBe(readOnly);
  });
});

describe('the side panels', () => {
  it('finds characters by name or subtitle in any case, all of them for a blank query', () => {
    const people = [
      { id: 1, name: 'Ada Stone', subtitle: 'the heir' },
      { id: 2, name: 'Ben', subtitle: null },
      { id: 3, name: 'Cleo', subtitle: 'Stone mason' }
    ];
    const ids = (q: string) => matchingCharacters(people, q).map((c) => c.id);
    expect(ids('  ')).toEqual([1, 2, 3]);
    expect(ids('STONE')).toEqual([1, 3]);
    expect(ids(' heir ')).toEqual([1]);
    expect(ids('zz')).toEqual([]);
  });

  it('changes the kind or label of one line and keeps the rest of its data', () => {
    const lines = [
      { id: 'te_1', source: 'a', target: 'b', data: { kind: 'parent', label: 'x', extra: 1 } },
      { id: 'te_2', source: 'a', target: 'c' }
    ];
    expect(patchedLines(lines, 'te_1', { label: 'Adopted' })[0].data).toEqual({ kind: 'parent', label: 'Adopted', extra: 1 });
    expect(patchedLines(lines, 'te_2', { kind: 'spouse' })).toEqual([lines[0], { id: 'te_2', source: 'a', target: 'c', data: { kind: 'spouse' } }]);
    expect(lines[0].data?.label).toBe('x');
  });
});
