// Chapter content documents on the front end: the Yjs documents the editor
// binds to, their bytes (one version-1 update of the whole state, the only
// stored form of a chapter's text), and two readers of stored bytes that run
// without an editor: the marker-id rewrite for a new version and the excerpt
// between two relative positions.
import * as Y from 'yjs';

/** The one root the editor and the back end read and write. */
export const FRAGMENT = 'prosemirror';

export type DocBytes = Uint8Array | ArrayLike<number> | null | undefined;

export interface ChapterYDoc {
  ydoc: Y.Doc;
  fragment: Y.XmlFragment;
}

function toUint8(bytes: DocBytes): Uint8Array {
  if (!bytes) return new Uint8Array(0);
  return bytes instanceof Uint8Array ? bytes : Uint8Array.from(bytes as ArrayLike<number>);
}

/**
 * A new document holding the given bytes (none or empty: an empty document)
 * and its `prosemirror` fragment, made when absent. Bytes that Yjs cannot
 * apply throw to the caller; the half-filled document is released first.
 */
export function createYDoc(bytes?: DocBytes): ChapterYDoc {
  const ydoc = new Y.Doc();
  const data = toUint8(bytes);
  if (data.length > 0) {
    try {
      Y.applyUpdate(ydoc, data);
    } catch (error) {
      ydoc.destroy();
      throw error;
    }
  }
  return { ydoc, fragment: ydoc.getXmlFragment(FRAGMENT) };
}

/** The document's whole state as one version-1 update: the bytes a chapter stores. */
export function encodeYDoc(ydoc: Y.Doc): Uint8Array {
  return Y.encodeStateAsUpdate(ydoc);
}

/** Releases a document; a missing one is ignored. */
export function destroyYDoc(ydoc: Y.Doc | null | undefined): void {
  ydoc?.destroy();
}

export interface IdRemap {
  old_id: number;
  new_id: number;
}

/**
 * Rewrites the comment and state-marker ids of a document copied into a new
 * version, so that its markers name the version's own copies. Null when
 * there is nothing to do, nothing changed, or the bytes could not be read.
 */
export function remapChapterMarkers(
  bytes: DocBytes,
  comments: IdRemap[] | null | undefined,
  stateMarkers: IdRemap[] | null | undefined
): Uint8Array | null {
  const data = toUint8(bytes);
  const commentList = comments ?? [];
  const markerList = stateMarkers ?? [];
  if (data.length === 0 || (commentList.length === 0 && markerList.length === 0)) return null;
  const commentMap = new Map(commentList.map((r) => [r.old_id, r.new_id]));
  const markerMap = new Map(markerList.map((r) => [r.old_id, r.new_id]));
  const ydoc = new Y.Doc();
  try {
    Y.applyUpdate(ydoc, data);
    const fragment = ydoc.getXmlFragment(FRAGMENT);
    let changed = 0;
    const walk = (parent: Y.XmlFragment | Y.XmlElement) => {
      for (const child of parent.toArray()) {
        if (!(child instanceof Y.XmlElement)) continue;
        const name = child.nodeName;
        if (name === 'noteMarker' || name === 'stateMarker') {
          const key = name === 'noteMarker' ? 'commentId' : 'stateId';
          const map = name === 'noteMarker' ? commentMap : markerMap;
          const value = child.getAttribute(key) as unknown;
          if (typeof value === 'number' && map.has(value)) {
            // The binding stores attributes with their JSON types; the id stays a number.
            (child as unknown as { setAttribute(k: string, v: unknown): void }).setAttribute(key, map.get(value));
            changed++;
          }
          continue;
        }
        walk(child);
      }
    };
    ydoc.transact(() => walk(fragment));
    return changed > 0 ? Y.encodeStateAsUpdate(ydoc) : null;
  } catch (error) {
    console.error('[ydoc] remapChapterMarkers failed:', error);
    return null;
  } finally {
    ydoc.destroy();
  }
}

// The text of an XML text: its runs joined, tracked insertions included;
// embedded values add nothing.
function xmlTextString(text: Y.XmlText): string {
  let out = '';
  for (const op of text.toDelta() as { insert: unknown }[]) {
    if (typeof op.insert === 'string') out += op.insert;
  }
  return out;
}

/**
 * The text between two encoded relative positions of a stored document, or
 * null when an argument is missing or a position cannot be resolved. Within
 * one XML text: the exact slice; across several: each top-level block's
 * pieces joined, the non-empty blocks joined by one space.
 */
export function extractExcerptText(bytes: DocBytes, start: DocBytes, end: DocBytes): string | null {
  if (bytes === null || bytes === undefined || !start || !end) return null;
  const ydoc = new Y.Doc();
  try {
    const data = toUint8(bytes);
    if (data.length > 0) Y.applyUpdate(ydoc, data);
    const fragment = ydoc.getXmlFragment(FRAGMENT);
    const from = Y.createAbsolutePositionFromRelativePosition(Y.decodeRelativePosition(toUint8(start)), ydoc);
    const to = Y.createAbsolutePositionFromRelativePosition(Y.decodeRelativePosition(toUint8(end)), ydoc);
    if (!from || !to) return null;
    if (from.type === to.type && from.type instanceof Y.XmlText) {
      return xmlTextString(from.type).slice(from.index, to.index);
    }
    const blocks: string[] = [];
    let collecting = false;
    let done = false;
    const walk = (node: Y.XmlFragment | Y.XmlElement, pieces: string[]) => {
      for (const child of node.toArray()) {
        if (done) return;
        if (child instanceof Y.XmlText) {
          const text = xmlTextString(child);
          if (child === from.type) {
            collecting = true;
            if (child === to.type) {
              pieces.push(text.slice(from.index, to.index));
              done = true;
              return;
            }
            pieces.push(text.slice(from.index));
          } else if (child === to.type) {
            if (collecting) pieces.push(text.slice(0, to.index));
            done = true;
            return;
          } else if (collecting) {
            pieces.push(text);
          }
        } else if (child instanceof Y.XmlElement || child instanceof Y.XmlFragment) {
          walk(child, pieces);
        }
      }
    };
    for (const top of fragment.toArray()) {
      if (done) break;
      const pieces: string[] = [];
      if (top instanceof Y.XmlText) {
        walk({ toArray: () => [top] } as unknown as Y.XmlFragment, pieces);
      } else if (top instanceof Y.XmlElement || top instanceof Y.XmlFragment) {
        walk(top, pieces);
      }
      blocks.push(pieces.join(''));
    }
    return blocks.filter((b) => b !== '').join(' ');
  } catch (error) {
    console.error('[ydoc] extractExcerptText failed:', error);
    return null;
  } finally {
    ydoc.destroy();
  }
}
