// The projects folder: where it is, the writer's order of its project files,
// the list the home page shows, and new projects made in it.
import { addChapter, openProject } from '$lib/api';
import { exists, readDir, type DirEntry } from '$lib/shell';
import { getSettings, updateSettings } from '$lib/settings';

export const PROJECT_EXTENSION = '.qwl';

export interface ProjectEntry {
  id: string;
  filename: string;
  filepath: string;
  title: string;
}

/** The folder a project file lives in joined with its name. */
export function projectPath(folder: string, filename: string): string {
  return folder.endsWith('/') ? folder + filename : `${folder}/${filename}`;
}

/**
 * The path of the project file that a page address names. The name comes
 * from the address, so it must stay a plain file name: one that could lead
 * out of the projects folder ("../x.qwl", "a/b.qwl") is refused with a text
 * for the writer, and no file is opened or made for it.
 */
export function projectFilePath(folder: string, filename: string): string {
  if (filename === '' || filename === '.' || filename === '..' || /[/\0]/.test(filename))
    throw `"${filename}" is not the name of a file in your projects folder.`;
  return projectPath(folder, filename);
}

/**
 * Why the project file at `name` in `folder` cannot be opened as it stands,
 * or null when it is a file. Opening a project file makes a new one when
 * nothing is there, so a page that only means to open one asks first: a
 * manuscript moved away must never be replaced by an empty one.
 */
export async function projectFileProblem(folder: string, name: string): Promise<string | null> {
  const path = projectFilePath(folder, name);
  const entry = (await readDir(folder)).find((e) => e.name === name);
  // A link that leads nowhere is a moved manuscript too.
  if (!entry || (entry.isSymlink && !entry.isFile && !entry.isDirectory)) return `This manuscript is no longer at ${path}.`;
  if (entry.isDirectory) return `${path} is a folder, not a manuscript file.`;
  if (!entry.isFile) return `${path} is not a file a manuscript can be kept in.`;
  return null;
}

export async function getProjectsDir(): Promise<string | null> {
  const dir = (await getSettings()).projectsDir;
  return typeof dir === 'string' && dir !== '' ? dir : null;
}

export async function setProjectsDir(folder: string): Promise<void> {
  await updateSettings({ projectsDir: folder });
}

export async function getProjectOrder(): Promise<string[]> {
  const order = (await getSettings()).projectOrder;
  return Array.isArray(order) ? order : [];
}

export async function setProjectOrder(fileNames: string[]): Promise<void> {
  await updateSettings({ projectOrder: fileNames });
}

/** The home page's record of one entry of the projects folder, or null when it is no project file. */
export function projectEntry(folder: string, entry: Pick<DirEntry, 'name'> & Partial<DirEntry>): ProjectEntry | null {
  const name = entry.name;
  // A folder that happens to end in .qwl is not a project file.
  if (typeof name !== 'string' || !name.endsWith(PROJECT_EXTENSION) || entry.isDirectory) return null;
  return { id: name, filename: name, filepath: projectPath(folder, name), title: name.replace(PROJECT_EXTENSION, '') };
}

/**
 * Title order, except that the files the writer placed (named in `order`)
 * come after all others, in the order of their first place in it.
 */
export function orderProjects(entries: ProjectEntry[], order: unknown): ProjectEntry[] {
  const byTitle = [...entries].sort((a, b) => a.title.localeCompare(b.title));
  if (!Array.isArray(order) || order.length === 0) return byTitle;
  const place = (e: ProjectEntry) => order.indexOf(e.filename);
  const unplaced = byTitle.filter((e) => place(e) < 0);
  const placed = byTitle.filter((e) => place(e) >= 0).sort((a, b) => place(a) - place(b));
  return [...unplaced, ...placed];
}

function reasonText(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  return String(reason);
}

/** Reading the projects folder failed; the message names the folder. */
export class ProjectsFolderError extends Error {
  constructor(
    readonly folder: string,
    readonly reason: unknown
  ) {
    super(`The projects folder ${folder} could not be read: ${reasonText(reason)}`);
    this.name = 'ProjectsFolderError';
  }

  /** Why, as the system said it. */
  get reasonText(): string {
    return reasonText(this.reason);
  }
}

/**
 * The project files of the projects folder in the writer's order; empty
 * without a folder. A folder that cannot be read is an error (never an empty
 * list, which would look as if the writer's manuscripts were gone).
 */
export async function listProjects(): Promise<ProjectEntry[]> {
  const settings = await getSettings();
  const folder = typeof settings.projectsDir === 'string' ? settings.projectsDir : '';
  if (folder === '') return [];
  let entries: DirEntry[];
  try {
    entries = await readDir(folder);
  } catch (error) {
    throw new ProjectsFolderError(folder, error);
  }
  if (!Array.isArray(entries)) throw new ProjectsFolderError(folder, 'unexpected answer');
  const projects = entries.map((e) => projectEntry(folder, e)).filter((e): e is ProjectEntry => e !== null);
  return orderProjects(projects, settings.projectOrder);
}

/**
 * The file name made from a title: lower-cased, every run of characters other
 * than a-z and 0-9 made one "-", a "-" at either end removed. Empty when the
 * title holds no ASCII letter or digit.
 */
export function projectFileStem(title: string): string {
  return title
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-/, '')
    .replace(/-$/, '');
}

/** The stem for titles that give none ("***", a title in another script). */
export const UNTITLED_STEM = 'untitled';
const MAX_UNTITLED = 1000;

export function projectExistsMessage(filename: string): string {
  return `A project file named "${filename}" already exists in your projects folder. Choose a different title.`;
}

/**
 * The name for a new project file of `title` in `folder`. An existing file is
 * never taken over: a taken name is refused with the text for the writer, and
 * a title without any letter or digit to name the file by gets the first free
 * "untitled" name. `ownFile`, a file the caller made itself, counts as free.
 */
export async function chooseProjectFileName(folder: string, title: string, ownFile: string | null = null): Promise<string> {
  const free = async (name: string) => name === ownFile || !(await exists(projectPath(folder, name)));
  const stem = projectFileStem(title);
  if (stem !== '') {
    const filename = stem + PROJECT_EXTENSION;
    if (!(await free(filename))) throw projectExistsMessage(filename);
    return filename;
  }
  for (let n = 1; n <= MAX_UNTITLED; n++) {
    const candidate = (n === 1 ? UNTITLED_STEM : `${UNTITLED_STEM}-${n}`) + PROJECT_EXTENSION;
    if (await free(candidate)) return candidate;
  }
  throw projectExistsMessage(`${UNTITLED_STEM}-${MAX_UNTITLED}${PROJECT_EXTENSION}`);
}

/**
 * Makes a new project file in the projects folder with a first chapter, and
 * resolves to its file name (chosen by `chooseProjectFileName`).
 */
export async function createProject(title: string): Promise<string> {
  const folder = await getProjectsDir();
  if (folder === null) throw 'No projects directory set';
  const filename = await chooseProjectFileName(folder, title);
  await openProject(projectPath(folder, filename));
  await addChapter('Chapter 1');
  return filename;
}
