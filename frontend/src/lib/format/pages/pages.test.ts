import { describe, expect, it } from 'vitest';
import {
  armAfterClick,
  inclusionToggle,
  isIncluded,
  newPageTitle,
  orderChanged,
  pageSide,
  pageUpdate,
  renamedTitle,
  reorderIds,
  roleLabel,
  shownTitle,
  tagPillTitle,
  toggledExclusions,
  usedTags,
  zonePages,
  type FormatPage,
  type PageExclusion
} from './pages';

function page(id: number, position: string, sort_order: number, extra: Partial<FormatPage> = {}): FormatPage {
  return {
    id,
    page_role: 'free-form',
    title: `Page ${id}`,
    content: '',
    position,
    sort_order,
    include_in: 'both',
    vertical_align: 'top',
    ebook_metadata_tag: '',
    created_at: '2026-01-01 00:00:00',
    ...extra
  };
}

const PAGES = [page(1, 'front', 2), page(2, 'back', 0), page(3, 'front', 0), page(4, 'front', 1), page(5, 'back', 0), page(6, 'front', 1)];

describe('zones', () => {
  it.each([
    ['front', [3, 4, 6, 1]],
    ['back', [2, 5]]
  ] as const)('the %s list is its pages by sort order, ties in list order', (zone, ids) => {
    expect(zonePages(PAGES, zone).map((p) => p.id)).toEqual(ids);
  });

  it.each([
    ['a drop within the zone keeps its new order', 'front', [1, 3, 4, 6], [1, 3, 4, 6]],
    ['a page of the other zone is never sent', 'front', [3, 2, 4, 6, 1], [3, 4, 6, 1]],
    ['a back drop sends only back ids', 'back', [5, 2], [5, 2]],
    ['a repeated id is sent once', 'back', [5, 5, 2], [5, 2]]
  ] as const)('%s', (_name, zone, dropped, ids) => {
    expect(reorderIds(dropped.map((id) => ({ id })), zone, PAGES)).toEqual(ids);
  });

  it.each([
    [[3, 4, 6, 1], false],
    [[4, 3, 6, 1], true],
    [[3, 4, 6], true]
  ])('order %j changed: %s', (ids, changed) => {
    expect(orderChanged(ids, zonePages(PAGES, 'front'))).toBe(changed);
  });
});

describe('inclusion per profile', () => {
  const EXCLUSIONS: PageExclusion[] = [
    { page_id: 1, profile_id: 10 },
    { page_id: 3, profile_id: 11 }
  ];

  it.each([
    [1, 10, false, 'remove_page_exclusion', [{ page_id: 3, profile_id: 11 }]],
    [1, 11, true, 'add_page_exclusion', [...EXCLUSIONS, { page_id: 1, profile_id: 11 }]],
    [3, 11, false, 'remove_page_exclusion', [{ page_id: 1, profile_id: 10 }]],
    [4, 10, true, 'add_page_exclusion', [...EXCLUSIONS, { page_id: 4, profile_id: 10 }]]
  ] as const)('page %i in profile %i: included %s, a click sends %s', (pageId, profileId, included, command, after) => {
    expect(isIncluded(EXCLUSIONS, pageId, profileId)).toBe(included);
    expect(inclusionToggle(EXCLUSIONS, pageId, profileId)).toBe(command);
    const next = toggledExclusions(EXCLUSIONS, pageId, profileId);
    expect(next).toEqual(after);
    expect(isIncluded(next, pageId, profileId)).toBe(!included);
  });
});

describe('labels', () => {
  it.each([
    ['free-form', 'Free Form', 'Free Form'],
    ['toc', 'Table of Contents', 'Table of Contents'],
    ['map', 'Image', 'Image'],
    ['title', 'title', 'New Page'],
    ['copyright', 'copyright', 'New Page']
  ])('role %s shows %s and a new page is titled %s', (role, label, title) => {
    expect(roleLabel(role)).toBe(label);
    expect(newPageTitle(role)).toBe(title);
  });

  it.each([
    ['Dedication', 'free-form', 'Dedication'],
    ['', 'title', 'title'],
    ['', 'toc', 'Table of Contents']
  ])('title %j of role %s shows %s', (title, role, shown) => {
    expect(shownTitle({ title, page_role: role })).toBe(shown);
  });

  it.each([
    ['  New name ', 'Old', 'New name'],
    ['   ', 'Old', ''],
    ['Old ', 'Old', null],
    ['', '', null]
  ])('renaming to %j from %j stores %j', (text, old, stored) => {
    expect(renamedTitle({ title: old }, text)).toBe(stored);
  });
});

describe('side marks', () => {
  it.each([
    [{ 'qwl-fp-7': 0 }, 'Right'],
    [{ 'qwl-fp-7': 1 }, 'Left'],
    [{ 'qwl-fp-7': 12 }, 'Right'],
    [{ 'qwl-fp-8': 2 }, null],
    [{}, null],
    [null, null]
  ] as const)('%j places page 7 on %s', (sections, side) => {
    expect(pageSide(sections, 7)).toBe(side);
  });
});

describe('ebook tags', () => {
  const tagged = [page(1, 'front', 0, { ebook_metadata_tag: 'dedication' }), page(2, 'front', 1)];

  it('a used tag cannot be armed; the armed pill disarms; another pill re-arms', () => {
    const used = usedTags(tagged);
    expect([...used]).toEqual(['dedication']);
    expect(armAfterClick(null, 'dedication', used.has('dedication'))).toBeNull();
    expect(armAfterClick('title', 'dedication', true)).toBe('title');
    expect(armAfterClick(null, 'title', false)).toBe('title');
    expect(armAfterClick('title', 'title', false)).toBeNull();
    expect(armAfterClick('title', 'epigraph', false)).toBe('epigraph');
  });

  it.each([
    [true, false, 'Assigned — click × to clear'],
    [false, true, 'Click a page to assign this tag (Esc to cancel)'],
    [false, false, 'Tag a page as Dedication']
  ])('pill used %s armed %s is titled %s', (used, armed, title) => {
    expect(tagPillTitle({ tag: 'dedication', label: 'Dedication' }, used, armed)).toBe(title);
  });
});

describe('update arguments', () => {
  const stored = page(9, 'back', 3, { page_role: 'toc', content: '{"a":1}', include_in: 'print', vertical_align: 'center', ebook_metadata_tag: 'toc' });

  it.each([
    [{ title: 'New' }, [9, 'toc', 'New', '{"a":1}', 'back', 'print', 'center', 'toc']],
    [{ ebook_metadata_tag: '' }, [9, 'toc', 'Page 9', '{"a":1}', 'back', 'print', 'center', '']],
    [{ content: 'x', vertical_align: 'bottom' }, [9, 'toc', 'Page 9', 'x', 'back', 'print', 'bottom', 'toc']]
  ] as const)('%j keeps every other column as stored', (change, args) => {
    expect(pageUpdate(stored, change)).toEqual(args);
  });
});
