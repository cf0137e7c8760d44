// The format page: the active book's profiles and which is selected, the
// chapters and matter pages the preview typesets, the sidebar's width and
// mode, the pieces open over it (the profile picker, a rename, an armed
// delete, the new profile dialog), the profile clipboard, and the commands
// that renaming, copying, pasting, creating and deleting send. The views
// (components/format/) show it and hand it the writer's clicks.
//
// What the page shows is what the project holds: a command that fails is
// told in a toast and the lists are read again.
import { tick } from 'svelte';
import {
  addFormatProfile,
  deleteFormatProfile,
  duplicateFormatProfile,
  getActiveBook,
  getChapters,
  getFormatPages,
  getFormatProfiles,
  getProjectSetting,
  listPageExclusions,
  pasteFormatProfileSettings,
  seedFormatProfiles,
  setProjectSetting,
  updateFormatProfile
} from '$lib/api';
import { errorText } from '$lib/error-text';
import type { PageExclusion } from '$lib/export/epub-request';
import type { BookChapter, BookPage } from '$lib/export/epub-html';
import type { ExportState } from '$lib/export/export-panel';
import { changeSettings, getSettings } from '$lib/settings';
import { show_toast } from '$lib/toast';
import { BOOK_CHANGED, onWindowEvent } from '$lib/windows';
import type { DepthReport } from './preview';
import {
  activeProfileKey,
  categoriesFor,
  clipboardOf,
  initialProfileId,
  isSelfPaste,
  nextAfterDelete,
  pageProfiles,
  pasteRecord,
  renamedTo,
  updateArgs,
  type CategoryId,
  type ClipboardProfile,
  type FormatProfile
} from './profiles';
import { DEFAULT_DEVICE } from './trim';

export type FormatMode = 'pages' | 'customise' | 'export';

/** What the page asks of its preview pane, bound by the view. */
export interface PreviewHandle {
  retypeset(): Promise<void>;
  jumpToSection(label: string): void;
  scrollToPage(index: number): void;
}

export const clampSidebarWidth = (w: number) => Math.min(600, Math.max(220, w));

/** The pause after the last drag of the separator before its width is stored. */
const WIDTH_SAVE_DELAY_MS = 300;

export class FormatPageController {
  /** The project's file name, the page's parameter. */
  private readonly filename: () => string;

  loading = $state(true);
  loadError: string | null = $state(null);
  profiles: FormatProfile[] = $state([]);
  selectedId: number | null = $state(null);
  bookId: number | null = $state(null);
  clipboard: ClipboardProfile | null = $state(null);
  sidebarWidth = $state(320);
  mode: FormatMode = $state('pages');
  categoryId: CategoryId = $state('chapter-headings');
  /** Counts pastes: the category editor is mounted again over the pasted settings. */
  generation = $state(0);
  device = $state(DEFAULT_DEVICE);
  // Replaced whole, never changed in place: kept raw, so reading a chapter's
  // stored bytes (the ebook preview and export do) costs no proxy per byte.
  chapters: BookChapter[] = $state.raw([]);
  pages: BookPage[] = $state([]);
  exclusions: PageExclusion[] = $state([]);

  // What the preview reports back (bound by the view).
  pageCount = $state(0);
  depth: DepthReport | null = $state(null);
  compiling = $state(false);
  sectionPages: Record<string, number> = $state({});
  readonly exportState: ExportState = $state({ exporting: false, exportError: null });
  /** The preview pane, bound by the view; absent while the page loads. */
  pane: PreviewHandle | undefined = $state();

  // The open pieces.
  pickerOpen = $state(false);
  renaming = $state(false);
  renameText = $state('');
  confirmingDelete = $state(false);
  newOpen = $state(false);
  newName = $state('');
  newSource = $state('');
  newTarget: 'print' | 'ebook' = $state('print');

  readonly pageChapters = $derived(this.chapters.map((c) => ({ id: c.id, title: c.title ?? '' })));
  readonly selected = $derived(this.profiles.find((p) => p.id === this.selectedId) ?? null);
  readonly categories = $derived(categoriesFor(this.selected));
  readonly category = $derived(this.categories.find((c) => c.id === this.categoryId) ?? this.categories[0] ?? null);
  /** Whether the clipboard holds the selected profile of this same project. */
  readonly selfPaste: boolean;

  // A rename ends once: Enter, Escape and the blur that follows either.
  private renameDone = false;
  private widthTimer: ReturnType<typeof setTimeout> | null = null;
  private navigations = 0;

  constructor(filename: () => string) {
    this.filename = filename;
    this.selfPaste = $derived(isSelfPaste(this.clipboard, this.selectedId, this.filename()));
  }

  // ---- loading -------------------------------------------------------------------

  async loadPages(): Promise<void> {
    const [p, e] = await Promise.all([getFormatPages(), listPageExclusions()]);
    this.pages = p;
    this.exclusions = e;
  }

  async reloadProfiles(): Promise<void> {
    this.profiles = pageProfiles(await getFormatProfiles());
  }

  async load(): Promise<void> {
    this.loading = true;
    this.loadError = null;
    try {
      const settings = await getSettings().catch(() => ({}) as Record<string, unknown>);
      if (typeof settings.formatSidebarWidth === 'number') this.sidebarWidth = clampSidebarWidth(settings.formatSidebarWidth);
      if (settings.formatClipboard && typeof settings.formatClipboard === 'object') this.clipboard = settings.formatClipboard as ClipboardProfile;
      const book = await getActiveBook();
      this.bookId = typeof book?.id === 'number' ? book.id : null;
      await seedFormatProfiles();
      const [list, chs] = await Promise.all([getFormatProfiles(), getChapters()]);
      this.profiles = pageProfiles(list);
      this.chapters = chs;
      const pagesRead = this.loadPages();
      pagesRead.catch(() => {}); // awaited below; a failure is reported there
      if (this.selectedId === null || !this.profiles.some((p) => p.id === this.selectedId)) {
        const stored = await getProjectSetting(activeProfileKey(this.bookId));
        this.selectedId = initialProfileId(this.profiles, stored);
      }
      await pagesRead;
    } catch (error) {
      console.error('[format] loading failed:', error);
      this.loadError = errorText(error);
      return;
    }
    this.loading = false;
    await tick();
    await this.pane?.retypeset();
  }

  /** After any change: the list again, and the preview typeset again. */
  async refresh(): Promise<void> {
    try {
      await this.reloadProfiles();
    } catch (error) {
      this.failed('Reloading the profiles', error);
    }
    await this.pane?.retypeset();
  }

  retypeset(): void {
    void this.pane?.retypeset();
  }

  /** A command of the page failed: say so and show the lists as they now are. */
  failed(action: string, error: unknown): void {
    console.error(`[format] ${action} failed:`, error);
    show_toast(`${action} failed: ${errorText(error)}`, 'error');
    void this.reloadProfiles().catch(() => {});
    void this.loadPages().catch(() => {});
  }

  private rememberSelection() {
    void setProjectSetting(activeProfileKey(this.bookId), String(this.selectedId ?? 0)).catch(() => {});
  }

  /** Opens the page: loads it and follows book switches. Returns what leaves it. */
  start(): () => void {
    void this.load();
    const stop = onWindowEvent(BOOK_CHANGED, () => {
      this.selectedId = null;
      void this.load();
    });
    return () => {
      stop();
      if (this.widthTimer !== null) clearTimeout(this.widthTimer);
    };
  }

  // Coming back to this page by navigation typesets again (the first
  // navigation is the page's own opening, typeset by the load).
  navigated(): void {
    if (this.navigations++ > 0 && !this.loading) this.retypeset();
  }

  // ---- the profile bar ---------------------------------------------------------

  readonly closePickerOutside = (event: MouseEvent) => {
    if (this.pickerOpen && !(event.target as Element | null)?.closest?.('.picker')) this.pickerOpen = false;
  };

  selectProfile(id: number): void {
    this.pickerOpen = false;
    if (id === this.selectedId) return;
    this.selectedId = id;
    this.rememberSelection();
    this.retypeset();
  }

  startRename(): void {
    if (!this.selected) return;
    this.renameText = this.selected.name;
    this.renameDone = false;
    this.renaming = true;
  }

  async commitRename(): Promise<void> {
    const selected = this.selected;
    if (this.renameDone || !selected) return;
    this.renameDone = true;
    const name = renamedTo(this.renameText, selected.name);
    try {
      if (name !== selected.name) await updateFormatProfile(...updateArgs(selected, { name }));
      await this.reloadProfiles();
    } catch (error) {
      this.failed('Renaming the profile', error);
    }
    this.renaming = false;
  }

  readonly renameKey = (event: KeyboardEvent) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      void this.commitRename();
    } else if (event.key === 'Escape') {
      event.preventDefault();
      this.renameDone = true;
      this.renaming = false;
    }
  };

  copySettings(): void {
    const selected = this.selected;
    if (!selected) return;
    this.clipboard = clipboardOf($state.snapshot(selected), this.filename());
    void changeSettings({ formatClipboard: $state.snapshot(this.clipboard) as Record<string, unknown> });
    show_toast(`Copied settings from "${selected.name}"`, 'success');
  }

  async pasteSettings(): Promise<void> {
    if (!this.selected || !this.clipboard) return;
    if (this.selfPaste) {
      show_toast('Cannot paste a profile onto itself', 'info');
      return;
    }
    const target = this.selected;
    try {
      await pasteFormatProfileSettings(target.id, pasteRecord($state.snapshot(this.clipboard) as ClipboardProfile, this.filename()));
      await this.reloadProfiles();
    } catch (error) {
      console.error('[format] paste failed:', error);
      show_toast(`Paste failed: ${errorText(error)}`, 'error');
      return;
    }
    this.generation += 1;
    show_toast(`Pasted settings into "${target.name}"`, 'success');
    this.retypeset();
  }

  openNew(): void {
    this.newName = '';
    this.newSource = '';
    this.newTarget = 'print';
    this.newOpen = true;
  }

  async createProfile(): Promise<void> {
    const name = this.newName.trim();
    if (name === '') return;
    let id: number;
    try {
      id =
        this.newSource !== ''
          ? await duplicateFormatProfile(Number(this.newSource), name)
          : await addFormatProfile(name, this.newTarget, 6, 9);
      await this.reloadProfiles();
    } catch (error) {
      this.failed('Creating the profile', error);
      return;
    }
    this.newOpen = false;
    this.selectedId = id;
    this.rememberSelection();
    try {
      await this.loadPages();
    } catch (error) {
      this.failed('Reading the pages', error);
    }
    this.retypeset();
  }

  async deleteProfile(): Promise<void> {
    const selected = this.selected;
    if (this.profiles.length <= 1 || !selected) return;
    const next = nextAfterDelete(this.profiles, selected.id);
    try {
      await deleteFormatProfile(selected.id);
      await this.reloadProfiles();
    } catch (error) {
      this.confirmingDelete = false;
      this.failed('Deleting the profile', error);
      return;
    }
    this.selectedId = next;
    this.rememberSelection();
    this.confirmingDelete = false;
    this.retypeset();
  }

  // ---- the sidebar -------------------------------------------------------------------

  readonly startResize = (event: PointerEvent) => {
    event.preventDefault();
    const move = (e: PointerEvent) => (this.sidebarWidth = clampSidebarWidth(window.innerWidth - e.clientX));
    const up = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
      if (this.widthTimer !== null) clearTimeout(this.widthTimer);
      this.widthTimer = setTimeout(() => {
        this.widthTimer = null;
        void changeSettings({ formatSidebarWidth: this.sidebarWidth });
      }, WIDTH_SAVE_DELAY_MS);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  };

  pagesChanged(): void {
    void this.loadPages()
      .catch((error) => this.failed('Reading the pages', error))
      .then(() => this.retypeset());
  }

  jumpToPage(pageId: number): void {
    this.pane?.jumpToSection(`qwl-fp-${pageId}`);
  }
}
