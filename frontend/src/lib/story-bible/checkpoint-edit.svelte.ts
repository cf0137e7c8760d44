// The checkpoint being edited in the State tab: its rows as the writer
// changes them, the two questions the editor may have open (which entity to
// refer to, whether to delete the checkpoint), and the writes that store
// the rows. Nothing is stored before `save`.
import {
  addStateMarkerEntityRef,
  addStateMarkerValue,
  deleteStateMarkerValue,
  updateStateMarkerEntityRef,
  updateStateMarkerValue
} from '$lib/api';
import type { Entity } from './entity-types';
import { savePlan, type Checkpoint, type EditRow, type SaveStep } from './state';

const blankRow: EditRow = { kind: 'fact', valueId: null, key: '', value: '', before: '', entityId: null, name: '', active: true, set: true, isNew: true };

function run(step: SaveStep): Promise<unknown> {
  switch (step.command) {
    case 'update_state_marker_value':
      return updateStateMarkerValue(step.id, step.factKey, step.factValue);
    case 'update_state_marker_entity_ref':
      return updateStateMarkerEntityRef(step.id, step.refActive);
    case 'add_state_marker_value':
      return addStateMarkerValue(step.markerId, step.factKey, step.factValue);
    case 'add_state_marker_entity_ref':
      return addStateMarkerEntityRef(step.markerId, step.refEntityId, step.refActive);
    case 'delete_state_marker_value':
      return deleteStateMarkerValue(step.id);
  }
}

export class CheckpointEdit {
  rows = $state<EditRow[]>([]);
  /** The list of entities to refer to is open. */
  picking = $state(false);
  /** The delete button asks to be pressed again. */
  confirmDelete = $state(false);

  constructor(
    readonly checkpoint: Checkpoint,
    rows: EditRow[]
  ) {
    this.rows = rows;
  }

  /** Changes a row; a changed row is stored on save. */
  change(i: number, patch: Partial<EditRow>): void {
    this.rows[i] = { ...this.rows[i], ...patch, set: true };
  }

  remove(i: number): void {
    this.rows = this.rows.filter((_, j) => j !== i);
  }

  /** A new fact row, its key still to be typed. */
  addVariable(): void {
    this.rows = [...this.rows, { ...blankRow }];
  }

  /** A reference to the entity, active; closes the list either way. */
  addReference(other: Entity | undefined): void {
    this.picking = false;
    if (!other) return;
    this.rows = [...this.rows, { ...blankRow, kind: 'ref', isNew: false, entityId: other.id, name: other.name, active: true }];
  }

  /** Stores the rows, one write at a time; stops at the first that fails. */
  async save(): Promise<void> {
    for (const step of savePlan(this.checkpoint, this.rows)) await run(step);
  }
}
