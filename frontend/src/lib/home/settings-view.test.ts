// What the Settings view shows for the stored keys.
import { describe, expect, it } from 'vitest';

import { settingsViewValues, volumePercent } from './settings-view';

describe('Settings view values', () => {
  it('shows each key\'s default while the file lacks it', () => {
    expect(settingsViewValues({})).toEqual({
      spellLanguage: 'en_US',
      uiScale: 1,
      editorWidth: 'regular',
      showChapterTabs: false,
      keySoundSet: 'off',
      keySoundVolume: 0.5,
      typewriterMode: false,
      disableSmartQuotes: false,
      disableAutoCapitalize: false,
      kanbanTruncateCards: false,
      backupInterval: 60,
      formatLengthUnit: 'in',
      projectsDir: null
    });
  });

  // [stored settings, the values that differ from the defaults]
  const cases: [Record<string, unknown>, Record<string, unknown>][] = [
    [{ uiScale: '1.1' }, { uiScale: 1.1 }],
    [{ uiScale: 0 }, { uiScale: 1 }],
    [{ uiScale: 'big' }, { uiScale: 1 }],
    [{ keySoundSet: '' }, { keySoundSet: 'off' }],
    [{ keySoundSet: 'typewriter', keySoundVolume: 0.35 }, { keySoundSet: 'typewriter', keySoundVolume: 0.35 }],
    [{ backupInterval: 0 }, { backupInterval: 0 }],
    [{ backupInterval: '15' }, {}],
    [{ typewriterMode: 'yes' }, {}],
    [{ projectsDir: '' }, {}],
    [{ projectsDir: '/home/ann/Novels' }, { projectsDir: '/home/ann/Novels' }],
    [{ spellLanguage: 'en_GB', formatLengthUnit: 'mm', editorWidth: 'wide' }, { spellLanguage: 'en_GB', formatLengthUnit: 'mm', editorWidth: 'wide' }]
  ];
  it.each(cases)('%j shows %j', (stored, shown) => {
    expect(settingsViewValues(stored)).toEqual({ ...settingsViewValues({}), ...shown });
  });

  it('shows the volume as a rounded percentage', () => {
    expect([0, 0.05, 0.5, 0.333, 1].map(volumePercent)).toEqual(['0%', '5%', '50%', '33%', '100%']);
  });
});
