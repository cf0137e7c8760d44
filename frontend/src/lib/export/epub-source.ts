// Reads what an EPUB of the active book is made of through the commands:
// its chapters, its matter pages with their exclusions, and the chosen
// ebook profile. The EPUB preview and the export panel pass the result to
// buildEpubRequest.
import { getChapters, getFormatPages, getFormatProfiles, listPageExclusions } from '$lib/api';
import type { EpubBookSource } from './epub-request';

export async function loadEpubSource(profileId: number): Promise<EpubBookSource> {
  const [chapters, pages, exclusions, profiles] = await Promise.all([getChapters(), getFormatPages(), listPageExclusions(), getFormatProfiles()]);
  const profile = (profiles as EpubBookSource['profile'][]).find((p) => p.id === profileId);
  if (!profile) throw new Error(`No format profile ${profileId}`);
  return {
    profile,
    chapters: chapters as EpubBookSource['chapters'],
    pages: pages as EpubBookSource['pages'],
    exclusions: exclusions as EpubBookSource['exclusions']
  };
}
