// The State tab's rules apart from its drawing: which time section a place of
// the open chapter lies in, the story order of a section, the state of an
// entity at a place (its checkpoints folded in story order), who refers to
// the entity, and the rows of the checkpoint editor with the plan that saves
// them. Everything here works on the live document and the lists the panel
// loaded; nothing is asked of the back end.
import type { Node as PMNode } from '@tiptap/pm/model';
import { stateMarkersOf } from '$lib/editor/state-markers';

export interface StateValue {
  id: number;
  marker_id: number;
  value_type: string;
  fact_key: string;
  fact_value: string;
  ref_entity_id: number | null;
  ref_entity_name: string | null;
  ref_active: boolean;
}

export interface Checkpoint {
  id: number;
  entity_id: number;
  chapter_id: number;
  note: string;
  created_at: string;
  values: StateValue[];
}

export interface OrderEntry {
  id?: number;
  chapter_id: number;
  section_index: number;
  label: string;
  story_order: number;
}

/** [marker id, chapter id, section index] as the back end reports a marker's place. */
export type MarkerSection = [number, number, number];
/** [referring entity id, its name, active, chapter id, marker id]. */
export type IncomingRef = [number, string, boolean, number, number];

export interface ChapterOrder {
  id: number;
  sort_order: number;
}

const collator = new Intl.Collator(undefined, { sensitivity: 'base' });
/** Locale order, ignoring case and accents. */
export const localeCompare = (a: string, b: string) => collator.compare(a, b);

// ---- sections and story order ----------------------------------------------------------

/**
 * The time section of every top-level block, numbered as the back end numbers
 * them: a time break takes the next number after any other block since the
 * last break (and at the very start), and raises it by one after itself.
 */
export function blockSections(doc: PMNode): { start: number; end: number; section: number }[] {
  const out: { start: number; end: number; section: number }[] = [];
  let counter = 0;
  let otherSince = false;
  doc.forEach((block, offset, index) => {
    let section = counter;
    if (block.type.name === 'timeBreak') {
      if (otherSince || index === 0) counter++;
      section = counter;
      counter++;
      otherSince = false;
    } else {
      otherSince = true;
    }
    out.push({ start: offset, end: offset + block.nodeSize, section });
  });
  return out;
}

/** Finds the section of a document position (0 outside the document); the walk is done once. */
export function sectionFinder(doc: PMNode | null): (pos: number) => number {
  const blocks = doc ? blockSections(doc) : [];
  const size = doc ? doc.content.size : -1;
  return (pos) => {
    if (!(pos >= 0) || pos > size) return 0;
    for (const b of blocks) if (pos < b.end) return b.section;
    return blocks.length ? blocks[blocks.length - 1].section : 0;
  };
}

/** The section of a document position; 0 outside the document. */
export const sectionAt = (doc: PMNode, pos: number): number => sectionFinder(doc)(pos);

/** Looks up story orders: the saved one of a section, else reading order × 1000 + section. */
export function storyOrderer(order: readonly OrderEntry[], chapters: readonly ChapterOrder[]): (chapterId: number, section: number) => number {
  const saved = new Map<string, number>();
  for (const e of order) saved.set(`${e.chapter_id}:${e.section_index}`, e.story_order);
  const sort = new Map<number, number>();
  for (const c of chapters) sort.set(c.id, c.sort_order);
  return (chapterId, section) => saved.get(`${chapterId}:${section}`) ?? (sort.get(chapterId) ?? 0) * 1000 + section;
}

/** The position of every state marker in a document, by marker id (the first one wins). */
export function markerPositions(doc: PMNode): Map<number, number> {
  const out = new Map<number, number>();
  for (const m of stateMarkersOf(doc)) if (!out.has(m.id)) out.set(m.id, m.pos);
  return out;
}

// ---- the state at a place --------------------------------------------------------------

export interface RefState {
  entityId: number;
  name: string;
  active: boolean;
}

export interface EntityState {
  facts: Map<string, string>;
  refs: Map<number, RefState>;
}

export interface StateInput {
  checkpoints: readonly Checkpoint[];
  order: readonly OrderEntry[];
  chapters: readonly ChapterOrder[];
  sections: readonly MarkerSection[];
  /** The open chapter and its live document; null when none is open. */
  chapterId: number | null;
  doc: PMNode | null;
}

/** Folds values into a state, later ones replacing earlier ones. */
function foldValues(state: EntityState, values: readonly StateValue[]): void {
  for (const v of values) {
    if (v.value_type === 'entity_ref') {
      if (v.ref_entity_id !== null) state.refs.set(v.ref_entity_id, { entityId: v.ref_entity_id, name: v.ref_entity_name ?? 'Unknown', active: v.ref_active });
    } else if (v.fact_key !== '') {
      state.facts.set(v.fact_key, v.fact_value);
    }
  }
}

/**
 * A state calculator for one set of inputs: the document walk and the lookups
 * are done once, then each position costs one pass over the checkpoints.
 * Checkpoints are ordered by the pair (story order, position), so a position
 * of any size never spills into the next section's order.
 */
export function stateCalculator(input: StateInput): (pos: number) => EntityState {
  const orderOf = storyOrderer(input.order, input.chapters);
  const here = input.chapterId;
  const doc = input.doc;
  const positions = doc ? markerPositions(doc) : new Map<number, number>();
  const sectionOfPos = sectionFinder(doc);
  const elsewhere = new Map<number, number>();
  for (const [markerId, , section] of input.sections) elsewhere.set(markerId, section);

  // Each checkpoint with its key; the open chapter's ones by their live place.
  const placed: { o: number; p: number; here: boolean; values: StateValue[] }[] = [];
  for (const c of input.checkpoints) {
    if (here !== null && c.chapter_id === here) {
      const p = positions.get(c.id);
      if (p === undefined) continue;
      placed.push({ o: orderOf(here, sectionOfPos(p)), p, here: true, values: c.values });
    } else {
      placed.push({ o: orderOf(c.chapter_id, elsewhere.get(c.id) ?? 0), p: 0, here: false, values: c.values });
    }
  }
  const sorted = placed.map((c, i) => ({ c, i })).sort((a, b) => a.c.o - b.c.o || a.c.p - b.c.p || a.i - b.i);

  return (pos) => {
    const g = here === null ? 0 : orderOf(here, sectionOfPos(pos));
    const state: EntityState = { facts: new Map(), refs: new Map() };
    for (const { c } of sorted) {
      const counts = c.here ? c.o < g || (c.o === g && c.p <= pos) : c.o <= g;
      if (counts) foldValues(state, c.values);
    }
    return state;
  };
}

/** The state of the entity at a position of the open chapter. */
export function stateAt(input: StateInput, pos: number): EntityState {
  return stateCalculator(input)(pos);
}

/** A state as the rows "State at cursor" shows: facts by key, then references by name. */
export function stateRows(state: EntityState): { facts: [string, string][]; refs: RefState[] } {
  return {
    facts: [...state.facts.entries()].sort((a, b) => localeCompare(a[0], b[0])),
    refs: [...state.refs.values()].sort((a, b) => localeCompare(a.name, b.name))
  };
}

// ---- referenced by ---------------------------------------------------------------------

/**
 * The entities whose checkpoints refer to this one, as far as the reader has
 * come: references of earlier chapters, and of the open chapter up to the
 * caret; for each referring entity the last such reference wins.
 */
export function referencedBy(
  refs: readonly IncomingRef[],
  chapters: readonly ChapterOrder[],
  openChapterId: number | null,
  positions: ReadonlyMap<number, number>,
  caret: number
): { entityId: number; name: string; active: boolean }[] {
  const sort = new Map<number, number>();
  for (const c of chapters) sort.set(c.id, c.sort_order);
  const openSort = openChapterId === null ? null : (sort.get(openChapterId) ?? 0);
  const placed = refs.map((r, i) => ({ r, i, s: sort.get(r[3]) ?? 0, p: r[3] === openChapterId ? (positions.get(r[4]) ?? -1) : 0 }));
  placed.sort((a, b) => a.s - b.s || a.p - b.p || a.i - b.i);
  const last = new Map<number, { entityId: number; name: string; active: boolean }>();
  for (const { r, s, p } of placed) {
    const counts = r[3] === openChapterId ? p >= 0 && p <= caret : openSort !== null && s < openSort;
    if (counts) last.set(r[0], { entityId: r[0], name: r[1], active: r[2] });
  }
  return [...last.values()].sort((a, b) => localeCompare(a.name, b.name));
}

// ---- the checkpoint editor -------------------------------------------------------------

export interface EditRow {
  kind: 'fact' | 'ref';
  /** The stored value this row shows; null for a row not stored yet. */
  valueId: number | null;
  key: string;
  value: string;
  /** The value the key had before the checkpoint ("" when none). */
  before: string;
  entityId: number | null;
  name: string;
  active: boolean;
  /** True when the row is stored on save. */
  set: boolean;
  /** A fact row whose key the writer types. */
  isNew: boolean;
}

/**
 * The rows of the checkpoint editor: its own values, then every other key of
 * the entity and every entity its checkpoints refer to, unset and showing
 * what held before the checkpoint; sorted by key or name.
 */
export function buildEditRows(
  checkpoint: Checkpoint,
  entityKeys: readonly string[],
  before: EntityState,
  allCheckpoints: readonly Checkpoint[]
): EditRow[] {
  const rows: EditRow[] = [];
  const base = { valueId: null, key: '', value: '', before: '', entityId: null, name: '', active: true, set: false, isNew: false };
  for (const v of checkpoint.values) {
    if (v.value_type === 'entity_ref') {
      rows.push({ ...base, kind: 'ref', valueId: v.id, entityId: v.ref_entity_id, name: v.ref_entity_name ?? 'Unknown', active: v.ref_active, set: true });
    } else {
      rows.push({ ...base, kind: 'fact', valueId: v.id, key: v.fact_key, value: v.fact_value, before: before.facts.get(v.fact_key) ?? '', set: true });
    }
  }
  for (const key of entityKeys) {
    if (rows.some((r) => r.kind === 'fact' && r.key === key)) continue;
    rows.push({ ...base, kind: 'fact', key, before: before.facts.get(key) ?? '' });
  }
  const seen = new Set<number>();
  for (const c of allCheckpoints) {
    for (const v of c.values) {
      const id = v.ref_entity_id;
      if (v.value_type !== 'entity_ref' || id === null || seen.has(id)) continue;
      seen.add(id);
      if (rows.some((r) => r.kind === 'ref' && r.entityId === id)) continue;
      const was = before.refs.get(id);
      rows.push({ ...base, kind: 'ref', entityId: id, name: v.ref_entity_name ?? 'Unknown', active: was ? was.active : false });
    }
  }
  const label = (r: EditRow) => (r.kind === 'fact' ? r.key : r.name);
  return rows.sort((a, b) => localeCompare(label(a), label(b)));
}

export type SaveStep =
  | { command: 'update_state_marker_value'; id: number; factKey: string; factValue: string }
  | { command: 'update_state_marker_entity_ref'; id: number; refActive: boolean }
  | { command: 'add_state_marker_value'; markerId: number; factKey: string; factValue: string }
  | { command: 'add_state_marker_entity_ref'; markerId: number; refEntityId: number; refActive: boolean }
  | { command: 'delete_state_marker_value'; id: number };

/**
 * The writes that store the editor's rows: kept values changed in place, new
 * rows added, and the values no row keeps deleted last, so that a failure on
 * the way loses no stored fact. A fact row with both key and value empty is
 * stored as nothing.
 */
export function savePlan(checkpoint: Checkpoint, rows: readonly EditRow[]): SaveStep[] {
  const stored = new Map(checkpoint.values.map((v) => [v.id, v]));
  const kept = new Set<number>();
  const changes: SaveStep[] = [];
  const additions: SaveStep[] = [];
  for (const r of rows) {
    if (!r.set) continue;
    const old = r.valueId === null ? undefined : stored.get(r.valueId);
    if (r.kind === 'fact') {
      if (r.key === '' && r.value === '') continue;
      if (old && old.value_type !== 'entity_ref' && !kept.has(old.id)) {
        kept.add(old.id);
        if (old.fact_key !== r.key || old.fact_value !== r.value) changes.push({ command: 'update_state_marker_value', id: old.id, factKey: r.key, factValue: r.value });
      } else {
        additions.push({ command: 'add_state_marker_value', markerId: checkpoint.id, factKey: r.key, factValue: r.value });
      }
    } else {
      if (r.entityId === null) continue;
      if (old && old.value_type === 'entity_ref' && old.ref_entity_id === r.entityId && !kept.has(old.id)) {
        kept.add(old.id);
        if (old.ref_active !== r.active) changes.push({ command: 'update_state_marker_entity_ref', id: old.id, refActive: r.active });
      } else {
        additions.push({ command: 'add_state_marker_entity_ref', markerId: checkpoint.id, refEntityId: r.entityId, refActive: r.active });
      }
    }
  }
  const removals: SaveStep[] = checkpoint.values.filter((v) => !kept.has(v.id)).map((v) => ({ command: 'delete_state_marker_value', id: v.id }));
  return [...changes, ...additions, ...removals];
}
