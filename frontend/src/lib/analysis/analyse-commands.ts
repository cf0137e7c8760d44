// The commands the analyse window runs and saves with. They live apart from
// the window's view so the generator of the bundled works calls exactly the
// same wrappers, over the same transport, as the window does.
import * as api from '$lib/api';
import { invoke } from '$lib/api/transport';
import { broadcastLibraryChanged } from '$lib/windows';
import type { AnalyseCommands, SaveCommands } from './analyse-run';

export const analyseCommands: AnalyseCommands = {
  openProject: (p) => api.openProject(p),
  getAllChapterWordCounts: () => api.getAllChapterWordCounts(),
  chapterAnalysis: () => api.chapterAnalysis(),
  pacingAnalysis: () => api.pacingAnalysis(),
  readabilityAnalysis: () => api.readabilityAnalysis(),
  paragraphLengthAnalysis: () => api.paragraphLengthAnalysis(),
  adverbAnalysis: () => api.adverbAnalysis(),
  weakWordAnalysis: () => api.weakWordAnalysis(),
  wordFrequency: (minLength, minCount, windowSize) => api.wordFrequency(minLength, minCount, windowSize),
  // Called by name: a failure here says nothing about the file.
  closeProject: () => invoke('close_project', {}),
};

export const saveCommands: SaveCommands = {
  saveLibraryBook: (a) => api.saveLibraryBook(a.target, a.title, a.author, a.source, a.wordCount, a.analysesJson),
  broadcastLibraryChanged,
};
