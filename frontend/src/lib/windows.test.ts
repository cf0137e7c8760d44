// Secondary windows: labels, pages, titles and sizes; the events windows send
// each other; the window events inside the main window's document.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { FakeHost } from '$lib/testing/fake-host';
import * as windows from './windows';

let host: FakeHost;

beforeEach(() => {
  host = new FakeHost().install();
  vi.useFakeTimers();
  vi.setSystemTime(1_700_000_000_000);
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const created = () => host.callsOf('plugin:webview|create_webview_window');

describe('opening windows', () => {
  // [opener, label kind, url, title, width, height]
  const cases: [() => Promise<string | null>, string, string, string, number, number][] = [
    [() => windows.openAnalyseWindow('/home/ann/My Novel.qwl', 'My Novel'), 'analyse', '/analyse?filepath=%2Fhome%2Fann%2FMy%20Novel.qwl&target=user', 'Analyse — My Novel', 1100, 800],
    [() => windows.openImportWindow('/home/ann/Draft & notes.docx'), 'import', '/import?path=%2Fhome%2Fann%2FDraft%20%26%20notes.docx', 'Import manuscript', 1100, 800],
    [windows.openChaptersWindow, 'chapters', '/chapters', 'Chapter Analysis', 1200, 800],
    [windows.openPacingWindow, 'pacing', '/pacing', 'Pacing Analysis', 1200, 800],
    [windows.openReadabilityWindow, 'readability', '/readability', 'Readability Score', 1200, 800],
    [windows.openParagraphsWindow, 'paragraphs', '/paragraphs', 'Paragraph Length', 1200, 800],
    [() => windows.openHeatmapWindow([3, 14, 15]), 'heatmap', '/heatmap?entities=3,14,15', 'Entity Heatmap', 1200, 700]
  ];
  it.each(cases)('%#: a %s window', async (open, kind, url, title, width, height) => {
    vi.setSystemTime(1_700_000_000_000 + cases.findIndex((c) => c[1] === kind) * 1000);
    const label = await open();
    expect(label).toMatch(new RegExp(`^${kind}-\\d{13}$`));
    expect(created()).toEqual([{ label, url, title, width, height, resizable: true }]);
  });

  it('labels each opening anew, also within one millisecond', async () => {
    vi.setSystemTime(1_800_000_000_000);
    const first = await windows.openPacingWindow();
    const second = await windows.openPacingWindow();
    expect(first).toBe('pacing-1800000000000');
    expect(second).toBe('pacing-1800000000001');
    vi.setSystemTime(1_800_000_000_500);
    expect(await windows.openChaptersWindow()).toBe('chapters-1800000000500');
  });

  // [opener, console text]
  const failures: [() => Promise<string | null>, string][] = [
    [windows.openChaptersWindow, 'Failed to open chapter analysis:'],
    [windows.openPacingWindow, 'Failed to open pacing analysis:'],
    [windows.openReadabilityWindow, 'Failed to open readability analysis:'],
    [windows.openParagraphsWindow, 'Failed to open paragraph length analysis:'],
    [() => windows.openHeatmapWindow([1]), 'Failed to open heatmap window:']
  ];
  it.each(failures)('%#: a window that cannot be made is reported on the console only', async (open, text) => {
    host.fail('plugin:webview|create_webview_window', 'Command plugin:webview|create_webview_window not allowed by ACL');
    const console_ = vi.spyOn(console, 'error').mockImplementation(() => {});
    await expect(open()).resolves.toBeNull();
    expect(console_).toHaveBeenCalledWith(text, 'Command plugin:webview|create_webview_window not allowed by ACL');
  });
});

describe('events between windows', () => {
  const payload = { chapterId: 7, searchText: 'She ran.', charPosition: 120 };

  it('navigate-to-position goes to the main window, then this window minimizes', async () => {
    expect(await windows.sendNavigateToPosition(payload)).toBe(true);
    expect(host.calls.map((c) => [c.command, c.args])).toEqual([
      ['plugin:event|emit_to', { target: 'main', event: 'navigate-to-position', payload }],
      ['plugin:window|minimize', {}]
    ]);
  });

  it('a failed navigate-to-position is a console warning and the window stays', async () => {
    host.fail('plugin:event|emit_to', 'Command plugin:event|emit_to not allowed by ACL');
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(await windows.sendNavigateToPosition(payload)).toBe(false);
    expect(warn).toHaveBeenCalledWith('Failed to emit navigation event:', 'Command plugin:event|emit_to not allowed by ACL');
    expect(host.callsOf('plugin:window|minimize')).toHaveLength(0);
  });

  it('projects-changed goes to the main window and library-changed to every window; failures are ignored', async () => {
    await windows.sendProjectsChanged('my-novel.qwl');
    await windows.broadcastLibraryChanged('user:4');
    expect(host.calls.map((c) => [c.command, c.args])).toEqual([
      ['plugin:event|emit_to', { target: 'main', event: 'projects-changed', payload: { filename: 'my-novel.qwl' } }],
      ['plugin:event|emit', { event: 'library-changed', payload: { id: 'user:4' } }]
    ]);
    host.fail('plugin:event|emit_to', 'x').fail('plugin:event|emit', 'y');
    await expect(windows.sendProjectsChanged('a.qwl')).resolves.toBeUndefined();
    await expect(windows.broadcastLibraryChanged('seed:1')).resolves.toBeUndefined();
  });
});

describe('window events of the main document', () => {
  it('are dispatched on the window and heard until the listener stops', () => {
    const target = new EventTarget();
    vi.stubGlobal('window', target);
    const heard: string[] = [];
    const stops = [
      windows.onWindowEvent(windows.BOOK_CHANGED, () => heard.push('book')),
      windows.onWindowEvent(windows.BOOKS_UPDATED, () => heard.push('books')),
      windows.onWindowEvent<{ chapterId: number }>(windows.NAVIGATE_IN_PAGE, (d) => heard.push(`go ${d.chapterId}`))
    ];
    windows.notifyBookChanged();
    windows.notifyBooksUpdated();
    target.dispatchEvent(new CustomEvent('qwl-navigate-to-position', { detail: { chapterId: 3 } }));
    stops.forEach((stop) => stop());
    windows.notifyBookChanged();
    expect(heard).toEqual(['book', 'books', 'go 3']);
  });
});
