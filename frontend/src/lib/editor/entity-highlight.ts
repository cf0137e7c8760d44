// The mention marks drawn over the chapter text. They are decorations, never
// part of the document: a new set replaces the old one through a transaction
// that changes neither the document nor the selection and stays out of the
// undo history, so marks never reach the Yjs document, the autosave or undo.
// Between two replacements the set is mapped through every edit, so marks
// follow the words they cover while the next scan is on its way.
import { Extension } from '@tiptap/core';
import type { Node as PMNode } from '@tiptap/pm/model';
import { Plugin, PluginKey, type EditorState, type Transaction } from '@tiptap/pm/state';
import { Decoration, DecorationSet, type EditorView } from '@tiptap/pm/view';
import type { MentionMark } from './mentions';

export interface MarkSpec {
  entityId: number;
  entityName: string;
  color: string;
  className: string;
}

export const entityHighlightKey = new PluginKey<DecorationSet>('entityHighlight');

export function buildMarkSet(doc: PMNode, marks: readonly MentionMark[]): DecorationSet {
  const size = doc.content.size;
  const decorations: Decoration[] = [];
  for (const m of marks) {
    if (m.from < 0 || m.to > size || m.to <= m.from) continue;
    const spec: MarkSpec = { entityId: m.entityId, entityName: m.entityName, color: m.color, className: m.className };
    decorations.push(
      Decoration.inline(
        m.from,
        m.to,
        {
          class: m.className,
          style: m.style,
          'data-entity-id': String(m.entityId),
          'data-entity-name': m.entityName,
          'data-color': m.color
        },
        spec
      )
    );
  }
  return DecorationSet.create(doc, decorations);
}

/** The transaction that replaces every mark with `marks`. */
export function replaceMarksTr(state: EditorState, marks: readonly MentionMark[]): Transaction {
  return state.tr.setMeta(entityHighlightKey, buildMarkSet(state.doc, marks)).setMeta('addToHistory', false);
}

/** The marks now shown, as ranges with their entities. */
export function currentMarks(state: EditorState): { from: number; to: number; spec: MarkSpec }[] {
  const set = entityHighlightKey.getState(state);
  if (!set) return [];
  return set.find().map((d) => ({ from: d.from, to: d.to, spec: d.spec as MarkSpec }));
}

/** The first mark with an entity overlapping [from, to) (a caret: the mark around it). */
export function markOverlapping(state: EditorState, from: number, to: number): MarkSpec | null {
  const set = entityHighlightKey.getState(state);
  if (!set) return null;
  const hits = set.find(from, Math.max(from, to)).filter((d) => (to > from ? d.from < to && d.to > from : d.from <= from && from < d.to));
  hits.sort((a, b) => a.from - b.from);
  const hit = hits.find((d) => typeof (d.spec as MarkSpec).entityId === 'number');
  return hit ? (hit.spec as MarkSpec) : null;
}

export type EntityClick = (entityId: number, entityName: string, withCtrl: boolean) => void;

const FLASH_MS = 550;

/** A short glow over a clicked mark, drawn above everything and ignoring the pointer. */
export function flashElement(el: Element, color: string): void {
  const doc = el.ownerDocument;
  const rect = el.getBoundingClientRect();
  const box = doc.createElement('div');
  box.className = 'entity-click-flash';
  Object.assign(box.style, {
    position: 'fixed',
    left: `${rect.left - 2}px`,
    top: `${rect.top - 2}px`,
    width: `${rect.width + 4}px`,
    height: `${rect.height + 4}px`,
    borderRadius: '3px',
    background: color || '#888888',
    opacity: '0.45',
    zIndex: '2147483647',
    pointerEvents: 'none',
    transformOrigin: 'center',
    transition: 'transform 0.45s cubic-bezier(0.2, 0.7, 0.3, 1), opacity 0.45s ease-out'
  });
  doc.body.appendChild(box);
  const raf = doc.defaultView?.requestAnimationFrame ?? ((f: FrameRequestCallback) => setTimeout(() => f(0), 16));
  raf(() => {
    box.style.transform = 'scale(1.35, 1.7)';
    box.style.opacity = '0';
  });
  setTimeout(() => box.remove(), FLASH_MS);
}

function pressOnMark(view: EditorView, event: MouseEvent, onClick: () => EntityClick | null): boolean {
  const at = view.posAtCoords({ left: event.clientX, top: event.clientY });
  if (!at) return false;
  const set = entityHighlightKey.getState(view.state);
  const pos = at.pos;
  const hit = set
    ?.find(Math.max(0, pos - 1), pos + 1)
    .find((d) => d.from <= pos && pos <= d.to && typeof (d.spec as MarkSpec).entityId === 'number');
  if (!hit) return false;
  const spec = hit.spec as MarkSpec;
  const target = event.target instanceof Element ? event.target.closest('.entity-mark') : null;
  if (target) flashElement(target, spec.color);
  const withCtrl = event.ctrlKey || event.metaKey;
  const handler = onClick();
  // After the press has been handled, so the caret has moved (or not) first.
  setTimeout(() => handler?.(spec.entityId, spec.entityName, withCtrl), 0);
  if (withCtrl) {
    event.preventDefault();
    return true;
  }
  return false;
}

export interface EntityHighlightOptions {
  onEntityClick: EntityClick | null;
}

export const EntityHighlight = Extension.create<EntityHighlightOptions>({
  name: 'entityHighlight',
  addOptions() {
    return { onEntityClick: null };
  },
  addProseMirrorPlugins() {
    const options = this.options;
    return [
      new Plugin<DecorationSet>({
        key: entityHighlightKey,
        state: {
          init: () => DecorationSet.empty,
          apply(tr, set) {
            const next = tr.getMeta(entityHighlightKey) as DecorationSet | undefined;
            if (next) return next;
            return tr.docChanged ? set.map(tr.mapping, tr.doc) : set;
          }
        },
        props: {
          decorations: (state) => entityHighlightKey.getState(state),
          handleDOMEvents: {
            mousedown: (view, event) => pressOnMark(view, event, () => options.onEntityClick)
          }
        }
      })
    ];
  }
});
