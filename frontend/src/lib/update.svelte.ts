// The application's self-update as the writer sees it. The main window asks
// once per start whether a newer version exists; when the writer agrees it
// downloads and installs it behind an overlay, retries a failed download
// twice, and restarts the application. A failure is shown only after the
// writer agreed, sorted into what they can do about it. The home page asks
// the same question for its version line and never installs anything.
import { hostDescriptor } from '$lib/host';
import type { UpdateRecord } from '$lib/api/commands.gen';
import { confirm, currentWindowLabel, listen, message, moduleCall, openUrl, restartApp } from '$lib/shell';

// ---- the updater module -------------------------------------------------------

/** What the updater offers when a newer version exists. */
export type { UpdateRecord };

export type DownloadEvent =
  | { event: 'Started'; data: { contentLength?: number } }
  | { event: 'Progress'; data: { chunkLength?: number } }
  | { event: 'Finished'; data?: unknown };

/** The offer, or null when the running version is the newest. */
export async function checkForUpdate(): Promise<UpdateRecord | null> {
  const record = await moduleCall('plugin:updater|check', {});
  return record && typeof record === 'object' ? record : null;
}

let channels = 0;

/** Downloads, verifies and installs the offer; `onEvent` sees the progress in order. */
export async function downloadAndInstall(update: UpdateRecord, onEvent: (e: DownloadEvent) => void): Promise<void> {
  const channel = `updater-progress-${Date.now()}-${++channels}`;
  const stop = await listen<DownloadEvent>(channel, onEvent);
  try {
    await moduleCall('plugin:updater|download_and_install', { rid: update.rid, onEvent: channel });
  } finally {
    stop();
  }
}

export function getVersion(): Promise<string> {
  return moduleCall('plugin:app|version', {});
}

// ---- figures ------------------------------------------------------------------------

const MIB = 1_048_576;

/** Bytes as megabytes with exactly one decimal: "0.0", "12.5". */
export function megabytes(bytes: number): string {
  return (bytes / MIB).toFixed(1);
}

/** Whole percent of `total`, halves up, never above 100; 0 without a total. */
export function percentOf(downloaded: number, total: number): number {
  if (!(total > 0)) return 0;
  return Math.min(100, Math.floor((downloaded / total) * 100 + 0.5));
}

// ---- the flow's state, which the overlay draws -----------------------------------------

export type UpdatePhase = 'idle' | 'downloading' | 'retrying' | 'installing';

export const updateState = $state({
  phase: 'idle' as UpdatePhase,
  targetVersion: '',
  downloaded: 0,
  total: 0
});

export function overlayTitle(phase: UpdatePhase): string {
  if (phase === 'installing') return 'Installing update';
  if (phase === 'retrying') return 'Retrying download…';
  return 'Downloading update';
}

export function overlayStatus(state: { phase: UpdatePhase; downloaded: number; total: number }): string {
  if (state.phase === 'installing') return 'The app will close and restart automatically.';
  if (state.phase === 'retrying') return 'Connection interrupted — retrying…';
  if (state.total > 0)
    return `${megabytes(state.downloaded)} / ${megabytes(state.total)} MB · ${percentOf(state.downloaded, state.total)}%`;
  return `${megabytes(state.downloaded)} MB downloaded…`;
}

// ---- failures ---------------------------------------------------------------------------

export interface UpdateFailure {
  title: string;
  body: string;
}

export const INTERRUPTED_BODY = [
  'The download stopped before it finished. This is almost always caused by antivirus or firewall software scanning the download, a VPN/proxy, or an unstable connection, not a problem with the update itself.',
  '',
  'Things to try:',
  '•  Temporarily turn off your antivirus’s web / HTTPS scanning (or whitelist Quirewell), then update again.',
  '•  Try a different or more stable network.',
  '•  Download the installer manually, this usually gets around the issue.'
].join('\n');

const FAILURE_CLASSES: { words: string[]; failure: UpdateFailure }[] = [
  {
    words: ['decoding response body', 'incomplete', 'truncat', 'transfer closed', 'connection', 'timed out', 'timeout',
      'sending request', 'reset', 'dns', 'network', 'unreachable'],
    failure: { title: 'Update download interrupted', body: INTERRUPTED_BODY }
  },
  {
    words: ['signature', 'pubkey', 'verify', 'minisign', 'untrusted'],
    failure: {
      title: 'Update could not be verified',
      body: 'The downloaded update failed its security check and was not installed. Please download the installer manually from the website instead.'
    }
  }
];

const GENERAL_FAILURE: UpdateFailure = {
  title: 'Update failed',
  body: 'The update could not be installed. You can try downloading the installer manually instead.'
};

// Wider than the frame's errorText: the updater's failures are matched by
// their words, so a plain object's message counts, and a value whose string
// form throws reads as nothing.
function updateErrorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (error && typeof error === 'object' && typeof (error as { message?: unknown }).message === 'string')
    return (error as { message: string }).message;
  if (error === undefined || error === null) return '';
  try {
    return String(error);
  } catch {
    return '';
  }
}

/** The title and body the writer is shown for an update error. */
export function classify_update_error(error: unknown): UpdateFailure {
  const text = updateErrorText(error).toLowerCase();
  for (const c of FAILURE_CLASSES) if (c.words.some((w) => text.includes(w))) return c.failure;
  return GENERAL_FAILURE;
}

const FALLBACK_DOWNLOAD_PAGE = 'https://quirewell.app/download';

/** Opens the product's download page in the browser; false when that failed. */
export async function open_download_page(): Promise<boolean> {
  const page = hostDescriptor().downloadPage || FALLBACK_DOWNLOAD_PAGE;
  try {
    await openUrl(page);
    return true;
  } catch (error) {
    console.error('Manual download fallback failed:', error);
    return false;
  }
}

// ---- the flow ---------------------------------------------------------------------------

export const NO_LONGER_AVAILABLE = 'The update is no longer available. Nothing was installed.';
export const RESTART_NEEDED = 'The update was installed; please restart the application.';
const ATTEMPTS = 3;

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

function resetProgress() {
  updateState.downloaded = 0;
  updateState.total = 0;
}

async function showFailure(error: unknown): Promise<void> {
  try {
    const failure = classify_update_error(error);
    const manual = await confirm(failure.body, {
      title: failure.title,
      kind: 'error',
      okLabel: 'Download manually',
      cancelLabel: 'Close'
    });
    if (!manual) return;
    if (!(await open_download_page()))
      await message('Couldn’t open the download automatically. Please visit the website to download the latest version.', {
        title: 'Manual download',
        kind: 'warning'
      });
  } catch {
    // Nothing more can be told to the writer.
  }
}

async function quietly(show: () => Promise<unknown>): Promise<void> {
  try {
    await show();
  } catch {
    // A dialog that cannot be shown changes nothing.
  }
}

let started = false;

/**
 * Checks for an update once per start of the front end, in the main window
 * only (a window whose label cannot be read counts as the main window).
 * Resolves when the flow has ended.
 */
export async function start_update_check(): Promise<void> {
  let label = 'main';
  try {
    label = currentWindowLabel();
  } catch {
    label = 'main';
  }
  if (label !== 'main' || started) return;
  started = true;

  // Whether the download and installation got past the updater: a failure
  // after that point is not a failed update.
  let installed = false;
  try {
    let update = await checkForUpdate();
    if (!update) return;
    const notes = update.body ?? '';
    const agreed = await confirm(
      `Version ${update.version} is available.\n\n${notes}\n\nDownload and install now? The app will restart when finished.`,
      { title: 'Update Available', kind: 'info', okLabel: 'Update', cancelLabel: 'Later' }
    );
    if (!agreed) return;

    updateState.targetVersion = update.version;
    updateState.phase = 'downloading';
    let lastError: unknown = null;
    let failed = false;
    for (let attempt = 1; attempt <= ATTEMPTS; attempt++) {
      resetProgress();
      try {
        if (attempt > 1) {
          const fresh = await checkForUpdate();
          if (!fresh) {
            // The offer was withdrawn between attempts: nothing to install,
            // so nothing to restart for.
            updateState.phase = 'idle';
            await quietly(() => message(NO_LONGER_AVAILABLE, { title: 'Update', kind: 'info' }));
            return;
          }
          update = fresh;
          updateState.targetVersion = fresh.version;
        }
        await downloadAndInstall(update, (e) => {
          if (e.event === 'Started') updateState.total = e.data?.contentLength ?? 0;
          else if (e.event === 'Progress') updateState.downloaded += e.data?.chunkLength ?? 0;
          else if (e.event === 'Finished') updateState.phase = 'installing';
        });
        failed = false;
        installed = true;
        break;
      } catch (error) {
        failed = true;
        lastError = error;
        const of = updateState.total !== 0 ? ` of ${megabytes(updateState.total)} MB` : '';
        console.error(`Update attempt ${attempt}/${ATTEMPTS} failed after ${megabytes(updateState.downloaded)} MB${of}:`, error);
        if (attempt < ATTEMPTS) {
          updateState.phase = 'retrying';
          await wait(1500 * attempt);
          updateState.phase = 'downloading';
        }
      }
    }
    if (failed) throw lastError;
    updateState.phase = 'installing';
    await restartApp();
  } catch (error) {
    console.error('Update failed:', error);
    if (updateState.phase === 'idle') return;
    updateState.phase = 'idle';
    if (installed) {
      await quietly(() => message(RESTART_NEEDED, { title: 'Update installed', kind: 'info' }));
      return;
    }
    await showFailure(error);
  }
}

/** Whether the check ran in this window (for tests and the layout). */
export function update_check_started(): boolean {
  return started;
}

/** For tests: as if the front end had just started. */
export function resetUpdateForTests(): void {
  started = false;
  updateState.phase = 'idle';
  updateState.targetVersion = '';
  resetProgress();
}
