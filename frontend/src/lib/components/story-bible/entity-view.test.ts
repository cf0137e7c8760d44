// @vitest-environment happy-dom
// The open entity's lists against a recording host: a card or an excerpt
// added while the entity is still loading must stay in the list the load
// then shows, whichever read answers last.
import { afterEach, describe, expect, it, vi } from 'vitest';

import { FakeHost } from '$lib/testing/fake-host';
import type { Entity } from '$lib/story-bible/entity-types';
import { OpenEntity, type EditorLink } from './entity-view.svelte';

const bob = { id: 7, name: 'Bob', entity_type: 'character', color: null, custom_fields: '{}', aliases: [] } as unknown as Entity;
const card = (id: number) => ({ id, entity_id: 7, title: '', text: `card ${id}`, sort_order: id });
const note = (id: number) => ({ id, entity_id: 7, chapter_id: null, y_start: [], y_end: [], sort_order: id, created_at: '' });

const lists = [
  { list: 'cards', command: 'get_entity_free_notes', row: card, shown: (e: OpenEntity) => e.cards.map((c) => c.id), reload: (e: OpenEntity) => e.reloadCards() },
  { list: 'excerpts', command: 'get_entity_notes', row: note, shown: (e: OpenEntity) => e.excerpts.map((x) => x.note.id), reload: (e: OpenEntity) => e.reloadExcerpts(bob.id) }
];

function setUp(command: string, answer: () => unknown) {
  const host = new FakeHost().install();
  for (const name of ['get_entity_notes', 'get_entity_free_notes', 'get_entity_markers', 'get_distinct_state_keys', 'get_incoming_entity_refs', 'get_time_section_order', 'get_entity_marker_sections'])
    host.on(name, () => []);
  host.on('get_project_setting', () => null).on(command, answer);
  const editor = { rememberedAnchors: () => null, resolve: () => null, textBetween: () => '', doc: () => null } as unknown as EditorLink;
  const entity = new OpenEntity({ editor: () => editor, openChapterId: () => null, changed: async () => {} });
  entity.open(bob);
  return entity;
}

describe('the open entity\'s lists', () => {
  afterEach(() => vi.unstubAllGlobals());

  it.each(lists)('keep $list added during the opening load', async ({ command, row, shown, reload }) => {
    let stored: unknown[] = [];
    const held: (() => void)[] = [];
    let reads = 0;
    // The opening load's read answers only when released, with what was stored when it was asked.
    const entity = setUp(command, () => {
      const answer = stored;
      if (reads++ > 0) return answer;
      return new Promise((resolve) => held.push(() => resolve(answer)));
    });
    const loading = entity.load(bob);
    await vi.waitFor(() => expect(held).toHaveLength(1));

    stored = [row(1)];
    await reload(entity);
    expect(shown(entity)).toEqual([1]);

    held[0]();
    await loading;
    expect(shown(entity)).toEqual([1]);
    expect(entity.loadingData).toBe(false);
  });

  it.each(lists)('show the opening load\'s $list when nothing was added meanwhile', async ({ command, row, shown }) => {
    const entity = setUp(command, () => [row(1), row(2)]);
    await entity.load(bob);
    expect(shown(entity)).toEqual([1, 2]);
  });
});
