// Going to a place in the book from the editor page and replacing text
// there: the jumps and replacements asked for by the side panel's tools and
// by other windows. A place in a chapter not shown opens the chapter first;
// the chapter's editor takes the place when it is made, and a replacement
// waits for that editor rather than change the previous chapter's text.
import type { ChapterEditor } from '$lib/editor/chapter-editor';
import type { FindOptions } from '$lib/editor/mentions';
import type { ReplaceTarget } from '$lib/search/search-model';
import { flashRange } from '$lib/editor/jump-flash';
import type { ChapterMeta } from '$lib/editor/types';
import { replacementRanges, targetRange, type PositionHint } from '$lib/editor/text-targets';

/** What the jumps ask of the page's open chapters. */
export interface TextJumpsHost {
  readonly list: ChapterMeta[];
  readonly activeId: number | null;
  readonly openRecord: { id: number } | null;
  /** The open chapter's editor; until a newly opened chapter's editor is made, the previous one. */
  readonly api: ChapterEditor | null;
  /** The chapter `api` edits. */
  readonly apiChapterId: number | null;
  readonly scroller: HTMLElement | null;
  openChapter(id: number): Promise<void>;
  /** Resolves when the next editor reports that it is made. */
  whenReady(): Promise<void>;
}

/** How long a replacement waits, beyond its 250 ms, for a chapter's editor still being made. */
export const EDITOR_WAIT_MS = 10_000;

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
const nextFrame = (run: () => void) => requestAnimationFrame(() => run());

export class TextJumps {
  private pendingTarget: { chapterId: number; apply: () => void } | null = null;

  constructor(private readonly host: TextJumpsHost) {}

  private get chapters(): ChapterMeta[] {
    return this.host.list;
  }

  private get activeId(): number | null {
    return this.host.activeId;
  }

  private get openRecord(): { id: number } | null {
    return this.host.openRecord;
  }

  private get api(): ChapterEditor | null {
    return this.host.api;
  }

  private get apiChapterId(): number | null {
    return this.host.apiChapterId;
  }

  private get scroller(): HTMLElement | null {
    return this.host.scroller;
  }

  private openChapter(id: number): Promise<void> {
    return this.host.openChapter(id);
  }

  /** Opens a chapter and selects the occurrence of `searchText` nearest to the hint. */
  readonly goToText = (chapterId: number, searchText: string | null | undefined, hint?: PositionHint, options: FindOptions = {}): void => {
    if (!this.chapters.some((c) => c.id === chapterId)) return;
    const apply = () => this.applyTarget(chapterId, searchText ?? '', hint, options);
    if (this.activeId === chapterId && this.openRecord?.id === chapterId && this.api) {
      nextFrame(apply);
      return;
    }
    this.pendingTarget = { chapterId, apply };
    // The chapter's editor is still being made: it takes the target when it
    // reports ready. Opening the chapter again would make a second editor and
    // lose a selection the first one had already been given.
    if (this.activeId === chapterId && this.openRecord?.id === chapterId) return;
    void this.openChapter(chapterId);
  };

  /** Opens the chapter when needed, then selects the marker and scrolls it a third down. */
  readonly selectMarker = (chapterId: number, markerId: number): void => {
    const apply = () => {
      if (this.api && this.activeId === chapterId) this.api.selectStateMarker(markerId, this.scroller);
    };
    if (this.activeId === chapterId && this.openRecord?.id === chapterId && this.api) {
      apply();
      return;
    }
    if (!this.chapters.some((c) => c.id === chapterId)) return;
    this.pendingTarget = { chapterId, apply };
    // As for a jump: an editor still being made takes the target when it is shown.
    if (this.activeId === chapterId && this.openRecord?.id === chapterId) return;
    void this.openChapter(chapterId);
  };

  /** The view shows an editor: a place asked for in its chapter is taken now. */
  readonly editorShown = (ed: ChapterEditor): void => {
    if (ed !== this.api) return;
    const target = this.pendingTarget;
    if (!target || target.chapterId !== this.activeId) return;
    this.pendingTarget = null;
    nextFrame(() => nextFrame(target.apply));
  };

  private applyTarget(chapterId: number, searchText: string, hint: PositionHint, options: FindOptions): void {
    const ed = this.api;
    if (!ed || this.activeId !== chapterId) return;
    const range = targetRange(ed, searchText, hint, options);
    if (!range) return;
    const [from, to] = ed.select(range[0], range[1]);
    nextFrame(() => {
      if (this.api === ed) ed.centerInView(from, this.scroller);
    });
    setTimeout(() => {
      if (this.api === ed && this.scroller) flashRange(ed.editor.view, from, to, this.scroller);
    }, 100);
  }

  /**
   * Opens the chapter when it is not the one shown and waits 250 ms, then
   * waits (up to 10 s) until the editor made for this chapter is shown:
   * until then `api` is the previous chapter's editor, whose text must not be
   * changed in this chapter's name. An editor shown meanwhile for another
   * opening (the chapter shown before, a first reading of this one that a
   * second replaced) does not end the wait. Null when the chapter is not the
   * open one any more, or its editor did not come in time.
   */
  private async editorAfterOpening(chapterId: number): Promise<ChapterEditor | null> {
    if (this.activeId !== chapterId || !this.api) void this.openChapter(chapterId);
    await sleep(250);
    const deadline = Date.now() + EDITOR_WAIT_MS;
    while (this.activeId === chapterId && (this.apiChapterId !== chapterId || !this.api)) {
      const left = deadline - Date.now();
      if (left <= 0) break;
      let timer: ReturnType<typeof setTimeout> | undefined;
      await Promise.race([this.host.whenReady(), new Promise((resolve) => (timer = setTimeout(resolve, left)))]);
      clearTimeout(timer);
    }
    const ed = this.api;
    return ed && this.activeId === chapterId && this.apiChapterId === chapterId ? ed : null;
  }

  /** Replaces the occurrence of `matched` nearest to the hint; true when it did. */
  readonly replaceAtText = async (chapterId: number, matched: string, hint: PositionHint, replacement: string, options: FindOptions = {}): Promise<boolean> => {
    if (!matched || !this.chapters.some((c) => c.id === chapterId)) return false;
    const ed = await this.editorAfterOpening(chapterId);
    if (!ed) return false;
    const range = replacementRanges(ed, [{ matched, hint: typeof hint === 'number' ? hint : 0 }], options)[0];
    if (!range) return false;
    const [from] = ed.select(range[0], range[1]);
    await sleep(100);
    if (this.api !== ed) return false;
    ed.centerInView(from, this.scroller);
    return ed.replaceCurrentSelection(replacement);
  };

  /**
   * Replaces the given matches of one chapter with the steps of a single
   * replacement (open, 250 ms, select, 100 ms, scroll) taken once for the
   * chapter, and all of them in one edit: one undo step, one save. Answers
   * for each target true when it was replaced, false when the chapter's text
   * no longer has it, and null when it is still there but could not be
   * replaced: the chapter's editor did not come, another editor took its
   * place twice (a chapter still opening when Replace All started, a click on
   * another one), or the edit was refused. The review counts those as
   * skipped, so that its numbers add up to the matches it listed.
   */
  readonly replaceAllAtText = async (
    chapterId: number,
    targets: ReplaceTarget[],
    replacement: string,
    options: FindOptions = {}
  ): Promise<(boolean | null)[]> => {
    if (targets.length === 0 || !this.chapters.some((c) => c.id === chapterId)) return targets.map(() => false);
    // A second try when the chapter's editor went away meanwhile.
    for (let attempt = 0; attempt < 2; attempt++) {
      const ed = await this.editorAfterOpening(chapterId);
      if (!ed) continue;
      const first = replacementRanges(ed, targets, options).find((r) => r !== null);
      if (!first) return targets.map(() => false);
      const [from] = ed.select(first[0], first[1]);
      await sleep(100);
      if (this.api !== ed) continue;
      ed.centerInView(from, this.scroller);
      // The ranges were found on the text as it stood; the writer may have
      // typed in the 100 ms since, so they are looked up again.
      const now = replacementRanges(ed, targets, options);
      if (!ed.replaceRanges(now.filter((r): r is [number, number] => r !== null), replacement)) return now.map((r) => (r !== null ? null : false));
      return now.map((r) => r !== null);
    }
    return targets.map(() => null);
  };

  /** What the search tools of the side panel call to jump and to replace. */
  readonly panelOperations = { ongotochapter: this.goToText, onreplace: this.replaceAtText, onreplaceall: this.replaceAllAtText };
}
