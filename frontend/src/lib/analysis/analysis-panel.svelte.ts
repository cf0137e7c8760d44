// Everything the analysis panel holds while it exists: each tool's fields,
// results and filters (kept while the writer switches tools), the exclusion
// switches shared by the two repetition tools, and the chosen comparison
// work with the comparisons the tools took from it. The panel is made each
// time the side panel shows its Analysis tab, so all of this starts afresh.
import { getLibraryBook, getProjectSetting, listLibraryBooks, setProjectSetting } from '$lib/api';
import { comparisonLibraryId, readComparison, type LibraryBookLike } from './library-document';
import {
  ALL_EXCLUDED,
  readComparisonWords,
  type AdverbReport,
  type ComparisonWord,
  type ExclusionSwitches,
  type SimilarPhraseCluster,
  type SortMode,
  type WeakWordReport,
  type WordFrequencyEntry
} from './panel-model';
import type { LibraryBookSummary } from '$lib/api';

// The records the back end answers are declared once, in the command table's records file.
export type { LibraryBookSummary };

export interface Occurrence {
  chapter_id: number;
  chapter_title: string;
  context: string;
  char_position: number;
}

/** A list answer of library summaries; entries without an id or a title are left out. */
export function readSummaries(answer: unknown): LibraryBookSummary[] {
  if (!Array.isArray(answer)) return [];
  return answer.filter(
    (b): b is LibraryBookSummary => typeof b === 'object' && b !== null && typeof (b as LibraryBookSummary).id === 'string' && typeof (b as LibraryBookSummary).title === 'string'
  );
}

export type ComparisonKey = 'frequency' | 'weakwords' | 'adverbs';

const COMPARISON_FAILURE: Record<ComparisonKey, string> = {
  frequency: 'Failed to load frequency comparison:',
  weakwords: 'Failed to load weak words comparison:',
  adverbs: 'Failed to load adverb comparison:'
};

export interface Held<T> {
  title: string;
  value: T;
}

// The tools' states. Results are replaced whole and never changed in place,
// so they are held as they came (not made deeply reactive): a novel's word
// list has thousands of entries, each with its chapters, and proxying them
// all cost more than drawing the rows.

class FrequencyState {
  minLength = $state<number | null>(4);
  minCount = $state<number | null>(3);
  result = $state.raw<WordFrequencyEntry[] | null>(null);
  error = $state<string | null>(null);
  scanning = $state(false);
  filter = $state('');
  expanded = $state<string | null>(null);
  occurrences = $state.raw<Occurrence[] | null>(null);
  index = $state(0);
  loadingOccurrences = $state(false);
  compare = $state(true);
  sort = $state<SortMode>('rank');
}

class ClusterState {
  minLength = $state<number | null>(4);
  minCluster = $state<number | null>(3);
  windowSize = $state(100);
  result = $state.raw<WordFrequencyEntry[] | null>(null);
  error = $state<string | null>(null);
  scanning = $state(false);
  expanded = $state<string | null>(null);
  filter = $state('');
}

class SimilarState {
  minWords = $state<number | null>(5);
  minSimilarity = $state(0.6);
  result = $state.raw<SimilarPhraseCluster[] | null>(null);
  error = $state<string | null>(null);
  scanning = $state(false);
}

class WeakState {
  report = $state.raw<WeakWordReport | null>(null);
  scanning = $state(false);
  filter = $state<string | null>(null);
  compare = $state(true);
}

class AdverbState {
  report = $state.raw<AdverbReport | null>(null);
  scanning = $state(false);
  filter = $state<string | null>(null);
  redundantOnly = $state(false);
  compare = $state(true);
}

export class AnalysisPanelState {
  exclude = $state<ExclusionSwitches>({ ...ALL_EXCLUDED });

  readonly frequency = new FrequencyState();
  readonly clusters = new ClusterState();
  readonly similar = new SimilarState();
  readonly weak = new WeakState();
  readonly adverbs = new AdverbState();

  /** The comparisons taken from the chosen work, by the tool that reads them. */
  comparisons = $state.raw<{ frequency: Held<ComparisonWord[]> | null; weakwords: Held<unknown> | null; adverbs: Held<unknown> | null }>({
    frequency: null,
    weakwords: null,
    adverbs: null
  });

  // ---- the chosen comparison work ----------------------------------------------------
  library = $state.raw<LibraryBookSummary[] | null>(null);
  libraryLoading = $state(false);
  selection = $state<string | null>(null);
  restored = $state(false);
  /** Raised by every change of the selection, so a comparison load begun before it is dropped. */
  private generation = 0;
  private loads = new Set<ComparisonKey>();

  constructor(
    private readonly api: {
      getProjectSetting: typeof getProjectSetting;
      setProjectSetting: typeof setProjectSetting;
      listLibraryBooks: typeof listLibraryBooks;
      getLibraryBook: typeof getLibraryBook;
    } = { getProjectSetting, setProjectSetting, listLibraryBooks, getLibraryBook }
  ) {}

  /** Reads the chosen work from the project and writes it back in its tagged form. */
  async restoreSelection(): Promise<void> {
    try {
      this.selection = comparisonLibraryId(await this.api.getProjectSetting('comparative_book_id'));
    } catch (error) {
      console.error('[comparative] failed to restore:', error);
    }
    this.restored = true;
    await this.persistSelection();
  }

  private async persistSelection(): Promise<void> {
    try {
      await this.api.setProjectSetting('comparative_book_id', this.selection ?? '');
      console.log('[comparative] save ok');
    } catch (error) {
      console.error('[comparative] save failed:', error);
    }
  }

  /** The list of works, once per panel. */
  async loadLibrary(): Promise<void> {
    if (this.library !== null || this.libraryLoading) return;
    this.libraryLoading = true;
    try {
      this.library = readSummaries(await this.api.listLibraryBooks());
    } catch (error) {
      console.warn('Failed to load library:', error);
      this.library = [];
    }
    this.libraryLoading = false;
  }

  /** A new comparison work: the tools drop what they held; the one on show loads again. */
  async choose(id: string | null, shownTool: string): Promise<void> {
    this.selection = id;
    this.generation++;
    this.loads.clear();
    this.comparisons = { frequency: null, weakwords: null, adverbs: null };
    const persisted = this.persistSelection();
    if (shownTool === 'frequency' || shownTool === 'weakwords' || shownTool === 'adverbs') void this.loadComparison(shownTool);
    await persisted;
  }

  /** Loads a tool's comparison when a work is chosen and the tool holds none. */
  async loadComparison(key: ComparisonKey): Promise<void> {
    if (!this.restored || this.selection === null || this.comparisons[key] !== null || this.loads.has(key)) return;
    const generation = this.generation;
    const id = this.selection;
    this.loads.add(key);
    let held: Held<unknown> | null = null;
    try {
      const book = await this.api.getLibraryBook(id);
      if (book && typeof book === 'object' && typeof book.analysesJson === 'string') {
        const found = key === 'frequency' ? readComparison(key, book) : readComparison(key, book);
        const shaped = key === 'frequency' || (typeof found?.value === 'object' && found.value !== null && !Array.isArray(found.value));
        if (found && shaped) {
          const value = key === 'frequency' ? readComparisonWords(found.value) : found.value;
          held = { title: typeof found.title === 'string' ? found.title : '', value };
        }
      }
    } catch (error) {
      console.error(COMPARISON_FAILURE[key], error);
    }
    if (generation !== this.generation) return;
    this.loads.delete(key);
    if (held) this.comparisons = { ...this.comparisons, [key]: held };
  }
}
