// The typing-sound sets the front end carries, as the Settings view lists
// them, and the volume the editor's sounds play at.
export interface KeySoundSet {
  id: string;
  label: string;
  files: string[];
  categories: Record<string, string[]>;
}

export interface KeySoundManifest {
  sets: KeySoundSet[];
}

export const KEY_SOUND_MANIFEST_URL = '/sounds/key-sounds/manifest.json';

let manifest: Promise<KeySoundManifest> | null = null;

/** The manifest, fetched once per window; no sets when it cannot be loaded. */
export function loadKeySoundManifest(): Promise<KeySoundManifest> {
  manifest ??= (async () => {
    try {
      const response = await fetch(KEY_SOUND_MANIFEST_URL);
      if (!response.ok) return { sets: [] };
      const value = (await response.json()) as Partial<KeySoundManifest> | null;
      return value && Array.isArray(value.sets) ? (value as KeySoundManifest) : { sets: [] };
    } catch {
      return { sets: [] };
    }
  })();
  return manifest;
}

let volume = 0.5;

/** The volume of the typing sounds, 0 to 1. */
export function setKeySoundVolume(value: unknown): void {
  const n = typeof value === 'number' ? value : Number(value);
  volume = Number.isFinite(n) ? Math.min(1, Math.max(0, n)) : 0.5;
}

export function keySoundVolume(): number {
  return volume;
}
