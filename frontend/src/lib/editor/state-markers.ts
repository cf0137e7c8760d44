// The editor's care of state-marker checkpoints: a marker leaves the text
// only when the writer deletes its checkpoint, so any other edit that drops
// one (typing over it, cutting, pasting over, joining blocks, undo) puts it
// back where its old place maps to. Backspace and Delete step over a marker
// instead of taking it. Each marker wears its entity's colour, and a click on
// or beside one is reported with its id.
import { Extension } from '@tiptap/core';
import type { Node as PMNode } from '@tiptap/pm/model';
import { NodeSelection, Plugin, PluginKey, TextSelection, type EditorState, type Transaction } from '@tiptap/pm/state';
import { Mapping } from '@tiptap/pm/transform';
import { Decoration, DecorationSet } from '@tiptap/pm/view';

/** Set on the one transaction that removes a checkpoint's marker on purpose. */
export const MARKER_REMOVAL = 'stateMarkerRemoval';
const colourKey = new PluginKey<{ colours: ReadonlyMap<number, string>; decorations: DecorationSet }>('stateMarkerColours');
const keeperKey = new PluginKey('stateMarkerKeeper');

const HEX = /^#[0-9a-fA-F]{6}$/;

interface Placed {
  id: number;
  pos: number;
  node: PMNode;
}

/** Every marker with an id, in document order. */
export function stateMarkersOf(doc: PMNode): Placed[] {
  const out: Placed[] = [];
  doc.descendants((node, pos) => {
    if (node.type.name === 'stateMarker') {
      if (typeof node.attrs.stateId === 'number') out.push({ id: node.attrs.stateId, pos, node });
      return false;
    }
    return node.isBlock;
  });
  return out;
}

/** Where a marker whose old place maps to `pos` goes back: in text there, else the enclosing or following text block, else the first. */
function placeFor(doc: PMNode, pos: number): number | null {
  const at = Math.max(0, Math.min(pos, doc.content.size));
  const $pos = doc.resolve(at);
  if ($pos.parent.isTextblock) return at;
  let found: number | null = null;
  doc.nodesBetween(at, doc.content.size, (node, p) => {
    if (found !== null) return false;
    if (node.isTextblock && p >= at) {
      found = p + 1;
      return false;
    }
    return true;
  });
  if (found !== null) return found;
  doc.descendants((node, p) => {
    if (found !== null) return false;
    if (node.isTextblock) {
      found = p + 1;
      return false;
    }
    return true;
  });
  return found;
}

/** The transaction that puts back the markers the given transactions dropped, or null. */
export function restoreMarkersTr(transactions: readonly Transaction[], oldState: EditorState, newState: EditorState): Transaction | null {
  if (!transactions.some((tr) => tr.docChanged)) return null;
  if (transactions.some((tr) => tr.getMeta(MARKER_REMOVAL))) return null;
  const before = stateMarkersOf(oldState.doc);
  if (before.length === 0) return null;
  const now = new Set(stateMarkersOf(newState.doc).map((m) => m.id));
  const lost = before.filter((m) => !now.has(m.id));
  if (lost.length === 0) return null;
  const mapping = new Mapping();
  for (const tr of transactions) mapping.appendMapping(tr.mapping);
  const tr = newState.tr;
  const targets = lost
    .map((m) => ({ m, at: placeFor(newState.doc, mapping.map(m.pos, -1)) }))
    .filter((x): x is { m: Placed; at: number } => x.at !== null)
    .sort((a, b) => b.at - a.at);
  for (const { m, at } of targets) tr.insert(at, newState.schema.nodes.stateMarker.create(m.node.attrs));
  return tr.docChanged ? tr : null;
}

function colourDecorations(doc: PMNode, colours: ReadonlyMap<number, string>): DecorationSet {
  if (colours.size === 0) return DecorationSet.empty;
  const decorations: Decoration[] = [];
  for (const m of stateMarkersOf(doc)) {
    const colour = colours.get(m.id);
    if (colour && HEX.test(colour)) decorations.push(Decoration.node(m.pos, m.pos + m.node.nodeSize, { style: `--state-color: ${colour}` }));
  }
  return DecorationSet.create(doc, decorations);
}

/** Tells the editor the colour of each marker (marker id → "#rrggbb"); others lose theirs. */
export function setMarkerColoursTr(state: EditorState, colours: ReadonlyMap<number, string>): Transaction {
  return state.tr.setMeta(colourKey, colours).setMeta('addToHistory', false);
}

/** The id of the marker the selection is on, or null. */
export function selectedMarker(state: EditorState): number | null {
  const sel = state.selection;
  if (sel instanceof NodeSelection && sel.node.type.name === 'stateMarker') {
    const id = sel.node.attrs.stateId;
    return typeof id === 'number' ? id : null;
  }
  return null;
}

/** Inserts a marker at `pos`. */
export function insertMarkerTr(state: EditorState, pos: number, id: number): Transaction {
  return state.tr.insert(pos, state.schema.nodes.stateMarker.create({ stateId: id, stateType: 'fact' }));
}

/** Removes every marker of the checkpoint `id`: the one removal the keeper lets through. */
export function removeMarkerTr(state: EditorState, id: number): Transaction | null {
  const found = stateMarkersOf(state.doc).filter((m) => m.id === id);
  if (found.length === 0) return null;
  const tr = state.tr.setMeta(MARKER_REMOVAL, true);
  for (const m of found.reverse()) tr.delete(m.pos, m.pos + m.node.nodeSize);
  return tr;
}

/** Selects the marker of checkpoint `id`; null when the document does not hold it. */
export function selectMarkerTr(state: EditorState, id: number): Transaction | null {
  const found = stateMarkersOf(state.doc).find((m) => m.id === id);
  return found ? state.tr.setSelection(NodeSelection.create(state.doc, found.pos)) : null;
}

/** The marker right at a position: the one starting there, else the one ending there. */
export function markerBeside(state: EditorState, pos: number): number | null {
  const $pos = state.doc.resolve(Math.max(0, Math.min(pos, state.doc.content.size)));
  for (const node of [$pos.nodeAfter, $pos.nodeBefore]) {
    if (node?.type.name === 'stateMarker' && typeof node.attrs.stateId === 'number') return node.attrs.stateId;
  }
  return null;
}

/** Moves an empty caret over a marker on its side; false when there is none. */
function stepOver(state: EditorState, dispatch: (tr: Transaction) => void, dir: -1 | 1): boolean {
  const { empty, $from } = state.selection;
  if (!empty) return false;
  const node = dir < 0 ? $from.nodeBefore : $from.nodeAfter;
  if (node?.type.name !== 'stateMarker') return false;
  dispatch(state.tr.setSelection(TextSelection.create(state.doc, $from.pos + dir * node.nodeSize)));
  return true;
}

export interface StateMarkerOptions {
  onMarkerClick: ((id: number) => void) | null;
}

export const StateMarkerCare = Extension.create<StateMarkerOptions>({
  name: 'stateMarkerCare',
  addOptions: () => ({ onMarkerClick: null }),
  addKeyboardShortcuts() {
    return {
      Backspace: () => stepOver(this.editor.state, (tr) => this.editor.view.dispatch(tr), -1),
      Delete: () => stepOver(this.editor.state, (tr) => this.editor.view.dispatch(tr), 1)
    };
  },
  addProseMirrorPlugins() {
    const options = this.options;
    return [
      new Plugin({
        key: keeperKey,
        appendTransaction: (transactions, oldState, newState) => restoreMarkersTr(transactions, oldState, newState),
        props: {
          handleClick(view, pos) {
            const id = markerBeside(view.state, pos);
            if (id !== null) options.onMarkerClick?.(id);
            return false;
          }
        }
      }),
      new Plugin({
        key: colourKey,
        state: {
          init: () => ({ colours: new Map<number, string>() as ReadonlyMap<number, string>, decorations: DecorationSet.empty }),
          apply(tr, value, _old, state) {
            const colours = (tr.getMeta(colourKey) as ReadonlyMap<number, string> | undefined) ?? value.colours;
            if (colours === value.colours && !tr.docChanged) return value;
            return { colours, decorations: colourDecorations(state.doc, colours) };
          }
        },
        props: { decorations: (state) => colourKey.getState(state)?.decorations ?? DecorationSet.empty }
      })
    ];
  }
});
