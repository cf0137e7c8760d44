// @vitest-environment happy-dom
// The tool panes that open the analysis windows, drawn in a simulated document.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';

const created: { label: string; url: string; title: string; width: number; height: number }[] = [];
vi.mock('$lib/shell', async (original) => ({
  ...(await original<typeof import('$lib/shell')>()),
  createWindow: async (options: (typeof created)[number]) => {
    created.push(options);
  }
}));

import type { Entity } from '$lib/story-bible/entity-types';
import ChapterAnalysisPane from './ChapterAnalysisPane.svelte';
import EntityHeatmapPane from './EntityHeatmapPane.svelte';
import PacingPane from './PacingPane.svelte';
import ReadabilityPane from './ReadabilityPane.svelte';
import { toggleSelection } from '$lib/analysis/heatmap-selection';

let mounted: Record<string, unknown>[] = [];
afterEach(() => {
  for (const m of mounted) unmount(m);
  mounted = [];
  created.length = 0;
  document.body.innerHTML = '';
});

const entity = (id: number, name: string, color = '#336699'): Entity =>
  ({ id, name, entity_type: 'character', color, visible: id % 2 === 0 }) as Entity;
const entities = [entity(1, 'Ann'), entity(2, 'Tom', 'javascript:x'), entity(3, 'Quay')];

function render(component: unknown) {
  const target = document.createElement('div');
  document.body.appendChild(target);
  mounted.push(mount(component as never, { target, props: { filename: 'novel.qwl', entities, activeChapterId: null } }));
  flushSync();
  return target;
}

const settle = () => new Promise((r) => setTimeout(r, 0));

describe('window panes', () => {
  it.each([
    [ChapterAnalysisPane, 'Open Chapter Analysis', /^chapters-\d+$/, '/chapters', 'Chapter Analysis', 1200, 800],
    [PacingPane, 'Open Pacing Analysis', /^pacing-\d+$/, '/pacing', 'Pacing Analysis', 1200, 800],
    [ReadabilityPane, 'Open Readability Score', /^readability-\d+$/, '/readability', 'Readability Score', 1200, 800],
  ])('%#: the button opens its window', async (pane, text, label, url, title, width, height) => {
    const target = render(pane);
    const button = target.querySelector('button')!;
    expect(button.textContent).toBe(text);
    button.click();
    await settle();
    expect(created).toHaveLength(1);
    expect(created[0]).toMatchObject({ url, title, width, height });
    expect(created[0].label).toMatch(label);
  });
});

describe('entity picker', () => {
  it.each([
    [[], 4, [4]],
    [[1, 2], 1, [2]],
    [[2], 1, [2, 1]],
  ])('toggling in %j the id %i gives %j', (selection, id, expected) => {
    expect(toggleSelection(selection, id)).toEqual(expected);
  });

  it('opens the heatmap with the ids in the order they were picked', async () => {
    const target = render(EntityHeatmapPane);
    const open = () => [...target.querySelectorAll('button')].find((b) => b.textContent!.startsWith('Open Heatmap'))!;
    expect(open().textContent!.trim()).toBe('Open Heatmap (0 entities)');
    expect(open().disabled).toBe(true);
    const boxes = [...target.querySelectorAll<HTMLInputElement>('input[type=checkbox]')];
    expect(boxes).toHaveLength(3);
    for (const i of [2, 0, 1]) boxes[i].click();
    boxes[2].click();
    boxes[2].click();
    flushSync();
    expect(open().textContent!.trim()).toBe('Open Heatmap (3 entities)');
    open().click();
    await settle();
    expect(created[0]).toMatchObject({ url: '/heatmap?entities=1,2,3', title: 'Entity Heatmap', width: 1200, height: 700 });
    // An unusable colour text never reaches the page as written.
    const dots = [...target.querySelectorAll<HTMLElement>('.dot')];
    expect(dots[1].getAttribute('style') ?? '').not.toContain('javascript');
  });

  it('All picks every entity in list order and None clears', () => {
    const target = render(EntityHeatmapPane);
    const button = (text: string) => [...target.querySelectorAll('button')].find((b) => b.textContent!.trim().startsWith(text))!;
    button('None').click();
    flushSync();
    button('All').click();
    flushSync();
    expect(button('Open Heatmap').textContent!.trim()).toBe('Open Heatmap (3 entities)');
    button('None').click();
    flushSync();
    expect(button('Open Heatmap').disabled).toBe(true);
  });
});
