// Browsing and searching the groups of the active palettes, for the palettes
// page and the palette modal (each holds its own). Every input searches at
// once; the two searches of one input are sent together and applied together,
// and only the latest input's pair is applied, so a slow reply for "an" never
// replaces the results for "anger".
import { SvelteSet } from 'svelte/reactivity';
import { errorText } from '$lib/error-text';
import { show_toast } from '$lib/toast';
import { findEntries, findGroups, readActiveGroups, readWordGroup, type PaletteEntryHit, type WordGroup, type WordGroupDetail } from './records';

export class PaletteBrowser {
  /** Groups of the active palettes, by name. */
  allGroups = $state<WordGroup[]>([]);
  /** True until the first list has arrived (or failed). */
  loading = $state(true);
  /** Why the list could not be read, when it could not. */
  loadError = $state<string | null>(null);
  query = $state('');
  /** True while a non-blank query is in force. */
  searching = $state(false);
  shownGroups = $state<WordGroup[]>([]);
  hits = $state<PaletteEntryHit[]>([]);
  openGroup = $state<WordGroupDetail | null>(null);
  expanded = new SvelteSet<number>();

  // Numbers of the latest search and the latest opening; a reply that
  // carries an older number belongs to an input the writer has moved past.
  private searchSeq = 0;
  private openSeq = 0;
  private loadSeq = 0;

  /** Forgets the query, the results and the open group. */
  reset(): void {
    this.searchSeq++;
    this.openSeq++;
    this.query = '';
    this.searching = false;
    this.shownGroups = this.allGroups;
    this.hits = [];
    this.openGroup = null;
    this.expanded.clear();
  }

  /** Reads the groups of the active palettes; a failure is kept in `loadError` to be retried. */
  async load(): Promise<void> {
    const seq = ++this.loadSeq;
    this.loading = true;
    this.loadError = null;
    try {
      const groups = await readActiveGroups();
      if (seq !== this.loadSeq) return;
      this.allGroups = groups;
      if (!this.searching) this.shownGroups = groups;
    } catch (error) {
      if (seq !== this.loadSeq) return;
      this.loadError = errorText(error);
    } finally {
      if (seq === this.loadSeq) this.loading = false;
    }
  }

  /** Runs the search for `raw` as typed: a blank query shows every group again. */
  async search(raw: string): Promise<void> {
    this.query = raw;
    const seq = ++this.searchSeq;
    const query = raw.trim();
    this.closeGroup();
    if (query === '') {
      this.searching = false;
      this.shownGroups = this.allGroups;
      this.hits = [];
      return;
    }
    this.searching = true;
    try {
      const [groups, hits] = await Promise.all([findGroups(query), findEntries(query)]);
      if (seq !== this.searchSeq) return;
      this.shownGroups = groups;
      this.hits = hits;
    } catch (error) {
      if (seq === this.searchSeq) show_toast(errorText(error), 'error');
    }
  }

  /** Opens a group: its detail is read and all its sections start collapsed. */
  async open(id: number): Promise<void> {
    const seq = ++this.openSeq;
    try {
      const detail = await readWordGroup(id);
      if (seq !== this.openSeq) return;
      this.openGroup = detail;
      this.expanded.clear();
      this.searching = false;
    } catch (error) {
      if (seq === this.openSeq) show_toast(errorText(error), 'error');
    }
  }

  /** Opens the group of a matching word, found among all groups, then the shown ones. */
  openHitGroup(groupId: number): Promise<void> | undefined {
    const group = this.allGroups.find((g) => g.id === groupId) ?? this.shownGroups.find((g) => g.id === groupId);
    return group ? this.open(group.id) : undefined;
  }

  /** "Back": the previous results when a query is in force, else every group. */
  back(): void {
    this.closeGroup();
    this.searching = this.query.trim() !== '';
  }

  toggleSection(id: number): void {
    if (this.expanded.has(id)) this.expanded.delete(id);
    else this.expanded.add(id);
  }

  private closeGroup(): void {
    this.openSeq++;
    this.openGroup = null;
    this.expanded.clear();
  }
}
