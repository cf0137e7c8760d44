// Typing helpers of the chapter editor: curly quotes and the em dash, a
// capital letter at the start of a sentence, and the pronoun I. The rules
// look only at the current block's text before the cursor, with every leaf
// node shown as one placeholder character, so they are pure functions of
// that text and the typed text; the plugin applies their edits.
import { Extension } from '@tiptap/core';
import { Plugin, PluginKey, type EditorState } from '@tiptap/pm/state';
import type { Node as PMNode } from '@tiptap/pm/model';
import type { EditorView } from '@tiptap/pm/view';

import { isDeleted, recordRewrittenTyping, type Rewrite } from './track-record';
import type { TrackChangesStorage } from './track-changes';

export const LEAF = '\ufffc';
/** How much of the block before the cursor the capitalisation reads. */
export const CAPS_WINDOW = 64;

export interface TypingOptions {
  smartQuotes: boolean;
  autoCapitalize: boolean;
}

/** One replacement, in offsets relative to the cursor (0 = the cursor, negative = before it). */
export interface TypingEdit {
  from: number;
  to: number;
  text: string;
}

const OPENING_BEFORE = new Set(['(', '{', '[', '"', "'", '“', '”', '‘', '’']);
const SENTENCE_END = /[.!?]["')\]’”]?\s+$/;
const AFTER_PRONOUN = new Set([' ', ',', '.', ';', ':', '!', '?', ')']);
const PRONOUN = /^i(?:['’].*)?$/;

/**
 * What typing `typed` with `before` (the block's text up to the cursor)
 * should do: null for plain insertion, else the edits that replace it, the
 * last of which stands for the typed text itself at the cursor.
 */
export function typingEdits(before: string, typed: string, options: TypingOptions): TypingEdit[] | null {
  if (options.smartQuotes) {
    if (typed === '-' && before.endsWith('-')) return [{ from: -1, to: 0, text: '—' }];
    if (typed === '"' || typed === "'") {
      const prev = before.length > 0 ? before[before.length - 1] : '';
      const opening = prev === '' || /\s/.test(prev) || OPENING_BEFORE.has(prev);
      const quote = typed === '"' ? (opening ? '“' : '”') : opening ? '‘' : '’';
      return [{ from: 0, to: 0, text: quote }];
    }
  }
  if (options.autoCapitalize && typed.length === 1) {
    const window = before.length > CAPS_WINDOW ? before.slice(before.length - CAPS_WINDOW) : before;
    if (typed >= 'a' && typed <= 'z') {
      const blockStart = before.length <= CAPS_WINDOW && /^\s*$/.test(before);
      if (blockStart || SENTENCE_END.test(window)) return [{ from: 0, to: 0, text: typed.toUpperCase() }];
      return null;
    }
    if (AFTER_PRONOUN.has(typed)) {
      const trimmed = window.replace(/\s+$/, '');
      const match = /\S+$/.exec(trimmed);
      if (match && !match[0].includes(LEAF) && PRONOUN.test(match[0])) {
        const at = match.index - window.length;
        return [
          { from: at, to: at + 1, text: 'I' },
          { from: 0, to: 0, text: typed }
        ];
      }
    }
  }
  return null;
}

/** The block's text before a position, each leaf node one placeholder character. */
export function textBeforeInBlock(view: EditorView, pos: number): string {
  const $pos = view.state.doc.resolve(pos);
  if (!$pos.parent.isTextblock) return '';
  return $pos.parent.textBetween(0, $pos.parentOffset, undefined, LEAF);
}

/**
 * The block's text before a position as the writer reads it with tracked
 * changes shown: text marked deleted is left out. `starts` holds the
 * document position of each text unit.
 */
export function mainTextBeforeInBlock(doc: PMNode, pos: number): { text: string; starts: number[] } {
  const $pos = doc.resolve(pos);
  const starts: number[] = [];
  let text = '';
  if (!$pos.parent.isTextblock) return { text, starts };
  const blockStart = $pos.start();
  $pos.parent.forEach((child, offset) => {
    const at = blockStart + offset;
    if (at >= pos || isDeleted(child)) return;
    if (child.isText) {
      const part = child.text!.slice(0, pos - at);
      for (let i = 0; i < part.length; i++) starts.push(at + i);
      text += part;
    } else if (child.isLeaf) {
      starts.push(at);
      text += LEAF;
    }
  });
  return { text, starts };
}

/**
 * The edits in document positions, for text read by `mainTextBeforeInBlock`
 * (offset 0 is the caret, a negative offset counts text units back from it).
 */
export function placeEdits(edits: readonly TypingEdit[], starts: readonly number[], caret: number): Rewrite[] {
  const n = starts.length;
  const startOf = (offset: number) => (offset === 0 ? caret : starts[n + offset]);
  const endOf = (offset: number) => (offset === 0 ? caret : starts[n + offset - 1] + 1);
  return edits.map((e) => ({ from: startOf(e.from), to: endOf(e.to), text: e.text }));
}

export const smartTypingKey = new PluginKey('smartTyping');

export interface SmartTypingOptions {
  /** Read on every keystroke, so a changed setting applies at once. */
  settings: () => TypingOptions;
  /** Called on every word commit (see `commitsWord`), before the keystroke takes effect. */
  onWordCommit: (() => void) | null;
}

/** White space as the word commit reads it (U+FEFF included). */
const WHITE_SPACE = /[\t\n\v\f\r \u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000\ufeff]/;

/**
 * Whether a space or an Enter pressed now commits a word: the selection is
 * empty and the node right before the caret is text whose last character is
 * not white space. Punctuation counts as part of the word ("end." then a
 * space commits); a non-text node before the caret (a hard break, the start
 * of a paragraph) does not.
 */
export function commitsWord(state: EditorState): boolean {
  const { selection } = state;
  if (!selection.empty) return false;
  let before: PMNode | null | undefined;
  try {
    before = state.doc.resolve(selection.from).nodeBefore;
  } catch {
    return false;
  }
  const text = before?.isText ? (before.text ?? '') : '';
  return text.length > 0 && !WHITE_SPACE.test(text[text.length - 1]);
}

export const SmartTyping = Extension.create<SmartTypingOptions>({
  name: 'smartTyping',
  // Ahead of the toolkit's input rules, so a dash or quote is settled first,
  // and of the recording of typed text in suggest mode, which records what
  // these helpers make of a keystroke (also over a selection) themselves.
  priority: 1002,
  addOptions: () => ({ settings: () => ({ smartQuotes: true, autoCapitalize: true }), onWordCommit: null }),
  addProseMirrorPlugins() {
    const options = this.options;
    const editor = this.editor;
    const tracking = (view: EditorView): TrackChangesStorage | null => {
      // An editor without tracked changes has no such storage.
      const track = editor.storage.trackChanges as TrackChangesStorage | undefined;
      return track?.mode === 'suggest' && view.editable ? track : null;
    };
    return [
      new Plugin({
        key: smartTypingKey,
        props: {
          handleKeyDown(view, event) {
            if (event.key === 'Enter' && !event.isComposing && options.onWordCommit && commitsWord(view.state)) {
              options.onWordCommit();
            }
            return false;
          },
          handleTextInput(view, from, to, text) {
            if (view.composing) return false;
            if (text === ' ' && options.onWordCommit && commitsWord(view.state)) options.onWordCommit();
            const track = tracking(view);
            // In suggest mode the helpers read the text as it will stand once
            // the changes are taken: deleted text is not there.
            const main = track ? mainTextBeforeInBlock(view.state.doc, from) : null;
            const before = main ? main.text : textBeforeInBlock(view, from);
            const edits = typingEdits(before, text, options.settings());
            if (!edits) return false;
            if (track && main) {
              // Whatever a helper replaces is recorded, never removed untracked.
              const rewrites = placeEdits(edits, main.starts, from);
              view.dispatch(recordRewrittenTyping(view.state, rewrites, from, to, track.author));
              return true;
            }
            const tr = view.state.tr;
            // The typed text replaces the selection; the others lie before it.
            for (let i = edits.length - 1; i >= 0; i--) {
              const e = edits[i];
              const last = i === edits.length - 1;
              tr.insertText(e.text, from + e.from, (last ? to : from) + e.to);
            }
            tr.setMeta('uiEvent', 'input');
            view.dispatch(tr.scrollIntoView());
            return true;
          }
        }
      })
    ];
  }
});
