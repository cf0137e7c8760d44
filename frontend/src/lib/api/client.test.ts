// The command client: wrapper names and argument reshaping, the one call path
// and its damaged-file watch, byte helpers and custom-scheme URLs.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import * as client from './index';
import { WRAPPER_TABLE, COMMAND_NAMES } from './commands.gen';
import { schemeUrlFor, usesHttpSchemeOrigin } from './schemes';
import { current_toasts, subscribe_toasts } from '$lib/toast';
import { readRequestBody } from '$lib/testing/packed-body';

interface SentCall {
  url: string;
  command: string;
  args: Record<string, unknown>;
  headers: Record<string, string>;
}

let sent: SentCall[] = [];
// What the fake back end answers next: [status, body, content type].
let answer: [number, BodyInit, string] = [200, 'null', 'application/json'];

beforeEach(() => {
  sent = [];
  answer = [200, 'null', 'application/json'];
  vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
    sent.push({
      url,
      command: decodeURIComponent(url.split('/__ipc/')[1]),
      args: readRequestBody(init.body),
      headers: init.headers as Record<string, string>
    });
    return new Response(answer[1], { status: answer[0], headers: { 'Content-Type': answer[2] } });
  });
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

type Fn = (...args: unknown[]) => Promise<unknown>;
const wrapper = (name: string) => (client as unknown as Record<string, Fn>)[name];

describe('wrappers', () => {
  it('offer one wrapper for every command but the four called otherwise', () => {
    expect(COMMAND_NAMES).toHaveLength(238);
    expect(WRAPPER_TABLE).toHaveLength(234);
    const wrapped = new Set(WRAPPER_TABLE.map((w) => w.command));
    expect(COMMAND_NAMES.filter((c) => !wrapped.has(c)).sort()).toEqual(
      ['close_project', 'debug_spell_check', 'ensure_app_data_dir', 'export_pdf'].sort()
    );
    for (const w of WRAPPER_TABLE) expect(typeof wrapper(w.wrapper), w.wrapper).toBe('function');
    expect(new Set(WRAPPER_TABLE.map((w) => w.wrapper)).size).toBe(234);
  });

  it('are named by the camelCase command name, with two exceptions', () => {
    const renamed = WRAPPER_TABLE.filter(
      (w) => w.wrapper !== w.command.replace(/_([a-z0-9])/g, (_, c: string) => c.toUpperCase())
    );
    expect(renamed.map((w) => [w.wrapper, w.command])).toEqual([
      ['deleteProject', 'delete_project_file'],
      ['getChapterVersions', 'list_chapter_versions']
    ]);
  });

  it('that pass their arguments on send them under the table keys, in order', async () => {
    for (const w of WRAPPER_TABLE.filter((w) => !w.handwritten && !w.reshapes)) {
      const values = w.keys.map((_, i) => `v${i}`);
      await wrapper(w.wrapper)(...values);
      const call = sent.pop()!;
      expect(call.command).toBe(w.command);
      expect(call.args).toEqual(Object.fromEntries(w.keys.map((k, i) => [k, values[i]])));
    }
  });

  // [wrapper, arguments given, command, argument object sent]
  const reshaping: [string, unknown[], string, Record<string, unknown>][] = [
    ['createEntity', ['Ann', 'character'], 'create_entity', { name: 'Ann', entityType: 'character', description: '', color: null }],
    ['createEntity', ['Ann', 'character', 'd', ''], 'create_entity', { name: 'Ann', entityType: 'character', description: 'd', color: null }],
    ['createEntity', ['Ann', 'place', 'd', '#aa0000'], 'create_entity', { name: 'Ann', entityType: 'place', description: 'd', color: '#aa0000' }],
    ['addEntityPhoto', [1, 2], 'add_entity_photo', { entityId: 1, imageId: 2, caption: '' }],
    ['detectEntities', [], 'detect_entities', { minCount: 3 }],
    ['detectEntities', [5], 'detect_entities', { minCount: 5 }],
    ['addEntityNote', [1, 0, [1], [2]], 'add_entity_note', { entityId: 1, chapterId: null, yStart: [1], yEnd: [2] }],
    ['addEntityNote', [1, undefined, [1], [2]], 'add_entity_note', { entityId: 1, chapterId: null, yStart: [1], yEnd: [2] }],
    ['addEntityNote', [1, 7, [1], [2]], 'add_entity_note', { entityId: 1, chapterId: 7, yStart: [1], yEnd: [2] }],
    ['logWritingActivity', [0, 10, 100, 3], 'log_writing_activity', { chapterId: null, chapterWords: 10, manuscriptWords: 100, wordsDelta: 3 }],
    ['logWritingActivity', [4, 10, 100, -3], 'log_writing_activity', { chapterId: 4, chapterWords: 10, manuscriptWords: 100, wordsDelta: -3 }],
    ['updateEntityFreeNoteStatus', [1], 'update_entity_free_note_status', { id: 1, status: '' }],
    ['updateChapterPlanningNoteStatus', [1, null], 'update_chapter_planning_note_status', { id: 1, status: '' }],
    ['updateKanbanCardStatus', [1, 'done'], 'update_kanban_card_status', { id: 1, status: 'done' }],
    ['updateStateMarkerNote', [1], 'update_state_marker_note', { id: 1, note: '' }],
    ['addStateMarkerValue', [1], 'add_state_marker_value', { markerId: 1, factKey: '', factValue: '' }],
    ['updateStateMarkerValue', [1, 'k', null], 'update_state_marker_value', { id: 1, factKey: 'k', factValue: '' }],
    ['addStateMarkerEntityRef', [1, 2], 'add_state_marker_entity_ref', { markerId: 1, refEntityId: 2, refActive: true }],
    ['addStateMarkerEntityRef', [1, 2, false], 'add_state_marker_entity_ref', { markerId: 1, refEntityId: 2, refActive: false }],
    ['addStateMarkerEntityRef', [1, 2, 0], 'add_state_marker_entity_ref', { markerId: 1, refEntityId: 2, refActive: true }],
    ['textSearch', ['q'], 'text_search', { query: 'q', caseSensitive: false, wholeWord: false, useRegex: false, fuzzy: false, mergeNearby: true }],
    ['textSearch', ['q', true, true, true, true, false], 'text_search', { query: 'q', caseSensitive: true, wholeWord: true, useRegex: true, fuzzy: true, mergeNearby: false }],
    ['dialogueSearch', ['q'], 'dialogue_search', { query: 'q', caseSensitive: false, wholeWord: false, useRegex: false, fuzzy: false }],
    ['wordFrequency', [], 'word_frequency', { minLength: 4, minCount: 2, windowSize: null }],
    ['wordFrequency', [3, 1, 500], 'word_frequency', { minLength: 3, minCount: 1, windowSize: 500 }],
    ['findSimilarPhrases', [], 'find_similar_phrases', { minWords: 5, minSimilarity: 0.6 }],
    ['getDailyStats', [], 'get_daily_stats', { days: 365 }],
    ['getSynonyms', ['fast'], 'get_synonyms', { word: 'fast', context: null }],
    ['createPalette', ['P'], 'create_palette', { name: 'P', description: null }],
    ['updatePalette', [1, 'P'], 'update_palette', { id: 1, name: 'P', description: null }],
    ['createWordGroup', [1, 'G'], 'create_word_group', { paletteId: 1, name: 'G', description: null }],
    ['updateWordGroup', [1, 'G', 'd'], 'update_word_group', { id: 1, name: 'G', description: 'd' }],
    ['addWordEntry', [1, undefined, 'w'], 'add_word_entry', { groupId: 1, sectionId: null, word: 'w' }],
    ['addWordEntries', [1, undefined, ['a', 'b']], 'add_word_entries', { groupId: 1, sectionId: null, words: ['a', 'b'] }],
    ['addComment', [3], 'add_comment', { chapterId: 3, noteText: '' }],
    ['resolveEntityStateAt', [1, 2], 'resolve_entity_state_at', { entityId: 1, targetChapterId: 2, targetSectionIndex: 0 }],
    ['updateFormatPage', [1, 'dedication', 'T', 'C', 'front', 'both'], 'update_format_page',
      { id: 1, pageRole: 'dedication', title: 'T', content: 'C', position: 'front', includeIn: 'both', verticalAlign: 'top', ebookMetadataTag: '' }],
    ['updateChapterMetadata', [1, 'T', 'S', null], 'update_chapter_metadata',
      { id: 1, title: 'T', subtitle: 'S', chapterImageId: null, excludeFromNumbering: false, useTitleAsNumber: false }],
    ['parseImportFile', ['/a.docx'], 'parse_import_file', { path: '/a.docx', method: null }],
    ['createSprint', [25], 'create_sprint', { targetMinutes: 25, targetWords: null }],
    ['setProjectSetting', ['k', 5], 'set_project_setting', { key: 'k', value: '5' }],
    ['setProjectSetting', ['k', 42], 'set_project_setting', { key: 'k', value: '42' }],
    ['setBookSetting', ['k', true], 'set_book_setting', { key: 'k', value: 'true' }],
    ['openProject', ['/p/a.qwl'], 'open_project', { filepath: '/p/a.qwl' }],
    ['updateChapterContent', [1, new Uint8Array([0, 255, 7])], 'update_chapter_content', { id: 1, content: [0, 255, 7] }],
    ['uploadImage', [new Uint8Array([1, 2]), 'image/png'], 'upload_image', { bytes: [1, 2], mime: 'image/png' }],
    ['uploadImage', [[1, 2], 'image/png'], 'upload_image', { bytes: [1, 2], mime: 'image/png' }],
    ['setBookCover', [new Uint8Array([9]), 'image/jpeg'], 'set_book_cover', { data: [9], mimeType: 'image/jpeg' }],
    ['validateEpubBytes', [new Uint8Array([80, 75])], 'validate_epub_bytes', { bytes: [80, 75] }],
    ['getImageBlob', [5], 'get_image_blob', { id: 5 }],
    ['deleteProject', ['/p/a.qwl'], 'delete_project_file', { path: '/p/a.qwl' }],
    ['getChapterVersions', [3], 'list_chapter_versions', { chapterId: 3 }]
  ];
  it.each(reshaping)('%s(%j) calls %s with %j', async (name, given, command, args) => {
    await wrapper(name)(...given);
    expect(sent).toHaveLength(1);
    expect(sent[0].command).toBe(command);
    expect(sent[0].args).toEqual(args);
  });

  it('openProject resolves to nothing', async () => {
    answer = [200, '{"ignored":true}', 'application/json'];
    await expect(client.openProject('/p/a.qwl')).resolves.toBeUndefined();
  });
});

describe('byte helpers', () => {
  it('getImageBlob of an absent id resolves to null without a call', async () => {
    await expect(client.getImageBlob(null)).resolves.toBeNull();
    await expect(client.getImageBlob(undefined)).resolves.toBeNull();
    expect(sent).toHaveLength(0);
  });

  it('exportEpub hands back the raw body as bytes', async () => {
    answer = [200, new Uint8Array([80, 75, 3, 4]), 'application/octet-stream'];
    const bytes = await client.exportEpub({ title: 'T' });
    expect(bytes).toBeInstanceOf(Uint8Array);
    expect(Array.from(bytes)).toEqual([80, 75, 3, 4]);
    expect(sent[0].args).toEqual({ request: { title: 'T' } });
  });

  it('uploadImageFile sends the file bytes with its type, or octet-stream', async () => {
    await client.uploadImageFile(new File([new Uint8Array([1, 2, 3])], 'a.png', { type: 'image/png' }));
    await client.uploadImageFile(new File([new Uint8Array([4])], 'a'));
    expect(sent.map((s) => s.args)).toEqual([
      { bytes: [1, 2, 3], mime: 'image/png' },
      { bytes: [4], mime: 'application/octet-stream' }
    ]);
  });

  it('coverToObjectUrl needs bytes', () => {
    expect(client.coverToObjectUrl(null)).toBeNull();
    expect(client.coverToObjectUrl({ data: [], mime_type: 'image/png' })).toBeNull();
    expect(client.coverToObjectUrl({ data: null, mime_type: 'image/png' })).toBeNull();
    const made: Blob[] = [];
    vi.spyOn(URL, 'createObjectURL').mockImplementation((b) => {
      made.push(b as Blob);
      return 'blob:x';
    });
    expect(client.coverToObjectUrl({ data: [1, 2], mime_type: '' })).toBe('blob:x');
    expect(made[0].type).toBe('image/jpeg');
    expect(made[0].size).toBe(2);
  });
});

describe('call_command', () => {
  it('sends the host token and window label and resolves to the JSON result', async () => {
    vi.stubGlobal('window', { __QWL_HOST__: { kind: 'loopback', ipcBase: 'http://h', token: 't0k', label: 'pacing-5' } });
    answer = [200, '"/data"', 'application/json'];
    await expect(client.call_command('ensure_app_data_dir')).resolves.toBe('/data');
    expect(sent[0].url).toBe('http://h/__ipc/ensure_app_data_dir');
    expect(sent[0].args).toEqual({});
    expect(sent[0].headers['X-Qwl-Token']).toBe('t0k');
    expect(sent[0].headers['X-Qwl-Window']).toBe('pacing-5');
  });

  it('rejects with the back end string unchanged', async () => {
    answer = [400, '"No project open"', 'application/json'];
    await expect(client.getChapters()).rejects.toBe('No project open');
    answer = [400, '"Command nope not found"', 'application/json'];
    await expect(client.call_command('nope')).rejects.toBe('Command nope not found');
  });
});

describe('damaged-file check', () => {
  const fail = (text: string) => {
    answer = [400, JSON.stringify(text), 'application/json'];
    return client.call_command('get_chapters').catch((e) => e);
  };

  it('warns once per 30 seconds, and only for signs of damage', async () => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date('2026-01-01T00:00:00Z'));
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const seen: number[] = [];
    const unsubscribe = subscribe_toasts((list) => seen.push(list.length));
    const warnings = () => current_toasts().filter((t) => t.message === client.DAMAGE_WARNING);

    expect(await fail('No project open')).toBe('No project open');
    expect(warnings()).toHaveLength(0);

    expect(await fail('database disk image is malformed')).toBe('database disk image is malformed');
    expect(warnings()).toHaveLength(1);
    expect(warnings()[0].type).toBe('error');
    expect(errors).toHaveBeenCalledWith('[db] possible database damage:', 'database disk image is malformed');

    vi.advanceTimersByTime(10_000);
    await fail('file is not a database');
    expect(warnings()).toHaveLength(1); // throttled
    expect(errors).toHaveBeenCalledTimes(1);

    vi.advanceTimersByTime(19_999); // 29.999 s after the warning, which is still showing
    await fail('Disk I/O error');
    expect(errors).toHaveBeenCalledTimes(1);
    expect(warnings()).toHaveLength(1);

    vi.advanceTimersByTime(1); // 30 s: the warning's toast ends and a new one may come
    expect(warnings()).toHaveLength(0);
    await fail('DATABASE CORRUPTION found');
    expect(warnings()).toHaveLength(1);
    expect(errors).toHaveBeenCalledTimes(2);

    vi.advanceTimersByTime(30_000);
    await fail('unable to open database file');
    expect(errors).toHaveBeenCalledTimes(3);
    unsubscribe();
    expect(seen.length).toBeGreaterThan(0);
  });

  it('sees any rejection value, also ones without text', () => {
    expect(() => client.check_database_damage(undefined)).not.toThrow();
    expect(() => client.check_database_damage(new Error('x'))).not.toThrow();
  });
});

describe('custom-scheme URLs', () => {
  const cases: [string, boolean][] = [
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Edg/120', true],
    ['Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36', true],
    ['mozilla/5.0 (WINDOWS nt 10.0)', true],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)', false],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15', false],
    ['', false]
  ];
  it.each(cases)('user agent %j uses the http origin: %s', (ua, http) => {
    expect(usesHttpSchemeOrigin(ua)).toBe(http);
    const url = schemeUrlFor('qwl-image', '/v1/42', usesHttpSchemeOrigin(ua), { schemeBase: null });
    expect(url).toBe(http ? 'http://qwl-image.localhost/v1/42' : 'qwl-image://localhost/v1/42');
  });

  it('take the host descriptor scheme base when the host gives one', () => {
    expect(schemeUrlFor('qwl', '/preview/page/3.svg', true, { schemeBase: '/__scheme' })).toBe('/__scheme/qwl/preview/page/3.svg');
    expect(schemeUrlFor('qwl', '/preview/page/3.svg', false, { schemeBase: '' })).toBe('qwl://localhost/preview/page/3.svg');
  });

  it('imageSrcFor and the preview pages use the platform form without a descriptor', () => {
    // The test runner's user agent names neither Windows nor Android.
    expect(client.imageSrcFor(7)).toBe('qwl-image://localhost/v1/7');
    expect(client.imageSrcFor(null)).toBeNull();
    expect(client.imageSrcFor(undefined)).toBeNull();
    expect(client.previewPageUrl(0)).toBe('qwl://localhost/preview/page/0.svg');
  });

  it('imageSrcFor follows the injected descriptor', () => {
    vi.stubGlobal('window', { __QWL_HOST__: { kind: 'loopback', ipcBase: '', schemeBase: '/__scheme', label: 'main' } });
    expect(client.imageSrcFor(42)).toBe('/__scheme/qwl-image/v1/42');
  });

  it('the platform flag is read from the user agent once, when the client loads', async () => {
    vi.resetModules();
    vi.stubGlobal('navigator', { userAgent: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64)' });
    const fresh = await import('./schemes');
    expect(fresh.imageSrcFor(42)).toBe('http://qwl-image.localhost/v1/42');
  });
});
