// Turns the edited manuscript into a project file: the file is made (or, on a
// retry, the one this window made before is opened again), its chapters are
// cleared, its book takes the title as the writer typed it (the file name is
// only made from it), and one chapter per break is added with its content
// document.
// Everything goes through the ordinary project and chapter commands; the
// window's own project slot in the back end keeps the main window's project
// out of reach.
import { addChapter, deleteChapter, getActiveBook, getChapters, openProject, renameBook, updateChapterContent } from '$lib/api';
import { chooseProjectFileName, getProjectsDir, projectPath } from '$lib/projects';
import { chapterContentBytes } from './chapter-doc';
import { planChapters, type ImportBlock, type ImportBreak } from './import-model';

export const NO_PROJECTS_DIR = 'No projects directory configured';

export interface BuildCommands {
  projectsDir(): Promise<string | null>;
  /** The file name for a title in `folder`; `ownFile` counts as free. Throws the refusal text. */
  chooseFile(folder: string, title: string, ownFile: string | null): Promise<string>;
  openProject(filepath: string): Promise<unknown>;
  /** The id of the open project's active book (a new file has one, named after the file). */
  activeBookId(): Promise<number>;
  renameBook(id: number, title: string): Promise<unknown>;
  getChapters(): Promise<Array<{ id: number }>>;
  deleteChapter(id: number): Promise<unknown>;
  addChapter(title: string): Promise<number>;
  updateChapterContent(id: number, content: Uint8Array): Promise<unknown>;
}

/** The real commands, through the command client. */
export const projectCommands: BuildCommands = {
  projectsDir: getProjectsDir,
  chooseFile: chooseProjectFileName,
  openProject: (filepath) => openProject(filepath),
  activeBookId: async () => (await getActiveBook()).id,
  renameBook: (id, title) => renameBook(id, title),
  getChapters: () => getChapters(),
  deleteChapter: (id) => deleteChapter(id),
  addChapter: (title) => addChapter(title),
  updateChapterContent: (id, content) => updateChapterContent(id, content)
};

export interface BuildProgress {
  status(text: string): void;
  progress(done: number, total: number): void;
  /** Resolves once the page showed the step. */
  refresh(): Promise<void>;
  /** The file is made and open: a later attempt may use it again. */
  fileMade(filename: string): void;
}

/** Builds the project and resolves to its file name; rejects with a command's failure as it arrived. */
export async function buildProject(
  title: string,
  breaks: ImportBreak[],
  blocks: ImportBlock[],
  ownFile: string | null,
  api: BuildCommands,
  ui: BuildProgress
): Promise<string> {
  ui.status('Creating project…');
  const folder = await api.projectsDir();
  if (folder === null) throw new Error(NO_PROJECTS_DIR);
  const filename = await api.chooseFile(folder, title, ownFile);
  await api.openProject(projectPath(folder, filename));
  ui.fileMade(filename);
  // A new file's book is named after the file, which is the title made into
  // a file name ("the-drowned-bell"); the book is called what was typed.
  await api.renameBook(await api.activeBookId(), title.trim());
  for (const chapter of await api.getChapters()) await api.deleteChapter(chapter.id);

  const plans = planChapters(breaks, blocks);
  ui.progress(0, plans.length);
  for (let r = 0; r < plans.length; r++) {
    const plan = plans[r];
    ui.status(plan.title);
    ui.progress(r + 1, plans.length);
    await ui.refresh();
    const id = await api.addChapter(plan.title);
    // One document at a time: its bytes are made, stored and let go.
    await api.updateChapterContent(id, chapterContentBytes(plan.blocks));
  }
  ui.status('Done!');
  return filename;
}

/** The text the writer sees for a failed build. */
export function importFailedMessage(error: unknown): string {
  if (error instanceof Error) return `Import failed: ${error.name}: ${error.message}`;
  return `Import failed: ${typeof error === 'string' ? error : String(error)}`;
}
