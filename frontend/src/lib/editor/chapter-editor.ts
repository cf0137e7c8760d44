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
import { TextSelection, type Transaction } from '@tiptap/pm/state';
import * as Y from 'yjs';
import { absolutePositionToRelativePosition, relativePositionToAbsolutePosition, ySyncPluginKey } from '@tiptap/y-tiptap';

import { createYDoc, destroyYDoc, encodeYDoc, type DocBytes } from './ydoc';
import { NoteMarker, StateMarker } from './markers';
import { TimeBreak } from './time-break';
import { StateMarkerCare, insertMarkerTr, removeMarkerTr, selectMarkerTr, selectedMarker, setMarkerColoursTr } from './state-markers';
import { TrackChanges, EDITOR_AUTHOR, type TrackChangesOptions } from './track-changes';
import { recordReplacements } from './track-record';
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
import { EntityHighlight, currentMarks, markOverlapping, replaceMarksTr, type EntityClick, type MarkSpec } from './entity-highlight';
import { markStyle, mentionMarks, type EntityMatch, type MarkLook, type MentionMark } from './mentions';
import type { TextWithPositions } from './text';
import { DialogueMarks, dialogueMarksTr, type DialogueRange } from './dialogue-marks';
import { SpellCheck, SpellLayer, spellMarkTouching, type SpellPassInput } from './spell';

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
  /** Mention highlighting; none for an editor without it. */
  mentions?: MentionOptions;
  /** A click on or right beside a state marker, with the marker's id. */
  onStateMarkerClick?: (id: number) => void;
}

export interface MentionOptions {
  /** Sends the editor text to the back end's scan; answers its `EntityMatch` list. */
  scan: (text: string) => Promise<unknown>;
  /** The entities whose highlighting is on. */
  viewed: () => ReadonlySet<number>;
  onEntityClick?: EntityClick;
  /** Told once per editor: at its first frame or its first scan outcome. */
  onReady?: () => void;
  /** Wait before the first scan (ms). */
  firstScanDelay?: number;
  /** The back end's spelling check (answers the misspelled words); none for an editor without marks. */
  checkSpelling?: ((words: string[]) => Promise<unknown>) | null;
}

/** The scan waits this long after the last change of the document. */
export const SCAN_DELAY_MS = 400;
/** And the spell check this long after a scan reply was applied. */
export const SPELL_DELAY_MS = 1200;

/** Yjs relative positions of a range, as the byte lists the back end stores. */
export interface RelativeRange {
  yStart: number[];
  yEnd: number[];
}

export class ChapterEditor {
  readonly editor: Editor;
  readonly ydoc: Y.Doc;
  readonly fragment: Y.XmlFragment;
  /** The branch of the open chapter (none for an editor made without branch options). */
  readonly branch: BranchController | null = null;
  private timers = new Set<ReturnType<typeof setTimeout>>();
  private destroyed = false;
  private readonly mentionOptions: MentionOptions | null;
  /** Raised on every change of the document and when the editor goes. */
  private version = 0;
  private scanTimer: ReturnType<typeof setTimeout> | null = null;
  private spellTimer: ReturnType<typeof setTimeout> | null = null;
  private readyReported = false;
  private mentionList: { matches: EntityMatch[]; text: string; posMap: number[] } = { matches: [], text: '', posMap: [] };
  private readonly spell: SpellLayer | null = null;
  /** Raised while a transaction that only installs decorations is dispatched. */
  private decorating = false;

  constructor(options: ChapterEditorOptions = {}) {
    const { ydoc, fragment } = createYDoc(options.content);
    this.ydoc = ydoc;
    this.fragment = fragment;
    const typing = options.typing ?? (() => ({ smartQuotes: true, autoCapitalize: true }));
    this.mentionOptions = options.mentions ?? null;
    const onEntityClick: EntityClick = (id, name, ctrl) => {
      if (!this.destroyed) this.mentionOptions?.onEntityClick?.(id, name, ctrl);
    };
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
          KeySoundHook,
          EntityHighlight.configure({ onEntityClick }),
          SpellCheck,
          DialogueMarks,
          StateMarkerCare.configure({ onMarkerClick: (id) => !this.destroyed && options.onStateMarkerClick?.(id) })
        ],
        editorProps: { attributes: { class: 'chapter-prose', spellcheck: 'false' } },
        onSelectionUpdate: () => options.onSelectionChange?.(this),
        onTransaction: () => {
          if (!this.decorating) options.onTransaction?.(this);
        },
        onUpdate: () => {
          this.branch?.documentChanged();
          this.documentChanged();
        }
      });
    } catch (error) {
      destroyYDoc(ydoc);
      throw error;
    }
    if (options.branch) this.branch = new BranchController(this, options.branch);
    const checkSpelling = this.mentionOptions?.checkSpelling;
    if (checkSpelling) this.spell = this.spellLayer(checkSpelling);
    if (options.onChange) {
      const onChange = options.onChange;
      ydoc.on('update', () => {
        if (!this.destroyed) onChange(() => encodeYDoc(ydoc));
      });
    }
    if (this.mentionOptions) {
      this.scheduleScan(this.mentionOptions.firstScanDelay ?? 50);
      const raf = globalThis.requestAnimationFrame ?? ((f: FrameRequestCallback) => setTimeout(() => f(0), 16));
      raf(() => this.reportReady());
    }
  }

  // ---- mention highlighting -----------------------------------------------------------

  private reportReady(): void {
    if (this.readyReported || this.destroyed) return;
    this.readyReported = true;
    this.mentionOptions?.onReady?.();
  }

  private documentChanged(): void {
    this.version++;
    if (this.mentionOptions) this.scheduleScan(SCAN_DELAY_MS);
  }

  private scheduleScan(ms: number): void {
    if (this.scanTimer) clearTimeout(this.scanTimer);
    this.scanTimer = setTimeout(() => {
      this.scanTimer = null;
      void this.rescan();
    }, ms);
  }

  /** Scans the text now; resolves when the reply has been applied or dropped. */
  async rescan(_reason?: unknown): Promise<void> {
    const options = this.mentionOptions;
    if (!options || this.destroyed || this.editor.isDestroyed) {
      this.reportReady();
      return;
    }
    if (this.scanTimer) {
      clearTimeout(this.scanTimer);
      this.scanTimer = null;
    }
    const begun = performance.now();
    const version = this.version;
    const { text, posMap } = this.textWithPositions();
    if (text.trim() === '') {
      this.mentionList = { matches: [], text, posMap };
      this.refreshMarks();
      this.reportReady();
      return;
    }
    let reply: unknown;
    try {
      reply = await options.scan(text);
    } catch (error) {
      console.error('[scan] error:', error);
      this.reportReady();
      return;
    }
    if (this.destroyed || this.editor.isDestroyed || version !== this.version) {
      this.reportReady();
      return;
    }
    // Timed as user-timing measures, so a trace or a benchmark can read what a scan and
    // applying its marks cost.
    const started = performance.now();
    this.mentionList = { matches: Array.isArray(reply) ? (reply as EntityMatch[]) : [], text, posMap };
    // The document is the one the reply was made for, so its marks apply as they are.
    this.showMarks(mentionMarks(this.mentionList.matches, text, posMap, options.viewed()));
    const applied = performance.now();
    performance.measure?.('qwl:entity-marks', { start: started, end: applied });
    performance.measure?.('qwl:entity-scan', { start: begun, end: applied });
    this.reportReady();
    if (!this.spell) return;
    if (this.spellTimer) clearTimeout(this.spellTimer);
    const input: SpellPassInput = { text, posMap, matches: this.mentionList.matches };
    this.spellTimer = setTimeout(() => {
      this.spellTimer = null;
      if (this.destroyed || this.editor.isDestroyed || version !== this.version) return;
      void this.spellPass(input, version);
    }, SPELL_DELAY_MS);
  }

  // ---- spelling marks -----------------------------------------------------------------

  private passVersion = 0;

  private spellLayer(check: (words: string[]) => Promise<unknown>): SpellLayer {
    return new SpellLayer({
      check,
      state: () => this.editor.state,
      current: () => !this.destroyed && !this.editor.isDestroyed && this.passVersion === this.version,
      decorate: (tr) => this.decorate(tr)
    });
  }

  private async spellPass(input: SpellPassInput, version: number): Promise<void> {
    if (!this.spell) return;
    this.passVersion = version;
    await this.spell.pass(input);
    this.reportReady();
  }

  /** Replaces the Dialogue Detection marks (an empty list removes them). */
  setDialogueMarks(ranges: readonly DialogueRange[]): void {
    if (this.destroyed) return;
    this.decorate(dialogueMarksTr(this.editor.state, ranges));
  }

  /** Dispatches a transaction that only installs decorations, unseen by the page's handlers. */
  private decorate(tr: Transaction): void {
    this.decorating = true;
    try {
      this.editor.view.dispatch(tr);
    } finally {
      this.decorating = false;
    }
  }

  /** Whether a spelling mark touches the range. */
  misspelledAt(from: number, to: number): boolean {
    return spellMarkTouching(this.editor.state, from, to);
  }

  /** Replaces a range with a plain text (no marks carried over) and focuses the editor. */
  replaceWord(from: number, to: number, text: string): void {
    const state = this.editor.state;
    const a = Math.max(0, Math.min(from, state.doc.content.size));
    const b = Math.max(a, Math.min(to, state.doc.content.size));
    this.editor.view.dispatch(state.tr.replaceWith(a, b, state.schema.text(text)));
    this.editor.commands.focus();
  }

  /**
   * Rebuilds every mark from the last applied reply, with the current set of
   * entities whose highlighting is on. The marks of that reply map onto the
   * document it was made for; once the document has changed since, the marks
   * already shown (moved with the edits) stay until the next reply.
   */
  refreshMarks(): void {
    if (!this.mentionOptions || this.destroyed || this.editor.isDestroyed) return;
    const { matches, text, posMap } = this.mentionList;
    const viewed = this.mentionOptions.viewed();
    const current = this.textWithPositions();
    let marks: MentionMark[];
    if (current.text === text && current.posMap.length === posMap.length) {
      marks = mentionMarks(matches, text, posMap, viewed);
    } else {
      // Only the looks change: the shown marks keep their moved places.
      marks = currentMarks(this.editor.state).map(({ from, to, spec }) => {
        const look: MarkLook = viewed.size === 0 ? 'plain' : viewed.has(spec.entityId) ? 'viewed' : 'dimmed';
        return { from, to, ...spec, look, style: markStyle(spec.color, look) };
      });
    }
    this.showMarks(marks);
  }

  private showMarks(marks: MentionMark[]): void {
    this.decorate(replaceMarksTr(this.editor.state, marks));
  }

  /** Forgets the spelling verdicts and the last checked text, so the next pass asks again about every word. */
  clearSpellCache(): void {
    this.spell?.clear();
  }

  /** The entity of the first mark overlapping [from, to), or null. */
  mentionAt(from: number, to: number): MarkSpec | null {
    return markOverlapping(this.editor.state, from, to);
  }

  // ---- excerpt anchors ----------------------------------------------------------------

  private binding() {
    const state = ySyncPluginKey.getState(this.editor.state);
    return state?.binding ?? null;
  }

  /** Relative positions of a document range; null while the binding is not ready. */
  createRelativePositions(from: number, to: number): RelativeRange | null {
    const binding = this.binding();
    if (!binding || this.destroyed) return null;
    try {
      const a = absolutePositionToRelativePosition(from, this.fragment, binding.mapping);
      const b = absolutePositionToRelativePosition(to, this.fragment, binding.mapping);
      return { yStart: Array.from(Y.encodeRelativePosition(a)), yEnd: Array.from(Y.encodeRelativePosition(b)) };
    } catch (error) {
      console.error('[editor] relative positions failed:', error);
      return null;
    }
  }

  /** The document range of two stored relative positions; null when either cannot be resolved. */
  resolveRelativePositions(yStart: ArrayLike<number>, yEnd: ArrayLike<number>): { from: number; to: number } | null {
    const binding = this.binding();
    if (!binding || this.destroyed) return null;
    try {
      const a = relativePositionToAbsolutePosition(this.ydoc, this.fragment, Y.decodeRelativePosition(Uint8Array.from(yStart)), binding.mapping);
      const b = relativePositionToAbsolutePosition(this.ydoc, this.fragment, Y.decodeRelativePosition(Uint8Array.from(yEnd)), binding.mapping);
      if (a === null || b === null || b < a) return null;
      return { from: a, to: b };
    } catch {
      return null;
    }
  }

  /** The text between two document positions, blocks separated by one space. */
  textBetween(from: number, to: number): string {
    const doc = this.editor.state.doc;
    const a = Math.max(0, Math.min(from, doc.content.size));
    const b = Math.max(a, Math.min(to, doc.content.size));
    return selectedText(doc, a, b);
  }

  // ---- selection edits ------------------------------------------------------------------

  /**
   * Replaces a non-empty selection with `text` (deletes it for ""), as typing
   * over it would: tracked in suggest mode. False for an empty selection or
   * an edit the editor refused.
   */
  replaceCurrentSelection(text: string): boolean {
    const { from, to, empty } = this.editor.state.selection;
    if (empty) return false;
    return this.replaceRanges([[from, to]], text);
  }

  /** Whether edits are recorded as tracked changes (the chapter's branch is shown). */
  get suggesting(): boolean {
    return this.editor.storage.trackChanges?.mode === 'suggest' && this.editor.isEditable;
  }

  /**
   * Replaces document ranges with `text` in one transaction, so that one
   * undo takes all of them back and one save stores them; in suggest mode
   * each range becomes a tracked replacement of its own. Empty, overlapping
   * and out-of-document ranges are left out. False when nothing changed
   * (no range left, a read-only editor, or the editor refused the edit).
   */
  replaceRanges(ranges: readonly (readonly [number, number])[], text: string): boolean {
    // A chapter shown read-only (its stored text could not be read) keeps its bytes.
    if (this.destroyed || !this.editor.isEditable) return false;
    const state = this.editor.state;
    const size = state.doc.content.size;
    const sorted = ranges.filter(([a, b]) => Number.isInteger(a) && Number.isInteger(b) && a >= 0 && b <= size && b > a).sort((x, y) => x[0] - y[0]);
    const valid: (readonly [number, number])[] = [];
    for (const r of sorted) if (valid.length === 0 || r[0] >= valid[valid.length - 1][1]) valid.push(r);
    if (valid.length === 0) return false;
    let tr: Transaction;
    if (this.suggesting) {
      tr = recordReplacements(state, valid, text, this.editor.storage.trackChanges.author);
    } else {
      tr = state.tr;
      for (const [a, b] of valid) {
        const from = tr.mapping.map(a, 1);
        const to = tr.mapping.map(b, -1);
        if (text === '') tr.delete(from, to);
        else tr.insertText(text, from, to);
      }
    }
    const before = state.doc;
    this.editor.view.dispatch(tr);
    return this.editor.state.doc !== before;
  }

  /**
   * The document ranges of text under a tracked deletion, in document order:
   * text that suggest mode has already taken out, which a replacement must
   * not take again.
   */
  deletedRanges(): [number, number][] {
    const out: [number, number][] = [];
    this.editor.state.doc.descendants((node, pos) => {
      if (!node.isText) return true;
      if (node.marks.some((m) => m.type.name === 'deletion')) {
        const last = out[out.length - 1];
        if (last && last[1] === pos) last[1] = pos + node.nodeSize;
        else out.push([pos, pos + node.nodeSize]);
      }
      return false;
    });
    return out;
  }

  /** Collapses the selection to its end. */
  clearSelection(): void {
    const { to } = this.editor.state.selection;
    this.editor.view.dispatch(this.editor.state.tr.setSelection(TextSelection.create(this.editor.state.doc, to)));
  }

  /** The whole document state as stored bytes. */
  encode(): Uint8Array {
    return encodeYDoc(this.ydoc);
  }

  countWords(): number {
    return countDocumentWords(this.editor.state.doc);
  }

  textWithPositions(): TextWithPositions {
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

  // ---- state markers ------------------------------------------------------------------

  /** Inserts the marker of checkpoint `id` at `pos`. */
  insertStateMarker(pos: number, id: number): void {
    this.editor.view.dispatch(insertMarkerTr(this.editor.state, pos, id));
  }

  /** Takes the marker of a deleted checkpoint out of the text. */
  removeStateMarker(id: number): void {
    const tr = removeMarkerTr(this.editor.state, id);
    if (tr) this.editor.view.dispatch(tr);
  }

  /** The colour of each marker by its id; markers without one lose theirs. */
  setStateMarkerColours(colours: ReadonlyMap<number, string>): void {
    this.editor.view.dispatch(setMarkerColoursTr(this.editor.state, colours));
  }

  /** The id of the state marker under the selection, or null. */
  get selectedStateMarker(): number | null {
    return selectedMarker(this.editor.state);
  }

  /** Selects the marker of checkpoint `id` and scrolls it a third down the scroller; false when the text lacks it. */
  selectStateMarker(id: number, scroller: HTMLElement | null): boolean {
    const tr = selectMarkerTr(this.editor.state, id);
    if (!tr) return false;
    this.editor.view.dispatch(tr);
    this.scrollSelectionToThird(scroller);
    return true;
  }

  /** Puts the caret right after a selected marker, so that no marker stays selected. */
  clearStateMarkerSelection(): void {
    if (this.selectedStateMarker === null) return;
    const { to } = this.editor.state.selection;
    this.editor.view.dispatch(this.editor.state.tr.setSelection(TextSelection.create(this.editor.state.doc, to)));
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
    this.later(REDRAW_DELAY_MS, () => this.scrollSelectionToThird(scroller));
  }

  /** Scrolls smoothly so that the selection's start lies a third down the scroller. */
  private scrollSelectionToThird(scroller: HTMLElement | null): void {
    if (!scroller) return;
    const caret = this.editor.view.coordsAtPos(this.editor.state.selection.from);
    const box = scroller.getBoundingClientRect();
    const top = caret.top - box.top + scroller.scrollTop - scroller.clientHeight / 3;
    scroller.scrollTo({ top: Math.max(0, top), behavior: 'smooth' });
  }

  /** Selects a range and scrolls it to the middle of the scroller. */
  selectAndCenter(from: number, to: number, scroller: HTMLElement | null): void {
    const [a] = this.select(from, to);
    this.centerInView(a, scroller);
  }

  /** Selects a range (clamped to the document) and focuses the editor; answers the range used. */
  select(from: number, to: number): [number, number] {
    const doc = this.editor.state.doc;
    const a = Math.max(0, Math.min(from, doc.content.size));
    const b = Math.max(a, Math.min(to, doc.content.size));
    this.editor.view.dispatch(this.editor.state.tr.setSelection(TextSelection.create(doc, a, b)));
    this.editor.commands.focus();
    return [a, b];
  }

  /** Scrolls smoothly so that the top of the line at `pos` lies at the scroller's middle. */
  centerInView(pos: number, scroller: HTMLElement | null): void {
    if (!scroller) return;
    const caret = this.editor.view.coordsAtPos(pos);
    const box = scroller.getBoundingClientRect();
    const top = caret.top - box.top + scroller.scrollTop - scroller.clientHeight / 2;
    const max = Math.max(0, scroller.scrollHeight - scroller.clientHeight);
    scroller.scrollTo({ top: Math.min(max, Math.max(0, top)), behavior: 'smooth' });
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
    this.version++;
    if (this.scanTimer) clearTimeout(this.scanTimer);
    if (this.spellTimer) clearTimeout(this.spellTimer);
    for (const t of this.timers) clearTimeout(t);
    this.timers.clear();
    this.branch?.destroy();
    this.editor.destroy();
    destroyYDoc(this.ydoc);
  }
}
