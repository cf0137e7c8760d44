// Comment anchors in the editor: the highlight drawn after each anchor (its
// length counted in document positions from the anchor), the active
// comment's stronger highlight, and the anchor operations the notes panel
// uses. Highlights are redrawn 50 ms after the last change and mapped along
// with every edit in between.
import { Extension } from '@tiptap/core';
import type { Node as PMNode } from '@tiptap/pm/model';
import { Plugin, PluginKey, type EditorState, type Transaction } from '@tiptap/pm/state';
import { Decoration, DecorationSet } from '@tiptap/pm/view';

export const commentDecorationsKey = new PluginKey<CommentDecorationState>('commentDecorations');
export const REDRAW_DELAY_MS = 50;

export interface CommentDecorationState {
  active: number | null;
  decorations: DecorationSet;
}

export interface NoteMarkerPosition {
  commentId: number | null;
  highlightLen: number;
  pos: number;
}

/** Every comment anchor in document order. */
export function noteMarkerPositions(doc: PMNode): NoteMarkerPosition[] {
  const out: NoteMarkerPosition[] = [];
  doc.descendants((node, pos) => {
    if (node.type.name === 'noteMarker') {
      out.push({ commentId: node.attrs.commentId ?? null, highlightLen: Number(node.attrs.highlightLen) || 0, pos });
    }
    return true;
  });
  return out;
}

/** The highlight ranges of a document: after each anchor, `highlightLen` positions, cut at the end. */
export function highlightRanges(doc: PMNode): { commentId: number | null; from: number; to: number }[] {
  const size = doc.content.size;
  const out: { commentId: number | null; from: number; to: number }[] = [];
  for (const m of noteMarkerPositions(doc)) {
    if (m.highlightLen <= 0) continue;
    const from = m.pos + 1;
    const to = Math.min(from + m.highlightLen, size);
    if (from < to) out.push({ commentId: m.commentId, from, to });
  }
  return out;
}

function build(doc: PMNode, active: number | null): DecorationSet {
  const decorations = highlightRanges(doc).map((r) =>
    Decoration.inline(
      r.from,
      r.to,
      { class: r.commentId !== null && r.commentId === active ? 'comment-highlight comment-highlight-active' : 'comment-highlight' },
      { commentId: r.commentId }
    )
  );
  return DecorationSet.create(doc, decorations);
}

interface RedrawMeta {
  redraw: true;
  active?: number | null;
}

/** A transaction that redraws the highlights, optionally with a new active comment. */
export function redrawHighlightsTr(state: EditorState, active?: number | null): Transaction {
  const meta: RedrawMeta = { redraw: true };
  if (active !== undefined) meta.active = active;
  return state.tr.setMeta(commentDecorationsKey, meta).setMeta('addToHistory', false);
}

export function activeComment(state: EditorState): number | null {
  return commentDecorationsKey.getState(state)?.active ?? null;
}

/** Inserts an anchor at `pos`. */
export function insertNoteMarkerTr(state: EditorState, pos: number, commentId: number, highlightLen = 0): Transaction {
  return state.tr.insert(pos, state.schema.nodes.noteMarker.create({ commentId, highlightLen: Math.max(0, highlightLen) }));
}

/** Removes every anchor of the comment, each at its own place; null when there is none. */
export function removeNoteMarkerTr(state: EditorState, commentId: number): Transaction | null {
  const found = noteMarkerPositions(state.doc).filter((m) => m.commentId === commentId);
  if (found.length === 0) return null;
  const tr = state.tr;
  for (let i = found.length - 1; i >= 0; i--) tr.delete(found[i].pos, found[i].pos + 1);
  return tr;
}

/**
 * Moves the comment's anchor so that it stands right before `pos` (measured
 * after the old anchor is gone, never past the end) with a new length; null
 * when the document has no anchor for it.
 */
export function moveNoteMarkerTr(state: EditorState, commentId: number, pos: number, highlightLen = 0): Transaction | null {
  const marker = noteMarkerPositions(state.doc).find((m) => m.commentId === commentId);
  if (!marker) return null;
  const tr = state.tr.delete(marker.pos, marker.pos + 1);
  const at = Math.min(Math.max(0, tr.mapping.map(pos)), tr.doc.content.size);
  tr.insert(at, state.schema.nodes.noteMarker.create({ commentId, highlightLen: Math.max(0, highlightLen) }));
  return tr;
}

export const CommentHighlights = Extension.create({
  name: 'commentHighlights',
  addProseMirrorPlugins() {
    return [
      new Plugin<CommentDecorationState>({
        key: commentDecorationsKey,
        state: {
          init: (_, state) => ({ active: null, decorations: build(state.doc, null) }),
          apply(tr, value) {
            const meta = tr.getMeta(commentDecorationsKey) as RedrawMeta | undefined;
            if (meta?.redraw) {
              const active = meta.active !== undefined ? meta.active : value.active;
              return { active, decorations: build(tr.doc, active) };
            }
            if (!tr.docChanged) return value;
            return { active: value.active, decorations: value.decorations.map(tr.mapping, tr.doc) };
          }
        },
        props: {
          decorations: (state) => commentDecorationsKey.getState(state)?.decorations,
          handleClick(view, pos) {
            const set = commentDecorationsKey.getState(view.state)?.decorations;
            const hit = set?.find(pos, pos).find((d) => d.from <= pos && pos < d.to);
            if (!hit) return false;
            const commentId = (hit.spec as { commentId: number | null }).commentId;
            view.dom.dispatchEvent(new CustomEvent('comment-highlight-click', { detail: { commentId }, bubbles: true }));
            return false;
          }
        },
        view() {
          let timer: ReturnType<typeof setTimeout> | null = null;
          return {
            update(view, prev) {
              if (view.state.doc === prev.doc) return;
              if (timer) clearTimeout(timer);
              timer = setTimeout(() => {
                timer = null;
                if (!view.isDestroyed) view.dispatch(redrawHighlightsTr(view.state));
              }, REDRAW_DELAY_MS);
            },
            destroy() {
              if (timer) clearTimeout(timer);
            }
          };
        }
      })
    ];
  }
});
