// The page's client of the shell's own modules: windows, events between
// windows, dialogs, files, the desktop opener and the process. They travel
// over the same bridge as the application's commands, as
// "plugin:<module>|<command>" with one JSON argument object, but they do not
// pass through the command client: the shell serves and checks them itself,
// and their failures say nothing about the project file.
import { hostDescriptor } from '$lib/host';
import type { DirEntry, ModuleCommandArgs, ModuleCommandResults } from '$lib/api/commands.gen';
import { invoke } from '$lib/api/transport';

/** A module command of the command table: "plugin:<module>|<command>". */
export type ModuleCommand = keyof ModuleCommandResults;

/** Sends one module command; resolves to its result or rejects with the shell's text. */
export function moduleCall<K extends ModuleCommand>(name: K, args: ModuleCommandArgs[K]): Promise<ModuleCommandResults[K]> {
  return invoke<ModuleCommandResults[K]>(name, args);
}

// ---- windows -----------------------------------------------------------------

/** The label of the window this document runs in ("main" when the host does not say). */
export function currentWindowLabel(): string {
  const label = hostDescriptor().label;
  return typeof label === 'string' && label !== '' ? label : 'main';
}

export function isMainWindow(): boolean {
  return currentWindowLabel() === 'main';
}

export interface WindowOptions {
  label: string;
  /** Path and query of the page the window loads. */
  url: string;
  title: string;
  /** Logical pixels. */
  width: number;
  height: number;
  resizable: boolean;
}

/** Opens a new window of its own document; resolves once the shell made it. */
export async function createWindow(options: WindowOptions): Promise<void> {
  await moduleCall('plugin:webview|create_webview_window', { ...options });
}

/** Closes a window (the calling one when no label is given). */
export async function closeWindow(label?: string): Promise<void> {
  await moduleCall('plugin:window|close', label === undefined ? {} : { label });
}

/** Minimizes a window (the calling one when no label is given). */
export async function minimizeWindow(label?: string): Promise<void> {
  await moduleCall('plugin:window|minimize', label === undefined ? {} : { label });
}

// ---- events between windows ------------------------------------------------------

export type EventHandler<T = unknown> = (payload: T) => void;

interface Registration {
  event: string;
  handler: EventHandler;
}

// Keyed by the id the shell gave the registration.
const registrations = new Map<number, Registration>();

// Hosts that push events into the page call this function: the loopback host
// through its event stream (below), the desktop host directly.
function deliver(event: string, payload: unknown): void {
  for (const registration of [...registrations.values()]) {
    if (registration.event !== event) continue;
    try {
      registration.handler(payload);
    } catch (error) {
      console.error(`[events] handler of ${event} failed:`, error);
    }
  }
}

declare global {
  interface Window {
    /** Called by the desktop host with each event that reaches this window. */
    __QWL_DELIVER_EVENT__?: (event: string, payload: unknown) => void;
  }
}

// The loopback host streams the window's events as server-sent events, one
// stream per document, named by the event.
let stream: EventSource | null = null;
const streamedEvents = new Set<string>();

function watchStream(event: string): void {
  const url = hostDescriptor().eventsUrl;
  if (!url || typeof EventSource === 'undefined') return;
  if (!stream) stream = new EventSource(url);
  if (streamedEvents.has(event)) return;
  streamedEvents.add(event);
  stream.addEventListener(event, (message) => {
    let payload: unknown = null;
    try {
      payload = JSON.parse((message as MessageEvent<string>).data);
    } catch {
      payload = (message as MessageEvent<string>).data;
    }
    deliver(event, payload);
  });
}

if (typeof window !== 'undefined') window.__QWL_DELIVER_EVENT__ = deliver;

/**
 * Listens for an event sent to this window or to every window. Resolves to
 * the function that stops listening; rejects when the shell refuses the
 * listener (a window whose label the capability does not admit).
 */
export async function listen<T = unknown>(event: string, handler: EventHandler<T>): Promise<() => void> {
  const id = await moduleCall('plugin:event|listen', { event });
  registrations.set(id, { event, handler: handler as EventHandler });
  watchStream(event);
  let stopped = false;
  return () => {
    if (stopped) return;
    stopped = true;
    registrations.delete(id);
    moduleCall('plugin:event|unlisten', { event, id }).catch(() => {});
  };
}

/**
 * Listens for the life of a component: call in its setup and return the
 * result from `onMount` or `$effect`. A listener whose registration finishes
 * after the component was destroyed is removed at once, so a page shown
 * again never handles an event twice.
 */
export function listenWhileMounted<T = unknown>(event: string, handler: EventHandler<T>): () => void {
  let stop: (() => void) | null = null;
  let destroyed = false;
  listen<T>(event, handler).then(
    (unlisten) => {
      if (destroyed) unlisten();
      else stop = unlisten;
    },
    (error) => console.error(`[events] cannot listen for ${event}:`, error)
  );
  return () => {
    destroyed = true;
    stop?.();
  };
}

/** Sends an event to every window. */
export async function emit(event: string, payload: unknown = null): Promise<void> {
  await moduleCall('plugin:event|emit', { event, payload });
}

/** Sends an event to the window of one label only. */
export async function emitTo(target: string, event: string, payload: unknown = null): Promise<void> {
  await moduleCall('plugin:event|emit_to', { target, event, payload });
}

// ---- dialogs -------------------------------------------------------------------

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  directory?: boolean;
  multiple?: boolean;
  defaultPath?: string;
  filters?: DialogFilter[];
}

/** The chosen path, or null when the user cancelled. */
export async function openDialog(options: OpenDialogOptions = {}): Promise<string | null> {
  const answer = await moduleCall('plugin:dialog|open', { ...options, multiple: false });
  if (typeof answer === 'string' && answer !== '') return answer;
  if (Array.isArray(answer) && typeof answer[0] === 'string') return answer[0];
  return null;
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

/** The chosen target path, or null when the user cancelled. */
export async function saveDialog(options: SaveDialogOptions = {}): Promise<string | null> {
  const answer = await moduleCall('plugin:dialog|save', { ...options });
  return typeof answer === 'string' && answer !== '' ? answer : null;
}

export type MessageKind = 'info' | 'warning' | 'error';

function dialogTexts(text: string, options: { title?: string; kind?: MessageKind }): ModuleCommandArgs['plugin:dialog|message'] {
  const args: ModuleCommandArgs['plugin:dialog|message'] = { message: text, kind: options.kind ?? 'info' };
  if (options.title !== undefined) args.title = options.title;
  return args;
}

/** A message box with one button. */
export async function message(text: string, options: { title?: string; kind?: MessageKind; okLabel?: string } = {}): Promise<void> {
  await moduleCall('plugin:dialog|message', { ...dialogTexts(text, options), okLabel: options.okLabel ?? 'Ok' });
}

/** A question with two buttons; true when the user chose the first ("Ok" unless named). */
export async function confirm(
  text: string,
  options: { title?: string; kind?: MessageKind; okLabel?: string; cancelLabel?: string } = {}
): Promise<boolean> {
  const okLabel = options.okLabel ?? 'Ok';
  const answer = await moduleCall('plugin:dialog|message', {
    ...dialogTexts(text, options),
    okLabel,
    cancelLabel: options.cancelLabel ?? 'Cancel'
  });
  return answer === okLabel;
}

// ---- files -----------------------------------------------------------------------

/** Base folders a relative path can be resolved against. */
export type BaseDir = 'AppData';

export type { DirEntry };

function pathArgs(path: string, baseDir?: BaseDir): { path: string; baseDir?: BaseDir } {
  return baseDir ? { path, baseDir } : { path };
}

export function readTextFile(path: string, baseDir?: BaseDir): Promise<string> {
  return moduleCall('plugin:fs|read_text_file', pathArgs(path, baseDir));
}

/** The file's bytes. */
export async function readFile(path: string, baseDir?: BaseDir): Promise<Uint8Array> {
  // Hosts send the bytes as a raw body; a plain array of numbers is read too.
  const answer: Uint8Array | ArrayLike<number> = await moduleCall('plugin:fs|read_file', pathArgs(path, baseDir));
  return answer instanceof Uint8Array ? answer : new Uint8Array(answer);
}

/** Replaces the whole file with `data`; the shell writes it to a temporary file first and renames it into place. */
export async function writeTextFile(path: string, data: string, baseDir?: BaseDir): Promise<void> {
  await moduleCall('plugin:fs|write_text_file', { ...pathArgs(path, baseDir), contents: data });
}

/** Writes bytes (an export) to a path, typically one chosen in the save dialog. */
export async function writeFile(path: string, data: Uint8Array, baseDir?: BaseDir): Promise<void> {
  await moduleCall('plugin:fs|write_file', { ...pathArgs(path, baseDir), data: Array.from(data) });
}

export function readDir(path: string, baseDir?: BaseDir): Promise<DirEntry[]> {
  return moduleCall('plugin:fs|read_dir', pathArgs(path, baseDir));
}

export function exists(path: string, baseDir?: BaseDir): Promise<boolean> {
  return moduleCall('plugin:fs|exists', pathArgs(path, baseDir));
}

// ---- the desktop -----------------------------------------------------------------

/** Opens a web, mail or telephone address with the desktop's default program. */
export async function openUrl(url: string): Promise<void> {
  await moduleCall('plugin:opener|open_url', { url });
}

/** Shows a file or folder in the desktop's file manager. */
export async function revealItemInDir(path: string): Promise<void> {
  await moduleCall('plugin:opener|reveal_item_in_dir', { path });
}

// ---- the process ---------------------------------------------------------------------

export async function exitApp(code = 0): Promise<void> {
  await moduleCall('plugin:process|exit', { code });
}

export async function restartApp(): Promise<void> {
  await moduleCall('plugin:process|restart', {});
}

/** For tests: forget every registration and the event stream of this document. */
export function resetEventsForTests(): void {
  registrations.clear();
  streamedEvents.clear();
  stream?.close();
  stream = null;
}

/** For tests: hand an event to this document's listeners as a host would. */
export const deliverEventForTests = deliver;
