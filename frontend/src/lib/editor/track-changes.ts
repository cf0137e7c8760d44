// The tracked-change marks and block attribute of chapter documents, and the
// `trackChanges` extension: in its "suggest" mode it records the writer's
// edits as tracked changes instead of applying them, and its commands accept
// or reject them, one by one or all at once.
import { Extension, Mark } from '@tiptap/core';
import { Plugin, PluginKey } from '@tiptap/pm/state';
import type { EditorView } from '@tiptap/pm/view';

import {
  CONSUME,
  recordBackspace,
  recordDelete,
  recordEnter,
  recordFollowUp,
  recordPaste,
  recordSelectionDeletion,
  recordTypedText,
  trackChangesKey,
  type ChangeAuthor,
  type Recorded
} from './track-record';
import { acceptAllSteps, acceptChangeSteps, rejectAllSteps, rejectChangeSteps } from './track-review';

export type { ChangeAuthor } from './track-record';

export const DEFAULT_AUTHOR: ChangeAuthor = { id: 'anonymous', name: 'Anonymous', color: '#6b7280' };
/** The author the chapter editor records changes under. */
export const EDITOR_AUTHOR: ChangeAuthor = { id: 'author', name: 'You', color: '#367d2b' };

export type TrackMode = 'edit' | 'suggest';

export const TRACKED_BLOCK_TYPES = ['paragraph', 'heading', 'blockquote', 'codeBlock', 'listItem', 'bulletList', 'orderedList'];

/** A colour fit for a style value: without ; { } ( ) < >, trimmed; empty means none. */
export function usableColor(color: unknown): string {
  if (typeof color !== 'string') return '';
  return color.replace(/[;{}()<>]/g, '').trim();
}

const changeAttributes = () => ({
  changeId: { default: null, parseHTML: (el: HTMLElement) => el.getAttribute('data-change-id'), rendered: false },
  authorId: { default: null, parseHTML: (el: HTMLElement) => el.getAttribute('data-author-id'), rendered: false },
  authorName: { default: null, parseHTML: (el: HTMLElement) => el.getAttribute('data-author-name'), rendered: false },
  authorColor: {
    default: null,
    parseHTML: (el: HTMLElement) => el.style.getPropertyValue('--author-color').trim() || null,
    rendered: false
  },
  timestamp: { default: null, rendered: false }
});

function changeHTMLAttributes(attrs: Record<string, unknown>): Record<string, string> {
  const out: Record<string, string> = {};
  if (attrs.changeId != null) out['data-change-id'] = String(attrs.changeId);
  if (attrs.authorId != null) out['data-author-id'] = String(attrs.authorId);
  if (attrs.authorName != null) out['data-author-name'] = String(attrs.authorName);
  const color = usableColor(attrs.authorColor);
  if (color) out.style = `--author-color: ${color};`;
  return out;
}

// Strike also reads every `del` element and comes first in the schema; a
// tracked element must be read as the change it is, so its rule goes first.
const TRACKED_PARSE_PRIORITY = 60;

export const Insertion = Mark.create({
  name: 'insertion',
  inclusive: false,
  addAttributes: changeAttributes,
  parseHTML: () => [{ tag: 'ins[data-change-id]', priority: TRACKED_PARSE_PRIORITY }],
  renderHTML: ({ mark }) => ['ins', changeHTMLAttributes(mark.attrs), 0]
});

export const Deletion = Mark.create({
  name: 'deletion',
  inclusive: false,
  addAttributes: changeAttributes,
  parseHTML: () => [{ tag: 'del[data-change-id]', priority: TRACKED_PARSE_PRIORITY }],
  renderHTML: ({ mark }) => ['del', changeHTMLAttributes(mark.attrs), 0]
});

// Several format changes may lie on one stretch of text, so the mark does not
// exclude itself.
export const FormatChange = Mark.create({
  name: 'formatChange',
  inclusive: false,
  excludes: '',
  addAttributes: () => ({
    ...changeAttributes(),
    formatAdded: { default: null, parseHTML: (el: HTMLElement) => el.getAttribute('data-format-added') || null, rendered: false },
    formatRemoved: { default: null, parseHTML: (el: HTMLElement) => el.getAttribute('data-format-removed') || null, rendered: false }
  }),
  parseHTML: () => [{ tag: 'span[data-format-change]', priority: TRACKED_PARSE_PRIORITY }],
  renderHTML: ({ mark }) => {
    const a = mark.attrs;
    const attrs: Record<string, string> = { 'data-format-change': 'true' };
    if (a.changeId != null) attrs['data-change-id'] = String(a.changeId);
    if (a.authorId != null) attrs['data-author-id'] = String(a.authorId);
    if (a.formatAdded != null) attrs['data-format-added'] = String(a.formatAdded);
    if (a.formatRemoved != null) attrs['data-format-removed'] = String(a.formatRemoved);
    const title = [a.formatAdded ? `Added: ${a.formatAdded}` : '', a.formatRemoved ? `Removed: ${a.formatRemoved}` : '']
      .filter(Boolean)
      .join(', ');
    if (title) attrs.title = title;
    const color = usableColor(a.authorColor);
    attrs.style = `border-bottom: 2px dotted ${color || 'currentColor'};`;
    return ['span', attrs, 0];
  }
});

/** A `data-tracked` value: its JSON, or null when it does not parse to an object. */
export function parseTracked(value: string | null): Record<string, unknown> | null {
  if (!value) return null;
  try {
    const parsed = JSON.parse(value);
    return parsed !== null && typeof parsed === 'object' && !Array.isArray(parsed) ? parsed : null;
  } catch {
    return null;
  }
}

export type ChangeStatus = 'accepted' | 'rejected';

export interface TrackChangesOptions {
  author: ChangeAuthor;
  mode: TrackMode;
  onStatusChange: ((changeId: string, status: ChangeStatus) => void) | null;
}

export interface TrackChangesStorage {
  mode: TrackMode;
  author: ChangeAuthor;
}

declare module '@tiptap/core' {
  interface Commands<ReturnType> {
    trackChanges: {
      setSuggestMode: () => ReturnType;
      setEditMode: () => ReturnType;
      acceptChange: (changeId: string) => ReturnType;
      rejectChange: (changeId: string) => ReturnType;
      acceptAll: () => ReturnType;
      rejectAll: () => ReturnType;
    };
  }
  interface Storage {
    trackChanges: TrackChangesStorage;
  }
}

/** What an accept or reject transaction reports once it is applied. */
interface ReviewMeta {
  review: true;
  status?: { changeId: string; status: ChangeStatus };
}

/** Whether a transaction is one of the accept or reject commands'. */
export function isReviewTransaction(tr: { getMeta(key: PluginKey): unknown }): boolean {
  const meta = tr.getMeta(trackChangesKey) as ReviewMeta | string | undefined;
  return typeof meta === 'object' && meta !== null && meta.review === true;
}

function plainTextOf(event: ClipboardEvent): string | null {
  const data = event.clipboardData;
  if (!data) return null;
  const text = data.getData('text/plain');
  if (text) return text;
  const html = data.getData('text/html');
  if (!html || typeof DOMParser === 'undefined') return null;
  const parsed = new DOMParser().parseFromString(html, 'text/html');
  return parsed.body.textContent || null;
}

function apply(view: EditorView, recorded: Recorded): boolean {
  if (recorded === null) return false;
  if (recorded !== CONSUME) view.dispatch(recorded);
  return true;
}

export const trackInputKey = new PluginKey('trackChangesInput');

/**
 * The part of the recording that must come before the editor's own keys:
 * typing over a selection, Backspace, Delete, Enter, pasting and cutting.
 * The typing helpers come before it and record what they rewrite
 * themselves; typing at a caret is recorded by the main plugin after them.
 */
const TrackChangesInput = Extension.create({
  name: 'trackChangesInput',
  priority: 1001,
  addProseMirrorPlugins() {
    const editor = this.editor;
    const owner = (): TrackChangesStorage => editor.storage.trackChanges ?? { mode: 'edit', author: DEFAULT_AUTHOR };
    const suggesting = (view: EditorView) => owner().mode === 'suggest' && view.editable;
    let currentView: EditorView | null = null;
    return [
      new Plugin({
        key: trackInputKey,
        view(view) {
          currentView = view;
          return { destroy: () => (currentView = null) };
        },
        props: {
          handleTextInput(view, from, to, text) {
            if (!suggesting(view) || view.composing || from === to) return false;
            view.dispatch(recordTypedText(view.state, from, to, text, owner().author));
            return true;
          },
          handleKeyDown(view, event) {
            if (!suggesting(view) || view.composing || event.isComposing) return false;
            const author = owner().author;
            // With Ctrl, Alt or Cmd the browser would remove a whole word or
            // line itself, untracked; in suggest mode these keys record one
            // grapheme like the bare key.
            if (event.key === 'Backspace') return apply(view, recordBackspace(view.state, author));
            if (event.key === 'Delete') return apply(view, recordDelete(view.state, author));
            // Ctrl, Alt or Cmd with Enter would split the block (or break
            // the line) untracked; they are recorded like Enter.
            if (event.key === 'Enter' && !event.shiftKey) return apply(view, recordEnter(view.state, author));
            return false;
          },
          handlePaste(view, event) {
            if (!suggesting(view)) return false;
            const text = plainTextOf(event);
            if (text === null || text === '') return false;
            view.dispatch(recordPaste(view.state, text, owner().author).setMeta('paste', true));
            return true;
          }
        },
        // The editor's cut copies the selection and then deletes it; in
        // suggest mode the deletion is recorded instead of applied.
        filterTransaction(tr, state) {
          if (tr.getMeta('uiEvent') !== 'cut' || owner().mode !== 'suggest' || state.selection.empty) return true;
          const view = currentView;
          if (view) queueMicrotask(() => view.dispatch(recordSelectionDeletion(view.state, owner().author)));
          return false;
        }
      })
    ];
  }
});

export const TrackChanges = Extension.create<TrackChangesOptions, TrackChangesStorage>({
  name: 'trackChanges',
  addOptions: () => ({ author: DEFAULT_AUTHOR, mode: 'edit', onStatusChange: null }),
  addStorage() {
    return { mode: this.options.mode, author: this.options.author };
  },
  addGlobalAttributes: () => [
    {
      types: TRACKED_BLOCK_TYPES,
      attributes: {
        dataTracked: {
          default: null,
          parseHTML: (el: HTMLElement) => parseTracked(el.getAttribute('data-tracked')),
          renderHTML: (attrs: Record<string, unknown>) =>
            attrs.dataTracked ? { 'data-tracked': JSON.stringify(attrs.dataTracked) } : {}
        }
      }
    }
  ],
  addExtensions: () => [Insertion, Deletion, FormatChange, TrackChangesInput],
  addCommands() {
    const review = (status?: ReviewMeta['status']): ReviewMeta => (status ? { review: true, status } : { review: true });
    return {
      setSuggestMode:
        () =>
        ({ editor }) => {
          editor.storage.trackChanges.mode = 'suggest';
          return true;
        },
      setEditMode:
        () =>
        ({ editor }) => {
          editor.storage.trackChanges.mode = 'edit';
          return true;
        },
      acceptChange:
        (changeId) =>
        ({ tr, dispatch }) => {
          if (!dispatch) return true;
          const found = acceptChangeSteps(tr, changeId);
          tr.setMeta(trackChangesKey, review(found ? { changeId, status: 'accepted' } : undefined));
          return found;
        },
      rejectChange:
        (changeId) =>
        ({ tr, dispatch }) => {
          if (!dispatch) return true;
          const found = rejectChangeSteps(tr, changeId);
          tr.setMeta(trackChangesKey, review(found ? { changeId, status: 'rejected' } : undefined));
          return found;
        },
      acceptAll:
        () =>
        ({ tr, dispatch }) => {
          if (!dispatch) return true;
          tr.setMeta(trackChangesKey, review());
          return acceptAllSteps(tr);
        },
      rejectAll:
        () =>
        ({ tr, dispatch }) => {
          if (!dispatch) return true;
          tr.setMeta(trackChangesKey, review());
          return rejectAllSteps(tr);
        }
    };
  },
  addProseMirrorPlugins() {
    const editor = this.editor;
    const suggesting = (view: EditorView) => editor.storage.trackChanges.mode === 'suggest' && view.editable;
    return [
      new Plugin({
        key: new PluginKey('trackChangesRecord'),
        props: {
          // Typing at a caret, once the typing helpers have declined it.
          handleTextInput(view, from, to, text) {
            if (!suggesting(view) || view.composing) return false;
            view.dispatch(recordTypedText(view.state, from, to, text, editor.storage.trackChanges.author));
            return true;
          }
        },
        appendTransaction(transactions, _old, state) {
          if (editor.storage.trackChanges.mode !== 'suggest') return null;
          return recordFollowUp(transactions, state, editor.storage.trackChanges.author);
        }
      })
    ];
  },
  onTransaction({ transaction }) {
    const meta = transaction.getMeta(trackChangesKey) as ReviewMeta | string | undefined;
    if (typeof meta === 'object' && meta?.status) this.options.onStatusChange?.(meta.status.changeId, meta.status.status);
  }
});
