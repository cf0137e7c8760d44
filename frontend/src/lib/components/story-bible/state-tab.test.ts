// @vitest-environment happy-dom
// The State tab against a recording host: the state at the caret and its
// empty texts, "All state changes", and the checkpoint editor's rows and
// save, which keeps every stored fact when a write fails on the way.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import { getSchema, type JSONContent } from '@tiptap/core';
import { Node as PMNode } from '@tiptap/pm/model';

import { FakeHost, Refusal } from '$lib/testing/fake-host';
import { reactive } from '$lib/testing/reactive.svelte';
import { schemaExtensions } from '$lib/editor/chapter-editor';
import type { StateValue } from '$lib/story-bible/state';
import { checkpoint, fact } from '$lib/story-bible/testing';
import type { Entity } from '$lib/story-bible/entity-types';
import StateTab from './StateTab.svelte';

const schema = getSchema(schemaExtensions());
const text = (s: string): JSONContent => ({ type: 'text', text: s });
const marker = (id: number): JSONContent => ({ type: 'stateMarker', attrs: { stateId: id, stateType: 'fact' } });
// "Anna ◆ walked in. Later ◆ she left." — markers 11 (at 6) and 12.
const doc = PMNode.fromJSON(schema, { type: 'doc', content: [{ type: 'paragraph', content: [text('Anna '), marker(11), text(' walked in. Later '), marker(12), text(' she left.')] }] });
const MARKER_11 = 6;

const entity = (id: number, name: string): Entity => ({ id, name, entity_type: 'character', color: '#336699', visible: true, aliases: [] }) as unknown as Entity;

describe('state tab', () => {
  let host: FakeHost;
  let stored: Map<number, StateValue>;
  let nextId: number;
  let mounted: ReturnType<typeof mount> | null = null;

  const storedCheckpoint = (id: number) => checkpoint(id, 5, [...stored.values()].filter((v) => v.marker_id === id));

  beforeEach(() => {
    stored = new Map([
      [1, fact(1, 11, 'hair', 'brown')],
      [2, fact(2, 11, 'eyes', 'blue')],
      [3, fact(3, 12, 'mood', 'tired')]
    ]);
    nextId = 10;
    host = new FakeHost().install();
    host
      .on('get_entity_state_keys', () => ['eyes', 'hair', 'mood'])
      .on('update_state_marker_value', (a) => {
        const v = stored.get(a.id as number)!;
        stored.set(v.id, { ...v, fact_key: a.factKey as string, fact_value: a.factValue as string });
        return null;
      })
      .on('add_state_marker_value', (a) => {
        const id = nextId++;
        stored.set(id, fact(id, a.markerId as number, a.factKey as string, a.factValue as string));
        return id;
      })
      .on('delete_state_marker_value', (a) => {
        stored.delete(a.id as number);
        return null;
      });
  });

  afterEach(() => {
    if (mounted) unmount(mounted);
    mounted = null;
    document.body.innerHTML = '';
    vi.restoreAllMocks();
  });

  function render(overrides: Record<string, unknown> = {}) {
    const props = reactive({
      entity: entity(1, 'Anna'),
      entities: [entity(1, 'Anna'), entity(2, 'Ben')],
      chapters: [{ id: 5, title: 'Arrival', sort_order: 1 }],
      checkpoints: [storedCheckpoint(11), storedCheckpoint(12)],
      distinctKeys: ['eyes', 'hair', 'mood'],
      incoming: [] as [number, string, boolean, number, number][],
      order: [],
      sections: [],
      openChapterId: 5,
      caret: { pos: 1, counter: 0 },
      selectedMarkerId: null as number | null,
      doc: () => doc,
      onreload: vi.fn(async () => {}),
      onselectmarker: vi.fn(),
      onclearselection: vi.fn(),
      onremovemarker: vi.fn(),
      ...overrides
    });
    const target = document.createElement('div');
    document.body.appendChild(target);
    mounted = mount(StateTab, { target, props });
    flushSync();
    return { target, props };
  }

  const rows = (t: HTMLElement) => [...t.querySelectorAll('.state-row')].map((r) => [...r.children].map((c) => c.textContent!.trim()).join(' '));
  const button = (t: HTMLElement, label: string) => [...t.querySelectorAll('button')].find((b) => b.textContent?.trim() === label)!;

  it('shows the state at the caret as it moves, and who refers to the entity', () => {
    const { target, props } = render({ incoming: [[2, 'Ben', false, 5, 12]] });
    expect(target.querySelector('.empty')?.textContent?.trim()).toBe('No state values at this position. Checkpoints exist but are placed after the cursor.');
    props.caret = { pos: MARKER_11 + 1, counter: 1 };
    flushSync();
    expect(rows(target)).toEqual(['eyes blue', 'hair brown']);
    expect(target.textContent).not.toContain('Referenced by');
    props.caret = { pos: doc.content.size - 1, counter: 2 };
    flushSync();
    expect(rows(target)).toEqual(['eyes blue', 'hair brown', 'mood tired']);
    expect(target.querySelector('.referrers')?.textContent?.replace(/\s+/g, ' ').trim()).toBe('Ben Inactive');
  });

  it('tells how to place a first checkpoint, and lists every checkpoint', () => {
    const { target } = render({ checkpoints: [] });
    expect(target.querySelector('.empty')?.textContent?.trim()).toBe('No state set. Right-click an entity mention and select "Set state value" to place a checkpoint.');
    button(target, 'All state changes').click();
    flushSync();
    expect(target.textContent).toContain('No state checkpoints yet.');
  });

  it('opens a checkpoint from its card', () => {
    const { target, props } = render();
    button(target, 'All state changes').click();
    flushSync();
    expect([...target.querySelectorAll('.cp-title')].map((e) => e.textContent)).toEqual(['Arrival', 'Arrival']);
    target.querySelector<HTMLButtonElement>('button[title="Edit this checkpoint"]')!.click();
    expect(props.onselectmarker).toHaveBeenCalledWith(5, 11);
  });

  it('builds the editor rows of the selected checkpoint and closes when the selection leaves it', async () => {
    const { target, props } = render();
    props.selectedMarkerId = 12;
    await vi.waitFor(() => {
      flushSync();
      expect(target.querySelector('.editing-title')?.textContent).toBe('Editing checkpoint: Arrival');
    });
    const values = [...target.querySelectorAll<HTMLInputElement>('.edit-row input.value')].map((i) => [i.value, i.placeholder]);
    // eyes and hair unset, showing their values before the checkpoint; mood its own
    expect(values).toEqual([
      ['', 'blue'],
      ['', 'brown'],
      ['tired', 'Not set']
    ]);
    props.selectedMarkerId = null;
    flushSync();
    expect(target.querySelector('.editing-title')).toBeNull();
  });

  it('keeps every stored fact when adding a value fails during a save', async () => {
    const { target, props } = render();
    props.selectedMarkerId = 11;
    await vi.waitFor(() => {
      flushSync();
      expect(target.querySelectorAll('.edit-row')).toHaveLength(3);
    });
    const input = (i: number) => target.querySelectorAll<HTMLInputElement>('.edit-row input.value')[i];
    input(1).value = 'red'; // hair
    input(1).dispatchEvent(new Event('input', { bubbles: true }));
    target.querySelectorAll<HTMLButtonElement>('.edit-row button[title="Remove"]')[0].click(); // eyes
    flushSync();
    button(target, 'Add variable').click();
    flushSync();
    const key = target.querySelector<HTMLInputElement>('input[placeholder="Variable name"]')!;
    key.value = 'scar';
    key.dispatchEvent(new Event('input', { bubbles: true }));
    const last = [...target.querySelectorAll<HTMLInputElement>('.edit-row input.value')].at(-1)!;
    last.value = 'left cheek';
    last.dispatchEvent(new Event('input', { bubbles: true }));
    flushSync();

    host.on('add_state_marker_value', () => {
      throw new Refusal('disk I/O error');
    });
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    button(target, 'Save').click();
    await vi.waitFor(() => expect(error).toHaveBeenCalledWith('[entity-state] save failed:', expect.anything()));
    flushSync();
    expect([...stored.values()].filter((v) => v.marker_id === 11).map((v) => `${v.fact_key}=${v.fact_value}`)).toEqual(['hair=red', 'eyes=blue']);
    expect(target.querySelector('.editing-title')).not.toBeNull();
    expect(props.onreload).not.toHaveBeenCalled();

    // Once adding works again, the same save completes and removes "eyes" last.
    host.on('add_state_marker_value', (a) => {
      const id = nextId++;
      stored.set(id, fact(id, a.markerId as number, a.factKey as string, a.factValue as string));
      return id;
    });
    button(target, 'Save').click();
    await vi.waitFor(() => expect(props.onreload).toHaveBeenCalled());
    expect([...stored.values()].filter((v) => v.marker_id === 11).map((v) => `${v.fact_key}=${v.fact_value}`)).toEqual(['hair=red', 'scar=left cheek']);
    expect(props.onclearselection).toHaveBeenCalled();
    const writes = host.calls.filter((c) => /^(add|update|delete)_state/.test(c.command)).map((c) => c.command);
    expect(writes.at(-1)).toBe('delete_state_marker_value');
  });

  it('deletes a checkpoint after asking, and takes its marker out of the text', async () => {
    host.on('delete_state_marker', () => null);
    const { target, props } = render();
    props.selectedMarkerId = 11;
    await vi.waitFor(() => {
      flushSync();
      expect(target.querySelector('.editing-title')).not.toBeNull();
    });
    button(target, 'Delete checkpoint').click();
    flushSync();
    expect(target.textContent).toContain('Delete this checkpoint?');
    button(target, 'Delete').click();
    await vi.waitFor(() => expect(props.onreload).toHaveBeenCalled());
    expect(props.onremovemarker).toHaveBeenCalledWith(11);
    expect(host.calls.some((c) => c.command === 'delete_state_marker' && c.args.id === 11)).toBe(true);
  });
});
