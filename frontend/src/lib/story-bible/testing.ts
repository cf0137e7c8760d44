// Checkpoint records for tests: facts, entity references and markers in the
// shapes the back end answers.
import type { Checkpoint, StateValue } from './state';

export const fact = (id: number, marker_id: number, key: string, value: string): StateValue => ({
  id,
  marker_id,
  value_type: 'fact',
  fact_key: key,
  fact_value: value,
  ref_entity_id: null,
  ref_entity_name: null,
  ref_active: true
});

export const ref = (id: number, marker_id: number, entity: number | null, name: string | null, active: boolean): StateValue => ({
  id,
  marker_id,
  value_type: 'entity_ref',
  fact_key: '',
  fact_value: '',
  ref_entity_id: entity,
  ref_entity_name: name,
  ref_active: active
});

/** A checkpoint of entity 1. */
export const checkpoint = (id: number, chapter_id: number, values: StateValue[]): Checkpoint => ({ id, entity_id: 1, chapter_id, note: '', created_at: '', values });
