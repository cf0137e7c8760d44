// Chapter branches: a named revision of one chapter text whose edits the
// editor records as tracked changes. The branch's name, start and
// visibility live in the project setting "branch:" + the chapter row's id.
// While a branch is hidden, the editor shows main and refuses edits that
// would touch tracked text (the edit lock); the Branch panel lists the
// changes as rows that can be pushed to main or discarded.
import { Extension } from '@tiptap/core';
import type { Node as PMNode } from '@tiptap/pm/model';
import { Plugin, PluginKey, TextSelection, type Transaction } from '@tiptap/pm/state';
import { Mapping, ReplaceAroundStep, ReplaceStep } from '@tiptap/pm/transform';

import { fromBinding, isTrackedMark } from './track-record';
import { listTrackedChanges, trackedValue, type TrackedChangeEntry } from './track-review';

// ---- the stored setting ------------------------------------------------------------

export interface BranchInfo {
  name: string;
  created_at: string;
}

export const UNTITLED_BRANCH = 'Untitled branch';

export const branchSettingKey = (rowId: number) => `branch:${rowId}`;

/**
 * A stored branch value: the branch and whether it is shown, or null for
 * none (empty, not JSON, not an object, or without a name). `show` is true
 * unless it is the boolean false.
 */
export function parseBranchSetting(value: string | null | undefined): { branch: BranchInfo; show: boolean } | null {
  if (typeof value !== 'string' || value === '') return null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(value);
  } catch {
    return null;
  }
  if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed)) return null;
  const v = parsed as Record<string, unknown>;
  if (typeof v.name !== 'string' || v.name === '') return null;
  return {
    branch: { name: v.name, created_at: typeof v.created_at === 'string' ? v.created_at : '' },
    show: v.show !== false
  };
}

/** The value written for a branch: its JSON with the keys name, created_at and show in that order; '' for none. */
export function branchSettingValue(branch: BranchInfo | null, show: boolean): string {
  if (!branch) return '';
  return JSON.stringify({ name: branch.name, created_at: branch.created_at, show });
}

/** The name a stamp takes: the trimmed input, or "Untitled branch". */
export function stampName(input: string): string {
  const name = input.trim();
  return name === '' ? UNTITLED_BRANCH : name;
}

// ---- the panel's rows ----------------------------------------------------------------------

export interface BranchChange {
  id: string;
  changeIds: string[];
  type: 'insertion' | 'deletion' | 'formatChange';
  text: string;
  from: number;
  to: number;
  format: { verb: 'added' | 'removed'; name: string } | null;
  context: string;
}

export const CONTEXT_LENGTH = 40;

function contextBefore(doc: PMNode, from: number): string {
  try {
    const start = Math.max(0, from - CONTEXT_LENGTH);
    return doc.textBetween(start, from, ' ', '').replace(/^\s+/, '');
  } catch {
    return '';
  }
}

/**
 * The Branch panel's rows: one per change id, folded where a change lies
 * within a longer one of the same type, in document order.
 */
export function buildBranchChangeList(doc: PMNode, entries: TrackedChangeEntry[] = listTrackedChanges(doc)): BranchChange[] {
  const groups = new Map<string, TrackedChangeEntry[]>();
  for (const e of entries) {
    if (!groups.has(e.changeId)) groups.set(e.changeId, []);
    groups.get(e.changeId)!.push(e);
  }
  const rows: BranchChange[] = [];
  for (const [changeId, list] of groups) {
    const type = list.some((e) => e.type === 'insertion') ? 'insertion' : list.some((e) => e.type === 'deletion') ? 'deletion' : 'formatChange';
    const ordered = [...list].sort((a, b) => a.from - b.from);
    let format: BranchChange['format'] = null;
    if (type === 'formatChange') {
      const first = list.find((e) => e.type === 'formatChange');
      if (first?.formatAdded) format = { verb: 'added', name: first.formatAdded };
      else if (first?.formatRemoved) format = { verb: 'removed', name: first.formatRemoved };
    }
    rows.push({
      id: changeId,
      changeIds: [changeId],
      type,
      text: ordered.map((e) => e.text).join(''),
      from: Math.min(...list.map((e) => e.from)),
      to: Math.max(...list.map((e) => e.to)),
      format,
      context: ''
    });
  }
  // Longest first (a stable sort keeps equal lengths in order), so that a
  // change lying within a longer one of its type folds into it.
  rows.sort((a, b) => b.to - b.from - (a.to - a.from));
  const kept: BranchChange[] = [];
  for (const row of rows) {
    const host = kept.find((k) => k.type === row.type && k.from <= row.from && row.to <= k.to);
    if (host) {
      host.changeIds.push(...row.changeIds);
      if (row.text.length > host.text.length) host.text = row.text;
    } else kept.push(row);
  }
  for (const row of kept) {
    row.id = row.changeIds.join('|');
    row.context = contextBefore(doc, row.from);
  }
  return kept.sort((a, b) => a.from - b.from);
}

/** The first node carrying the change: a text run with one of its marks or a block with its value. */
export function findChange(doc: PMNode, changeId: string): { from: number; to: number; type: string } | null {
  let found: { from: number; to: number; type: string } | null = null;
  doc.descendants((node, pos) => {
    if (found) return false;
    if (!node.isInline) {
      const value = trackedValue(node);
      if (value && value.changeId === changeId) {
        found = { from: pos, to: pos + node.nodeSize, type: value.originalType === 'boundaryDeleted' ? 'deletion' : 'insertion' };
        return false;
      }
      return true;
    }
    const mark = node.marks.find((m) => isTrackedMark(m) && m.attrs.changeId === changeId);
    if (mark) found = { from: pos, to: pos + node.nodeSize, type: mark.type.name };
    return false;
  });
  return found;
}

// ---- the edit lock ---------------------------------------------------------------------------

export const EDIT_LOCK_TOAST =
  'Can’t edit here — this text has a tracked branch change. Show the branch (branch icon) to edit it, or push/discard it first.';
export const EDIT_LOCK_TOAST_INTERVAL_MS = 1500;

/** Whether the range holds text with a tracked mark or the start of a tracked block. */
export function rangeTouchesTracked(doc: PMNode, from: number, to: number): boolean {
  let touched = false;
  doc.nodesBetween(from, to, (node, pos) => {
    if (touched) return false;
    if (node.isInline) {
      if (node.marks.some(isTrackedMark)) touched = true;
      return false;
    }
    if (pos >= from && trackedValue(node)) touched = true;
    return !touched;
  });
  return touched;
}

/** Whether a transaction replaces or deletes a non-empty range that touches tracked text. */
export function touchesTracked(tr: Transaction): boolean {
  for (let i = 0; i < tr.steps.length; i++) {
    const step = tr.steps[i];
    if (!(step instanceof ReplaceStep) && !(step instanceof ReplaceAroundStep)) continue;
    const { from, to } = step as unknown as { from: number; to: number };
    if (to > from && rangeTouchesTracked(tr.docs[i], from, to)) return true;
  }
  return false;
}

export interface BranchLockStorage {
  locked: boolean;
  /** Set while the panel's own commands run. */
  bypass: boolean;
  onRefused: (() => void) | null;
}

declare module '@tiptap/core' {
  interface Storage {
    branchLock: BranchLockStorage;
  }
}

export const branchLockKey = new PluginKey('branchLock');

export const BranchLock = Extension.create<Record<string, never>, BranchLockStorage>({
  name: 'branchLock',
  addStorage: () => ({ locked: false, bypass: false, onRefused: null }),
  addProseMirrorPlugins() {
    const storage = this.storage;
    const editor = this.editor;
    return [
      new Plugin({
        key: branchLockKey,
        filterTransaction(tr) {
          const s = editor.storage.branchLock ?? storage;
          // What the shared document already holds cannot be refused.
          if (!s.locked || s.bypass || !tr.docChanged || fromBinding(tr)) return true;
          if (!touchesTracked(tr)) return true;
          s.onRefused?.();
          return false;
        }
      })
    ];
  }
});

/** Calls `show` at most once per interval. */
export function throttled(show: () => void, intervalMs: number, now: () => number = Date.now): () => void {
  let last = -Infinity;
  return () => {
    const t = now();
    if (t - last < intervalMs) return;
    last = t;
    show();
  };
}

// ---- the branch of the open chapter --------------------------------------------------------

/** What the branch controller needs of the chapter editor. */
export interface BranchEditor {
  editor: import('@tiptap/core').Editor;
  countChanges(): number;
}

export interface BranchReport {
  chapterId: number | null;
  branch: BranchInfo | null;
  changes: BranchChange[];
  opened: boolean;
}

export interface BranchView {
  branch: BranchInfo | null;
  show: boolean;
  count: number;
  stampOpen: boolean;
  animated: boolean;
}

export interface BranchOptions {
  chapterId: number | null;
  readSetting: (key: string) => Promise<string | null>;
  writeSetting: (key: string, value: string) => Promise<unknown>;
  toast: (message: string, type: 'info' | 'success' | 'error') => void;
  onbranchchange?: (report: BranchReport) => void;
  /** Every change of what the toolbar, badge and dialog show. */
  onview?: (view: BranchView) => void;
  scroller?: () => HTMLElement | null;
}

export const FLASH_DELAY_MS = 30;
export const FLASH_KEEP_MS = 3000;
export const GO_TO_DELAY_MS = 30;

/**
 * The branch state of one chapter editor: the open branch, whether it is
 * shown, the number of tracked changes, and the stamp dialog. Made for each
 * editor and dropped with it, so switching chapters clears all of it.
 */
export class BranchController {
  branch: BranchInfo | null = null;
  show = false;
  count = 0;
  stampOpen = false;
  animated = false;
  private destroyed = false;
  private timers = new Set<ReturnType<typeof setTimeout>>();
  private writes = 0;

  constructor(
    private readonly host: BranchEditor,
    private readonly options: BranchOptions
  ) {
    const lock = host.editor.storage.branchLock;
    if (lock) lock.onRefused = throttled(() => options.toast(EDIT_LOCK_TOAST, 'info'), EDIT_LOCK_TOAST_INTERVAL_MS);
  }

  get editor() {
    return this.host.editor;
  }

  view(): BranchView {
    return { branch: this.branch, show: this.show, count: this.count, stampOpen: this.stampOpen, animated: this.animated };
  }

  /** Counts, reports, then reads the stored setting and restores the branch it names. */
  async load(): Promise<void> {
    this.applyMode();
    this.report(false);
    const id = this.options.chapterId;
    if (id === null) return;
    let stored: string | null = null;
    try {
      stored = await this.options.readSetting(branchSettingKey(id));
    } catch (error) {
      console.error('[branch] reading the branch failed:', error);
      stored = null;
    }
    if (this.destroyed) return;
    this.restore(stored);
  }

  private restore(stored: string | null): void {
    const parsed = parseBranchSetting(stored);
    this.branch = parsed ? parsed.branch : null;
    this.show = parsed ? parsed.show : false;
    this.applyMode();
    this.report(false);
  }

  // ---- the writer's actions ---------------------------------------------------------------

  /** The toolbar button: the stamp dialog without a branch, else show or hide. */
  toolbar(): void {
    if (this.branch) this.toggle();
    else this.openStamp();
  }

  openStamp(): void {
    this.stampOpen = true;
    this.emitView();
  }

  cancelStamp(): void {
    this.stampOpen = false;
    this.emitView();
  }

  stamp(input: string): void {
    this.stampOpen = false;
    this.branch = { name: stampName(input), created_at: new Date().toISOString() };
    this.show = true;
    this.animated = true;
    this.applyMode();
    this.focus();
    void this.write();
    this.report(true);
  }

  toggle(): void {
    if (!this.branch) return;
    this.show = !this.show;
    this.animated = true;
    this.applyMode();
    this.focus();
    void this.write();
    this.report(false);
  }

  /** Selects the first place of a change and scrolls it a third down the view. */
  goTo(changeId: string): void {
    const found = findChange(this.editor.state.doc, changeId);
    if (!found) return;
    const doc = this.editor.state.doc;
    const from = Math.max(0, Math.min(found.from, doc.content.size));
    const to = Math.max(from, Math.min(found.to, doc.content.size));
    this.editor.view.dispatch(this.editor.state.tr.setSelection(TextSelection.between(doc.resolve(from), doc.resolve(to))));
    this.editor.commands.focus();
    this.later(GO_TO_DELAY_MS, () => {
      const scroller = this.options.scroller?.();
      if (!scroller) return;
      try {
        const at = this.editor.view.coordsAtPos(this.editor.state.selection.from);
        const box = scroller.getBoundingClientRect();
        const top = at.top - box.top + scroller.scrollTop - scroller.clientHeight / 3;
        scroller.scrollTo({ top: Math.max(0, top), behavior: 'smooth' });
      } catch {
        // not laid out
      }
    });
  }

  /** Pushes changes to main, flashes where their text now stands, and ends the branch when none is left. */
  accept(changeIds: string[]): void {
    const doc = this.editor.state.doc;
    let from = Infinity;
    let to = -Infinity;
    for (const id of changeIds) {
      const found = findChange(doc, id);
      if (!found || found.type === 'deletion') continue;
      from = Math.min(from, found.from);
      to = Math.max(to, found.to);
    }
    const mapping = new Mapping();
    const follow = ({ transaction }: { transaction: Transaction }) => mapping.appendMapping(transaction.mapping);
    this.editor.on('transaction', follow);
    try {
      this.bypassing(() => {
        for (const id of changeIds) this.editor.commands.acceptChange(id);
      });
    } finally {
      this.editor.off('transaction', follow);
    }
    this.recount();
    if (from < to) {
      const a = mapping.map(from, 1);
      const b = mapping.map(to, -1);
      if (b > a) this.later(FLASH_DELAY_MS, () => flashRange(this.editor.view, a, b));
    }
    this.endIfEmpty();
  }

  reject(changeIds: string[]): void {
    this.bypassing(() => {
      for (const id of changeIds) this.editor.commands.rejectChange(id);
    });
    this.recount();
    this.endIfEmpty();
  }

  acceptAll(): void {
    this.bypassing(() => this.editor.commands.acceptAll());
    this.recount();
    this.endIfEmpty();
  }

  rejectAll(): void {
    this.bypassing(() => this.editor.commands.rejectAll());
    this.recount();
    this.endIfEmpty();
  }

  // ---- keeping up with the document --------------------------------------------------------

  /** After every change of the document. */
  documentChanged(): void {
    if ((this.branch && this.show) || this.count > 0 || this.host.countChanges() > 0) this.recount();
  }

  /** After a single accept or reject. */
  statusChanged(): void {
    this.recount();
  }

  recount(): void {
    this.report(false);
  }

  changes(): BranchChange[] {
    return this.branch ? buildBranchChangeList(this.editor.state.doc) : [];
  }

  destroy(): void {
    this.destroyed = true;
    for (const t of this.timers) clearTimeout(t);
    this.timers.clear();
    const lock = this.editor.storage.branchLock;
    if (lock) {
      lock.onRefused = null;
      lock.locked = false;
    }
  }

  // ---- inside ------------------------------------------------------------------------------

  private endIfEmpty(): void {
    if (!this.branch || this.count > 0) return;
    this.branch = null;
    this.show = false;
    this.applyMode();
    void this.write();
    this.report(false);
  }

  private bypassing(run: () => void): void {
    const lock = this.editor.storage.branchLock;
    const before = lock?.bypass ?? false;
    if (lock) lock.bypass = true;
    try {
      run();
    } finally {
      if (lock) lock.bypass = before;
    }
  }

  private applyMode(): void {
    if (this.editor.isDestroyed) return;
    if (this.branch && this.show) this.editor.commands.setSuggestMode();
    else this.editor.commands.setEditMode();
    const lock = this.editor.storage.branchLock;
    if (lock) lock.locked = !!this.branch && !this.show;
  }

  private focus(): void {
    if (!this.editor.isDestroyed) this.editor.commands.focus();
  }

  private report(opened: boolean): void {
    if (this.destroyed || this.editor.isDestroyed) return;
    this.count = this.host.countChanges();
    this.emitView();
    this.options.onbranchchange?.({ chapterId: this.options.chapterId, branch: this.branch, changes: this.changes(), opened });
  }

  private emitView(): void {
    if (!this.destroyed) this.options.onview?.(this.view());
  }

  /**
   * Stores the branch. A write that fails is said, and the stored value is
   * read back and shown, so the editor never presents a branch state that
   * is not saved.
   */
  private async write(): Promise<void> {
    const id = this.options.chapterId;
    if (id === null) return;
    const key = branchSettingKey(id);
    const written = ++this.writes;
    try {
      await this.options.writeSetting(key, branchSettingValue(this.branch, this.show));
    } catch (error) {
      console.error('[branch] saving the branch failed:', error);
      // Said even when the writer has moved on to another chapter: the
      // branch they left there was not saved as they set it.
      this.options.toast(`Could not save the branch: ${error instanceof Error ? error.message : String(error)}`, 'error');
      if (this.destroyed) return;
      // A later write supersedes this one; only the last one reloads.
      if (written !== this.writes) return;
      let stored: string | null = null;
      try {
        stored = await this.options.readSetting(key);
      } catch (readError) {
        console.error('[branch] reading the branch back failed:', readError);
        stored = null;
      }
      if (this.destroyed || written !== this.writes) return;
      this.restore(stored);
    }
  }

  private later(ms: number, run: () => void): void {
    const timer = setTimeout(() => {
      this.timers.delete(timer);
      if (!this.destroyed && !this.editor.isDestroyed) run();
    }, ms);
    this.timers.add(timer);
  }
}

// ---- the flash after a push ----------------------------------------------------------------

function lineRects(view: import('@tiptap/pm/view').EditorView, from: number, to: number): DOMRect[] {
  try {
    const start = view.domAtPos(from);
    const end = view.domAtPos(to);
    const range = document.createRange();
    range.setStart(start.node, start.offset);
    range.setEnd(end.node, end.offset);
    return Array.from(range.getClientRects()).filter((r) => r.width > 0 && r.height > 0);
  } catch {
    return [];
  }
}

/** One green box per line of the range for 3 s, each with a short pulse. */
export function flashRange(view: import('@tiptap/pm/view').EditorView, from: number, to: number): void {
  if (typeof document === 'undefined') return;
  const rects = lineRects(view, from, to);
  for (const r of rects) {
    const box = document.createElement('div');
    box.className = 'branch-flash';
    Object.assign(box.style, {
      position: 'fixed',
      left: `${r.left - 3}px`,
      top: `${r.top - 2}px`,
      width: `${r.width + 6}px`,
      height: `${r.height + 4}px`,
      pointerEvents: 'none',
      zIndex: '50'
    });
    const pulse = document.createElement('div');
    pulse.className = 'branch-flash-pulse';
    box.appendChild(pulse);
    document.body.appendChild(box);
    setTimeout(() => box.remove(), FLASH_KEEP_MS);
  }
}
