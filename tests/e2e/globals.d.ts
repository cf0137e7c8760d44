// The host descriptor as pages see it (frontend/src/lib/host.ts).
export {};

declare global {
  interface Window {
    __QWL_HOST__?: {
      kind: string;
      ipcBase: string;
      schemeBase?: string | null;
      token?: string | null;
      label: string;
      eventsUrl?: string | null;
    };
  }
}
