// The open chapter's notes on the editor page: its comments in the order of
// their highlights in the text, its planning notes, and the note picked. A
// chapter's notes are shown only while it is the one open: an answer for a
// chapter left meanwhile is dropped.
import { addComment, deleteComment, getChapterComments, getChapterPlanningNotes, updateComment } from '$lib/api';
import type { ChapterEditor } from '$lib/editor/chapter-editor';
import type { MenuTarget } from '$lib/editor/context-target';
import type { ChapterComment, OrderedComment, PlanningNote } from '$lib/editor/types';
import { orderComments } from '$lib/editor/view-helpers';

/** What the notes ask of the page. */
export interface ChapterNotesHost {
  /** The open chapter's editor, or null. */
  editor(): ChapterEditor | null;
  /** The chapter picked, or null. */
  chapterId(): number | null;
  /** Whether a chapter's text is shown. */
  hasChapter(): boolean;
  scroller(): HTMLElement | null;
  /** Shows the side panel's Notes tab on the chapter's notes, and keeps that. */
  showChapterNotes(): void;
}

export class ChapterNotes {
  comments = $state<ChapterComment[]>([]);
  ordered = $state<OrderedComment[]>([]);
  planning = $state<PlanningNote[]>([]);
  activeComment = $state<number | null>(null);
  /** The note whose field takes the keyboard once it is shown. */
  focusNote = $state<number | null>(null);
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly host: ChapterNotesHost) {}

  private reorder(): void {
    this.ordered = orderComments(this.comments, this.host.editor()?.getNoteMarkerPositions() ?? []);
  }

  async reload(): Promise<void> {
    const id = this.host.chapterId();
    if (id === null || !this.host.hasChapter()) {
      this.comments = [];
      this.planning = [];
      this.ordered = [];
      return;
    }
    const [c, p] = await Promise.all([
      getChapterComments(id).catch((error) => {
        console.error('[comments] load failed:', error);
        return [];
      }),
      getChapterPlanningNotes(id).catch(() => [])
    ]);
    if (this.host.chapterId() !== id) return;
    this.comments = Array.isArray(c) ? (c as ChapterComment[]) : [];
    this.planning = Array.isArray(p) ? (p as PlanningNote[]) : [];
    this.reorder();
    this.host.editor()?.setActiveComment(this.activeComment);
  }

  /** An editor was made for the chapter shown: its notes are read. */
  chapterShown(): void {
    if (this.timer) clearTimeout(this.timer);
    void this.reload();
  }

  /** Reads the notes again in 300 ms, when the editor shown again has placed its highlights. */
  reloadSoon(): void {
    this.timer = setTimeout(() => void this.reload(), 300);
  }

  readonly select = (id: number): void => {
    this.activeComment = id;
    this.host.editor()?.scrollToNoteMarker(id, this.host.scroller());
  };

  readonly back = (): void => {
    this.activeComment = null;
    this.host.editor()?.setActiveComment(null);
  };

  readonly save = async (id: number, text: string): Promise<void> => {
    try {
      await updateComment(id, text);
    } catch (error) {
      console.error('[comments] update failed:', error);
      return;
    }
    this.comments = this.comments.map((c) => (c.id === id ? { ...c, note_text: text } : c));
    this.reorder();
  };

  readonly remove = async (id: number): Promise<void> => {
    try {
      this.host.editor()?.removeNoteMarker(id);
      await deleteComment(id);
      this.activeComment = null;
      await this.reload();
    } catch (error) {
      console.error('[comments] delete failed:', error);
    }
  };

  /** Moves the note's highlight to the selection. */
  readonly moveHighlight = (id: number): void => {
    const api = this.host.editor();
    if (!api) return;
    const { from, to } = api.editor.state.selection;
    if (api.moveNoteMarker(id, from, to - from)) this.reorder();
  };

  /** A note's highlight was clicked in the text. */
  readonly highlightClicked = (id: number): void => {
    this.activeComment = id;
    this.host.editor()?.setActiveComment(id);
    this.host.showChapterNotes();
  };

  /** A new note on the right-clicked words; the keyboard goes to its field. */
  async addAt(target: MenuTarget): Promise<void> {
    const id = this.host.chapterId();
    if (id === null || !this.host.editor()) return;
    try {
      const commentId = await addComment(id, '');
      // The keyboard goes to the new note's field, never back to the text:
      // with the word still selected there, typing would replace it.
      (this.host.editor() as ChapterEditor).insertNoteMarker(target.from, commentId, target.to - target.from, false);
      await this.reload();
      this.activeComment = commentId;
      this.focusNote = commentId;
      this.host.showChapterNotes();
    } catch (error) {
      console.error('[comments] add failed:', error);
    }
  }

  dispose(): void {
    if (this.timer) clearTimeout(this.timer);
  }
}
