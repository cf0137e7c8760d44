// The typing sounds against a fake audio context and fake files: the
// manifest, choosing sets (and the last choice winning), categories and their
// fallback, volume, playback, which key presses sound and which sound they
// get, and the sprint sounds.
import { afterEach, describe, expect, it } from 'vitest';

import {
  applyKeySoundSettings,
  clampKeySoundVolume,
  editorCaretTop,
  keyPressSounds,
  keySoundCategory,
  keySoundOnKeydown,
  KeySounds,
  keySoundVolume,
  useKeySoundsForTests,
  type KeySoundAudioContext,
  type KeySoundCategory,
  type KeySoundEnvironment,
  type KeySoundResponse
} from './key-sounds';
import {
  playSprintCountdown,
  playSprintFinished,
  SPRINT_COUNTDOWN_SOUND,
  SPRINT_FINISH_SOUND,
  useSprintSoundFactoryForTests
} from './sprint-sounds';

// A decoded sample is its path; the fake context decodes bytes that spell a
// path into that path and refuses bytes that spell "garbage".
class FakeContext implements KeySoundAudioContext {
  state = 'suspended';
  destination = 'speakers';
  resumed = 0;
  gain = { gain: { value: -1 }, connectedTo: null as unknown, connect: (to: unknown) => (this.gain.connectedTo = to) };
  started: unknown[] = [];
  decodeGate: Map<string, Promise<void>> = new Map();

  async resume() {
    this.resumed += 1;
  }
  createGain() {
    return this.gain;
  }
  createBufferSource() {
    const source = {
      buffer: null as unknown,
      connectedTo: null as unknown,
      connect: (to: unknown) => (source.connectedTo = to),
      start: () => {
        if (source.connectedTo !== this.gain) throw new Error('source is not connected to the gain');
        this.started.push(source.buffer);
      }
    };
    return source;
  }
  async decodeAudioData(data: ArrayBuffer) {
    const text = new TextDecoder().decode(data);
    if (text.startsWith('garbage')) throw new Error('cannot decode');
    await this.decodeGate.get(text.split('/')[3]);
    return text;
  }
}

interface FakeFiles {
  /** Path to content; a missing path answers 404. */
  files: Map<string, string>;
}

const MANIFEST = {
  sets: [
    {
      id: 'bops',
      label: 'Bops',
      files: ['return1.wav', 'space1.wav', 'space2.wav', 'stroke1.wav', 'stroke10.wav', 'stroke2.wav'],
      categories: { return: ['return1.wav'], space: ['space1.wav', 'space2.wav'], stroke: ['stroke1.wav', 'stroke10.wav', 'stroke2.wav'] }
    },
    {
      id: 'clicky-clacky',
      label: 'Clicky Clacky',
      files: ['space1.wav', 'stroke1.wav', 'stroke2.wav'],
      categories: { space: ['space1.wav'], stroke: ['stroke1.wav', 'stroke2.wav'] }
    },
    {
      id: 'typewriter',
      label: 'Typewriter',
      files: ['return1.wav', 'space1.wav', 'stroke1.wav'],
      categories: { return: ['return1.wav'], space: ['space1.wav'], stroke: ['stroke1.wav'] }
    },
    { id: 'empty', label: 'Empty', files: [], categories: {} }
  ]
};

const NO_MANIFEST = Symbol('no manifest file');

function filesFor(manifest: unknown = MANIFEST): FakeFiles {
  const files = new Map<string, string>();
  if (manifest !== NO_MANIFEST) files.set('/sounds/key-sounds/manifest.json', typeof manifest === 'string' ? manifest : JSON.stringify(manifest));
  for (const set of MANIFEST.sets) {
    for (const file of set.files) {
      const path = `/sounds/key-sounds/${set.id}/${file}`;
      files.set(path, path);
    }
  }
  return { files };
}

function world(options: { files?: FakeFiles; random?: () => number; noAudio?: boolean } = {}) {
  const files = options.files ?? filesFor();
  const contexts: FakeContext[] = [];
  const fetched: string[] = [];
  const env: KeySoundEnvironment = {
    createContext() {
      if (options.noAudio) throw new Error('no audio');
      const c = new FakeContext();
      contexts.push(c);
      return c;
    },
    async fetch(url: string): Promise<KeySoundResponse> {
      fetched.push(url);
      const content = files.files.get(url);
      const bytes = new TextEncoder().encode(content ?? '');
      return {
        ok: content !== undefined,
        json: async () => JSON.parse(content ?? ''),
        arrayBuffer: async () => bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength) as ArrayBuffer
      };
    },
    random: options.random ?? (() => 0)
  };
  const sounds = new KeySounds(env);
  return { sounds, contexts, fetched, files };
}

const sample = (set: string, file: string) => `/sounds/key-sounds/${set}/${file}`;

afterEach(() => {
  useKeySoundsForTests(null);
  useSprintSoundFactoryForTests(null);
});

describe('manifest', () => {
  it('is fetched once and kept, good or not', async () => {
    const w = world();
    expect((await w.sounds.loadManifest()).sets.map((s) => s.id)).toEqual(['bops', 'clicky-clacky', 'typewriter', 'empty']);
    await w.sounds.loadManifest();
    expect(w.fetched).toEqual(['/sounds/key-sounds/manifest.json']);
  });

  it.each([
    ['missing', NO_MANIFEST],
    ['not JSON', '{ sets: nope'],
    ['without a sets array', { sets: 'bops' }],
    ['null', 'null']
  ])('counts as no sets when %s, and is not fetched again', async (_what, manifest) => {
    const w = world({ files: filesFor(manifest) });
    expect(await w.sounds.loadManifest()).toEqual({ sets: [] });
    expect(await w.sounds.loadManifest()).toEqual({ sets: [] });
    expect(w.fetched).toHaveLength(1);
  });
});

describe('choosing a set', () => {
  it('creates no audio context and fetches nothing while "off", and plays nothing', async () => {
    const w = world();
    w.sounds.play('stroke');
    await w.sounds.setSet('off');
    await w.sounds.setSet('');
    await w.sounds.setSet(undefined);
    w.sounds.play('stroke');
    expect(w.contexts).toHaveLength(0);
    expect(w.fetched).toEqual([]);
    expect(w.sounds.hasAudio).toBe(false);
  });

  it('fetches every file of the set, decodes them and groups them by category', async () => {
    const w = world();
    await w.sounds.setSet('bops');
    expect(w.contexts).toHaveLength(1);
    expect(w.fetched.slice(1).sort()).toEqual(MANIFEST.sets[0].files.map((f) => sample('bops', f)).sort());
    expect([w.sounds.loaded(), w.sounds.loaded('return'), w.sounds.loaded('space'), w.sounds.loaded('stroke')]).toEqual([6, 1, 2, 3]);
    // The gain is made with the context, at the current volume, on the output.
    expect(w.contexts[0].gain.gain.value).toBe(0.5);
    expect(w.contexts[0].gain.connectedTo).toBe('speakers');
  });

  it('encodes the file name as a URI component', async () => {
    const manifest = { sets: [{ id: 'odd', label: 'Odd', files: ['a b#1.wav'], categories: {} }] };
    const files = filesFor(manifest);
    files.files.set('/sounds/key-sounds/odd/a%20b%231.wav', 'ok');
    const w = world({ files });
    await w.sounds.setSet('odd');
    expect(w.fetched).toContain('/sounds/key-sounds/odd/a%20b%231.wav');
    expect(w.sounds.loaded()).toBe(1);
  });

  it.each([['not-listed'], ['empty']])('a set %s stays silent', async (id) => {
    const w = world();
    await w.sounds.setSet(id);
    expect(w.sounds.loaded()).toBe(0);
    w.sounds.play('stroke');
    expect(w.contexts[0].started).toEqual([]);
  });

  it('drops a sample that cannot be fetched or decoded, and the rest still play', async () => {
    const files = filesFor();
    files.files.delete(sample('bops', 'stroke10.wav'));
    files.files.set(sample('bops', 'stroke2.wav'), 'garbage');
    const w = world({ files, random: () => 0.99 });
    await w.sounds.setSet('bops');
    expect([w.sounds.loaded(), w.sounds.loaded('stroke')]).toEqual([4, 1]);
    w.sounds.play('stroke');
    expect(w.contexts[0].started).toEqual([sample('bops', 'stroke1.wav')]);
  });

  it('a category whose files all failed falls back to the whole set', async () => {
    const files = filesFor();
    files.files.set(sample('typewriter', 'return1.wav'), 'garbage');
    const w = world({ files, random: () => 0.99 });
    await w.sounds.setSet('typewriter');
    expect(w.sounds.loaded('return')).toBe(0);
    w.sounds.play('return');
    expect(w.contexts[0].started).toEqual([sample('typewriter', 'stroke1.wav')]);
  });

  it('keeps the last choice when an earlier set finishes decoding after it', async () => {
    const w = world({ random: () => 0 });
    let releaseTypewriter!: () => void;
    // The typewriter's files decode only when released, after bops is chosen again.
    const first = w.sounds.setSet('bops');
    await first;
    const gate = new Promise<void>((r) => (releaseTypewriter = r));
    w.contexts[0].decodeGate.set('typewriter', gate);
    const second = w.sounds.setSet('typewriter');
    const third = w.sounds.setSet('bops');
    await third;
    releaseTypewriter();
    await second;
    expect(w.sounds.setId).toBe('bops');
    expect(w.sounds.loaded()).toBe(6);
    w.sounds.play('return');
    expect(w.contexts[0].started).toEqual([sample('bops', 'return1.wav')]);
    // One context for the life of the window.
    expect(w.contexts).toHaveLength(1);
  });

  it('drops the samples at once when another set is chosen; presses are silent until it has loaded', async () => {
    const w = world();
    await w.sounds.setSet('bops');
    let release!: () => void;
    w.contexts[0].decodeGate.set('typewriter', new Promise<void>((r) => (release = r)));
    const pending = w.sounds.setSet('typewriter');
    expect(w.sounds.loaded()).toBe(0);
    w.sounds.play('stroke');
    expect(w.contexts[0].started).toEqual([]);
    release();
    await pending;
    expect(w.sounds.loaded()).toBe(3);
    await w.sounds.setSet('off');
    expect(w.sounds.loaded()).toBe(0);
    w.sounds.play('stroke');
    expect(w.contexts[0].started).toEqual([]);
  });

  it('stays silent where the web view has no audio output', async () => {
    const w = world({ noAudio: true });
    await w.sounds.setSet('bops');
    w.sounds.play('stroke');
    expect(w.sounds.hasAudio).toBe(false);
    expect(w.fetched).toEqual([]);
  });
});

describe('volume', () => {
  it.each([
    [1.7, 1],
    [-0.2, 0],
    ['x', 0.5],
    [NaN, 0.5],
    [Infinity, 0.5],
    [undefined, 0.5],
    ['0.25', 0.25],
    [0.35, 0.35]
  ])('%s plays at gain %s', async (value, gain) => {
    expect(clampKeySoundVolume(value)).toBe(gain);
    const w = world();
    w.sounds.setVolume(value);
    expect(w.sounds.volume).toBe(gain);
    await w.sounds.setSet('bops');
    expect(w.contexts[0].gain.gain.value).toBe(gain);
  });

  it('changes the gain of a context that exists at once', async () => {
    const w = world();
    await w.sounds.setSet('bops');
    w.sounds.setVolume(0.8);
    expect(w.contexts[0].gain.gain.value).toBe(0.8);
  });
});

describe('playing', () => {
  it('picks uniformly from the category, resumes a suspended context and overlaps presses', async () => {
    const picks = [0, 0.34, 0.67, 0.999];
    const w = world({ random: () => picks.shift()! });
    await w.sounds.setSet('bops');
    for (let i = 0; i < 4; i++) w.sounds.play('stroke');
    expect(w.contexts[0].started).toEqual(['stroke1.wav', 'stroke10.wav', 'stroke2.wav', 'stroke2.wav'].map((f) => sample('bops', f)));
    expect(w.contexts[0].resumed).toBe(4);
  });

  it('plays from the whole set without a category, or for a category the set lacks', async () => {
    const w = world({ random: () => 0.99 });
    await w.sounds.setSet('clicky-clacky');
    w.sounds.play('return');
    w.sounds.play();
    expect(w.contexts[0].started).toEqual([sample('clicky-clacky', 'stroke2.wav'), sample('clicky-clacky', 'stroke2.wav')]);
  });

  it('does not resume a running context', async () => {
    const w = world();
    await w.sounds.setSet('bops');
    w.contexts[0].state = 'running';
    w.sounds.play('space');
    expect(w.contexts[0].resumed).toBe(0);
    expect(w.contexts[0].started).toEqual([sample('bops', 'space1.wav')]);
  });
});

describe('key presses', () => {
  it.each([
    // [key, modifiers, sounds]
    ['a', {}, true],
    ['A', {}, true], // Shift+A
    [' ', {}, true],
    ['Enter', {}, true],
    ['Backspace', {}, true],
    ['é', {}, true],
    ['😀', {}, true],
    ['s', { ctrlKey: true }, false],
    ['s', { metaKey: true }, false],
    ['a', { altKey: true }, false],
    ['Enter', { ctrlKey: true }, false],
    ['Delete', {}, false],
    ['Tab', {}, false],
    ['ArrowLeft', {}, false],
    ['Shift', {}, false],
    ['Escape', {}, false],
    ['F5', {}, false],
    ['Dead', {}, false],
    ['', {}, false]
  ])('%j with %j sounds: %s', (key, modifiers, expected) => {
    expect(keyPressSounds({ key, ...modifiers })).toBe(expected);
  });

  it.each([
    // [key, caret top before, after, category]
    ['Enter', 100, 120, 'return'],
    ['a', 100, 118, 'return'], // a letter that wrapped the line
    ['Enter', 100, 104, 'stroke'], // did not move more than 4 px down
    ['Enter', 100, 104.5, 'return'],
    ['Backspace', 120, 100, 'stroke'],
    [' ', 100, 100, 'space'],
    [' ', 100, 130, 'return'],
    [' ', null, 130, 'space'],
    ['a', 100, null, 'stroke'],
    ['Enter', null, null, 'stroke']
  ])('%j from %s to %s plays %s', (key, before, after, expected) => {
    expect(keySoundCategory(key as string, before as number | null, after as number | null)).toBe(expected);
  });

  it('reads the caret at key-down and on the next frame, and plays what the move says', () => {
    const played: KeySoundCategory[] = [];
    const frames: (() => void)[] = [];
    let top = 200;
    const read = () => top;
    keySoundOnKeydown({ key: 'Enter' }, read, (c) => played.push(c), (cb) => frames.push(cb));
    keySoundOnKeydown({ key: 'x' }, read, (c) => played.push(c), (cb) => frames.push(cb));
    keySoundOnKeydown({ key: 's', ctrlKey: true }, read, (c) => played.push(c), (cb) => frames.push(cb));
    keySoundOnKeydown({ key: 'Delete' }, read, (c) => played.push(c), (cb) => frames.push(cb));
    expect(frames).toHaveLength(2);
    expect(played).toEqual([]);
    top = 222; // the Enter moved the caret down a line
    frames.shift()!();
    frames.shift()!();
    expect(played).toEqual(['return', 'return']);
  });

  it('treats a caret reading that fails as unknown', () => {
    const played: KeySoundCategory[] = [];
    let calls = 0;
    const read = () => {
      calls += 1;
      if (calls === 1) throw new Error('no selection');
      return 500;
    };
    keySoundOnKeydown({ key: ' ' }, read, (c) => played.push(c), (cb) => cb());
    keySoundOnKeydown({ key: 'q' }, () => NaN, (c) => played.push(c), (cb) => cb());
    expect(played).toEqual(['space', 'stroke']);
  });

  it('measures an editor view at the start of its selection', () => {
    const view = { state: { selection: { from: 7 } }, coordsAtPos: (pos: number) => ({ top: pos * 10 }) };
    expect(editorCaretTop(view)).toBe(70);
    expect(editorCaretTop(null)).toBeNull();
    expect(
      editorCaretTop({
        state: { selection: { from: 1 } },
        coordsAtPos: () => {
          throw new Error('position out of range');
        }
      })
    ).toBeNull();
  });
});

describe('settings the editor hands over', () => {
  it.each([
    [{}, 'off', 0.5],
    [{ keySoundSet: '', keySoundVolume: 2 }, 'off', 1],
    [{ keySoundSet: 'typewriter', keySoundVolume: 0.25 }, 'typewriter', 0.25],
    [{ keySoundSet: 'bops', keySoundVolume: 'loud' as unknown as number }, 'bops', 0.5]
  ])('%j gives set %s at volume %s', async (settings, set, volume) => {
    const w = world();
    useKeySoundsForTests(w.sounds);
    await applyKeySoundSettings(settings);
    expect(w.sounds.setId).toBe(set);
    expect(keySoundVolume()).toBe(volume);
    expect(w.sounds.hasAudio).toBe(set !== 'off');
  });
});

describe('sprint sounds', () => {
  it('play their files at full volume and swallow refusals and failures', async () => {
    const played: [string, number][] = [];
    useSprintSoundFactoryForTests((path) => ({
      volume: 0.3,
      play() {
        played.push([path, this.volume]);
        return Promise.reject(new Error('NotAllowedError'));
      }
    }));
    playSprintCountdown();
    playSprintFinished();
    expect(played).toEqual([
      [SPRINT_COUNTDOWN_SOUND, 1],
      [SPRINT_FINISH_SOUND, 1]
    ]);
    useSprintSoundFactoryForTests(() => {
      throw new Error('no audio');
    });
    expect(() => playSprintFinished()).not.toThrow();
    useSprintSoundFactoryForTests(() => null);
    expect(() => playSprintCountdown()).not.toThrow();
    expect(SPRINT_COUNTDOWN_SOUND).toBe('/sounds/sprints/tick-tok.wav');
    expect(SPRINT_FINISH_SOUND).toBe('/sounds/sprints/sprint-finished.wav');
  });
});
