// The four kinds of story-bible entity with their labels and default
// colours, the entity record as the back end sends it, and the one gate every
// stored colour passes before it reaches a style: only "#" and six hex digits
// are ever written into CSS, so a hand-edited or imported value such as
// "url(http://…)" can neither load anything nor break the style around it.
// The gate itself lives in the frame, since the editor's marks use it too.
import { isStyleColor } from '$lib/style-color';
import type { Entity } from '$lib/api';

// The records the back end answers are declared once, in the command table's records file.
export type { Entity };

export { isStyleColor };

export type EntityType = 'character' | 'place' | 'thing' | 'other';

export interface EntityTypeInfo {
  value: EntityType;
  label: string;
  group: string;
  color: string;
}

export const ENTITY_TYPE_INFO: readonly EntityTypeInfo[] = [
  { value: 'character', label: 'Character', group: 'Characters', color: '#2d6a5e' },
  { value: 'place', label: 'Place', group: 'Places', color: '#6a4c2d' },
  { value: 'thing', label: 'Thing', group: 'Things', color: '#4c2d6a' },
  { value: 'other', label: 'Other', group: 'Other', color: '#2d4c6a' }
];

export const ENTITY_TYPE_VALUES: readonly EntityType[] = ENTITY_TYPE_INFO.map((t) => t.value);

/** What the front end shows for a type outside the four. */
export const UNKNOWN_TYPE_COLOR = '#666666';

export function isEntityType(value: unknown): value is EntityType {
  return typeof value === 'string' && (ENTITY_TYPE_VALUES as readonly string[]).includes(value);
}

export function typeInfo(type: string): EntityTypeInfo | undefined {
  return ENTITY_TYPE_INFO.find((t) => t.value === type);
}

export function typeLabel(type: string): string {
  return typeInfo(type)?.label ?? type;
}

/** The default colour of a type. */
export function defaultTypeColor(type: string): string {
  return typeInfo(type)?.color ?? UNKNOWN_TYPE_COLOR;
}

/** The colour shown for a stored value: itself when safe, else the type's default. */
export function shownColor(stored: unknown, type: string): string {
  return isStyleColor(stored) ? stored : defaultTypeColor(type);
}

/**
 * The colour sent back with an edit of other fields: the stored value when
 * safe, otherwise "" (the back end then answers the type's default), so an
 * unsafe value is neither kept nor makes the edit fail.
 */
export function colorToSend(stored: unknown): string {
  return isStyleColor(stored) ? stored : '';
}

const str = (v: unknown) => (typeof v === 'string' ? v : '');

/** The entity list from a `get_entities` reply; anything else is an empty list. */
export function readEntities(value: unknown): Entity[] {
  if (!Array.isArray(value)) return [];
  return value
    .filter((e): e is Record<string, unknown> => !!e && typeof e === 'object' && typeof (e as { id?: unknown }).id === 'number')
    .map((e) => ({
      id: e.id as number,
      name: str(e.name),
      entity_type: str(e.entity_type),
      description: str(e.description),
      color: str(e.color),
      visible: e.visible !== false,
      aliases: Array.isArray(e.aliases) ? (e.aliases as unknown[]).filter((a): a is string => typeof a === 'string') : [],
      subtitle: str(e.subtitle),
      age: str(e.age),
      primary_photo_id: typeof e.primary_photo_id === 'number' ? e.primary_photo_id : null,
      sort_order: typeof e.sort_order === 'number' ? e.sort_order : 0,
      created_at: str(e.created_at),
      updated_at: str(e.updated_at),
      custom_fields: typeof e.custom_fields === 'string' ? e.custom_fields : '{}'
    }));
}
