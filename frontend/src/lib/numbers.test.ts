import { describe, expect, it } from 'vitest';
import { formatCount } from './numbers';

describe('formatCount', () => {
  // The same text in every host, whatever locale data its web view carries.
  it.each([
    [0, '0'],
    [1, '1'],
    [999, '999'],
    [10174, '10,174'],
    [150000, '150,000'],
    [1234567, '1,234,567']
  ])('%d reads %s', (n, text) => {
    expect(formatCount(n)).toBe(text);
  });
});
