// What the project layout does for the project it opens: the writer's
// backup interval from settings.json is given to the project file, and only
// when the writer chose one.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { FakeHost } from '$lib/testing/fake-host';
import { pushBackupInterval } from './project-frame.svelte';
import { SETTINGS_FILE } from './settings';

let host: FakeHost;

beforeEach(() => {
  host = new FakeHost().install();
  host.on('set_backup_interval', () => null);
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('backup interval of the opened project', () => {
  // [settings.json text (null: no file), minutes sent (null: nothing sent)]
  const cases: [string | null, number | null][] = [
    ['{"backupInterval": 15}', 15],
    // Emptying the home page's field stores 0, which switches backups off.
    ['{"backupInterval": 0}', 0],
    ['{"backupInterval": 90.7}', 90],
    // Without the key the project keeps the interval it has.
    ['{}', null],
    [null, null],
    ['{"backupInterval": "30"}', null],
    ['{"backupInterval": null}', null],
    ['not json', null]
  ];

  it.each(cases)('settings %j send %j', async (text, sent) => {
    if (text !== null) host.files.set(SETTINGS_FILE, text);
    await expect(pushBackupInterval()).resolves.toBe(sent);
    expect(host.callsOf('set_backup_interval')).toEqual(sent === null ? [] : [{ minutes: sent }]);
  });

  it('a refused interval is passed over, never a reason not to open', async () => {
    host.files.set(SETTINGS_FILE, '{"backupInterval": 5}');
    host.fail('set_backup_interval', 'attempt to write a readonly database');
    await expect(pushBackupInterval()).resolves.toBeNull();
    expect(host.callsOf('set_backup_interval')).toEqual([{ minutes: 5 }]);
  });
});
