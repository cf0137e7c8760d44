// The palette manager of the home page: the palette list and the selected
// palette, its groups and the selected group's detail, the forms, the adding
// tools, and the one edit or in-place confirmation that may be open in the
// whole manager. It keeps no palette data of its own beyond what it last
// read: every change is followed by a fresh read.
//
// A failing command shows an error toast with its text and stops the action
// there, so an edit stays open and a form keeps what the writer typed.
import { addWordEntries, deletePalette, deleteSection, deleteWordGroup, getAllSectionNames, removeWordEntry, renameSection, togglePalette, updateWordEntry, updateWordGroup } from '$lib/api';
import { errorText } from '$lib/error-text';
import { show_toast } from '$lib/toast';
import {
  duplicatePalette,
  newPalette,
  newSection,
  newWordGroup,
  readPalettes,
  readWordGroup,
  readWordGroups,
  reusableHeadings,
  type Palette,
  type WordGroup,
  type WordGroupDetail
} from './records';

export type EditKind = 'groupName' | 'groupDesc' | 'section' | 'entry';
export type ConfirmKind = 'group' | 'desc' | 'section' | 'entry';

/** Section choice of the adding tools: no section, a new heading, or a section id as text. */
export const NO_SECTION = 'null';
export const NEW_SECTION = '__new__';

const FAILED = Symbol('failed');

export class PaletteManager {
  palettes = $state<Palette[]>([]);
  selectedPalette = $state<Palette | null>(null);
  groups = $state<WordGroup[]>([]);
  group = $state<WordGroupDetail | null>(null);
  loading = $state(true);
  loadError = $state<string | null>(null);

  newPaletteOpen = $state(false);
  newPaletteName = $state('');
  copySourceId = $state<number | null>(null);
  copyName = $state('');
  newGroupOpen = $state(false);
  newGroupName = $state('');

  phrase = $state('');
  sectionChoice = $state(NO_SECTION);
  newHeading = $state('');
  previousHeadings = $state<string[]>([]);

  edit = $state<{ kind: EditKind; id: number; text: string } | null>(null);
  confirming = $state<{ kind: ConfirmKind; id: number } | null>(null);

  /** The built-in palette is shown read-only while it is selected. */
  readOnly = $derived(this.selectedPalette?.is_system === true);
  /** Earlier headings this group has no section of yet. */
  reusable = $derived(reusableHeadings(this.previousHeadings, this.group?.sections ?? []));

  /** Runs one action; a failure is shown and ends it, and answers FAILED. */
  private async run<T>(action: () => Promise<T>): Promise<T | typeof FAILED> {
    try {
      return await action();
    } catch (error) {
      show_toast(errorText(error), 'error');
      return FAILED;
    }
  }

  /** Runs one action; answers whether it went through. */
  private async attempt(action: () => Promise<void>): Promise<boolean> {
    return (await this.run(action)) !== FAILED;
  }

  /** The first read; a failure is kept to be shown with a way to try again. */
  async start(): Promise<void> {
    this.loading = true;
    this.loadError = null;
    try {
      await this.reloadPalettes();
    } catch (error) {
      this.loadError = errorText(error);
    } finally {
      this.loading = false;
    }
  }

  private async reloadPalettes(): Promise<void> {
    this.palettes = await readPalettes();
    const id = this.selectedPalette?.id;
    if (id !== undefined) this.selectedPalette = this.palettes.find((p) => p.id === id) ?? this.selectedPalette;
  }

  private endEditing(): void {
    this.edit = null;
    this.confirming = null;
  }

  // ---- palettes --------------------------------------------------------------

  selectPalette(palette: Palette): Promise<boolean> {
    this.selectedPalette = palette;
    this.group = null;
    this.groups = [];
    this.newGroupOpen = false;
    this.sectionChoice = NO_SECTION;
    this.endEditing();
    return this.attempt(async () => {
      const groups = await readWordGroups(palette.id);
      if (this.selectedPalette?.id === palette.id) this.groups = groups;
    });
  }

  toggle(palette: Palette): Promise<boolean> {
    return this.attempt(async () => {
      await togglePalette(palette.id, !palette.is_active);
      await this.reloadPalettes();
    });
  }

  openNewPalette(): void {
    this.newPaletteOpen = true;
    this.newPaletteName = '';
  }

  closeNewPalette(): void {
    this.newPaletteOpen = false;
    this.newPaletteName = '';
  }

  /** Creates the palette named in the form and selects it; a blank name does nothing. */
  async createPalette(): Promise<boolean> {
    const name = this.newPaletteName.trim();
    if (name === '') return false;
    const created = await this.run(async () => {
      const palette = await newPalette(name);
      this.closeNewPalette();
      await this.reloadPalettes();
      return palette;
    });
    return created !== FAILED && (await this.selectPalette(created));
  }

  openCopy(palette: Palette): void {
    this.copySourceId = palette.id;
    this.copyName = `${palette.name} (Copy)`;
  }

  closeCopy(): void {
    this.copySourceId = null;
    this.copyName = '';
  }

  /** Copies the source palette under the name in the box and selects the copy. */
  async copy(): Promise<boolean> {
    const name = this.copyName.trim();
    const source = this.copySourceId;
    if (name === '' || source === null) return false;
    const created = await this.run(async () => {
      const palette = await duplicatePalette(source, name);
      this.closeCopy();
      await this.reloadPalettes();
      return palette;
    });
    return created !== FAILED && (await this.selectPalette(created));
  }

  /** Deletes a user palette after the writer confirms it. */
  remove(palette: Palette): Promise<boolean> {
    if (palette.is_system) return Promise.resolve(false);
    if (!window.confirm(`Delete "${palette.name}" and all its groups/words?`)) return Promise.resolve(false);
    return this.attempt(async () => {
      await deletePalette(palette.id);
      if (this.selectedPalette?.id === palette.id) {
        this.selectedPalette = null;
        this.groups = [];
        this.group = null;
        this.endEditing();
      }
      await this.reloadPalettes();
    });
  }

  // ---- groups ----------------------------------------------------------------

  selectGroup(id: number): Promise<boolean> {
    return this.attempt(async () => {
      const detail = await readWordGroup(id);
      if (this.group?.group.id !== id) this.sectionChoice = NO_SECTION;
      this.group = detail;
      this.endEditing();
    });
  }

  openNewGroup(): void {
    this.newGroupOpen = true;
    this.newGroupName = '';
  }

  closeNewGroup(): void {
    this.newGroupOpen = false;
    this.newGroupName = '';
  }

  /** Adds a group of the name in the form to the selected palette and selects it. */
  async createGroup(): Promise<boolean> {
    const name = this.newGroupName.trim();
    const palette = this.selectedPalette;
    if (name === '' || palette === null) return false;
    const created = await this.run(async () => {
      const group = await newWordGroup(palette.id, name);
      this.closeNewGroup();
      this.groups = await readWordGroups(palette.id);
      return group;
    });
    return created !== FAILED && (await this.selectGroup(created.id));
  }

  // ---- edits and confirmations -------------------------------------------------

  startEdit(kind: EditKind, id: number, text: string): void {
    this.confirming = null;
    this.edit = { kind, id, text };
  }

  cancelEdit(): void {
    this.edit = null;
  }

  startConfirm(kind: ConfirmKind, id: number): void {
    this.edit = null;
    this.confirming = { kind, id };
  }

  cancelConfirm(): void {
    this.confirming = null;
  }

  isEditing(kind: EditKind, id: number): boolean {
    return this.edit?.kind === kind && this.edit.id === id;
  }

  isConfirming(kind: ConfirmKind, id: number): boolean {
    return this.confirming?.kind === kind && this.confirming.id === id;
  }

  /**
   * The reads after every saved change: the palette's groups, the selected
   * group (which ends any edit or confirmation), then the palette list, so
   * the counts of the chips and the group list follow.
   */
  private async refresh(): Promise<void> {
    const palette = this.selectedPalette;
    if (palette) this.groups = await readWordGroups(palette.id);
    const id = this.group?.group.id;
    if (id !== undefined) this.group = await readWordGroup(id);
    this.endEditing();
    await this.reloadPalettes();
  }

  /** Saves the open edit (sending nothing for an empty or unchanged text) and refreshes. */
  saveEdit(): Promise<boolean> {
    const edit = this.edit;
    const detail = this.group;
    if (!edit || !detail) return Promise.resolve(false);
    const text = edit.text.trim();
    const group = detail.group;
    return this.attempt(async () => {
      switch (edit.kind) {
        case 'groupName':
          if (text !== '' && text !== group.name) await updateWordGroup(group.id, text, group.description);
          break;
        case 'groupDesc':
          await updateWordGroup(group.id, group.name, text === '' ? null : text);
          break;
        case 'section':
          if (text !== '') await renameSection(edit.id, text);
          break;
        case 'entry':
          if (text !== '') await updateWordEntry(edit.id, text);
          break;
      }
      await this.refresh();
    });
  }

  /** Carries out the pending confirmation. */
  confirm(): Promise<boolean> {
    const pending = this.confirming;
    const detail = this.group;
    if (!pending || !detail) return Promise.resolve(false);
    return this.attempt(async () => {
      switch (pending.kind) {
        case 'group': {
          await deleteWordGroup(pending.id);
          this.group = null;
          this.endEditing();
          if (this.selectedPalette) this.groups = await readWordGroups(this.selectedPalette.id);
          await this.reloadPalettes();
          return;
        }
        case 'desc':
          await updateWordGroup(detail.group.id, detail.group.name, null);
          break;
        case 'section':
          await deleteSection(pending.id);
          break;
        case 'entry':
          await removeWordEntry(pending.id);
          break;
      }
      await this.refresh();
    });
  }

  // ---- adding tools ------------------------------------------------------------

  /** Sets the section choice; a new heading starts empty and reads the earlier headings. */
  chooseSection(value: string): Promise<boolean> {
    this.sectionChoice = value;
    if (value !== NEW_SECTION) return Promise.resolve(true);
    this.newHeading = '';
    return this.attempt(async () => {
      this.previousHeadings = await getAllSectionNames();
    });
  }

  /** Makes an earlier heading a section of this group and chooses it. */
  reuseHeading(name: string): Promise<boolean> {
    const detail = this.group;
    if (!detail) return Promise.resolve(false);
    return this.attempt(async () => {
      const section = await newSection(detail.group.id, name);
      this.group = await readWordGroup(detail.group.id);
      this.sectionChoice = String(section.id);
      this.newHeading = '';
    });
  }

  /**
   * "Add words": the whole trimmed phrase as one entry, under the chosen
   * section (a new heading is made first). Nothing is sent for a blank phrase,
   * nor for a new heading left blank, and the phrase then stays.
   */
  async addWords(): Promise<boolean> {
    const detail = this.group;
    const text = this.phrase.trim();
    if (!detail || text === '') return false;
    let heading = '';
    if (this.sectionChoice === NEW_SECTION) {
      heading = this.newHeading.trim();
      if (heading === '') return false;
    }
    return this.attempt(async () => {
      let sectionId: number | null = null;
      if (this.sectionChoice === NEW_SECTION) {
        sectionId = (await newSection(detail.group.id, heading)).id;
        this.sectionChoice = String(sectionId);
        this.newHeading = '';
      } else if (this.sectionChoice !== NO_SECTION) {
        sectionId = Number(this.sectionChoice);
      }
      await addWordEntries(detail.group.id, sectionId, [text]);
      this.phrase = '';
      await this.refresh();
    });
  }
}
