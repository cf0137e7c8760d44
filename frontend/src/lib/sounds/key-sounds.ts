// Typing sounds: a short recorded key sound for each key press in the chapter
// editor, picked at random from the sound set the writer chose in Settings.
// The sets and their samples are files of the front end itself, listed by a
// manifest. A chosen set's samples are all fetched and decoded ahead of use,
// so a key press only starts one buffer source; every sound passes through
// one gain node, the volume. No audio context exists until a set other than
// "off" is chosen.
import type { AppSettings } from '$lib/settings';

export interface KeySoundSet {
  id: string;
  label: string;
  files: string[];
  categories: Record<string, string[]>;
}

export interface KeySoundManifest {
  sets: KeySoundSet[];
}

/** The sample groups the editor asks for; a set need not have all three. */
export type KeySoundCategory = 'return' | 'space' | 'stroke';

export const KEY_SOUNDS_BASE = '/sounds/key-sounds/';
export const KEY_SOUND_MANIFEST_URL = `${KEY_SOUNDS_BASE}manifest.json`;
export const KEY_SOUNDS_OFF = 'off';
export const DEFAULT_KEY_SOUND_VOLUME = 0.5;

// ---- what the module needs of the web view's audio -----------------------------------

export interface KeySoundGain {
  gain: { value: number };
  connect(destination: unknown): unknown;
}

export interface KeySoundSource {
  buffer: unknown;
  connect(destination: unknown): unknown;
  start(when?: number): void;
}

/** The part of an AudioContext the module uses (a fake one in tests). */
export interface KeySoundAudioContext {
  readonly state: string;
  readonly destination: unknown;
  resume(): Promise<void>;
  createGain(): KeySoundGain;
  createBufferSource(): KeySoundSource;
  decodeAudioData(data: ArrayBuffer): Promise<unknown>;
}

export interface KeySoundResponse {
  ok: boolean;
  json(): Promise<unknown>;
  arrayBuffer(): Promise<ArrayBuffer>;
}

export interface KeySoundEnvironment {
  createContext(): KeySoundAudioContext;
  fetch(url: string): Promise<KeySoundResponse>;
  /** A number in [0, 1). */
  random(): number;
}

function browserEnvironment(): KeySoundEnvironment {
  return {
    createContext() {
      const Ctor =
        (globalThis as { AudioContext?: new () => AudioContext }).AudioContext ??
        (globalThis as { webkitAudioContext?: new () => AudioContext }).webkitAudioContext;
      if (!Ctor) throw new Error('this web view has no audio output');
      return new Ctor() as unknown as KeySoundAudioContext;
    },
    fetch: (url) => fetch(url),
    random: () => Math.random()
  };
}

/** A volume as the gain takes it: 0 to 1, and 0.5 for anything that is no number. */
export function clampKeySoundVolume(value: unknown): number {
  const n = Number(value);
  return Number.isFinite(n) ? Math.min(1, Math.max(0, n)) : DEFAULT_KEY_SOUND_VOLUME;
}

function isStringArray(value: unknown): value is string[] {
  return Array.isArray(value) && value.every((v) => typeof v === 'string');
}

/** The typing sounds of one window. */
export class KeySounds {
  #env: KeySoundEnvironment;
  #context: KeySoundAudioContext | null = null;
  #gain: KeySoundGain | null = null;
  #manifest: Promise<KeySoundManifest> | null = null;
  #setId = KEY_SOUNDS_OFF;
  #buffers: unknown[] = [];
  #byCategory = new Map<string, unknown[]>();
  #generation = 0;
  #volume = DEFAULT_KEY_SOUND_VOLUME;

  constructor(env: KeySoundEnvironment = browserEnvironment()) {
    this.#env = env;
  }

  /** The manifest, fetched once; a manifest that cannot be had counts as no sets, and stays so. */
  loadManifest(): Promise<KeySoundManifest> {
    this.#manifest ??= (async () => {
      try {
        const response = await this.#env.fetch(KEY_SOUND_MANIFEST_URL);
        if (!response.ok) return { sets: [] };
        const value = (await response.json()) as { sets?: unknown } | null;
        if (!value || typeof value !== 'object' || !Array.isArray(value.sets)) return { sets: [] };
        return value as KeySoundManifest;
      } catch {
        return { sets: [] };
      }
    })();
    return this.#manifest;
  }

  /**
   * Makes a set current and loads its samples; "off" (or an empty id) drops
   * them and plays nothing. Resolves when this choice has settled. When
   * several choices overlap, the last one wins whatever order their files
   * arrive in.
   */
  async setSet(id: string | null | undefined): Promise<void> {
    const setId = typeof id === 'string' && id !== '' ? id : KEY_SOUNDS_OFF;
    this.#setId = setId;
    this.#buffers = [];
    this.#byCategory = new Map();
    const generation = ++this.#generation;
    if (setId === KEY_SOUNDS_OFF) return;

    const context = this.#ensureContext();
    if (!context) return;
    const manifest = await this.loadManifest();
    const set = manifest.sets.find((s) => s && s.id === setId);
    if (!set || !isStringArray(set.files) || set.files.length === 0) return;

    const decoded = await Promise.all(set.files.map((file) => this.#loadSample(context, setId, file)));
    if (generation !== this.#generation) return;

    const byFile = new Map<string, unknown>();
    set.files.forEach((file, i) => {
      if (decoded[i] !== null) byFile.set(file, decoded[i]);
    });
    this.#buffers = decoded.filter((b) => b !== null);
    const categories = set.categories && typeof set.categories === 'object' ? set.categories : {};
    for (const [name, files] of Object.entries(categories)) {
      if (!isStringArray(files)) continue;
      const list = files.filter((f) => byFile.has(f)).map((f) => byFile.get(f));
      if (list.length > 0) this.#byCategory.set(name, list);
    }
  }

  async #loadSample(context: KeySoundAudioContext, setId: string, file: string): Promise<unknown | null> {
    try {
      const response = await this.#env.fetch(`${KEY_SOUNDS_BASE}${setId}/${encodeURIComponent(file)}`);
      if (!response.ok) return null;
      const bytes = await response.arrayBuffer();
      return await context.decodeAudioData(bytes);
    } catch {
      return null;
    }
  }

  #ensureContext(): KeySoundAudioContext | null {
    if (this.#context) return this.#context;
    try {
      const context = this.#env.createContext();
      const gain = context.createGain();
      gain.gain.value = this.#volume;
      gain.connect(context.destination);
      this.#context = context;
      this.#gain = gain;
    } catch (error) {
      console.warn('[key sounds] no audio output:', error);
      return null;
    }
    return this.#context;
  }

  /** Sets the gain at once; sounds already playing follow. */
  setVolume(value: unknown): void {
    this.#volume = clampKeySoundVolume(value);
    if (this.#gain) this.#gain.gain.value = this.#volume;
  }

  get volume(): number {
    return this.#volume;
  }

  get setId(): string {
    return this.#setId;
  }

  /** True once an audio context exists (never before a set other than "off" was chosen). */
  get hasAudio(): boolean {
    return this.#context !== null;
  }

  /** How many samples are ready, in all and per category. */
  loaded(category?: string): number {
    return category === undefined ? this.#buffers.length : (this.#byCategory.get(category)?.length ?? 0);
  }

  /** Starts one sample of the category (or of the whole set when the category has none); returns at once. */
  play(category?: string | null): void {
    const context = this.#context;
    if (this.#setId === KEY_SOUNDS_OFF || !context || !this.#gain) return;
    const fromCategory = category ? this.#byCategory.get(category) : undefined;
    const list = fromCategory && fromCategory.length > 0 ? fromCategory : this.#buffers;
    if (list.length === 0) return;
    if (context.state === 'suspended') context.resume().catch(() => {});
    const index = Math.min(list.length - 1, Math.floor(this.#env.random() * list.length));
    try {
      const source = context.createBufferSource();
      source.buffer = list[index];
      source.connect(this.#gain);
      source.start(0);
    } catch (error) {
      console.warn('[key sounds] a sample could not be played:', error);
    }
  }
}

// ---- the window's typing sounds ------------------------------------------------

let windowSounds: KeySounds | null = null;

function sounds(): KeySounds {
  windowSounds ??= new KeySounds();
  return windowSounds;
}

/** The manifest of the sets the front end carries, fetched once per window. */
export function loadKeySoundManifest(): Promise<KeySoundManifest> {
  return sounds().loadManifest();
}

/** Makes a set current ("off" or empty for none) and loads its samples. */
export function setKeySoundSet(id: string | null | undefined): Promise<void> {
  return sounds().setSet(id);
}

/** The volume, 0 to 1 (anything that is no number counts as 0.5). */
export function setKeySoundVolume(value: unknown): void {
  sounds().setVolume(value);
}

export function keySoundVolume(): number {
  return sounds().volume;
}

/** Plays one sample of the category; does nothing while the set is "off". */
export function playKeySound(category?: KeySoundCategory | null): void {
  sounds().play(category);
}

/**
 * What the editor does when it opens a manuscript (and again whenever either
 * setting changes while it is open): the stored set ("off" when absent or
 * empty) and volume (0.5 when absent).
 */
export function applyKeySoundSettings(settings: Pick<AppSettings, 'keySoundSet' | 'keySoundVolume'>): Promise<void> {
  const set = typeof settings.keySoundSet === 'string' && settings.keySoundSet !== '' ? settings.keySoundSet : KEY_SOUNDS_OFF;
  setKeySoundVolume(settings.keySoundVolume === undefined ? DEFAULT_KEY_SOUND_VOLUME : settings.keySoundVolume);
  return setKeySoundSet(set);
}

/** Replaces the window's typing sounds (tests only). */
export function useKeySoundsForTests(instance: KeySounds | null): void {
  windowSounds = instance;
}

// ---- which key presses sound ------------------------------------------------------

export interface KeyPress {
  key: string;
  ctrlKey?: boolean;
  metaKey?: boolean;
  altKey?: boolean;
}

/**
 * A press sounds when no Ctrl, Meta or Alt is held and the key is Enter,
 * Backspace or one printable character (with or without Shift). Delete,
 * Tab, arrows and the other named keys are silent; repeats sound like presses.
 */
export function keyPressSounds(event: KeyPress): boolean {
  if (event.ctrlKey || event.metaKey || event.altKey) return false;
  const key = event.key;
  if (typeof key !== 'string') return false;
  if (key === 'Enter' || key === 'Backspace') return true;
  // One character, counted by code point so that a character outside the
  // Basic Multilingual Plane counts as one.
  return [...key].length === 1;
}

/** The drop in pixels of the caret's top edge beyond which a press counts as a new line. */
export const NEW_LINE_DROP_PX = 4;

/**
 * The category of a sounding press, from the caret's top edge before the
 * key took effect and on the next frame (null where it could not be read).
 */
export function keySoundCategory(key: string, before: number | null, after: number | null): KeySoundCategory {
  if (before !== null && after !== null && Number.isFinite(before) && Number.isFinite(after) && after - before > NEW_LINE_DROP_PX) {
    return 'return';
  }
  return key === ' ' ? 'space' : 'stroke';
}

/** Reads the caret's top edge in window coordinates; null when it cannot be read. */
export type CaretTopReader = () => number | null;

function safeRead(read: CaretTopReader): number | null {
  try {
    const value = read();
    return typeof value === 'number' && Number.isFinite(value) ? value : null;
  } catch {
    return null;
  }
}

function defaultNextFrame(callback: () => void): void {
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => callback());
  else setTimeout(callback, 16);
}

/**
 * The editor's key-down hook. Call it for every key-down in the chapter
 * editor, before the key is handled; it never consumes or changes the event.
 * For a press that sounds it reads the caret's top edge now and again on the
 * next animation frame, and plays the return sound when the caret moved more
 * than 4 px down (Enter, or a character that wrapped the line), else the
 * space or stroke sound.
 */
export function keySoundOnKeydown(
  event: KeyPress,
  readCaretTop: CaretTopReader,
  play: (category: KeySoundCategory) => void = playKeySound,
  nextFrame: (callback: () => void) => void = defaultNextFrame
): void {
  if (!keyPressSounds(event)) return;
  const key = event.key;
  const before = safeRead(readCaretTop);
  nextFrame(() => {
    const after = safeRead(readCaretTop);
    play(keySoundCategory(key, before, after));
  });
}

/** The part of an editor view that tells where the caret is. */
export interface CaretView {
  state: { selection: { from: number } };
  coordsAtPos(pos: number): { top: number };
}

/** The top edge of an editor view's caret (the start of the selection), or null. */
export function editorCaretTop(view: CaretView | null | undefined): number | null {
  if (!view) return null;
  try {
    const top = view.coordsAtPos(view.state.selection.from).top;
    return Number.isFinite(top) ? top : null;
  } catch {
    return null;
  }
}
