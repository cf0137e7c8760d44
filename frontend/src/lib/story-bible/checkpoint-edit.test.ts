// @vitest-environment happy-dom
// The checkpoint editor's rows: a change marks its row to be stored, rows
// come and go, a reference closes the picker, and a save writes through
// the host in the order the save plan gives and stops at a failure.
import { afterEach, describe, expect, it, vi } from 'vitest';

import { FakeHost, Refusal } from '$lib/testing/fake-host';
import { CheckpointEdit } from './checkpoint-edit.svelte';
import type { Entity } from './entity-types';
import type { EditRow } from './state';
import { checkpoint, fact } from './testing';

const row = (key: string, value: string, valueId: number | null, set = true): EditRow => ({
  kind: 'fact',
  valueId,
  key,
  value,
  before: '',
  entityId: null,
  name: '',
  active: true,
  set,
  isNew: false
});
const ben = { id: 2, name: 'Ben' } as Entity;

describe('the checkpoint being edited', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('marks a changed row to be stored and changes only it', () => {
    const edit = new CheckpointEdit(checkpoint(11, 5, []), [row('hair', '', null, false), row('eyes', '', null, false)]);
    edit.change(0, { value: 'red' });
    expect(edit.rows.map((r) => [r.key, r.value, r.set])).toEqual([
      ['hair', 'red', true],
      ['eyes', '', false]
    ]);
  });

  it('adds a blank variable and an active reference, removes a row, and closes the picker', () => {
    const edit = new CheckpointEdit(checkpoint(11, 5, []), [row('hair', 'red', 1)]);
    edit.addVariable();
    edit.picking = true;
    edit.addReference(ben);
    expect(edit.picking).toBe(false);
    edit.picking = true;
    edit.addReference(undefined);
    expect(edit.picking).toBe(false);
    edit.remove(0);
    expect(edit.rows.map((r) => [r.kind, r.key, r.name, r.entityId, r.active, r.set, r.isNew])).toEqual([
      ['fact', '', '', null, true, true, true],
      ['ref', '', 'Ben', 2, true, true, false]
    ]);
  });

  it('stores the rows in the save plan order and stops at the first failure', async () => {
    const host = new FakeHost().install();
    const writes: string[] = [];
    host
      .on('update_state_marker_value', (a) => void writes.push(`update ${a.id} ${a.factKey}=${a.factValue}`))
      .on('add_state_marker_entity_ref', (a) => void writes.push(`ref ${a.markerId} ${a.refEntityId}`))
      .on('delete_state_marker_value', (a) => void writes.push(`delete ${a.id}`));
    const edit = new CheckpointEdit(checkpoint(11, 5, [fact(1, 11, 'hair', 'brown'), fact(2, 11, 'eyes', 'blue')]), [row('hair', 'brown', 1), row('eyes', 'blue', 2)]);
    edit.change(0, { value: 'red' });
    edit.remove(1);
    edit.addReference(ben);
    await edit.save();
    expect(writes).toEqual(['update 1 hair=red', 'ref 11 2', 'delete 2']);

    writes.length = 0;
    host.on('update_state_marker_value', () => {
      throw new Refusal('database is locked');
    });
    await expect(edit.save()).rejects.toBeDefined();
    expect(writes).toEqual([]);
  });
});
