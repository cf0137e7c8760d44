import { beforeEach, describe, expect, it, vi } from 'vitest';

const api = vi.hoisted(() => ({ getChapters: vi.fn(), invoke: vi.fn(), saveDialog: vi.fn(), writeFile: vi.fn(), toast: vi.fn() }));
vi.mock('$lib/api', () => ({ getChapters: api.getChapters }));
vi.mock('$lib/api/transport', () => ({ invoke: api.invoke }));
vi.mock('$lib/shell', () => ({ saveDialog: api.saveDialog, writeFile: api.writeFile }));
vi.mock('$lib/toast', () => ({ show_toast: api.toast }));

import { quickExport } from './quick-export';
import { chapterBytes } from './testing';

const para = (t: string) => ({ type: 'paragraph', content: [{ type: 'text', text: t }] });

beforeEach(() => {
  vi.clearAllMocks();
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

describe('quickExport', () => {
  it('writes the readable chapters and names the unreadable ones in a toast', async () => {
    api.getChapters.mockResolvedValue([
      { title: 'Storm', content: chapterBytes([para('Rain.')]) },
      { title: 'Lost', content: [1, 2, 3, 250, 7] }
    ]);
    api.saveDialog.mockResolvedValue('/tmp/out/Novel.txt');
    await quickExport('txt', 'Novel.qwl');
    const written = new TextDecoder().decode(api.writeFile.mock.calls[0][1] as Uint8Array);
    expect(written).toContain('Rain.');
    expect(written).toContain('Lost');
    expect(api.toast.mock.calls).toEqual([
      ['Exported to Novel.txt', 'success'],
      ['These chapters could not be read and are empty in the export: Lost', 'error']
    ]);
  });

  it('leaves reading the chapters to the back end for a PDF', async () => {
    api.saveDialog.mockResolvedValue('/tmp/out/Novel.pdf');
    api.invoke.mockResolvedValue(null);
    await quickExport('pdf-a4', 'Novel.qwl');
    expect(api.getChapters).not.toHaveBeenCalled();
    expect(api.invoke).toHaveBeenCalledWith('export_pdf', { path: '/tmp/out/Novel.pdf', title: 'Novel', format: 'a4' });
    expect(api.toast.mock.calls).toEqual([['Exported to Novel.pdf', 'success']]);
  });
});
