// The home page's manuscripts as cards: each project entry with its cover
// (an object URL, released whenever the list is read again or left), the
// title read from the file and whether it holds a series; the order the
// writer drags them into; and the typed confirmation of a deletion.
import { coverToObjectUrl, getProjectBookTitleByPath, getProjectCoverByPath, type CoverRecord } from '$lib/api';
import { setProjectOrder, type ProjectEntry } from '$lib/projects';

export interface ProjectCard extends ProjectEntry {
  coverUrl: string | null;
  /** The title read from the file, when it has one. */
  displayTitle: string | null;
  isSeries: boolean;
}

/** The card of an entry before its file was read. */
export function plainCard(entry: ProjectEntry): ProjectCard {
  return { ...entry, coverUrl: null, displayTitle: null, isSeries: false };
}

/** Reads every file's cover and title at once; a reader's failure leaves its part of the card empty. */
export async function readProjectCards(entries: ProjectEntry[]): Promise<ProjectCard[]> {
  return Promise.all(
    entries.map(async (entry) => {
      const card = plainCard(entry);
      const [cover, title] = await Promise.allSettled([
        getProjectCoverByPath(entry.filepath),
        getProjectBookTitleByPath(entry.filepath)
      ]);
      if (cover.status === 'fulfilled') {
        try {
          card.coverUrl = coverToObjectUrl(cover.value);
        } catch (error) {
          console.error('[home] cover could not be shown:', error);
        }
      }
      if (title.status === 'fulfilled' && title.value) {
        const text = title.value.title;
        if (typeof text === 'string' && text !== '') card.displayTitle = text;
        card.isSeries = (title.value.book_count ?? 1) > 1;
      }
      return card;
    })
  );
}

/** Releases the object URLs of the cards' covers. */
export function releaseCovers(cards: ProjectCard[]): void {
  for (const card of cards) {
    if (card.coverUrl) URL.revokeObjectURL(card.coverUrl);
    card.coverUrl = null;
  }
}

/** The title a card shows: the one read from the file, else the file's name. */
export function shownTitle(card: ProjectCard): string {
  return card.displayTitle ?? card.title;
}

/** The home page's deletion is confirmed by typing the word, in any case. */
export function homeDeleteConfirmed(text: string): boolean {
  return text.toLowerCase() === 'delete';
}

/** Stores the list's file names in their new order. */
export function saveProjectOrder(cards: Pick<ProjectEntry, 'filename'>[]): Promise<void> {
  return setProjectOrder(cards.map((c) => c.filename));
}

export const IMPORT_DIALOG = {
  title: 'Import manuscript',
  filters: [{ name: 'Manuscript', extensions: ['docx', 'odt', 'epub'] }]
};
