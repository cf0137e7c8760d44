// Secondary windows and the events they exchange with the main window.
// A secondary window is labelled with its kind, a hyphen and the time in
// milliseconds at which the page asked for it; each opening makes a new window.
import { createWindow, emit, emitTo, minimizeWindow } from '$lib/shell';

export type WindowKind = 'analyse' | 'chapters' | 'heatmap' | 'import' | 'pacing' | 'paragraphs' | 'readability';

export const MAIN_WINDOW = 'main';

// Two openings within one millisecond would get the same label; the second
// takes the next free millisecond instead.
let lastStamp = 0;

export function windowLabel(kind: WindowKind, now: number = Date.now()): string {
  const stamp = now > lastStamp ? now : lastStamp + 1;
  lastStamp = stamp;
  return `${kind}-${stamp}`;
}

interface WindowPlan {
  kind: WindowKind;
  url: string;
  title: string;
  width: number;
  height: number;
  /** The console text of a failed opening. */
  failure: string;
}

/** Opens the window; resolves to its label, or null (after a console note) when it could not be made. */
async function open(plan: WindowPlan): Promise<string | null> {
  const label = windowLabel(plan.kind);
  try {
    await createWindow({ label, url: plan.url, title: plan.title, width: plan.width, height: plan.height, resizable: true });
    return label;
  } catch (error) {
    console.error(plan.failure, error);
    return null;
  }
}

/** The analyse window for one of the writer's project files. */
export function openAnalyseWindow(filepath: string, projectTitle: string): Promise<string | null> {
  return open({
    kind: 'analyse',
    url: `/analyse?filepath=${encodeURIComponent(filepath)}&target=user`,
    title: `Analyse — ${projectTitle}`,
    width: 1100,
    height: 800,
    failure: 'Failed to open analyse window:'
  });
}

/** The import window for a chosen manuscript file. */
export function openImportWindow(path: string): Promise<string | null> {
  return open({
    kind: 'import',
    url: `/import?path=${encodeURIComponent(path)}`,
    title: 'Import manuscript',
    width: 1100,
    height: 800,
    failure: 'Failed to open import window:'
  });
}

export function openChaptersWindow(): Promise<string | null> {
  return open({ kind: 'chapters', url: '/chapters', title: 'Chapter Analysis', width: 1200, height: 800, failure: 'Failed to open chapter analysis:' });
}

export function openPacingWindow(): Promise<string | null> {
  return open({ kind: 'pacing', url: '/pacing', title: 'Pacing Analysis', width: 1200, height: 800, failure: 'Failed to open pacing analysis:' });
}

export function openReadabilityWindow(): Promise<string | null> {
  return open({
    kind: 'readability',
    url: '/readability',
    title: 'Readability Score',
    width: 1200,
    height: 800,
    failure: 'Failed to open readability analysis:'
  });
}

export function openParagraphsWindow(): Promise<string | null> {
  return open({
    kind: 'paragraphs',
    url: '/paragraphs',
    title: 'Paragraph Length',
    width: 1200,
    height: 800,
    failure: 'Failed to open paragraph length analysis:'
  });
}

/** The heat map of the chosen entities. */
export function openHeatmapWindow(entityIds: Array<number | string>): Promise<string | null> {
  return open({
    kind: 'heatmap',
    url: `/heatmap?entities=${entityIds.join(',')}`,
    title: 'Entity Heatmap',
    width: 1200,
    height: 700,
    failure: 'Failed to open heatmap window:'
  });
}

// ---- events between windows ----------------------------------------------------------

export const PROJECTS_CHANGED = 'projects-changed';
export const LIBRARY_CHANGED = 'library-changed';
export const NAVIGATE_TO_POSITION = 'navigate-to-position';

export interface NavigatePayload {
  chapterId: number;
  searchText: string;
  charPosition: number;
}

/**
 * Asks the main window to show a passage, then gets this window out of the
 * way. When the event cannot be sent the window stays as it is.
 */
export async function sendNavigateToPosition(payload: NavigatePayload): Promise<boolean> {
  try {
    await emitTo(MAIN_WINDOW, NAVIGATE_TO_POSITION, payload);
  } catch (error) {
    console.warn('Failed to emit navigation event:', error);
    return false;
  }
  try {
    await minimizeWindow();
  } catch (error) {
    console.warn('[windows] minimizing failed:', error);
  }
  return true;
}

/** Tells the main window that a project file was made in the projects folder. */
export async function sendProjectsChanged(filename: string): Promise<void> {
  await emitTo(MAIN_WINDOW, PROJECTS_CHANGED, { filename }).catch(() => {});
}

/** Tells every window that the comparison library holds a new or changed work. */
export async function broadcastLibraryChanged(id: string): Promise<void> {
  await emit(LIBRARY_CHANGED, { id }).catch(() => {});
}

// ---- events inside the main window's document --------------------------------------

export const BOOK_CHANGED = 'qwl-book-changed';
export const BOOKS_UPDATED = 'qwl-books-updated';
export const NAVIGATE_IN_PAGE = 'qwl-navigate-to-position';

let queuedNavigation: NavigatePayload | null = null;

/**
 * Hands a passage to the editor page. The page may still be on its way in
 * (the layout has just navigated to it), so the passage is also kept until
 * the page takes it when it mounts.
 */
export function requestNavigation(payload: NavigatePayload): void {
  queuedNavigation = payload;
  window.dispatchEvent(new CustomEvent(NAVIGATE_IN_PAGE, { detail: payload }));
}

/** The passage handed over and not yet shown, once. */
export function takeQueuedNavigation(): NavigatePayload | null {
  const payload = queuedNavigation;
  queuedNavigation = null;
  return payload;
}

/** The active book changed (switched, a new book made active, the active book deleted). */
export function notifyBookChanged(): void {
  window.dispatchEvent(new CustomEvent(BOOK_CHANGED));
}

/** A book was added, renamed, reordered or deleted. */
export function notifyBooksUpdated(): void {
  window.dispatchEvent(new CustomEvent(BOOKS_UPDATED));
}

/** Listens for a window event of this document; returns the function that stops. */
export function onWindowEvent<T = unknown>(name: string, handler: (detail: T) => void): () => void {
  const listener = (event: Event) => handler((event as CustomEvent<T>).detail);
  window.addEventListener(name, listener);
  return () => window.removeEventListener(name, listener);
}
