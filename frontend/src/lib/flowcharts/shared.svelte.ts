// State shared by the parts of the Flow Charts page: the selected bend point
// of a flow-chart line, and what the family-tree view publishes for the page
// header, its card drawings and its line drawings.
import type { FamilyLineLayout } from './family-layout';

export interface CharacterInfo {
  id: number;
  name: string;
  entity_type: string;
  description: string;
  color: string;
  subtitle: string;
  age: string;
  primary_photo_id: number | null;
}

export const waypointSelection = $state<{ current: { edgeId: string; index: number } | null }>({ current: null });

const EMPTY_LAYOUT: FamilyLineLayout = {
  nodePosById: {},
  childLaneByTarget: {},
  vertEdgeStaggerById: {},
  horizEdgeLaneById: {},
  nuclearFamilyPrimaries: {},
  nuclearFamilyHiddenIds: {}
};

export const familyLayout = $state({
  charactersById: {} as Record<number, CharacterInfo>,
  activeTreeName: null as string | null,
  charactersCount: 0,
  leftPanelOpen: false,
  rightPanelOpen: false,
  lines: EMPTY_LAYOUT as FamilyLineLayout
});

/** The detail of one of the page's window events. */
export function sendWindowEvent(name: string, detail?: unknown): void {
  window.dispatchEvent(new CustomEvent(name, { detail }));
}
