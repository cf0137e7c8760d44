// The editor page's context menu and the dialogs it opens: the spelling and
// synonyms dialog of a right-clicked word, the word palettes, adding a word
// to the dictionary or ignoring it, and the menu's entries that reach the
// notes, the story bible and the Kanban boards. A dialog gives the keyboard
// back to the text when it closes, and changes the text only where the word
// it was opened on still stands.
import { addChapterPlanningNote, addEntityFreeNote, addIgnoredWord, addToDictionary, getSpellSuggestions } from '$lib/api';
import { show_toast } from '$lib/toast';
import type { ChapterEditor, RelativeRange } from '$lib/editor/chapter-editor';
import { targetAt, type MenuTarget } from '$lib/editor/context-target';
import { MENU_DIVIDER, type MenuEntry } from '$lib/editor/types';
import { sentenceAround } from '$lib/editor/spell';

/** The spelling and synonyms dialog of a right-clicked word. */
export interface WordDialogState {
  word: string;
  misspelled: boolean;
  suggestions: string[];
  from: number;
  to: number;
  context: string;
  editor: ChapterEditor;
  place: RelativeRange | null;
  shown: string;
}

/** What the menu asks of the page. */
export interface EditorMenusHost {
  /** The open chapter's editor, or null. */
  editor(): ChapterEditor | null;
  /** The chapter picked, or null. */
  chapterId(): number | null;
  /** The picked chapter's title ('' without one). */
  chapterTitle(): string;
  /** The entity open in the side panel's entity view. */
  openEntity(): { id: number; name: string } | null;
  /** The entity's cards changed: its view shows them again. */
  entityCardsChanged(id: number): Promise<void> | undefined;
  /** A new note on the right-clicked words. */
  addNoteAt(target: MenuTarget): Promise<void>;
  /** The entity view offers to create an entity of this name. */
  createEntity(word: string): void;
  /** A state marker of the entity at the right-clicked place. */
  setStateValue(target: MenuTarget, entityId: number): Promise<void>;
}

export class EditorMenus {
  menu = $state<{ x: number; y: number; items: MenuEntry[] } | null>(null);
  /** Counts right-clicks, so suggestions arriving for an earlier one are dropped. */
  private menuRequest = 0;
  wordDialog = $state<WordDialogState | null>(null);
  paletteOpen = $state(false);

  constructor(private readonly host: EditorMenusHost) {}

  readonly contextMenu = async (event: MouseEvent, ed: ChapterEditor): Promise<void> => {
    event.preventDefault();
    const target = targetAt(event, ed);
    const request = ++this.menuRequest;
    if (!target) return;
    const word = target.text;
    const mention = ed.mentionAt(target.from, target.to);
    const misspelled = ed.misspelledAt(target.from, target.to);
    let suggestions: string[] = [];
    if (misspelled) {
      try {
        const reply = await getSpellSuggestions(word);
        suggestions = Array.isArray(reply) ? reply.filter((s): s is string => typeof s === 'string') : [];
      } catch (error) {
        console.error('[spell] suggestions failed:', error);
      }
      // A later right-click, another chapter or a change of the text makes these stale.
      if (request !== this.menuRequest || this.host.editor() !== ed || !ed.misspelledAt(target.from, target.to)) return;
    }
    const x = event.clientX;
    const y = event.clientY;
    const title = this.host.chapterTitle();
    const items: MenuEntry[] = [];
    if (misspelled) {
      items.push(
        { label: 'Spelling & Synonyms...', icon: 'bi-spellcheck', run: () => this.openWordDialog(ed, target, true, suggestions) },
        { label: 'Word Palettes...', icon: 'bi-palette', run: () => this.openPalettes(ed) },
        { label: 'Add to dictionary', icon: 'bi-journal-plus', run: () => this.addWordToDictionary(ed, word) }
      );
    } else {
      items.push(
        { label: 'Synonyms...', icon: 'bi-book', run: () => this.openWordDialog(ed, target, false, []) },
        { label: 'Word Palettes...', icon: 'bi-palette', run: () => this.openPalettes(ed) }
      );
    }
    if (word.length < 60) {
      items.push(MENU_DIVIDER);
      if (!mention) items.push({ label: `Create entity "${word}"`, icon: 'bi-person-plus', run: () => this.host.createEntity(word) });
      items.push({ label: `Ignore "${word}" for spell check`, icon: 'bi-eye-slash', run: () => this.ignoreWord(ed, word) });
    }
    items.push(MENU_DIVIDER);
    items.push({ label: 'Add a Chapter Note', icon: 'bi-chat-left-text', run: () => void this.host.addNoteAt(target) });
    items.push({
      label: title ? `Add to “${title}” Kanban` : 'Add to chapter Kanban',
      icon: 'bi-kanban',
      run: () => {
        this.focusEditor(ed);
        void this.addToKanban(target, title);
      }
    });
    const open = this.host.openEntity();
    if (open) {
      items.push({
        label: `Add to “${open.name}” Kanban`,
        icon: 'bi-kanban',
        run: () => {
          this.focusEditor(ed);
          void this.addToEntityKanban(open, word.trim());
        }
      });
    }
    if (mention) {
      items.push({ label: `Set state value for "${mention.entityName}"`, icon: 'bi-flag', run: () => void this.host.setStateValue(target, mention.entityId) });
    }
    this.wordDialog = null;
    this.menu = { x, y, items };
  };

  private focusEditor(ed: ChapterEditor | null): void {
    if (ed && ed === this.host.editor() && !ed.editor.isDestroyed) ed.editor.commands.focus();
  }

  readonly closeMenu = (dismissed: boolean): void => {
    this.menu = null;
    if (dismissed) this.focusEditor(this.host.editor());
  };

  private openWordDialog(ed: ChapterEditor, target: MenuTarget, misspelled: boolean, suggestions: string[]): void {
    // The dialog gives the keyboard back to the editor when it closes.
    this.focusEditor(ed);
    const context = sentenceAround(ed.editor.state.doc, target.from, target.to);
    const place = ed.createRelativePositions(target.from, target.to);
    this.wordDialog = { word: target.text, misspelled, suggestions, from: target.from, to: target.to, context, editor: ed, place, shown: ed.textBetween(target.from, target.to) };
  }

  private openPalettes(ed: ChapterEditor): void {
    this.focusEditor(ed);
    this.paletteOpen = true;
  }

  /** After a word was added or ignored: forget the verdicts and check again. */
  private spellingChanged(ed: ChapterEditor): void {
    if (ed !== this.host.editor()) return;
    ed.clearSpellCache();
    void ed.rescan();
  }

  readonly addWordToDictionary = async (ed: ChapterEditor, word: string): Promise<boolean> => {
    try {
      await addToDictionary(word);
    } catch (error) {
      show_toast(`Could not add "${word}" to the dictionary: ${error instanceof Error ? error.message : String(error)}`, 'error');
      return false;
    }
    this.spellingChanged(ed);
    this.focusEditor(ed);
    return true;
  };

  private async ignoreWord(ed: ChapterEditor, word: string): Promise<boolean> {
    try {
      await addIgnoredWord(word);
    } catch (error) {
      show_toast(`Could not ignore "${word}": ${error instanceof Error ? error.message : String(error)}`, 'error');
      return false;
    }
    this.spellingChanged(ed);
    this.focusEditor(ed);
    return true;
  }

  readonly replaceFromDialog = (text: string): void => {
    const d = this.wordDialog;
    this.wordDialog = null;
    // Only the word the dialog was opened on, where it still stands: another
    // chapter shown meanwhile, or an edit over the word, leaves the text alone.
    if (!d || this.host.editor() !== d.editor) return;
    const range = d.place ? d.editor.resolveRelativePositions(d.place.yStart, d.place.yEnd) : { from: d.from, to: d.to };
    if (!range || d.editor.textBetween(range.from, range.to) !== d.shown) {
      console.warn('[spell] the word changed while its dialog was open; nothing replaced');
      return;
    }
    d.editor.replaceWord(range.from, range.to, text);
  };

  private async addToEntityKanban(entity: { id: number; name: string }, text: string): Promise<void> {
    if (!text) return;
    try {
      await addEntityFreeNote(entity.id, '', text);
      show_toast(`Added to “${entity.name}” Kanban`, 'success');
      await this.host.entityCardsChanged(entity.id);
    } catch (error) {
      console.error('[kanban] add entity card from editor failed:', error);
      show_toast('Could not add to Kanban', 'error');
    }
  }

  private async addToKanban(target: MenuTarget, title: string): Promise<void> {
    const id = this.host.chapterId();
    if (id === null) return;
    const text = target.text.trim();
    if (!text) return;
    try {
      await addChapterPlanningNote(id, '', text);
      show_toast(`Added to “${title}” Kanban`, 'success');
    } catch (error) {
      console.error('[kanban] add planning note from editor failed:', error);
      show_toast('Could not add to Kanban', 'error');
    }
  }
}
