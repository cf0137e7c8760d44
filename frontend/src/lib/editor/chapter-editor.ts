// The chapter editor: the editor toolkit over the chapter's Yjs document,
// with the chapter schema, undo through the binding's undo manager, the
// typing helpers, comment highlights, typing sounds, and the tracked changes
// with the chapter's branch. It tells its owner about every change of the
// document (with a function that encodes the whole state, so a burst of
// keystrokes encodes once per save), about committed words, and about
// selection changes.
import { Editor, type AnyExtension } from '@tiptap/core';
import StarterKit from '@tiptap/starter-kit';
import TextAlign from '@tiptap/extension-text-align';
import Superscript from '@tiptap/extension-superscript';
import Subscript from '@tiptap/extension-subscript';
import { TextStyle, FontSize, FontFamily } from '@tiptap/extension-text-style';
import Collaboration from '@tiptap/extension-collaboration';
import { Placeholder } from '@tiptap/extensions';
import { TextSelection } from '@tiptap/pm/state';
import type * as Y from 'yjs';

import { createYDoc, destroyYDoc, encodeYDoc, type DocBytes } from './ydoc';
import { NoteMarker, StateMarker } from './markers';
import { TimeBreak } from './time-break';
import { TrackChanges, EDITOR_AUTHOR, type TrackChangesOptions } from './track-changes';
import { SmartTyping, type TypingOptions } from './smart-typing';
import {
  CommentHighlights,
  activeComment,
  insertNoteMarkerTr,
  moveNoteMarkerTr,
  noteMarkerPositions,
  redrawHighlightsTr,
  removeNoteMarkerTr,
  REDRAW_DELAY_MS,
  type NoteMarkerPosition
} from './comments';
import { countDocumentWords, editorTextWithPositions, selectedText } from './text';
import { KeySoundHook } from './key-sounds';
import { BranchController, BranchLock, type BranchOptions } from './branch';
import { countTrackedChanges, listTrackedChanges } from './track-review';

export const PLACEHOLDER = 'Begin writing...';

/**
 * The node and mark set of chapter documents. The same list builds the
 * editor's schema; everything a stored document may hold must be in it, or
 * the binding would drop it from the document when it loads.
 */
export function schemaExtensions(track: Partial<TrackChangesOptions> = {}): AnyExtension[] {
  return [
    StarterKit.configure({
      heading: { levels: [1, 2, 3, 4] },
      // Undo goes through the binding's undo manager instead.
      undoRedo: false,
      // Opening a chapter must not change its document.
      trailingNode: false,
      link: { openOnClick: false, autolink: true }
    }),
    TextAlign.configure({ types: ['heading', 'paragraph'] }),
    Superscript,
    Subscript,
    // Not offered by the toolbar; kept so that documents carrying font sizes
    // and families load and save unchanged.
    TextStyle,
    FontSize,
    FontFamily,
    NoteMarker,
    StateMarker,
    TimeBreak,
    TrackChanges.configure({ author: EDITOR_AUTHOR, mode: 'edit', ...track })
  ];
}

export interface ChapterEditorOptions {
  /** Where the editor is mounted; none for a headless editor. */
  element?: HTMLElement | null;
  /** The stored document; bytes Yjs cannot read throw from the constructor. */
  content?: DocBytes;
  typing?: () => TypingOptions;
  /** After every change of the document, with a function that encodes its whole state. */
  onChange?: (encode: () => Uint8Array) => void;
  /** On every word commit: a space or Enter typed right after a word. */
  onWordCommit?: () => void;
  onSelectionChange?: (editor: ChapterEditor) => void;
  onTransaction?: (editor: ChapterEditor) => void;
  editable?: boolean;
  /** The chapter's branch: how its setting is read and written, and whom to tell. */
  branch?: BranchOptions;
}

export class ChapterEditor {
  readonly editor: Editor;
  readonly ydoc: Y.Doc;
  readonly fragment: Y.XmlFragment;
  /** The branch of the open chapter (none for an editor made without branch options). */
  readonly branch: BranchController | null = null;
  private timers = new Set<ReturnType<typeof setTimeout>>();
  private destroyed = false;

  constructor(options: ChapterEditorOptions = {}) {
    const { ydoc, fragment } = createYDoc(options.content);
    this.ydoc = ydoc;
    this.fragment = fragment;
    const typing = options.typing ?? (() => ({ smartQuotes: true, autoCapitalize: true }));
    try {
      this.editor = new Editor({
        element: options.element ?? null,
        editable: options.editable ?? true,
        extensions: [
          ...schemaExtensions({ onStatusChange: () => this.branch?.statusChanged() }),
          Collaboration.configure({ document: ydoc, fragment }),
          Placeholder.configure({ placeholder: PLACEHOLDER }),
          SmartTyping.configure({ settings: typing, onWordCommit: options.onWordCommit ?? null }),
          CommentHighlights,
          BranchLock,
          KeySoundHook
        ],
        editorProps: { attributes: { class: 'chapter-prose', spellcheck: 'true' } },
        onSelectionUpdate: () => options.onSelectionChange?.(this),
        onTransaction: () => options.onTransaction?.(this),
        onUpdate: () => this.branch?.documentChanged()
      });
    } catch (error) {
      destroyYDoc(ydoc);
      throw error;
    }
    if (options.branch) this.branch = new BranchController(this, options.branch);
    if (options.onChange) {
      const onChange = options.onChange;
      ydoc.on('update', () => {
        if (!this.destroyed) onChange(() => encodeYDoc(ydoc));
      });
    }
  }

  /** The whole document state as stored bytes. */
  encode(): Uint8Array {
    return encodeYDoc(this.ydoc);
  }

  countWords(): number {
    return countDocumentWords(this.editor.state.doc);
  }

  textWithPositions() {
    return editorTextWithPositions(this.editor.state.doc);
  }

  /** The number of distinct tracked changes in the document. */
  countChanges(): number {
    return countTrackedChanges(this.editor.state.doc);
  }

  /** Every tracked run and block, grouped by change id. */
  listChanges() {
    return listTrackedChanges(this.editor.state.doc);
  }

  /** The selected text, blocks separated by one space. */
  selectedText(): string {
    const { from, to } = this.editor.state.selection;
    return selectedText(this.editor.state.doc, from, to);
  }

  // ---- comment anchors ------------------------------------------------------------

  /**
   * Inserts a comment's anchor and focuses the editor, unless `focus` is
   * false: a note added from the menu takes the keyboard to its own field.
   */
  insertNoteMarker(pos: number, commentId: number, highlightLen = 0, focus = true): void {
    this.editor.view.dispatch(insertNoteMarkerTr(this.editor.state, pos, commentId, highlightLen));
    if (focus) this.editor.commands.focus();
  }

  removeNoteMarker(commentId: number): void {
    const tr = removeNoteMarkerTr(this.editor.state, commentId);
    if (tr) this.editor.view.dispatch(tr);
  }

  moveNoteMarker(commentId: number, pos: number, highlightLen = 0): boolean {
    const tr = moveNoteMarkerTr(this.editor.state, commentId, pos, highlightLen);
    if (!tr) return false;
    this.editor.view.dispatch(tr);
    this.editor.commands.focus();
    return true;
  }

  getNoteMarkerPositions(): NoteMarkerPosition[] {
    return noteMarkerPositions(this.editor.state.doc);
  }

  get activeComment(): number | null {
    return activeComment(this.editor.state);
  }

  setActiveComment(commentId: number | null): void {
    this.later(REDRAW_DELAY_MS, () => this.editor.view.dispatch(redrawHighlightsTr(this.editor.state, commentId)));
  }

  /** Makes the comment active, puts the caret after its anchor and scrolls it a third down the view. */
  scrollToNoteMarker(commentId: number, scroller: HTMLElement | null): void {
    this.setActiveComment(commentId);
    const marker = this.getNoteMarkerPositions().find((m) => m.commentId === commentId);
    if (!marker) return;
    const pos = marker.pos + 1;
    this.editor.view.dispatch(this.editor.state.tr.setSelection(TextSelection.create(this.editor.state.doc, pos)));
    this.editor.commands.focus();
    this.later(REDRAW_DELAY_MS, () => {
      if (!scroller) return;
      const caret = this.editor.view.coordsAtPos(this.editor.state.selection.from);
      const box = scroller.getBoundingClientRect();
      const top = caret.top - box.top + scroller.scrollTop - scroller.clientHeight / 3;
      scroller.scrollTo({ top: Math.max(0, top), behavior: 'smooth' });
    });
  }

  /** Selects a range and scrolls it to the middle of the scroller. */
  selectAndCenter(from: number, to: number, scroller: HTMLElement | null): void {
    const doc = this.editor.state.doc;
    const a = Math.max(0, Math.min(from, doc.content.size));
    const b = Math.max(a, Math.min(to, doc.content.size));
    this.editor.view.dispatch(this.editor.state.tr.setSelection(TextSelection.create(doc, a, b)));
    this.editor.commands.focus();
    if (!scroller) return;
    const caret = this.editor.view.coordsAtPos(a);
    const box = scroller.getBoundingClientRect();
    const top = caret.top - box.top + scroller.scrollTop - scroller.clientHeight / 2;
    scroller.scrollTo({ top: Math.max(0, top), behavior: 'smooth' });
  }

  private later(ms: number, run: () => void): void {
    const timer = setTimeout(() => {
      this.timers.delete(timer);
      if (!this.destroyed && !this.editor.isDestroyed) run();
    }, ms);
    this.timers.add(timer);
  }

  destroy(): void {
    if (this.destroyed) return;
    this.destroyed = true;
    for (const t of this.timers) clearTimeout(t);
    this.timers.clear();
    this.branch?.destroy();
    this.editor.destroy();
    destroyYDoc(this.ydoc);
  }
}
