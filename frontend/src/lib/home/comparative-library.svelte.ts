// The home page's copy of the comparison library: loaded when its view is
// first shown, and again after the analyse window saved a work or a removal
// went through, whether or not the view is on show.
import { deleteLibraryBook, listLibraryBooks } from '$lib/api';
import { errorText } from '$lib/error-text';
import { readSummaries, type LibraryBookSummary } from '$lib/analysis/analysis-panel.svelte';

export class HomeLibrary {
  list = $state.raw<LibraryBookSummary[] | null>(null);
  loadError = $state('');
  /** Counts loads, so an answer overtaken by a later load is dropped. */
  private generation = 0;
  private loading = false;

  constructor(private readonly api: { list: () => Promise<unknown>; remove: (id: string) => Promise<unknown> } = { list: listLibraryBooks, remove: deleteLibraryBook }) {}

  async load(): Promise<void> {
    const generation = ++this.generation;
    this.loadError = '';
    this.loading = true;
    try {
      const answer = await this.api.list();
      if (generation === this.generation) this.list = readSummaries(answer);
    } catch (error) {
      console.error('[home] load library books failed:', error);
      if (generation !== this.generation) return;
      this.list = [];
      this.loadError = errorText(error);
    } finally {
      if (generation === this.generation) this.loading = false;
    }
  }

  /** When the view is shown: the first load only. */
  shown(): void {
    if (this.list === null && !this.loading) void this.load();
  }

  /** Removes one of the user's works; a failure leaves the list as it was. */
  async remove(id: string): Promise<void> {
    try {
      await this.api.remove(id);
    } catch (error) {
      console.error('[home] delete library book failed:', error);
      return;
    }
    await this.load();
  }
}
