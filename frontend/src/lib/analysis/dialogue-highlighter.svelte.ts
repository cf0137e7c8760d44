// The editor page's Dialogue Detection switch. While it is on, the open
// chapter's text goes to the back end's dialogue detection 300 ms after the
// last change and the answer becomes the editor's dialogue marks. The switch
// outlives the analysis panel and a change of chapter; an answer that comes
// after it went off, or for a text that has changed since, is dropped (the
// change has scheduled a newer build).
import type { ChapterEditor } from '$lib/editor/chapter-editor';
import { dialogueRanges, scalarTextMap } from '$lib/editor/dialogue-marks';

export const DIALOGUE_REFRESH_MS = 300;

export interface DialogueHighlighterDeps {
  editor: () => ChapterEditor | null;
  hasChapter: () => boolean;
  extract: (text: string) => Promise<unknown>;
  /** Told when a build's marks are in the editor, with the time the build took (ms). */
  onInstalled?: (ms: number) => void;
}

export class DialogueHighlighter {
  on = $state(false);
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly deps: DialogueHighlighterDeps) {}

  /** The tool's button: marks on (built now) or off (removed now). */
  async toggle(): Promise<void> {
    const ed = this.deps.editor();
    if (!ed || !this.deps.hasChapter()) return;
    if (this.on) {
      this.on = false;
      this.stopTimer();
      ed.setDialogueMarks([]);
      return;
    }
    this.on = true;
    await this.build();
  }

  /** Every change of the open chapter's text: a rebuild once the writer pauses. */
  changed(): void {
    if (!this.on) return;
    this.stopTimer();
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.build();
    }, DIALOGUE_REFRESH_MS);
  }

  /** A newly shown chapter gets its marks at once. */
  editorShown(): void {
    if (this.on) void this.build();
  }

  async build(): Promise<void> {
    const ed = this.deps.editor();
    if (!ed || !this.on) return;
    const started = performance.now();
    const doc = ed.editor.state.doc;
    const { text, table } = scalarTextMap(ed.textWithPositions());
    let spans: unknown;
    try {
      spans = await this.deps.extract(text);
    } catch (error) {
      console.warn('[dialogue-detect] detection failed:', error);
      return;
    }
    if (!this.on || this.deps.editor() !== ed || ed.editor.state.doc !== doc) return;
    ed.setDialogueMarks(dialogueRanges(spans, table));
    // Visible in the browser's performance timeline, where the benchmark reads it.
    performance.measure?.('dialogue-marks', { start: started });
    this.deps.onInstalled?.(performance.now() - started);
  }

  dispose(): void {
    this.stopTimer();
  }

  private stopTimer(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
  }
}
