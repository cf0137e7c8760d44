import { describe, expect, it, vi } from 'vitest';
import {
  hasDescriptionText,
  insetEnd,
  keyboardZoom,
  labelFraction,
  linePath,
  makeId,
  newCardPosition,
  nextFreeName,
  parseChartDocument,
  pointAlong,
  serializeDiagramDocument,
  toDescriptionHtml,
  uploadPhotoBatch
} from './chart';

describe('documents', () => {
  it.each([
    ['not JSON', 'not json', [], [], { x: 0, y: 0, zoom: 1 }],
    ['nodes not a list', '{"nodes":{"a":1},"edges":[{"id":"e"}],"viewport":{"x":5,"y":6,"zoom":2}}', [], [{ id: 'e' }], { x: 5, y: 6, zoom: 2 }],
    ['no viewport', '{"nodes":[{"id":"n"}],"edges":"x"}', [{ id: 'n' }], [], { x: 0, y: 0, zoom: 1 }],
    ['JSON that is no object', '42', [], [], { x: 0, y: 0, zoom: 1 }],
    ['null', 'null', [], [], { x: 0, y: 0, zoom: 1 }]
  ])('reads %s', (_name, text, nodes, edges, viewport) => {
    expect(parseChartDocument(text)).toEqual({ nodes, edges, viewport });
  });

  it('writes nodes, edges, viewport in that order without spaces, keeping card flags but not measured sizes', () => {
    const doc = parseChartDocument('{"viewport":{"x":1,"y":2,"zoom":1},"edges":[],"nodes":[{"id":"n_1","selected":true,"measured":{"width":140,"height":56}}]}');
    expect(serializeDiagramDocument(doc)).toBe('{"nodes":[{"id":"n_1","selected":true}],"edges":[],"viewport":{"x":1,"y":2,"zoom":1}}');
  });

  it('makes ids of the prefix, random base-36 and the time', () => {
    expect(makeId('n_', () => 0.5, () => 36 ** 5 + 35)).toBe('n_i000z');
    expect(makeId('tn_', () => 0.123456789, () => 1700000000000)).toMatch(/^tn_[0-9a-z]{1,8}[0-9a-z]{4}$/);
    expect(makeId('te_', () => 0.123456789, () => 1700000000000).slice(3, 11)).toBe((0.123456789).toString(36).slice(2, 10));
  });

  it.each([
    [['Chart 1', 'Chart 3'], 'Chart 2'],
    [['chart 1', 'Chart 1 '], 'Chart 1'],
    [[], 'Chart 1'],
    [['Chart 2', 'Chart 1'], 'Chart 3']
  ])('names a new chart beside %j', (taken, name) => {
    expect(nextFreeName('Chart', taken)).toBe(name);
  });
});

describe('descriptions', () => {
  it.each([
    ['', false],
    ['<p></p>', false],
    ['<p>&nbsp; </p>', false],
    ['<p>&amp;</p>', true],
    ['plain', true]
  ])('hasDescriptionText(%j)', (html, has) => {
    expect(hasDescriptionText(html)).toBe(has);
  });

  it.each([
    ['', ''],
    ['<p>Kept <b>as is</b></p>', '<p>Kept <b>as is</b></p>'],
    ['<H2>title</H2>', '<H2>title</H2>'],
    ['line one\n\nA < B & C > D', '<p>line one</p><p><br></p><p>A &lt; B &amp; C &gt; D</p>'],
    // Only whole tag names count: <section> and <bold> are plain text.
    ['<section>x</section>', '<p>&lt;section&gt;x&lt;/section&gt;</p>'],
    ['a <bold> b', '<p>a &lt;bold&gt; b</p>'],
    ['x <br/> y', 'x <br/> y']
  ])('toDescriptionHtml(%j)', (text, html) => {
    expect(toDescriptionHtml(text)).toBe(html);
  });
});

describe('keyboard zoom', () => {
  const vp = { x: 100, y: 50, zoom: 1 };
  it.each([
    ['+', 1.2],
    ['=', 1.2],
    ['-', 1 / 1.2],
    ['_', 1 / 1.2]
  ])('%s keeps the centre point in place', (key, zoom) => {
    const next = keyboardZoom(vp, key, 400, 300)!;
    expect(next.zoom).toBeCloseTo(zoom);
    // The flow point under the centre before and after.
    expect((400 - next.x) / next.zoom).toBeCloseTo((400 - vp.x) / vp.zoom);
    expect((300 - next.y) / next.zoom).toBeCloseTo((300 - vp.y) / vp.zoom);
  });

  it('limits to 0.2 .. 4 and reports no change at a limit', () => {
    expect(keyboardZoom({ x: 0, y: 0, zoom: 3.5 }, '+', 0, 0)!.zoom).toBe(4);
    expect(keyboardZoom({ x: 0, y: 0, zoom: 4 }, '+', 0, 0)).toBeNull();
    expect(keyboardZoom({ x: 0, y: 0, zoom: 0.22 }, '-', 0, 0)!.zoom).toBe(0.2);
    expect(keyboardZoom({ x: 0, y: 0, zoom: 0.2 }, '-', 0, 0)).toBeNull();
    expect(keyboardZoom({ x: 0, y: 0, zoom: 1 }, '0', 0, 0)).toBeNull();
    expect(keyboardZoom({ x: 10, y: 10, zoom: 8 }, '0', 10, 10)).toEqual({ x: 10, y: 10, zoom: 1 });
    expect(keyboardZoom(vp, 'a', 0, 0)).toBeNull();
  });

  it('places a new card 200 and 120 into the visible area', () => {
    expect(newCardPosition({ x: -400, y: 100, zoom: 2 })).toEqual({ x: 400, y: 70 });
  });
});

describe('line geometry', () => {
  it('draws a plain line as a cubic curve leaving both sides perpendicular', () => {
    const { path, midpoints } = linePath({ x: 0, y: 0 }, 'bottom', { x: 100, y: 200 }, 'top');
    expect(path).toBe('M0,0 C0,100 100,100 100,200');
    expect(midpoints).toEqual([{ x: 50, y: 100 }]);
  });

  it('curves a backward line out of its side by the curvature', () => {
    // Target above a bottom handle: the control point still goes down.
    const { path } = linePath({ x: 0, y: 100 }, 'bottom', { x: 0, y: 0 }, 'top');
    expect(path).toBe('M0,100 C0,162.5 0,-62.5 0,0');
  });

  it('passes through every bend point with one cubic per segment', () => {
    const { path, midpoints } = linePath({ x: 0, y: 0 }, 'right', { x: 120, y: 0 }, 'left', [{ x: 60, y: 60 }]);
    // Segment 0: C1 = P0 + (P1 - P0)/6, C2 = P1 - (P2 - P0)/6.
    expect(path).toBe('M0,0 C10,10 40,60 60,60 C80,60 110,10 120,0');
    expect(midpoints).toEqual([
      { x: (0 + 30 + 120 + 60) / 8, y: (0 + 30 + 180 + 60) / 8 },
      { x: (60 + 240 + 330 + 120) / 8, y: (60 + 180 + 30 + 0) / 8 }
    ]);
  });

  it.each([
    ['a number', 0.25, 0.25],
    ['above 1', 3, 1],
    ['below 0', -1, 0],
    ['"end"', 'end', 0.9],
    ['"start"', 'start', 0.1],
    ['absent', undefined, 0.5],
    ['NaN', Number.NaN, 0.5]
  ])('reads the label position from %s', (_n, pos, f) => {
    expect(labelFraction(pos)).toBe(f);
  });

  it.each([
    ['0.1 of one segment', [{ x: 0, y: 0 }, { x: 100, y: 0 }], 0.1, { x: 10, y: 0 }],
    ['0.9 over a bend', [{ x: 0, y: 0 }, { x: 100, y: 0 }, { x: 100, y: 100 }], 0.9, { x: 100, y: 80 }],
    ['the default over a bend', [{ x: 0, y: 0 }, { x: 100, y: 0 }, { x: 100, y: 100 }], 0.5, { x: 100, y: 0 }],
    ['zero length', [{ x: 5, y: 5 }, { x: 5, y: 5 }], 0.5, { x: 5, y: 5 }],
    ['a zero-length middle segment', [{ x: 0, y: 0 }, { x: 10, y: 0 }, { x: 10, y: 0 }, { x: 10, y: 10 }], 0.75, { x: 10, y: 5 }]
  ])('puts the label at %s', (_n, pts, f, at) => {
    expect(pointAlong(pts, f)).toEqual(at);
  });

  it('moves an arrow end outward, or towards its bend point', () => {
    expect(insetEnd({ x: 10, y: 10 }, 'top', null)).toEqual({ x: 10, y: 6 });
    expect(insetEnd({ x: 10, y: 10 }, 'left', null)).toEqual({ x: 6, y: 10 });
    expect(insetEnd({ x: 0, y: 0 }, 'top', { x: 30, y: 40 })).toEqual({ x: 2.4, y: 3.2 });
  });
});

describe('adding photos', () => {
  const files = [{ type: 'image/png' }, { type: 'text/plain' }, { type: 'image/jpeg' }, { type: 'image/gif' }, { type: 'image/webp' }];

  it.each([
    ['skips the file that is not an image', null, [10, 11, 12, 13], 4],
    ['adds none when the third upload fails', 2, null, 3]
  ])('%s', async (_what, failAt, ids, calls) => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    let n = 0;
    const upload = vi.fn(async () => {
      if (n === failAt) throw new Error('no space');
      return 10 + n++;
    });
    expect(await uploadPhotoBatch(files, upload)).toEqual(ids);
    expect(upload).toHaveBeenCalledTimes(calls);
    errors.mockRestore();
  });
});
