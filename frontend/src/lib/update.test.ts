// The update flow against a recording host: the question, the attempts and
// their waits, the overlay's figures and texts, the failure classes and
// dialogs, the windows that never check, and the home page's version line.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { loadVersionLine } from '$lib/home/version-line';
import { deliverEventForTests, resetEventsForTests } from '$lib/shell';
import { FakeHost, Refusal } from '$lib/testing/fake-host';
import {
  INTERRUPTED_BODY,
  NO_LONGER_AVAILABLE,
  RESTART_NEEDED,
  classify_update_error,
  megabytes,
  open_download_page,
  overlayStatus,
  overlayTitle,
  percentOf,
  resetUpdateForTests,
  start_update_check,
  updateState,
  type DownloadEvent
} from './update.svelte';

const MB = 1_048_576;
const record = (version = '0.1.24', body: string | null = 'Faster export.') => ({
  rid: 7,
  version,
  body,
  date: null,
  currentVersion: '0.1.23',
  rawJson: {}
});

let host: FakeHost;
let errors: unknown[][];

beforeEach(() => {
  host = new FakeHost().install();
  host.on('plugin:process|restart', () => null);
  host.on('plugin:opener|open_url', () => null);
  vi.useFakeTimers();
  errors = [];
  vi.spyOn(console, 'error').mockImplementation((...args: unknown[]) => {
    errors.push(args);
  });
  resetUpdateForTests();
  resetEventsForTests();
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const dialogs = () => host.callsOf('plugin:dialog|message');
const restarts = () => host.callsOf('plugin:process|restart');
const downloads = () => host.callsOf('plugin:updater|download_and_install');
const checks = () => host.callsOf('plugin:updater|check');
const send = (args: Record<string, unknown>, e: DownloadEvent) => deliverEventForTests(args.onEvent as string, e);

/** A download that reports `events` and then ends as `outcome` says. */
function downloadOutcomes(...outcomes: (string | null)[]) {
  let n = 0;
  host.on('plugin:updater|download_and_install', (args) => {
    const outcome = outcomes[Math.min(n++, outcomes.length - 1)];
    send(args, { event: 'Started', data: { contentLength: 2 * MB } });
    send(args, { event: 'Progress', data: { chunkLength: MB / 2 } });
    if (outcome !== null) throw new Refusal(outcome);
    send(args, { event: 'Progress', data: { chunkLength: (3 * MB) / 2 } });
    send(args, { event: 'Finished' });
    return null;
  });
}

describe('classifying failures', () => {
  const interrupted = 'Update download interrupted';
  const unverified = 'Update could not be verified';
  const general = 'Update failed';
  it.each([
    ['download incomplete: transfer closed with 1000 bytes remaining', interrupted],
    ['connection timed out: Operation too slow', interrupted],
    ['Connection failed: refused', interrupted],
    ['error decoding response body', interrupted],
    ['stream truncated', interrupted],
    ['data truncation', interrupted],
    ['DNS lookup failed', interrupted],
    ['network is unreachable', interrupted],
    ['connection reset: signature incomplete', interrupted], // the first row wins
    ['signature verification failed: the package does not match its signature', unverified],
    ['invalid pubkey setting', unverified],
    ['could not verify', unverified],
    ['Minisign error', unverified],
    ['untrusted comment missing', unverified],
    ['verification failed', general], // "verify" is not in "verification"
    ['update server answered HTTP 404', general],
    ['', general]
  ])('%s', (text, title) => {
    expect(classify_update_error(text).title).toBe(title);
    expect(classify_update_error(new Error(text)).title).toBe(title);
  });

  it('reads messages of objects and survives anything', () => {
    expect(classify_update_error({ message: 'Signature bad' }).title).toBe(unverified);
    expect(classify_update_error(undefined).title).toBe('Update failed');
    expect(classify_update_error(null).body).toBe('The update could not be installed. You can try downloading the installer manually instead.');
    expect(classify_update_error('timeout').body).toBe(INTERRUPTED_BODY);
    expect(classify_update_error('signature').body).toBe(
      'The downloaded update failed its security check and was not installed. Please download the installer manually from the website instead.'
    );
  });

  it('words the interrupted text as lines with bullets', () => {
    const lines = INTERRUPTED_BODY.split('\n');
    expect(lines).toHaveLength(6);
    expect(lines[1]).toBe('');
    expect(lines[2]).toBe('Things to try:');
    expect(lines.slice(3).every((l) => l.startsWith('\u2022  '))).toBe(true);
    expect(lines[3]).toContain('antivirus\u2019s');
  });
});

describe('figures and texts of the overlay', () => {
  it.each([
    [0, 0, 0],
    [5, 0, 0],
    [1, 200, 1], // 0.5 rounds up
    [1, 201, 0],
    [12.5 * MB, 80 * MB, 16],
    [90, 80, 100] // more than announced
  ])('%d of %d bytes is %d%%', (downloaded, total, percent) => {
    expect(percentOf(downloaded, total)).toBe(percent);
  });

  it('writes megabytes with one decimal', () => {
    expect([0, 12.5 * MB, 80 * MB, 1].map(megabytes)).toEqual(['0.0', '12.5', '80.0', '0.0']);
  });

  it.each([
    [{ phase: 'downloading' as const, downloaded: 12.5 * MB, total: 80 * MB }, 'Downloading update', '12.5 / 80.0 MB · 16%'],
    [{ phase: 'downloading' as const, downloaded: 3 * MB, total: 0 }, 'Downloading update', '3.0 MB downloaded…'],
    [{ phase: 'downloading' as const, downloaded: 99 * MB, total: 80 * MB }, 'Downloading update', '99.0 / 80.0 MB · 100%'],
    [{ phase: 'retrying' as const, downloaded: 0, total: 0 }, 'Retrying download…', 'Connection interrupted — retrying…'],
    [{ phase: 'installing' as const, downloaded: 80, total: 80 }, 'Installing update', 'The app will close and restart automatically.']
  ])('%#: %s', (state, title, status) => {
    expect(overlayTitle(state.phase)).toBe(title);
    expect(overlayStatus(state)).toBe(status);
  });
});

describe('which windows check', () => {
  it('a secondary window never checks', async () => {
    vi.stubGlobal('window', { __QWL_HOST__: { kind: 'desktop', ipcBase: '', label: 'pacing-1700000000000' } });
    host.on('plugin:updater|check', () => record());
    await start_update_check();
    expect(host.calls).toEqual([]);
    expect(updateState.phase).toBe('idle');
  });

  it('a window whose label cannot be read checks as the main window', async () => {
    // Only the first read (the window test) fails; the calls after it work.
    let reads = 0;
    const broken = {};
    Object.defineProperty(broken, '__QWL_HOST__', {
      get() {
        if (reads++ === 0) throw new Error('no descriptor');
        return { kind: 'desktop', ipcBase: '', label: 'main' };
      }
    });
    vi.stubGlobal('window', broken);
    host.on('plugin:updater|check', () => null);
    await start_update_check();
    expect(checks()).toHaveLength(1);
  });
});

describe('the question', () => {
  it('asks with three paragraphs, an empty one without notes, and stops on "Later"', async () => {
    host.on('plugin:updater|check', () => record('0.1.24', null));
    downloadOutcomes(null);
    host.dialogAnswers = ['Later'];
    await start_update_check();
    expect(dialogs()).toEqual([
      {
        message: 'Version 0.1.24 is available.\n\n\n\nDownload and install now? The app will restart when finished.',
        kind: 'info',
        title: 'Update Available',
        okLabel: 'Update',
        cancelLabel: 'Later'
      }
    ]);
    expect(downloads()).toEqual([]);
    expect(updateState.phase).toBe('idle');
    // Once per start: a second call does nothing.
    await start_update_check();
    expect(checks()).toHaveLength(1);
  });

  it('closing the question counts as refusal; notes fill the middle paragraph', async () => {
    host.on('plugin:updater|check', () => record('0.2.0', 'Faster export.'));
    host.dialogAnswers = [null];
    await start_update_check();
    expect(dialogs()[0].message).toBe('Version 0.2.0 is available.\n\nFaster export.\n\nDownload and install now? The app will restart when finished.');
    expect(downloads()).toEqual([]);
  });

  it('a failed check or no update shows nothing', async () => {
    host.fail('plugin:updater|check', 'connection failed: refused');
    await start_update_check();
    expect(dialogs()).toEqual([]);
    expect(errors).toContainEqual(['Update failed:', 'connection failed: refused']);

    resetUpdateForTests();
    host.on('plugin:updater|check', () => null);
    await start_update_check();
    expect(dialogs()).toEqual([]);
  });
});

describe('downloading and installing', () => {
  it('shows the figures, then installs and restarts once', async () => {
    host.on('plugin:updater|check', () => record());
    const seen: string[] = [];
    host.on('plugin:updater|download_and_install', (args) => {
      expect(updateState.phase).toBe('downloading');
      expect(updateState.targetVersion).toBe('0.1.24');
      send(args, { event: 'Started', data: { contentLength: 80 * MB } });
      send(args, { event: 'Progress', data: { chunkLength: 12.5 * MB } });
      seen.push(overlayStatus(updateState));
      send(args, { event: 'Progress', data: { chunkLength: 67.5 * MB } });
      seen.push(overlayStatus(updateState));
      send(args, { event: 'Finished' });
      seen.push(overlayTitle(updateState.phase));
      return null;
    });
    host.dialogAnswers = ['Update'];
    await start_update_check();
    expect(downloads()).toEqual([{ rid: 7, onEvent: expect.stringMatching(/^updater-progress-/) }]);
    expect(seen).toEqual(['12.5 / 80.0 MB · 16%', '80.0 / 80.0 MB · 100%', 'Installing update']);
    expect(updateState.phase).toBe('installing');
    expect(restarts()).toHaveLength(1);
    expect(dialogs()).toHaveLength(1); // the question only
  });

  it('retries after 1.5 s with a fresh check and restarts after the second attempt', async () => {
    host.on('plugin:updater|check', () => record());
    downloadOutcomes('connection reset: peer closed', null);
    host.dialogAnswers = ['Update'];
    const flow = start_update_check();
    await vi.advanceTimersByTimeAsync(0);
    expect(updateState.phase).toBe('retrying');
    expect(overlayTitle(updateState.phase)).toBe('Retrying download…');
    expect(errors).toContainEqual(['Update attempt 1/3 failed after 0.5 MB of 2.0 MB:', 'connection reset: peer closed']);
    await vi.advanceTimersByTimeAsync(1499);
    expect(downloads()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    await flow;
    expect(checks()).toHaveLength(2);
    expect(downloads()).toHaveLength(2);
    expect(restarts()).toHaveLength(1);
    expect(dialogs()).toHaveLength(1);
  });

  it('three failures wait 1.5 s and 3 s, then show the class of the last error', async () => {
    host.on('plugin:updater|check', () => record());
    downloadOutcomes('download incomplete', 'connection timed out', 'signature verification failed: another key');
    host.dialogAnswers = ['Update', 'Download manually'];
    const flow = start_update_check();
    await vi.advanceTimersByTimeAsync(1499);
    expect(downloads()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(downloads()).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(2999);
    expect(downloads()).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(1);
    await flow; // no wait after the third failure
    expect(downloads()).toHaveLength(3);
    expect(vi.getTimerCount()).toBe(0);
    expect(updateState.phase).toBe('idle');
    expect(restarts()).toEqual([]);
    expect(dialogs()[1]).toEqual({
      message: 'The downloaded update failed its security check and was not installed. Please download the installer manually from the website instead.',
      kind: 'error',
      title: 'Update could not be verified',
      okLabel: 'Download manually',
      cancelLabel: 'Close'
    });
    expect(host.callsOf('plugin:opener|open_url')).toEqual([{ url: 'https://quirewell.app/download' }]);
    expect(errors.map((e) => e[0])).toEqual([
      'Update attempt 1/3 failed after 0.5 MB of 2.0 MB:',
      'Update attempt 2/3 failed after 0.5 MB of 2.0 MB:',
      'Update attempt 3/3 failed after 0.5 MB of 2.0 MB:',
      'Update failed:'
    ]);
  });

  it('a download page that cannot be opened leads to the manual-download warning', async () => {
    vi.stubGlobal('window', { __QWL_HOST__: { kind: 'loopback', ipcBase: '', label: 'main', downloadPage: 'https://example.test/download' } });
    host.on('plugin:updater|check', () => record());
    host.on('plugin:updater|download_and_install', () => {
      throw new Refusal('update server answered HTTP 404');
    });
    host.fail('plugin:opener|open_url', 'no browser');
    host.dialogAnswers = ['Update', 'Download manually', 'Ok'];
    const flow = start_update_check();
    await vi.advanceTimersByTimeAsync(5000);
    await flow;
    expect(dialogs()[1].title).toBe('Update failed');
    expect(host.callsOf('plugin:opener|open_url')).toEqual([{ url: 'https://example.test/download' }]);
    expect(dialogs()[2]).toEqual({
      message: 'Couldn’t open the download automatically. Please visit the website to download the latest version.',
      kind: 'warning',
      title: 'Manual download',
      okLabel: 'Ok'
    });
    expect(errors).toContainEqual(['Manual download fallback failed:', 'no browser']);
  });

  it('"Close" ends the flow without opening anything', async () => {
    host.on('plugin:updater|check', () => record());
    downloadOutcomes('boom');
    host.dialogAnswers = ['Update', 'Close'];
    const flow = start_update_check();
    await vi.advanceTimersByTimeAsync(5000);
    await flow;
    expect(host.callsOf('plugin:opener|open_url')).toEqual([]);
    expect(dialogs()).toHaveLength(2);
  });

  it('a re-check that finds no update ends the flow without a restart', async () => {
    let n = 0;
    host.on('plugin:updater|check', () => (n++ === 0 ? record() : null));
    downloadOutcomes('connection reset');
    host.dialogAnswers = ['Update', 'Ok'];
    const flow = start_update_check();
    await vi.advanceTimersByTimeAsync(1500);
    await flow;
    expect(downloads()).toHaveLength(1);
    expect(updateState.phase).toBe('idle');
    expect(restarts()).toEqual([]);
    expect(dialogs()[1]).toEqual({ message: NO_LONGER_AVAILABLE, kind: 'info', title: 'Update', okLabel: 'Ok' });
  });

  it('a restart that fails after the installation asks for a restart instead of reporting failure', async () => {
    host.on('plugin:updater|check', () => record());
    downloadOutcomes(null);
    host.fail('plugin:process|restart', 'cannot restart: No such file or directory');
    host.dialogAnswers = ['Update', 'Ok'];
    await start_update_check();
    expect(updateState.phase).toBe('idle');
    expect(dialogs()[1]).toEqual({ message: RESTART_NEEDED, kind: 'info', title: 'Update installed', okLabel: 'Ok' });
    expect(dialogs()).toHaveLength(2);
    expect(errors).toContainEqual(['Update failed:', 'cannot restart: No such file or directory']);
  });
});

describe('opening the download page', () => {
  it('answers whether it opened', async () => {
    expect(await open_download_page()).toBe(true);
    host.fail('plugin:opener|open_url', 'denied');
    expect(await open_download_page()).toBe(false);
  });
});

describe("the home page's version line", () => {
  it('shows the running version and the offered one', async () => {
    host.on('plugin:app|version', () => '0.1.23');
    host.on('plugin:updater|check', () => record());
    const line = { running: null as string | null, available: null as string | null };
    await loadVersionLine((part) => Object.assign(line, part));
    expect(line).toEqual({ running: '0.1.23', available: '0.1.24' });
  });

  it('keeps each part to itself when the other fails', async () => {
    host.fail('plugin:app|version', 'no version');
    host.on('plugin:updater|check', () => record());
    const line = { running: null as string | null, available: null as string | null };
    await loadVersionLine((part) => Object.assign(line, part));
    expect(line).toEqual({ running: null, available: '0.1.24' });
    expect(errors).toContainEqual(['[home] getVersion failed:', 'no version']);

    host.on('plugin:app|version', () => '0.1.23');
    host.fail('plugin:updater|check', 'dns lookup failed');
    const second = { running: null as string | null, available: null as string | null };
    await loadVersionLine((part) => Object.assign(second, part));
    expect(second).toEqual({ running: '0.1.23', available: null });
    expect(errors).toContainEqual(['[home] update check failed:', 'dns lookup failed']);
  });
});
