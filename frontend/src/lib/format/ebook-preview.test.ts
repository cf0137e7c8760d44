import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { PreviewBuilds, readerDocument, jumpFieldWidth, jumpTarget, pageIndicator, pageOfLocation, paginate } from './ebook-preview';

describe('the page indicator and the jump field', () => {
  it.each([
    [1, 1, '1 / 1'],
    [7, 41, '7 / 41']
  ])('%i of %i reads "%s"', (current, total, text) => {
    expect(pageIndicator(current, total)).toBe(text);
  });

  it.each([
    [0, 1],
    [12, 13],
    [-1, null],
    [undefined, null],
    [2.5, null]
  ])('reader location %s is page %s', (index, page) => {
    expect(pageOfLocation(index)).toBe(page);
  });

  it.each([
    ['3', 40, 3],
    [' 12 ', 40, 12],
    ['0', 40, 1],
    ['-4', 40, 1],
    ['99', 40, 40],
    ['3.5', 40, null],
    ['abc', 40, null],
    ['', 40, null],
    ['1e3', 40, null]
  ])('"%s" of %i pages jumps to %s', (text, total, page) => {
    expect(jumpTarget(text, total)).toBe(page);
  });

  it.each([
    [9, '2.5ch'],
    [41, '3.5ch'],
    [1200, '5.5ch']
  ])('the field for %i pages is %s wide', (total, width) => {
    expect(jumpFieldWidth(total)).toBe(width);
  });
});

describe('one preview build at a time', () => {
  it('gathers the requests made during a build into one build after it', () => {
    const builds = new PreviewBuilds();
    const first = builds.start();
    expect(first).not.toBeNull();
    // a settings change, another device, another profile: all while the first builds
    expect([builds.start(), builds.start(), builds.start()]).toEqual([null, null, null]);
    expect(builds.finish(first!)).toBe(true);
    const second = builds.start();
    expect(second).not.toBeNull();
    // the first book is no longer the one shown; the second is
    expect([builds.isShown(first!), builds.isShown(second!)]).toEqual([false, true]);
    // nothing was asked for during the second: no third
    expect(builds.finish(second!)).toBe(false);
  });

  it('after closing, nothing started before is shown and a new build may start', () => {
    const builds = new PreviewBuilds();
    const first = builds.start()!;
    builds.start();
    builds.retire();
    expect(builds.isShown(first)).toBe(false);
    const next = builds.start();
    expect(next).not.toBeNull();
    // the old build ending late neither ends the new one nor asks for another
    expect(builds.finish(first)).toBe(false);
    expect(builds.start()).toBeNull();
  });
});

describe('pagination with its deadline', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  function deferred() {
    let resolve!: (n: number) => void;
    let reject!: (e: unknown) => void;
    const promise = new Promise<number>((res, rej) => {
      resolve = res;
      reject = rej;
    });
    return { promise, resolve, reject };
  }

  it('a count in time gives the pages and removes the loader, with no warning', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const d = deferred();
    const counted = vi.fn();
    const settled = vi.fn();
    const done = paginate(() => d.promise, () => true, { counted, settled });
    await vi.advanceTimersByTimeAsync(3_000);
    d.resolve(41);
    await done;
    expect(counted).toHaveBeenCalledWith(41);
    expect(settled).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(20_000);
    expect(warn).not.toHaveBeenCalled();
  });

  it('past 15 s the loader goes with the warning, and the late count still arrives', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const d = deferred();
    const counted = vi.fn();
    const settled = vi.fn();
    const done = paginate(() => d.promise, () => true, { counted, settled });
    await vi.advanceTimersByTimeAsync(14_999);
    expect(settled).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(warn).toHaveBeenCalledWith('[ebook] locations.generate exceeded 15000ms — showing preview un-paginated');
    expect(settled).toHaveBeenCalledTimes(1);
    d.resolve(0);
    await done;
    // an empty count still reads as one page
    expect(counted).toHaveBeenCalledWith(1);
  });

  it('a failure is logged and removes the loader; a book no longer shown is left alone', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const settled = vi.fn();
    const counted = vi.fn();
    await paginate(() => Promise.reject(new Error('bad section')), () => true, { counted, settled });
    expect(error).toHaveBeenCalledWith('[ebook] locations.generate failed:', expect.any(Error));
    expect(settled).toHaveBeenCalledTimes(1);

    error.mockClear();
    const stale = vi.fn();
    await paginate(() => Promise.resolve(12), () => false, { counted: stale, settled: stale });
    await paginate(() => Promise.reject(new Error('book closed')), () => false, { counted: stale, settled: stale });
    await vi.advanceTimersByTimeAsync(20_000);
    expect(stale).not.toHaveBeenCalled();
    expect(error).not.toHaveBeenCalled();
  });
});

describe('a content document made fit for the reader frame', () => {
  const sheets = new Map([['blob:http://x/1', 'p { text-indent: 1.5em; }']]);

  it.each([
    [
      '<head><base href="http://x/OEBPS/chapter_00.xhtml"/><link rel="stylesheet" type="text/css" href="blob:http://x/1"/></head>',
      '<head><style>p { text-indent: 1.5em; }</style></head>'
    ],
    // a stylesheet the book does not hold stays linked
    ['<link rel="stylesheet" href="blob:http://x/2"/>', '<link rel="stylesheet" href="blob:http://x/2"/>'],
    // a link into the book keeps its target aside; one out of it keeps its address
    ['<li><a href="chapter_01.xhtml#s2">Two</a></li>', '<li><a data-book-href="chapter_01.xhtml#s2">Two</a></li>'],
    ["<a class='x' href='front_00.xhtml'>", "<a class='x' data-book-href='front_00.xhtml'>"],
    ['<a href="https://example.org/">site</a><abbr title="t">t</abbr>', '<a href="https://example.org/">site</a><abbr title="t">t</abbr>'],
    ['<p>no links</p>', '<p>no links</p>']
  ])('%s', (input, output) => {
    expect(readerDocument(input, sheets)).toBe(output);
  });

  it('a stylesheet cannot end its style element early', () => {
    const tricky = new Map([['blob:a', 'p{}</style><script>alert(1)</script>']]);
    const out = readerDocument('<link href="blob:a" rel="stylesheet">', tricky);
    expect(out).not.toContain('</style><script>');
    expect(out.match(/<\/style>/g)).toHaveLength(1);
  });
});
