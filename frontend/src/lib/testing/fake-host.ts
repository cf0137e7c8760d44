// A recording stand-in for the host behind the bridge, for unit tests: it
// answers the application's commands from handlers the test gives, serves
// the shell's file-system, dialog, window and event commands from memory,
// and records every call in order.
import { vi } from 'vitest';
import { readRequestBody } from './packed-body';

export interface RecordedCall {
  command: string;
  args: Record<string, unknown>;
}

type Handler = (args: Record<string, unknown>) => unknown;

/** Thrown by a handler to make the call fail with this text. */
export class Refusal {
  constructor(readonly text: string) {}
}

export class FakeHost {
  calls: RecordedCall[] = [];
  /** Files by path; relative paths are those given against the application data folder. */
  files = new Map<string, string>();
  /** Files that are there but are no UTF-8 text, by path. */
  binaryFiles = new Map<string, number[]>();
  /** Folder listings by path; a string is the failure text of reading it. */
  folders = new Map<string, { name: string; isDirectory?: boolean; isFile?: boolean; isSymlink?: boolean }[] | string>();
  /** Answers of the dialogs, taken in order; null when none is left. */
  dialogAnswers: unknown[] = [];
  /** Paths whose write fails with the given text. */
  failingWrites = new Map<string, string>();
  handlers = new Map<string, Handler>();

  constructor() {
    this.handlers.set('ensure_app_data_dir', () => '/data');
    this.handlers.set('plugin:fs|read_text_file', (a) => {
      if (this.binaryFiles.has(a.path as string)) throw new Refusal(`not valid UTF-8 text: /data/${a.path}`);
      const text = this.files.get(a.path as string);
      if (text === undefined) throw new Refusal(`failed to open file at path: ${a.path} with error: No such file or directory (os error 2)`);
      return text;
    });
    this.handlers.set('plugin:fs|write_text_file', (a) => {
      const failure = this.failingWrites.get(a.path as string);
      if (failure) throw new Refusal(failure);
      this.binaryFiles.delete(a.path as string);
      this.files.set(a.path as string, a.contents as string);
      return null;
    });
    this.handlers.set('plugin:fs|exists', (a) => this.files.has(a.path as string) || this.binaryFiles.has(a.path as string));
    this.handlers.set('plugin:fs|read_file', (a) => {
      const bytes = this.binaryFiles.get(a.path as string);
      if (bytes) return bytes;
      const text = this.files.get(a.path as string);
      if (text === undefined) throw new Refusal(`cannot read /data/${a.path}: No such file or directory`);
      return Array.from(new TextEncoder().encode(text));
    });
    this.handlers.set('plugin:fs|write_file', (a) => {
      const failure = this.failingWrites.get(a.path as string);
      if (failure) throw new Refusal(failure);
      this.binaryFiles.set(a.path as string, a.data as number[]);
      return null;
    });
    this.handlers.set('plugin:fs|read_dir', (a) => {
      const listing = this.folders.get(a.path as string);
      if (listing === undefined) throw new Refusal(`No such file or directory (os error 2): ${a.path}`);
      if (typeof listing === 'string') throw new Refusal(listing);
      return listing.map((e) => ({ name: e.name, isDirectory: !!e.isDirectory, isFile: e.isFile ?? !e.isDirectory, isSymlink: !!e.isSymlink }));
    });
    const dialog = () => (this.dialogAnswers.length > 0 ? this.dialogAnswers.shift() : null);
    this.handlers.set('plugin:dialog|open', dialog);
    this.handlers.set('plugin:dialog|save', dialog);
    this.handlers.set('plugin:dialog|message', dialog);
    let nextListener = 1;
    this.handlers.set('plugin:event|listen', () => nextListener++);
    for (const name of ['plugin:event|unlisten', 'plugin:event|emit', 'plugin:event|emit_to']) this.handlers.set(name, () => null);
    for (const name of ['plugin:webview|create_webview_window', 'plugin:window|close', 'plugin:window|minimize'])
      this.handlers.set(name, () => null);
  }

  on(command: string, handler: Handler): this {
    this.handlers.set(command, handler);
    return this;
  }

  /** Makes every call of `command` fail with `text`. */
  fail(command: string, text: string): this {
    return this.on(command, () => {
      throw new Refusal(text);
    });
  }

  /** The recorded calls of one command, oldest first. */
  callsOf(command: string): Record<string, unknown>[] {
    return this.calls.filter((c) => c.command === command).map((c) => c.args);
  }

  /** Replaces `fetch` for the rest of the test; undone by vi.unstubAllGlobals(). */
  install(): this {
    vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
      const command = decodeURIComponent(String(url).split('/__ipc/')[1]);
      const args = readRequestBody(init.body);
      this.calls.push({ command, args });
      const handler = this.handlers.get(command);
      if (!handler) return json(400, `Command ${command} not found`);
      try {
        return json(200, (await handler(args)) ?? null);
      } catch (error) {
        if (error instanceof Refusal) return json(400, error.text);
        throw error;
      }
    });
    return this;
  }
}

function json(status: number, value: unknown): Response {
  return new Response(JSON.stringify(value), { status, headers: { 'Content-Type': 'application/json' } });
}
