import { describe, expect, it } from 'vitest';
import {
  childLaneY,
  familyPath,
  lineStyle,
  clearDropX,
  layoutFamilyLines,
  sideLaneY,
  staggeredX,
  type TreeCardLike,
  type TreeLineLike
} from './family-layout';

const card = (id: string, x: number, y: number): TreeCardLike => ({ id, position: { x, y } });
const line = (id: string, source: string, target: string, kind?: string, label?: string): TreeLineLike => ({
  id,
  source,
  target,
  data: kind === undefined && label === undefined ? undefined : { kind, label }
});

// Two parents 400 apart on generation 0, a child left and one right of their
// middle (x 290) on generation 1; the four parent lines' ids sort as texts so
// that "te_10" comes before "te_9".
const parents = [card('tn_a', 0, 0), card('tn_b', 400, 0)];
const kids = [card('tn_c', 100, 260), card('tn_d', 400, 260)];
const parentLines = [
  line('te_9', 'tn_a', 'tn_c', 'parent', 'Adopted'),
  line('te_10', 'tn_b', 'tn_c'),
  line('te_2', 'tn_a', 'tn_d', 'parent'),
  line('te_11', 'tn_b', 'tn_d', 'parent', '')
];

// The family record of the four lines above with a spouse line: the first
// family line by id ending at each child carries that child's label.
const oneFamily = {
  midX: 290,
  marriageY: 92,
  parentBottomY: 184,
  childTopY: 260,
  siblingBarY: 222,
  siblingBarLeftX: 190,
  siblingBarRightX: 490,
  childCenters: [
    { x: 190, topY: 260, childId: 'tn_c', primaryEdgeId: 'te_10', label: '' },
    { x: 490, topY: 260, childId: 'tn_d', primaryEdgeId: 'te_11', label: '' }
  ]
};

describe('families', () => {
  it('draws two parents joined by a spouse line and their two children as one family', () => {
    const lay = layoutFamilyLines([...parents, ...kids], [...parentLines, line('te_s', 'tn_a', 'tn_b', 'spouse')]);
    expect(Object.keys(lay.nuclearFamilyPrimaries)).toEqual(['te_10']);
    expect(lay.nuclearFamilyHiddenIds).toEqual({ te_11: true, te_2: true, te_9: true });
    expect(lay.nuclearFamilyPrimaries.te_10).toEqual(oneFamily);
  });

  it.each([
    ['a sibling line only', [line('te_s', 'tn_a', 'tn_b', 'sibling')], []],
    ['no line between the parents', [], []],
    ['an "other" line', [line('te_o', 'tn_b', 'tn_a', 'other')], ['te_10']]
  ])('couples need a spouse or other line: %s', (_name, extra, primaries) => {
    const lay = layoutFamilyLines([...parents, ...kids], [...parentLines, ...extra]);
    expect(Object.keys(lay.nuclearFamilyPrimaries)).toEqual(primaries);
    expect(Object.keys(lay.nuclearFamilyHiddenIds).length).toBe(primaries.length ? 3 : 0);
  });

  it('leaves a child with three parents out of every family', () => {
    const cards = [...parents, card('tn_x', 800, 0), kids[0]];
    const lines = [
      line('te_1', 'tn_a', 'tn_c'),
      line('te_2', 'tn_b', 'tn_c'),
      line('te_3', 'tn_x', 'tn_c'),
      line('te_s', 'tn_a', 'tn_b', 'spouse')
    ];
    const lay = layoutFamilyLines(cards, lines);
    expect(lay.nuclearFamilyPrimaries).toEqual({});
    expect(lay.nuclearFamilyHiddenIds).toEqual({});
  });

  it('draws the drop from the height of the couple line when it has a side lane', () => {
    const lines = [...parentLines, line('te_z', 'tn_a', 'tn_b', 'spouse'), line('te_a', 'tn_a', 'tn_b', 'other')];
    const lay = layoutFamilyLines([...parents, ...kids], lines);
    // The spouse line wins over the other line and sits in the second lane.
    expect(lay.horizEdgeLaneById.te_z).toEqual({ index: 1, total: 2 });
    expect(lay.nuclearFamilyPrimaries.te_10.marriageY).toBe(92 - 34);
  });

  it('counts the source of an upward parent line as the parent, without lane stagger', () => {
    const lines = [
      line('te_1', 'tn_c', 'tn_a'),
      line('te_2', 'tn_b', 'tn_c'),
      line('te_s', 'tn_a', 'tn_b', 'spouse')
    ];
    const lay = layoutFamilyLines([...parents, ...kids], lines);
    expect(lay.vertEdgeStaggerById.te_1).toBeUndefined();
    expect(lay.vertEdgeStaggerById.te_2).toBeDefined();
    // tn_c's sources are tn_b only, tn_a's is tn_c: no child has two parents.
    expect(lay.nuclearFamilyPrimaries).toEqual({});
  });

  // Parents at x 0 and 600 leave the gap 180..600; their middle is 390.
  it.each([
    ['a tie goes to the leftmost gap', 300, 280],
    ['the nearer gap wins', 320, 300],
    ['the nearer gap on the right', 250, 450],
    ['a card outside the band does not block', null, 390]
  ])('moves the couple drop clear of a card in its way: %s', (_name, blockerX, midX) => {
    const cards = [card('p1', 0, 0), card('p2', 600, 0), card('k', 300, 520)];
    if (blockerX !== null) cards.push(card('x', blockerX, 0));
    else cards.push(card('x', 300, 600));
    const lines = [line('e1', 'p1', 'k'), line('e2', 'p2', 'k'), line('es', 'p1', 'p2', 'spouse')];
    const fam = layoutFamilyLines(cards, lines).nuclearFamilyPrimaries.e1;
    expect(fam.midX).toBe(midX);
    if (blockerX !== null) {
      const clear = midX < blockerX ? blockerX - midX : midX - (blockerX + 180);
      expect(clear).toBeGreaterThanOrEqual(20);
    }
  });

  it('puts overlapping bars at one height on lanes spread between parents and children', () => {
    const cards = [
      card('a1', 0, 0),
      card('a2', 400, 0),
      card('ak', 500, 260),
      card('b1', 800, 0),
      card('b2', 1200, 0),
      card('bk', 100, 260)
    ];
    const lines = [
      line('ea1', 'a1', 'ak'),
      line('ea2', 'a2', 'ak'),
      line('eas', 'a1', 'a2', 'spouse'),
      line('eb1', 'b1', 'bk'),
      line('eb2', 'b2', 'bk'),
      line('ebs', 'b1', 'b2', 'spouse')
    ];
    const fams = layoutFamilyLines(cards, lines).nuclearFamilyPrimaries;
    // B's bar (190..1090) starts first and takes lane 0; A's (290..590) overlaps.
    expect(fams.eb1.siblingBarY).toBe(184 + 8);
    expect(fams.ea1.siblingBarY).toBe(260 - 8);
  });

  it('lets bars more than 6 apart share one lane', () => {
    const cards = [card('a1', 0, 0), card('a2', 400, 0), card('ak', 400, 260), card('b1', 1000, 0), card('b2', 1400, 0), card('bk', 1000, 260)];
    const lines = [
      line('ea1', 'a1', 'ak'),
      line('ea2', 'a2', 'ak'),
      line('eas', 'a1', 'a2', 'spouse'),
      line('eb1', 'b1', 'bk'),
      line('eb2', 'b2', 'bk'),
      line('ebs', 'b1', 'b2', 'spouse')
    ];
    const fams = layoutFamilyLines(cards, lines).nuclearFamilyPrimaries;
    expect(fams.ea1.siblingBarY).toBe(222);
    expect(fams.eb1.siblingBarY).toBe(222);
  });
});

describe('clearDropX', () => {
  it.each([
    // [midX, obstacles, expected]
    ['a free middle stays', 50, [], 50],
    ['a narrow free gap takes its centre', 80, [{ x: -150, y: 0 }, { x: 60, y: 0 }], 45],
    ['gaps under 2 wide are skipped', 50, [{ x: -150, y: 0 }, { x: 31, y: 0 }], 50],
    ['touching the band does not block', 50, [{ x: 0, y: 100 }], 50]
  ])('%s', (_name, midX, obstacles, expected) => {
    expect(clearDropX(midX as number, 0, 100, 0, 100, obstacles as { x: number; y: number }[])).toBe(expected);
  });
});

describe('lanes and stagger', () => {
  it('spreads three lines from one card bottom by the targets x', () => {
    const cards = [card('s', 200, 0), card('t1', 0, 260), card('t2', 400, 260), card('t3', 200, 260)];
    const lines = [line('e1', 's', 't2'), line('e2', 's', 't1'), line('e3', 's', 't3')];
    const lay = layoutFamilyLines(cards, lines);
    const xs = ['e1', 'e2', 'e3'].map((id) => {
      const st = lay.vertEdgeStaggerById[id];
      return staggeredX(290, st.sourceIndex, st.sourceTotal);
    });
    expect(xs).toEqual([312.5, 267.5, 290]);
    // Each target has one line: its end stays at the centre.
    expect(lay.vertEdgeStaggerById.e1).toMatchObject({ targetIndex: 0, targetTotal: 1 });
    expect(staggeredX(290, 0, 1)).toBe(290);
  });

  it('draws two side lines to the right at 18 and 34 above the handle by line id', () => {
    const cards = [card('s', 0, 0), card('t1', 400, 0), card('t2', 800, 20), card('l', -400, 0), card('far', 900, 21)];
    const lines = [line('te_b', 's', 't1'), line('te_a', 's', 't2'), line('te_c', 's', 'l'), line('te_d', 's', 'far')];
    const lay = layoutFamilyLines(cards, lines);
    expect(lay.horizEdgeLaneById).toEqual({
      te_a: { index: 0, total: 2 },
      te_b: { index: 1, total: 2 },
      te_c: { index: 0, total: 1 }
    });
    expect(sideLaneY(92, lay.horizEdgeLaneById.te_a)).toBe(74);
    expect(sideLaneY(92, lay.horizEdgeLaneById.te_b)).toBe(58);
  });

  it('gives two children of one row their own lanes, ids sorted as texts', () => {
    const cards = [card('p', 200, 0), card('tn_9', 0, 260), card('tn_10', 400, 260.4)];
    const lay = layoutFamilyLines(cards, [line('e1', 'p', 'tn_9'), line('e2', 'p', 'tn_10')]);
    expect(lay.childLaneByTarget).toEqual({ tn_10: { index: 0, total: 2 }, tn_9: { index: 1, total: 2 } });
    expect(childLaneY(184, 260, lay.childLaneByTarget.tn_10)).toBe(192);
    expect(childLaneY(184, 260, lay.childLaneByTarget.tn_9)).toBe(252);
  });

  it.each([
    ['one lane', 184, 260, { index: 0, total: 1 }, 222],
    ['a gap under 20', 184, 200, { index: 1, total: 2 }, 192],
    ['no lane entry', 0, 100, undefined, 50]
  ])('puts the horizontal run in the middle with %s', (_n, s, t, lane, y) => {
    expect(childLaneY(s, t, lane)).toBe(y);
  });

  it('leaves out cards without a position and their lines', () => {
    const lay = layoutFamilyLines(
      [card('a', 0, 0), { id: 'b', position: null }, card('c', 0, 260)],
      [line('e1', 'a', 'b'), line('e2', 'a', 'c')]
    );
    expect(Object.keys(lay.nodePosById)).toEqual(['a', 'c']);
    expect(Object.keys(lay.vertEdgeStaggerById)).toEqual(['e2']);
    expect(Object.keys(lay.childLaneByTarget)).toEqual(['c']);
  });
});

describe('drawing', () => {
  const base = oneFamily;

  it('turns the bar into both end drops with rounded corners and draws the middle drop straight', () => {
    expect(familyPath(base)).toBe(
      'M190,260 L190,232 Q190,222 200,222 L480,222 Q490,222 490,232 L490,260 M290,222 L290,92'
    );
  });

  it('rounds the corner by the shortest end drop, and not at all below half a pixel', () => {
    const short = { ...base, childCenters: [{ ...base.childCenters[0], topY: 226 }, base.childCenters[1]] };
    expect(familyPath(short)).toContain('L190,226 Q190,222 194,222');
    const flat = { ...base, childCenters: [{ ...base.childCenters[0], topY: 222.4 }, base.childCenters[1]] };
    expect(familyPath(flat)).toBe(
      'M190,222 L490,222 M290,222 L290,92 M190,222 L190,222.4 M490,222 L490,260'
    );
  });

  it('takes the couple drop as an end when it is the outermost', () => {
    const one = { ...base, midX: 100, siblingBarLeftX: 100, childCenters: [base.childCenters[1]] };
    expect(familyPath(one)).toBe('M100,92 L100,212 Q100,222 110,222 L480,222 Q490,222 490,232 L490,260');
  });

  it.each([
    ['parent', '#6b6560', 2, undefined],
    [undefined, '#6b6560', 2, undefined],
    ['spouse', '#c8a05c', 2.5, undefined],
    ['sibling', '#6b6560', 2, '6 4'],
    ['other', '#9a9089', 1.5, '2 3'],
    ['cousin', '#6b6560', 2, undefined]
  ])('styles a %s line', (kind, stroke, width, dash) => {
    const st = lineStyle(kind);
    expect([st.stroke, st.width, st.dash]).toEqual([stroke, width, dash]);
    expect(!!st.halo).toBe(kind === 'spouse');
  });
});
