// A library of the writer's own statuses kept in one project setting: entries
// of a name directly followed by its colour ("#" and six hexadecimal digits),
// joined by ";". Used for chapter statuses on the outline page; the same form
// serves the planning boards' statuses.

export interface CustomStatus {
  name: string;
  color: string;
}

export const DEFAULT_STATUS_COLOR = '#6b46c1';
export const STATUS_NAME_MAX = 24;

const COLOR = /^#[0-9a-fA-F]{6}$/;

/** The entries of the stored text that have a name and a proper colour, in order. */
export function parseStatusLibrary(text: string | null | undefined): CustomStatus[] {
  if (!text) return [];
  const statuses: CustomStatus[] = [];
  for (const piece of text.split(';')) {
    if (piece === '') continue;
    const hash = piece.indexOf('#');
    if (hash <= 0) continue;
    const name = piece.slice(0, hash).trim();
    const color = piece.slice(hash);
    if (name === '' || !COLOR.test(color)) continue;
    statuses.push({ name, color });
  }
  return statuses;
}

export function formatStatusLibrary(statuses: CustomStatus[]): string {
  return statuses.map((s) => s.name + s.color).join(';');
}

/** What the name field keeps of typed text: letters A-Z, a-z and spaces, at most 24 characters. */
export function statusNameInput(text: string): string {
  return text.replace(/[^A-Za-z ]/g, '').slice(0, STATUS_NAME_MAX);
}

/** The name as it is added: trimmed, runs of white space made one space. */
export function normaliseStatusName(text: string): string {
  return text.trim().replace(/\s+/g, ' ');
}

export interface StatusCheck {
  name: string;
  error: string | null;
}

/**
 * Checks a new name against the library, in this order: empty, other
 * characters than letters and spaces, one of the built-in statuses (compared
 * exactly unless `builtInIgnoresCase`), an existing custom status (ignoring case).
 */
export function checkNewStatus(
  text: string,
  library: CustomStatus[],
  builtIns: readonly string[],
  builtInIgnoresCase = false
): StatusCheck {
  const name = normaliseStatusName(text);
  if (name === '') return { name, error: 'Name is required.' };
  if (!/^[A-Za-z ]+$/.test(name)) return { name, error: 'Letters and spaces only.' };
  const same = (a: string, b: string) => (builtInIgnoresCase ? a.toLowerCase() === b.toLowerCase() : a === b);
  if (builtIns.some((b) => same(b, name))) return { name, error: 'That matches a built-in status.' };
  if (library.some((s) => s.name.toLowerCase() === name.toLowerCase())) return { name, error: 'Already exists.' };
  return { name, error: null };
}
