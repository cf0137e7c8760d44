// How every category editor saves: a working object made of the editor's
// defaults overlaid by the stored document, changed key by key, and written
// whole after the category's delay so a burst of changes is one save.
import { updateProfileCategory } from '$lib/api';
import { errorText } from '$lib/error-text';
import { show_toast } from '$lib/toast';

/** The editor's defaults overlaid by the stored document's keys, unknown ones included. */
export function workingObject(defaults: Record<string, unknown>, stored: string | null | undefined): Record<string, unknown> {
  let doc: unknown;
  try {
    doc = JSON.parse(stored ?? '');
  } catch {
    doc = null;
  }
  const base = structuredClone(defaults);
  if (doc === null || typeof doc !== 'object' || Array.isArray(doc)) return base;
  return { ...base, ...(doc as Record<string, unknown>) };
}

export interface CategorySaverOptions {
  profileId: number;
  column: string;
  delay: number;
  working: Record<string, unknown>;
  send: (profileId: number, column: string, json: string) => Promise<unknown>;
  /** After a save that worked: the page's refresh. */
  onSaved: () => void;
  /** After a save that failed; the working object stays for the next save. */
  onFailed: (error: unknown) => void;
}

export interface CategorySaver {
  readonly working: Record<string, unknown>;
  set(key: string, value: unknown): void;
  /** Sends a pending save now (the editor is closing). */
  flush(): Promise<void>;
  /** Drops a pending save. */
  cancel(): void;
  /** The last save failed and nothing newer was stored since. */
  readonly failed: boolean;
}

export function createCategorySaver(o: CategorySaverOptions): CategorySaver {
  let timer: ReturnType<typeof setTimeout> | null = null;
  let failed = false;
  const working = o.working;

  async function save(): Promise<void> {
    timer = null;
    try {
      await o.send(o.profileId, o.column, JSON.stringify(working));
    } catch (error) {
      failed = true;
      o.onFailed(error);
      return;
    }
    failed = false;
    o.onSaved();
  }

  return {
    working,
    set(key, value) {
      working[key] = value;
      if (timer !== null) clearTimeout(timer);
      timer = setTimeout(() => void save(), o.delay);
    },
    async flush() {
      if (timer === null) return;
      clearTimeout(timer);
      await save();
    },
    cancel() {
      if (timer !== null) clearTimeout(timer);
      timer = null;
    },
    get failed() {
      return failed;
    }
  };
}

/** The saver of an editor on the page: through the command, with the failure shown. */
export function profileCategorySaver(
  o: Pick<CategorySaverOptions, 'profileId' | 'column' | 'delay' | 'working' | 'onSaved'>
): CategorySaver {
  return createCategorySaver({
    ...o,
    send: updateProfileCategory,
    onFailed: (error) => {
      console.error('[format] saving settings failed:', error);
      show_toast(`Could not save the settings: ${errorText(error)}`, 'error');
    }
  });
}
