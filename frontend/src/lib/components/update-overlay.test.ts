// @vitest-environment happy-dom
// The update overlay's bar: while the size is unknown a full sliding bar;
// once it is known, a bar at the shown percent from its first frame. A bar
// that stayed the same element would glide from full down to 0% (its width
// has a transition), showing a wide bar beside "0%".
import { afterEach, expect, it } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';

import { overlayStatus, resetUpdateForTests, updateState } from '$lib/update.svelte';
import UpdateOverlay from './UpdateOverlay.svelte';

let mounted: ReturnType<typeof mount> | null = null;

afterEach(() => {
  if (mounted) unmount(mounted);
  mounted = null;
  resetUpdateForTests();
  document.body.innerHTML = '';
});

const fill = () => document.querySelector<HTMLElement>('.update-bar-fill')!;

it('shows the measured bar at its percent, never shrinking from the full one', () => {
  const target = document.createElement('div');
  document.body.appendChild(target);
  mounted = mount(UpdateOverlay, { target });
  updateState.targetVersion = '0.1.24';
  updateState.phase = 'downloading';
  flushSync();
  const sliding = fill();
  expect(sliding.classList.contains('indeterminate')).toBe(true);
  expect(sliding.style.width).toBe('100%');

  // "Started" with the size, then progress: [downloaded, shown width, text].
  const steps: [number, number, string, string][] = [
    [0, 1_500_000, '0%', '0.0 / 1.4 MB · 0%'],
    [600_000, 1_500_000, '40%', '0.6 / 1.4 MB · 40%'],
    [1_500_000, 1_500_000, '100%', '1.4 / 1.4 MB · 100%']
  ];
  let measured: HTMLElement | null = null;
  for (const [downloaded, total, width, text] of steps) {
    updateState.downloaded = downloaded;
    updateState.total = total;
    flushSync();
    expect(fill().style.width).toBe(width);
    expect(fill().classList.contains('indeterminate')).toBe(false);
    expect(document.querySelector('.update-status')!.textContent).toBe(text);
    expect(overlayStatus(updateState)).toBe(text);
    // a new element, not the full one: it has no earlier width to leave
    expect(fill()).not.toBe(sliding);
    expect(sliding.isConnected).toBe(false);
    // progress keeps the measured element, so real steps still glide
    measured ??= fill();
    expect(fill()).toBe(measured);
  }

  // A retry starts again from an unknown size, and then again at 0%.
  updateState.phase = 'retrying';
  updateState.downloaded = 0;
  updateState.total = 0;
  flushSync();
  expect(fill().classList.contains('indeterminate')).toBe(true);
  updateState.phase = 'downloading';
  updateState.total = 1_500_000;
  flushSync();
  expect(fill().style.width).toBe('0%');
  expect(fill()).not.toBe(measured);
});
