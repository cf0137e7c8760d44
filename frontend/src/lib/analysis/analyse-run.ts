// The analyse window's work without its view: the title and source taken
// from the file's path, the run of the seven analyses over the window's own
// read-only project slot, the summary figures and the save into the
// comparison library. Commands come in through `AnalyseCommands`, so the
// generator of the seed works can run the same path.
import { ANALYSIS_STEPS, analysesDocument, analysisError, trimAnalysis, type AnalysisKey } from './library-document';
import { errorText } from '$lib/error-text';

export const STEP_COUNT = ANALYSIS_STEPS.length;
export const NO_FILE = 'No project file specified';
export const OPENING_LABEL = 'Opening project…';

export type Phase = 'idle' | 'running' | 'error' | 'done';
export type Target = 'seed' | 'user';
export type Results = Partial<Record<AnalysisKey, unknown>>;

export interface AnalyseCommands {
  openProject(filepath: string): Promise<unknown>;
  getAllChapterWordCounts(): Promise<unknown>;
  chapterAnalysis(): Promise<unknown>;
  pacingAnalysis(): Promise<unknown>;
  readabilityAnalysis(): Promise<unknown>;
  paragraphLengthAnalysis(): Promise<unknown>;
  adverbAnalysis(): Promise<unknown>;
  weakWordAnalysis(): Promise<unknown>;
  wordFrequency(minLength: number, minCount: number, windowSize: number | null): Promise<unknown>;
  closeProject(): Promise<unknown>;
}

/** The command of each step, with the arguments the stored document is made from. */
export function stepCall(key: AnalysisKey, c: AnalyseCommands): Promise<unknown> {
  switch (key) {
    case 'chapter':
      return c.chapterAnalysis();
    case 'pacing':
      return c.pacingAnalysis();
    case 'readability':
      return c.readabilityAnalysis();
    case 'paragraphs':
      return c.paragraphLengthAnalysis();
    case 'adverbs':
      return c.adverbAnalysis();
    case 'weakwords':
      return c.weakWordAnalysis();
    case 'frequency':
      return c.wordFrequency(1, 5, null);
  }
}

/** The file name: the text after the last "/" or "\". */
export function fileName(filepath: string): string {
  return filepath.slice(Math.max(filepath.lastIndexOf('/'), filepath.lastIndexOf('\\')) + 1);
}

/** The first title: the file name without a final ".qwl"; "Untitled" for an empty name. */
export function titleFromFilepath(filepath: string): string {
  const name = fileName(filepath);
  if (name === '') return 'Untitled';
  return name.endsWith('.qwl') ? name.slice(0, -4) : name;
}

export function targetFromQuery(value: string | null): Target {
  return value === 'seed' ? 'seed' : 'user';
}

export function windowTitle(title: string): string {
  return `Analyse — ${title}`;
}

export function saveButtonLabel(target: Target): string {
  return target === 'seed' ? 'Save to bundled library' : 'Save to my library';
}

export function savedMessage(title: string, target: Target): string {
  return `Saved "${title}" to ${target === 'seed' ? 'the bundled library.' : 'your comparison library.'}`;
}

export function saveFailedMessage(error: unknown): string {
  return `Save failed: ${errorText(error)}`;
}

export function progressLine(step: number): string {
  return `${step} of ${STEP_COUNT} steps`;
}

/** The sum of the pairs' word counts; 0 for an answer of another shape. */
export function sumWordCounts(pairs: unknown): number {
  if (!Array.isArray(pairs)) return 0;
  let sum = 0;
  for (const p of pairs) if (Array.isArray(p) && typeof p[1] === 'number') sum += p[1];
  return sum;
}

function chapterWords(chapters: unknown[]): number {
  let sum = 0;
  for (const c of chapters) {
    const w = typeof c === 'object' && c !== null ? (c as Record<string, unknown>).total_words : undefined;
    if (typeof w === 'number' && Number.isFinite(w)) sum += w;
  }
  return sum;
}

export interface Metrics {
  chapters: number;
  totalWords: number;
  avgChapter: number;
}

/** The metrics row, present only when the chapter result is an array. */
export function chapterMetrics(results: Results): Metrics | null {
  const chapters = results.chapter;
  if (!Array.isArray(chapters)) return null;
  const totalWords = chapterWords(chapters);
  return { chapters: chapters.length, totalWords, avgChapter: totalWords / Math.max(1, chapters.length) };
}

/**
 * A figure of the metrics: "—" for a missing or not-a-number value, text as
 * it is, a whole number with the locale's grouping, any other number with
 * the given decimals.
 */
export function formatFigure(value: unknown, decimals = 1, locale?: string): string {
  if (value === undefined || value === null) return '—';
  if (typeof value !== 'number') return String(value);
  if (Number.isNaN(value)) return '—';
  if (Number.isInteger(value)) return value.toLocaleString(locale);
  return value.toLocaleString(locale, { minimumFractionDigits: decimals, maximumFractionDigits: decimals });
}

export interface RunView {
  phase: Phase;
  step: number;
  label: string;
  results: Results;
  wordCount: number;
  error: string;
}

export function startView(): RunView {
  return { phase: 'idle', step: 0, label: '', results: {}, wordCount: 0, error: '' };
}

/**
 * Runs the seven analyses over `filepath`. `show` is handed every change of
 * the view and awaited, so the window can repaint between steps. The
 * project is closed last in every case; a failure outside the steps ends
 * in the error phase.
 */
export async function runAnalyses(
  filepath: string | null | undefined,
  c: AnalyseCommands,
  show: (view: RunView) => Promise<void> | void = () => {},
): Promise<RunView> {
  const view = startView();
  if (!filepath) {
    view.phase = 'error';
    view.error = NO_FILE;
    await show({ ...view });
    return view;
  }
  view.phase = 'running';
  view.label = OPENING_LABEL;
  await show({ ...view, results: { ...view.results } });
  try {
    await c.openProject(filepath);
    try {
      view.wordCount = sumWordCounts(await c.getAllChapterWordCounts());
    } catch {
      view.wordCount = 0;
    }
    for (const [index, { key, label }] of ANALYSIS_STEPS.entries()) {
      view.label = label;
      view.step = index;
      await show({ ...view, results: { ...view.results } });
      try {
        view.results[key] = trimAnalysis(key, await stepCall(key, c));
      } catch (e) {
        view.results[key] = analysisError(errorText(e));
      }
      view.step = index + 1;
      await show({ ...view, results: { ...view.results } });
    }
    if (Array.isArray(view.results.chapter)) {
      const total = chapterWords(view.results.chapter);
      if (total > view.wordCount) view.wordCount = total;
    }
    view.phase = 'done';
    view.label = '';
  } catch (e) {
    view.phase = 'error';
    view.error = errorText(e);
  } finally {
    try {
      await c.closeProject();
    } catch {
      // The slot goes with the window in any case.
    }
  }
  await show({ ...view, results: { ...view.results } });
  return view;
}

export interface SaveRequest {
  target: Target;
  title: string;
  author: string;
  filepath: string;
  wordCount: number;
  results: Results;
}

/** The arguments of `save_library_book`; the source is the file's full path. */
export function saveArguments(r: SaveRequest) {
  return {
    target: r.target,
    title: r.title,
    author: r.author ?? '',
    source: r.filepath,
    wordCount: Math.round(r.wordCount),
    analysesJson: analysesDocument(r.results),
  };
}

export interface SaveCommands {
  saveLibraryBook(a: ReturnType<typeof saveArguments>): Promise<string>;
  broadcastLibraryChanged(id: string): Promise<void>;
}

/** Saves the work; resolves to the text of the message box. */
export async function saveAnalyses(r: SaveRequest, c: SaveCommands): Promise<{ ok: boolean; message: string; id?: string }> {
  let id: string;
  try {
    id = await c.saveLibraryBook(saveArguments(r));
  } catch (e) {
    return { ok: false, message: saveFailedMessage(e) };
  }
  try {
    await c.broadcastLibraryChanged(id);
  } catch {
    // The work is stored; a window that missed the news reloads later.
  }
  return { ok: true, message: savedMessage(r.title, r.target), id };
}
