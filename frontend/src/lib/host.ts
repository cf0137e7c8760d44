// What the host that loaded this document tells the page about itself. The
// host injects it as `window.__QWL_HOST__` before any of the page's scripts
// run; without it (a plain development server, unit tests) the page talks to
// its own origin as the main window.

export interface HostDescriptor {
  /** Which host serves the page: the desktop window or the loopback test server. */
  kind: 'desktop' | 'loopback';
  /** Prefix of the command endpoint: calls go to `${ipcBase}/__ipc/<command>`; "" is the page's own origin. */
  ipcBase: string;
  /**
   * Where the host serves the custom schemes when the page cannot reach them
   * by their own URLs: `${schemeBase}/<scheme><path>`. Null or absent: the
   * scheme URLs of the platform are used.
   */
  schemeBase?: string | null;
  /** Sent as the X-Qwl-Token header on every command call when set. */
  token?: string | null;
  /** The label of the window this document runs in ("main", "pacing-1700000000000", …). */
  label: string;
  /** Server-sent event stream of window events (loopback host only). */
  eventsUrl?: string | null;
  /** The product's download page, for installing an update by hand. */
  downloadPage?: string | null;
}

const FALLBACK: HostDescriptor = { kind: 'desktop', ipcBase: '', schemeBase: null, token: null, label: 'main' };

/** The descriptor of the current document, read anew on each call (tests replace it). */
export function hostDescriptor(): HostDescriptor {
  const injected = typeof window !== 'undefined' ? window.__QWL_HOST__ : undefined;
  if (!injected || typeof injected !== 'object') return FALLBACK;
  return { ...FALLBACK, ...injected };
}
