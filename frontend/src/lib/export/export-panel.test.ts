import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const api = vi.hoisted(() => ({
  exportEpub: vi.fn(),
  exportFormatPdf: vi.fn(),
  getActiveBook: vi.fn(),
  getBookCover: vi.fn(),
  getBookSetting: vi.fn(),
  getImageBlob: vi.fn(),
  validateEpubBytes: vi.fn()
}));
const shell = vi.hoisted(() => ({ saveDialog: vi.fn(), writeFile: vi.fn() }));
const toast = vi.hoisted(() => ({ show_toast: vi.fn() }));
vi.mock('$lib/api', () => api);
vi.mock('$lib/shell', () => shell);
vi.mock('$lib/toast', () => toast);

import {
  epubMetadata,
  deflatedSize,
  estimateExportSize,
  estimateImageBytes,
  formatBytes,
  referencedImageIds,
  saveEpubExport,
  savePdfExport,
  validationMessages,
  type EpubIssue,
  type EstimateDeps,
  type ExportState
} from './export-panel';

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => vi.resetAllMocks());

describe('formatBytes', () => {
  it.each<[number | null, string]>([
    [0, '0 B'],
    [null, '0 B'],
    [5, '5.0 B'],
    [1536, '1.5 KB'],
    [10240, '10 KB'],
    [12582912, '12 MB'],
    [5 * 1024 ** 4, '5120 GB']
  ])('%s gives %s', (n, text) => expect(formatBytes(n)).toBe(text));
});

describe('size estimate', () => {
  it.each([
    ['balanced', 600_000],
    ['none', 2_400_000],
    ['compact', Math.ceil(1500 * 1125 * 0.18)],
    ['no such level', 2_400_000]
  ])('a 4000×3000 picture of 2,400,000 bytes at %s is %d bytes', (level, bytes) => {
    expect(estimateImageBytes(2_400_000, 4000, 3000, level)).toBe(bytes);
  });

  it('keeps a small picture at its pixels and the smaller bytes per pixel', () => {
    expect(estimateImageBytes(10_000, 100, 100, 'minor')).toBe(5_000);
    expect(estimateImageBytes(2_000, 100, 100, 'minor')).toBe(2_000);
  });

  it('finds the image-store pictures in every address form, once each', () => {
    const html =
      '<p><img src="qwl-image://localhost/v1/3"><IMG alt="" SRC="http://qwl-image.localhost/4"></p>' +
      '<img src="https://qwl-image.localhost/v2/5"><img src="qwl-image://3"><img src="https://example.com/6">';
    expect(referencedImageIds(html)).toEqual([3, 4, 5]);
  });

  const deps = (over: Partial<EstimateDeps> = {}): EstimateDeps => ({
    readImage: async () => null,
    readCover: async () => null,
    dimensions: async () => [0, 0],
    ...over
  });

  it("counts each text at its compressed size, the archive's fixed files and an entry per document and picture", async () => {
    const e = await estimateExportSize(['x'.repeat(1_000_000)], 'none', deps({ compressedSize: async (t) => t.length * 0.3 }));
    expect(e).toEqual({
      total: 300_000 + 2560 + 400,
      breakdown: { cover: 0, images: 0, text: 300_000, overhead: 2560 + 400 },
      imageCount: 0,
      rawImagesBytes: 0,
      rawCoverBytes: 0,
      compressionLevel: 'none'
    });
  });

  it('counts an undecodable picture at its stored size × factor, leaves out an unreadable one, and a failed cover as none', async () => {
    const e = await estimateExportSize(['<img src="qwl-image://1">', '<img src="qwl-image://2">'], 'balanced', {
      readImage: async (id) => {
        if (id === 2) throw new Error('gone');
        return { data: new Uint8Array(1000), mime: '' };
      },
      readCover: async () => {
        throw new Error('no cover row');
      },
      dimensions: async () => [0, 0]
    });
    expect(e.breakdown.images).toBe(500);
    expect(e.imageCount).toBe(2);
    expect(e.rawImagesBytes).toBe(1000);
    expect(e.breakdown.cover).toBe(0);
    expect(console.error).toHaveBeenCalledWith('[format] estimateExportSize: cover read failed', expect.any(Error));
  });

  it('compresses the texts with DEFLATE: prose said again and again takes little room', async () => {
    const packed = await deflatedSize('The tide turned. '.repeat(10_000));
    expect(packed).toBeGreaterThan(0);
    expect(packed).toBeLessThan(2_000);
    const e = await estimateExportSize(['<p>a</p>', '<p>b</p>'], 'none', deps());
    expect(e.breakdown.overhead).toBe(2560 + 2 * 400);
  });

  it('estimates the cover like a picture', async () => {
    const e = await estimateExportSize([], 'balanced', deps({ readCover: async () => ({ data: new Uint8Array(2_400_000), mime: 'image/jpeg' }), dimensions: async () => [4000, 3000] }));
    expect(e.breakdown.cover).toBe(600_000);
    expect(e.rawCoverBytes).toBe(2_400_000);
  });
});

const issue = (level: string, n: number): EpubIssue => ({ level, code: `E${n}`, file: 'OEBPS/x.xhtml', message: `problem ${n}` });

describe('validation messages', () => {
  it('five errors: three listed and the rest counted, plural', () => {
    const said = validationMessages([1, 2, 3, 4, 5].map((n) => issue('error', n)).concat(issue('warning', 9)));
    expect(said.panel).toBe('Validation failed (5 errors): E1: problem 1 | E2: problem 2 | E3: problem 3 (+2 more)');
    expect(said.toast).toBe('EPUB validation failed — 5 errors. See console for details.');
  });

  it('one error: singular, nothing more', () => {
    const said = validationMessages([issue('error', 1)]);
    expect(said.panel).toBe('Validation failed (1 error): E1: problem 1');
    expect(said.toast).toBe('EPUB validation failed — 1 error. See console for details.');
  });

  it.each([
    [[issue('warning', 1)], 'EPUB exported with 1 warning'],
    [[issue('warning', 1), issue('warning', 2)], 'EPUB exported with 2 warnings'],
    [[], null]
  ])('warnings only tell through an info toast', (issues, text) => {
    const said = validationMessages(issues);
    expect(said.panel).toBeNull();
    expect(said.toast).toBe(text);
  });
});

function settings(values: Record<string, string | null>) {
  api.getBookSetting.mockImplementation(async (key: string) => values[key] ?? null);
}

describe('the EPUB export', () => {
  it('falls back to Untitled, Unknown Author and "en"', async () => {
    api.getActiveBook.mockResolvedValue({ title: '' });
    settings({ language: '  ', description: ' About ' });
    expect(await epubMetadata()).toEqual({ title: 'Untitled', author: 'Unknown Author', language: 'en', description: 'About' });
    // the preview names no author where none is set, and keeps one that is
    expect((await epubMetadata('')).author).toBe('');
    settings({ author_name: 'A. Writer' });
    expect((await epubMetadata('')).author).toBe('A. Writer');
  });

  it('with five errors tells the panel and saves the file anyway', async () => {
    api.getActiveBook.mockResolvedValue({ title: 'Storm' });
    settings({ author_name: 'A. Writer' });
    const bytes = new Uint8Array([80, 75]);
    api.exportEpub.mockResolvedValue(bytes);
    api.validateEpubBytes.mockResolvedValue([1, 2, 3, 4, 5].map((n) => issue('error', n)));
    shell.saveDialog.mockResolvedValue('/home/w/Storm.epub');
    const state: ExportState = { exporting: false, exportError: null };
    const build = vi.fn(() => ({ request: true }));
    await saveEpubExport(state, build);
    expect(build).toHaveBeenCalledWith({ title: 'Storm', author: 'A. Writer', language: 'en', description: '' });
    expect(shell.saveDialog).toHaveBeenCalledWith({ title: 'Save EPUB', defaultPath: 'Storm.epub', filters: [{ name: 'EPUB', extensions: ['epub'] }] });
    expect(shell.writeFile).toHaveBeenCalledWith('/home/w/Storm.epub', bytes);
    expect(state).toEqual({ exporting: false, exportError: expect.stringMatching(/^Validation failed \(5 errors\)/) });
    expect(toast.show_toast.mock.calls).toEqual([
      ['EPUB validation failed — 5 errors. See console for details.', 'error'],
      ['EPUB saved (with errors) to Storm.epub', 'error']
    ]);
  });

  it('a cancelled dialog after warnings leaves only the warning toast', async () => {
    api.getActiveBook.mockResolvedValue({ title: 'Storm' });
    settings({});
    api.exportEpub.mockResolvedValue(new Uint8Array([1]));
    api.validateEpubBytes.mockResolvedValue([issue('warning', 1)]);
    shell.saveDialog.mockResolvedValue(null);
    const state: ExportState = { exporting: false, exportError: null };
    await saveEpubExport(state, () => ({}));
    expect(shell.writeFile).not.toHaveBeenCalled();
    expect(toast.show_toast.mock.calls).toEqual([['EPUB exported with 1 warning', 'info']]);
    expect(state.exporting).toBe(false);
  });

  it('a failed export tells the panel and the toast, and the buttons come back', async () => {
    api.getActiveBook.mockResolvedValue({ title: 'Storm' });
    settings({});
    api.exportEpub.mockRejectedValue('Chapter 3 has no body');
    const state: ExportState = { exporting: false, exportError: 'old' };
    await saveEpubExport(state, () => ({}));
    expect(state).toEqual({ exporting: false, exportError: 'Chapter 3 has no body' });
    expect(toast.show_toast).toHaveBeenCalledWith('EPUB export failed: Chapter 3 has no body', 'error');
    expect(shell.saveDialog).not.toHaveBeenCalled();
  });

  it('is ignored while another export runs', async () => {
    const state: ExportState = { exporting: true, exportError: null };
    await saveEpubExport(state, () => ({}));
    expect(api.getActiveBook).not.toHaveBeenCalled();
  });
});

describe('the print PDF export', () => {
  it('saves under the profile name, or "export" without one', async () => {
    api.exportFormatPdf.mockResolvedValue([37, 80]);
    shell.saveDialog.mockResolvedValue('/tmp/x/Print.pdf');
    const state: ExportState = { exporting: false, exportError: null };
    await savePdfExport(state, { id: 4, name: '' }, 12);
    expect(api.exportFormatPdf).toHaveBeenCalledWith(4);
    expect(shell.saveDialog).toHaveBeenCalledWith({ title: 'Save PDF', defaultPath: 'export.pdf', filters: [{ name: 'PDF', extensions: ['pdf'] }] });
    expect(shell.writeFile).toHaveBeenCalledWith('/tmp/x/Print.pdf', new Uint8Array([37, 80]));
    expect(toast.show_toast).toHaveBeenCalledWith('PDF exported to Print.pdf', 'success');
  });

  it('does nothing while the preview has no pages, and tells a failure', async () => {
    const state: ExportState = { exporting: false, exportError: null };
    await savePdfExport(state, { id: 4, name: 'P' }, 0);
    expect(api.exportFormatPdf).not.toHaveBeenCalled();
    api.exportFormatPdf.mockRejectedValue(new Error('forbidden path: /etc/x'));
    await savePdfExport(state, { id: 4, name: 'P' }, 3);
    expect(state).toEqual({ exporting: false, exportError: 'forbidden path: /etc/x' });
    expect(toast.show_toast).toHaveBeenCalledWith('Export failed: forbidden path: /etc/x', 'error');
  });
});
