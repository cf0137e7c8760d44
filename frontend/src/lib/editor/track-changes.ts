// The tracked-change marks and block attribute of chapter documents, and the
// `trackChanges` extension that carries them with its mode and author. The
// recording of edits and accepting or rejecting them build on this; here the
// document shape is fixed so that every document with tracked changes loads,
// shows and saves unchanged.
import { Extension, Mark } from '@tiptap/core';

export interface ChangeAuthor {
  id: string;
  name: string;
  color: string;
}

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

export const Insertion = Mark.create({
  name: 'insertion',
  inclusive: false,
  addAttributes: changeAttributes,
  parseHTML: () => [{ tag: 'ins[data-change-id]' }],
  renderHTML: ({ mark }) => ['ins', changeHTMLAttributes(mark.attrs), 0]
});

export const Deletion = Mark.create({
  name: 'deletion',
  inclusive: false,
  addAttributes: changeAttributes,
  parseHTML: () => [{ tag: 'del[data-change-id]' }],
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
  parseHTML: () => [{ tag: 'span[data-format-change]' }],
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

export interface TrackChangesOptions {
  author: ChangeAuthor;
  mode: TrackMode;
  onStatusChange: ((changeId: string, status: 'accepted' | 'rejected') => void) | null;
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
    };
  }
  interface Storage {
    trackChanges: TrackChangesStorage;
  }
}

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
  addExtensions: () => [Insertion, Deletion, FormatChange],
  addCommands() {
    return {
      setSuggestMode: () => () => {
        this.storage.mode = 'suggest';
        return true;
      },
      setEditMode: () => () => {
        this.storage.mode = 'edit';
        return true;
      }
    };
  }
});
