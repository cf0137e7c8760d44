// settings.json: the exact text written, how a file is read, the interface
// scale, and the read-modify-write with its serialisation, its kept copy of a
// damaged file and its reported failures.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { FakeHost } from '$lib/testing/fake-host';
import {
  changeSettings,
  formatSettings,
  getSettings,
  parseSettings,
  rootFontSize,
  SETTINGS_BACKUP_FILE,
  SETTINGS_FILE,
  updateSettings,
  wholeMinutes
} from './settings';
import { current_toasts } from './toast';

let host: FakeHost;

beforeEach(() => {
  host = new FakeHost().install();
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('interface scale', () => {
  // [stored uiScale, root font size]
  const cases: [unknown, string][] = [
    [1.25, '17.5px'],
    ['1.1', '15.4px'],
    [1.1, '15.4px'],
    [0.85, '11.9px'],
    [1.4, '19.6px'],
    [' 0.95 ', '13.3px'],
    [1, '14px'],
    [0, '14px'],
    ['0', '14px'],
    ['abc', '14px'],
    ['', '14px'],
    ['1.1x', '14px'],
    [undefined, '14px'],
    [null, '14px'],
    [true, '14px'],
    [[1.25], '14px'],
    [Number.NaN, '14px'],
    [Number.POSITIVE_INFINITY, '14px'],
    [-1, '14px']
  ];
  it.each(cases)('uiScale %j gives %s', (value, size) => {
    expect(rootFontSize(value)).toBe(size);
  });
});

describe('backup interval field', () => {
  const cases: [unknown, number][] = [
    ['30', 30],
    ['', 0],
    ['abc', 0],
    ['12.7', 12],
    ['-5', 0],
    [45, 45]
  ];
  it.each(cases)('%j is stored as %d', (text, minutes) => expect(wholeMinutes(text)).toBe(minutes));
});

describe('the file text', () => {
  it('is indented by two spaces and has no final line break', () => {
    expect(formatSettings({ projectsDir: '/home/ann/Novels' })).toBe('{\n  "projectsDir": "/home/ann/Novels"\n}');
    expect(formatSettings({})).toBe('{}');
    expect(
      formatSettings({ uiScale: 1.1, themeOverrides: { '--qwl-accent': '#aa0000' }, projectOrder: ['b.qwl', 'a.qwl'] })
    ).toBe(
      '{\n  "uiScale": 1.1,\n  "themeOverrides": {\n    "--qwl-accent": "#aa0000"\n  },\n  "projectOrder": [\n    "b.qwl",\n    "a.qwl"\n  ]\n}'
    );
  });

  // [file text or null for no file, settings read, damaged]
  const reads: [string | null, object, boolean][] = [
    [null, {}, false],
    ['', {}, false],
    ['  \n', {}, false],
    ['null', {}, true],
    ['[]', {}, true],
    ['[{"projectsDir":"/x"}]', {}, true],
    ['42', {}, true],
    ['"text"', {}, true],
    ['{"projectsDir": "/x"', {}, true],
    ['garbage', {}, true],
    ['{}', {}, false],
    ['{"projectsDir":"/x","uiScale":"1.1"}', { projectsDir: '/x', uiScale: '1.1' }, false]
  ];
  it.each(reads)('%j reads as %j (damaged: %s)', (text, settings, damaged) => {
    expect(parseSettings(text)).toEqual({ settings, damaged });
  });
});

describe('getSettings', () => {
  it('asks for the data folder first, then reads the file relative to it', async () => {
    host.files.set(SETTINGS_FILE, '{"uiScale": 1.25}');
    expect(await getSettings()).toEqual({ uiScale: 1.25 });
    expect(host.calls.map((c) => c.command)).toEqual(['ensure_app_data_dir', 'plugin:fs|read_text_file']);
    expect(host.calls[1].args).toEqual({ path: 'settings.json', baseDir: 'AppData' });
  });

  it('gives a fresh object on every call', async () => {
    host.files.set(SETTINGS_FILE, '{"projectOrder": ["a.qwl"]}');
    const first = await getSettings();
    (first.projectOrder as string[]).push('b.qwl');
    expect((await getSettings()).projectOrder).toEqual(['a.qwl']);
  });

  it('fails with the data folder error instead of giving defaults', async () => {
    host.files.set(SETTINGS_FILE, '{"uiScale": 1.25}');
    host.fail('ensure_app_data_dir', 'unknown path');
    await expect(getSettings()).rejects.toBe('unknown path');
    expect(host.callsOf('plugin:fs|read_text_file')).toHaveLength(0);
  });
});

describe('updateSettings', () => {
  it('keeps the keys in their place, puts new ones at the end and keeps unknown ones', async () => {
    host.files.set(SETTINGS_FILE, '{\n  "leftPanelWidth": 600,\n  "uiScale": 1,\n  "formatClipboard": {"x": 1}\n}');
    await updateSettings({ spellLanguage: 'en_GB', uiScale: 1.1 });
    expect(host.files.get(SETTINGS_FILE)).toBe(
      '{\n  "leftPanelWidth": 600,\n  "uiScale": 1.1,\n  "formatClipboard": {\n    "x": 1\n  },\n  "spellLanguage": "en_GB"\n}'
    );
    expect(host.calls.map((c) => c.command)).toEqual([
      'ensure_app_data_dir',
      'plugin:fs|read_text_file',
      'plugin:fs|write_text_file'
    ]);
    expect(host.callsOf('plugin:fs|write_text_file')[0]).toEqual({ path: 'settings.json', baseDir: 'AppData', contents: '{\n  "leftPanelWidth": 600,\n  "uiScale": 1.1,\n  "formatClipboard": {\n    "x": 1\n  },\n  "spellLanguage": "en_GB"\n}' });
  });

  it('on a first start writes the single changed key', async () => {
    await updateSettings((s) => {
      s.projectsDir = '/home/ann/Novels';
    });
    expect(host.files.get(SETTINGS_FILE)).toBe('{\n  "projectsDir": "/home/ann/Novels"\n}');
    expect(host.files.has(SETTINGS_BACKUP_FILE)).toBe(false);
  });

  it.each(['null', '[]', '[1, 2]', 'garbage {', '"a string"'])(
    'keeps a file holding %s aside before replacing it',
    async (damaged) => {
      host.files.set(SETTINGS_FILE, damaged);
      await updateSettings({ uiScale: 1.25 });
      expect(host.files.get(SETTINGS_BACKUP_FILE)).toBe(damaged);
      expect(host.files.get(SETTINGS_FILE)).toBe('{\n  "uiScale": 1.25\n}');
      const writes = host.callsOf('plugin:fs|write_text_file').map((a) => a.path);
      expect(writes).toEqual(['settings.json.bak', 'settings.json']);
    }
  );

  it('keeps a file that is no UTF-8 text aside byte for byte', async () => {
    host.binaryFiles.set(SETTINGS_FILE, [0xff, 0xfe, 0x7b, 0x00]);
    expect(await getSettings()).toEqual({});
    await updateSettings({ uiScale: 1.25 });
    expect(host.binaryFiles.get(SETTINGS_BACKUP_FILE)).toEqual([0xff, 0xfe, 0x7b, 0x00]);
    expect(host.files.get(SETTINGS_FILE)).toBe('{\n  "uiScale": 1.25\n}');
  });

  it('replaces nothing when an unreadable file cannot be copied', async () => {
    host.binaryFiles.set(SETTINGS_FILE, [0xff]);
    host.fail('plugin:fs|read_file', 'cannot read /data/settings.json: Permission denied');
    await expect(updateSettings({ uiScale: 1.25 })).rejects.toBe('cannot read /data/settings.json: Permission denied');
    expect(host.callsOf('plugin:fs|write_text_file')).toHaveLength(0);
  });

  it('leaves a damaged file alone when its copy cannot be made', async () => {
    host.files.set(SETTINGS_FILE, 'garbage');
    host.failingWrites.set(SETTINGS_BACKUP_FILE, 'forbidden path: /data/settings.json.bak');
    await expect(updateSettings({ uiScale: 1.25 })).rejects.toBe('forbidden path: /data/settings.json.bak');
    expect(host.files.get(SETTINGS_FILE)).toBe('garbage');
  });

  it('writes nothing when the data folder cannot be made', async () => {
    host.fail('ensure_app_data_dir', 'File exists (os error 17)');
    await expect(updateSettings({ uiScale: 1.25 })).rejects.toBe('File exists (os error 17)');
    expect(host.callsOf('plugin:fs|write_text_file')).toHaveLength(0);
  });

  it('runs changes one after another, so that none loses another one\'s key', async () => {
    host.files.set(SETTINGS_FILE, '{"keep": true}');
    // Every read takes a while to answer with what the file held when it
    // began, so changes that overlapped would all start from the old file.
    const read = host.handlers.get('plugin:fs|read_text_file')!;
    host.on('plugin:fs|read_text_file', async (a) => {
      const text = read(a);
      await new Promise((r) => setTimeout(r, 5));
      return text;
    });
    await Promise.all([
      updateSettings({ uiScale: 1.1 }),
      updateSettings({ editorWidth: 'wide' }),
      updateSettings((s) => {
        s.projectOrder = ['a.qwl'];
      })
    ]);
    expect(JSON.parse(host.files.get(SETTINGS_FILE)!)).toEqual({
      keep: true,
      uiScale: 1.1,
      editorWidth: 'wide',
      projectOrder: ['a.qwl']
    });
  });

  it('goes on after a failed change', async () => {
    host.failingWrites.set(SETTINGS_FILE, 'disk full');
    await expect(updateSettings({ uiScale: 1.1 })).rejects.toBe('disk full');
    host.failingWrites.clear();
    await updateSettings({ uiScale: 1.25 });
    expect(host.files.get(SETTINGS_FILE)).toBe('{\n  "uiScale": 1.25\n}');
  });
});

describe('changeSettings', () => {
  it('shows a failed save to the writer as an error toast', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    host.failingWrites.set(SETTINGS_FILE, 'Permission denied (os error 13)');
    expect(await changeSettings({ uiScale: 1.1 })).toBe(false);
    const toast = current_toasts().at(-1)!;
    expect(toast.type).toBe('error');
    expect(toast.message).toBe('Your settings could not be saved: Permission denied (os error 13)');
  });

  it('resolves true when the change was stored', async () => {
    expect(await changeSettings({ typewriterMode: true })).toBe(true);
    expect(host.files.get(SETTINGS_FILE)).toBe('{\n  "typewriterMode": true\n}');
  });
});
