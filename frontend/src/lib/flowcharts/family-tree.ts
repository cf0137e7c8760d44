// The family-tree view's own rules: reading a tree against the current
// characters, the grid of generations, which new lines are allowed and of
// what kind, and which lines go with a deleted family line.
import { parseDiagramDocument, type DiagramDocument, type Point } from './chart';
import type { FamilyLineLayout, TreeLineLike } from './family-layout';

/** One generation's height; cards snap to it vertically. */
export const GENERATION_HEIGHT = 260;
/** Horizontal snap and the background dot gap. */
export const GRID_X = 16;
export const SNAP_GRID: [number, number] = [GRID_X, GENERATION_HEIGHT];

export type RelationKind = 'parent' | 'spouse' | 'sibling' | 'other';

export interface TreeCard {
  id: string;
  type?: string;
  position: Point;
  data: { characterId: number };
  [key: string]: unknown;
}

export interface TreeLine extends TreeLineLike {
  type?: string;
  data?: { kind?: RelationKind | string | null; label?: string | null } | null;
  [key: string]: unknown;
}

/**
 * Reads a stored tree: only cards of current characters stay, and only lines
 * whose two cards stayed. Text that is not JSON reads as the empty tree.
 */
export function parseTreeDocument(text: string, characterIds: ReadonlySet<number>): DiagramDocument<TreeCard, TreeLine> {
  const doc = parseDiagramDocument(text);
  const nodes = (doc.nodes as TreeCard[]).filter((n) => {
    const id = n && typeof n === 'object' ? (n.data as { characterId?: unknown } | undefined)?.characterId : undefined;
    return typeof id === 'number' && characterIds.has(id);
  });
  const kept = new Set(nodes.map((n) => n.id));
  const edges = (doc.edges as TreeLine[]).filter((e) => e && kept.has(e.source) && kept.has(e.target));
  return { nodes, edges, viewport: doc.viewport };
}

/** A drop point snapped to the grid: x to 16, y to the generation. */
export function snapToGrid(p: Point): Point {
  return { x: Math.round(p.x / GRID_X) * GRID_X, y: Math.round(p.y / GENERATION_HEIGHT) * GENERATION_HEIGHT };
}

/** A card's generation: smaller is higher on the canvas and older. */
export function generationOf(y: number): number {
  return Math.round(y / GENERATION_HEIGHT);
}

export const CONNECTION_MESSAGES = {
  sideToSide: 'A card\u2019s side can only connect to another card\u2019s side.',
  sideGeneration: 'Side links must stay within the same generation.',
  topTop: 'A card\u2019s top can only connect to a parent\u2019s bottom.',
  bottomBottom: 'A card\u2019s bottom can only connect to a child\u2019s top.',
  parentAbove: 'A parent must sit a generation above the child.'
} as const;

export interface ConnectionEnd {
  handle: string | null | undefined;
  position: Point;
}

const isSide = (h: string) => h === 'left' || h === 'right';

/** The refusal message for a new line, or null when it may be drawn. */
export function connectionRefusal(source: ConnectionEnd, target: ConnectionEnd): string | null {
  const sh = source.handle;
  const th = target.handle;
  if (!sh || !th) return null;
  if (isSide(sh) || isSide(th)) {
    if (!isSide(sh) || !isSide(th)) return CONNECTION_MESSAGES.sideToSide;
    return generationOf(source.position.y) !== generationOf(target.position.y) ? CONNECTION_MESSAGES.sideGeneration : null;
  }
  if (sh === th) return sh === 'top' ? CONNECTION_MESSAGES.topTop : CONNECTION_MESSAGES.bottomBottom;
  const [child, parent] = sh === 'top' ? [source, target] : [target, source];
  return generationOf(parent.position.y) < generationOf(child.position.y) ? null : CONNECTION_MESSAGES.parentAbove;
}

/** The kind of a new line from the handles used and the cards' places. */
export function inferRelationKind(source: ConnectionEnd, target: ConnectionEnd): RelationKind {
  const sh = source.handle ?? '';
  const th = target.handle ?? '';
  const vertical = (h: string) => h === 'top' || h === 'bottom';
  if (vertical(sh) && vertical(th)) return 'parent';
  if (isSide(sh) && isSide(th)) return 'spouse';
  const dx = Math.abs(source.position.x - target.position.x);
  const dy = Math.abs(source.position.y - target.position.y);
  return dx > dy ? 'spouse' : 'parent';
}

/**
 * Every line removed with `lineId`: the line itself and, when it belongs to a
 * family (its primary or a hidden line), every parent line ending at the same
 * card, so the child leaves the family as a whole.
 */
export function linesRemovedWith(
  lineId: string,
  lines: readonly TreeLineLike[],
  layout: Pick<FamilyLineLayout, 'nuclearFamilyPrimaries' | 'nuclearFamilyHiddenIds'>
): Set<string> {
  const out = new Set([lineId]);
  const line = lines.find((l) => l.id === lineId);
  if (!line) return out;
  if (!layout.nuclearFamilyPrimaries[lineId] && !layout.nuclearFamilyHiddenIds[lineId]) return out;
  for (const l of lines) {
    if (l.target === line.target && (l.data?.kind ?? 'parent') === 'parent') out.add(l.id);
  }
  return out;
}

export interface NewConnection {
  source: string;
  target: string;
  sourceHandle?: string | null;
  targetHandle?: string | null;
}

export type ConnectionCheck = { refused: string } | { edge: TreeLine };

/**
 * The check run before the canvas adds a line: a refusal with its message, or
 * the line to add (a new "te_" id, type "family", the inferred kind, no label).
 */
export function validateFamilyConnection(
  conn: NewConnection,
  positions: Readonly<Record<string, Point>>,
  newId: () => string
): ConnectionCheck {
  const origin = { x: 0, y: 0 };
  const source = { handle: conn.sourceHandle, position: positions[conn.source] ?? origin };
  const target = { handle: conn.targetHandle, position: positions[conn.target] ?? origin };
  const refused = connectionRefusal(source, target);
  if (refused) return { refused };
  return {
    edge: {
      id: newId(),
      type: 'family',
      source: conn.source,
      target: conn.target,
      sourceHandle: conn.sourceHandle ?? null,
      targetHandle: conn.targetHandle ?? null,
      data: { label: '', kind: inferRelationKind(source, target) }
    }
  };
}

export interface OpenedTree {
  doc: DiagramDocument<TreeCard, TreeLine>;
  /** The characters could not be read: the tree is shown but never saved. */
  readOnly: boolean;
}

/**
 * A stored tree as the view opens it. Only a tree read against a successfully
 * loaded list of characters drops the cards of deleted characters; without
 * that list (`null`, the load failed) the tree opens whole and read-only, so
 * that an autosave can never store it emptied.
 */
export function openTreeDocument(text: string, characterIds: ReadonlySet<number> | null): OpenedTree {
  if (characterIds) return { doc: parseTreeDocument(text, characterIds), readOnly: false };
  const doc = parseDiagramDocument(text) as DiagramDocument<TreeCard, TreeLine>;
  return { doc, readOnly: true };
}

/** The kinds of line the relationship editor offers, in its order, with their names. */
export const RELATION_KINDS: readonly { kind: RelationKind; text: string }[] = [
  { kind: 'parent', text: 'Parent → Child' },
  { kind: 'spouse', text: 'Spouse' },
  { kind: 'sibling', text: 'Sibling' },
  { kind: 'other', text: 'Other' }
];

/** The lines with one line's kind or label changed; its other data stays. */
export function patchedLines<L extends { id: string; data?: unknown }>(lines: L[], id: string, patch: { kind?: RelationKind; label?: string }): L[] {
  return lines.map((e) => (e.id === id ? { ...e, data: { ...((e.data as object | null | undefined) ?? {}), ...patch } } : e));
}

/** The characters whose name or subtitle holds the query, in any case; all of them for a blank query. */
export function matchingCharacters<C extends { name: string; subtitle?: string | null }>(characters: C[], query: string): C[] {
  const q = query.trim().toLowerCase();
  if (!q) return characters;
  return characters.filter((c) => c.name.toLowerCase().includes(q) || (c.subtitle ?? '').toLowerCase().includes(q));
}
