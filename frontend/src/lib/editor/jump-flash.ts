// The pale glow over a range the editor jumped to: one box per line of the
// range, inside the scroller so the boxes scroll with the text, gone after
// three seconds.
import type { EditorView } from '@tiptap/pm/view';

export const JUMP_FLASH_MS = 3000;

/** Draws the glow over [from, to) of the view; answers the container (null when nothing to draw). */
export function flashRange(view: EditorView, from: number, to: number, scroller: HTMLElement): HTMLElement | null {
  if (to <= from) return null;
  let rects: DOMRect[];
  try {
    const start = view.domAtPos(from);
    const end = view.domAtPos(to);
    const range = view.dom.ownerDocument.createRange();
    range.setStart(start.node, start.offset);
    range.setEnd(end.node, end.offset);
    rects = Array.from(range.getClientRects()).filter((r) => r.width >= 1);
  } catch {
    return null;
  }
  if (rects.length === 0) return null;
  const doc = scroller.ownerDocument;
  const box = scroller.getBoundingClientRect();
  const container = doc.createElement('div');
  container.className = 'jump-flash-container';
  Object.assign(container.style, { position: 'absolute', left: '0', top: '0', width: '0', height: '0', pointerEvents: 'none', zIndex: '5' });
  for (const r of rects) {
    const el = doc.createElement('div');
    // Colour and fading come from the global stylesheet.
    el.className = 'jump-flash-box';
    Object.assign(el.style, {
      left: `${r.left - box.left + scroller.scrollLeft - 3}px`,
      top: `${r.top - box.top + scroller.scrollTop - 2}px`,
      width: `${r.width + 6}px`,
      height: `${r.height + 4}px`
    });
    container.appendChild(el);
  }
  if (getComputedStyle(scroller).position === 'static') scroller.style.position = 'relative';
  scroller.appendChild(container);
  setTimeout(() => container.remove(), JUMP_FLASH_MS);
  return container;
}
