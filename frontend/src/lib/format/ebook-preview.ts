// The ebook preview's rules apart from the reader itself: the page indicator
// and its jump field, the one-build-at-a-time guard, the pagination that may
// outlast its deadline, and the reader frame's own stylesheet inlining.

/** Characters per location when the reader divides the book into pages. */
export const LOCATION_CHARS = 1024;

/**
 * The reader rests this long between two documents while it counts pages,
 * so the page stays responsive; its own rest of 100 ms would add seconds on
 * a long book.
 */
export const LOCATION_PAUSE_MS = 8;

/** How long the loader waits for the page count before it steps aside. */
export const PAGINATION_LIMIT_MS = 15_000;

/** "3 / 41". */
export function pageIndicator(current: number, total: number): string {
  return `${current} / ${total}`;
}

/** The page a reader location index stands for; null while the reader has none. */
export function pageOfLocation(index: number | null | undefined): number | null {
  return typeof index === 'number' && Number.isInteger(index) && index >= 0 ? index + 1 : null;
}

/** The page a typed jump goes to, kept within the book; null unless the text is a whole number. */
export function jumpTarget(text: string, total: number): number | null {
  const t = text.trim();
  if (!/^[+-]?\d+$/.test(t)) return null;
  const n = Number(t);
  if (!Number.isSafeInteger(n)) return null;
  return Math.min(Math.max(n, 1), Math.max(total, 1));
}

/** The jump field is as wide as the longest page number, plus room for the caret. */
export function jumpFieldWidth(total: number): string {
  return `${String(Math.max(1, Math.trunc(total))).length + 1.5}ch`;
}

/**
 * One preview build at a time. Requests made while one runs are gathered
 * into one build that runs when it ends: such a request may follow a
 * change of settings, another profile or another device that the running
 * build read too early to see, so the frame never keeps an older book.
 * Every build gets a number; only the latest one may still change what is
 * shown once its book is open (a late page count of an older book is not).
 */
export class PreviewBuilds {
  private running = false;
  private waiting = false;
  private latest = 0;

  /** The new build's number, or null when one is already running (it then runs again once that one ends). */
  start(): number | null {
    if (this.running) {
      this.waiting = true;
      return null;
    }
    this.running = true;
    return ++this.latest;
  }

  /** Ends a build; true when another was asked for meanwhile and is now to run. */
  finish(build: number): boolean {
    if (build !== this.latest) return false;
    this.running = false;
    const again = this.waiting;
    this.waiting = false;
    return again;
  }

  isShown(build: number): boolean {
    return build === this.latest;
  }

  /** Nothing started before this is shown any more (the preview closed). */
  retire(): void {
    this.latest += 1;
    this.running = false;
    this.waiting = false;
  }
}

export interface PaginationHooks {
  /** The book's location count, once known, for the build still shown. */
  counted(count: number): void;
  /** The loader may go: the count is known, failed, or is late. */
  settled(): void;
}

/**
 * Lets the reader count its locations in the background. Past the deadline
 * the loader steps aside and the count goes on; its end (or failure) only
 * reaches a book that is still the one shown.
 */
export function paginate(
  generate: () => Promise<number>,
  isShown: () => boolean,
  hooks: PaginationHooks
): Promise<void> {
  const late = setTimeout(() => {
    if (!isShown()) return;
    console.warn(`[ebook] locations.generate exceeded ${PAGINATION_LIMIT_MS}ms — showing preview un-paginated`);
    hooks.settled();
  }, PAGINATION_LIMIT_MS);
  return generate().then(
    (count) => {
      clearTimeout(late);
      if (!isShown()) return;
      hooks.counted(Math.max(1, Math.trunc(count) || 0));
      hooks.settled();
    },
    (error) => {
      clearTimeout(late);
      // A book taken down while it was counted fails its count: that is no failure to tell.
      if (!isShown()) return;
      console.error('[ebook] locations.generate failed:', error);
      hooks.settled();
    }
  );
}

/** The attribute that keeps a link's target within the book while the link itself goes nowhere. */
export const BOOK_LINK_ATTRIBUTE = 'data-book-href';

/**
 * A content document made fit for the reader frame, which runs under the
 * application's policy and without scripts:
 * - the policy loads stylesheets only from the application itself, and the
 *   reader links a book's stylesheets as blob addresses: each such link
 *   becomes an inline style element holding the stylesheet's text;
 * - the policy allows no base address: the one the reader sets is dropped;
 * - a frame without scripts cannot catch a click on a link to another part
 *   of the book, and the link's relative address would load one of the
 *   application's own pages into the frame: such a link keeps its target in
 *   `data-book-href` instead of `href` and goes nowhere. Links out of the
 *   book keep their address; the frame's sandbox and the policy stop them.
 */
export function readerDocument(xhtml: string, sheets: ReadonlyMap<string, string>): string {
  return xhtml
    .replace(/<base\b[^>]*>/gi, '')
    .replace(/<a\b([^>]*?)\shref\s*=\s*(["'])(.*?)\2/gi, (tag, before: string, quote: string, href: string) =>
      /^[a-z][a-z0-9+.-]*:/i.test(href) ? tag : `<a${before} ${BOOK_LINK_ATTRIBUTE}=${quote}${href}${quote}`
    )
    .replace(/<link\b[^>]*>/gi, (tag) => inlineSheet(tag, sheets));
}

function inlineSheet(tag: string, sheets: ReadonlyMap<string, string>): string {
  const href = /\bhref\s*=\s*(["'])(.*?)\1/i.exec(tag)?.[2];
  const text = href === undefined ? undefined : sheets.get(href);
  if (text === undefined) return tag;
  // The text is raw in a style element: only its own end tag could close it early.
  return `<style>${text.replace(/<\/(style)/gi, '<\\/$1')}</style>`;
}
