// Stored UTC times shown in the writer's zone.
import { afterEach, describe, expect, it } from 'vitest';
import { localDateTime, parseStoredUtc } from './dates';

const zone = process.env.TZ;
afterEach(() => {
  if (zone === undefined) delete process.env.TZ;
  else process.env.TZ = zone;
});

describe('stored UTC times', () => {
  it.each([
    ['2026-03-09 07:05:00', Date.UTC(2026, 2, 9, 7, 5, 0)],
    ['2026-03-09T07:05:00Z', Date.UTC(2026, 2, 9, 7, 5, 0)],
    ['2026-03-09-07-05-00', Date.UTC(2026, 2, 9, 7, 5, 0)],
    ['2024-02-29 23:59:59', Date.UTC(2024, 1, 29, 23, 59, 59)]
  ])('%j is the instant %d', (text, ms) => {
    expect(parseStoredUtc(text)?.getTime()).toBe(ms);
  });

  it.each(['', 'yesterday', '2026-02-30 10:00:00', '2026-13-01 00:00:00', '2026-03-09 24:00:00', '2026-03-09'])('%j is no time', (text) => {
    expect(parseStoredUtc(text)).toBeNull();
  });

  it.each([
    ['America/New_York', '15 Jan 2026, 18:30'],
    ['Asia/Tokyo', '16 Jan 2026, 08:30'],
    ['UTC', '15 Jan 2026, 23:30']
  ])('in %s shows the local time of the stored instant', (tz, shown) => {
    process.env.TZ = tz;
    expect(localDateTime('2026-01-15 23:30:00', 'en-GB')).toBe(shown);
  });

  it('shows unreadable text as it is', () => {
    expect(localDateTime('garbage')).toBe('garbage');
  });
});
