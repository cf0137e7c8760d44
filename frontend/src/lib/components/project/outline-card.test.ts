// @vitest-environment happy-dom
// One outline card drawn in a simulated document: each row of entity pills
// has its icon, and each pill a dot in the scanner's colour when that is "#"
// and six hexadecimal digits; any other stored value gets "#666".
import { afterEach, describe, expect, it } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';

import OutlineCard from './OutlineCard.svelte';
import { outlineChapter, type EntityPill } from '$lib/project/outline';

const EMPTY_LOOK = '#666';
let mounted: Record<string, unknown>[] = [];

function renderCard(pills: EntityPill[]): HTMLElement {
  const target = document.createElement('div');
  document.body.appendChild(target);
  const noop = () => {};
  mounted.push(
    mount(OutlineCard, {
      target,
      props: {
        chapter: outlineChapter({ id: 1, title: 'One', status: 'draft' }),
        position: 1,
        first: true,
        last: true,
        words: 0,
        targetText: undefined,
        statuses: [],
        builtIns: ['Outline', 'Draft', 'Revised', 'Final'],
        pills,
        types: new Map(pills.map((p) => [p.entityId, 'character'])),
        focusedEntity: null,
        onmove: noop,
        onrename: noop,
        onsubtitle: noop,
        onstatus: noop,
        onsynopsis: noop,
        ontarget: noop,
        ontargetleave: noop,
        onfocusentity: noop
      }
    })
  );
  flushSync();
  return target;
}

afterEach(() => {
  for (const m of mounted) unmount(m);
  mounted = [];
  document.body.innerHTML = '';
});

describe('outline card entity pills', () => {
  it.each([
    ['a plain hex colour', '#3a7bd5', '#3a7bd5'],
    ['a capital hex colour', '#AABBCC', '#AABBCC'],
    ['a colour name', 'red', EMPTY_LOOK],
    ['three hex digits', '#abc', EMPTY_LOOK],
    ['a url', 'url(http://127.0.0.1:9/x)', EMPTY_LOOK],
    ['a value that closes the declaration', '#123456; background: url(x)', EMPTY_LOOK],
    ['no colour', '', EMPTY_LOOK]
  ])('%s (%s) sets --pill to the colour or the empty look', (_name, stored, shown) => {
    const target = renderCard([{ entityId: 7, name: 'Anna', color: stored, count: 2 }]);
    const pill = target.querySelector<HTMLElement>('.pill');
    expect(pill?.textContent?.replace(/\s+/g, ' ').trim()).toBe('Anna 2');
    expect(pill!.style.getPropertyValue('--pill')).toBe(shown);
    // The dot comes first, drawn in that colour (by the stylesheet).
    expect(pill!.firstElementChild?.className).toContain('pill-dot');
  });

  it('gives each row its icon', () => {
    const target = renderCard([{ entityId: 7, name: 'Anna', color: '#3a7bd5', count: 2 }]);
    const label = target.querySelector('.pill-label')!;
    expect(label.textContent).toBe('Characters');
    expect(label.querySelector('i.bi')?.classList.contains('bi-person')).toBe(true);
  });
});
