// How the lines of a family tree run. The stored tree keeps only cards, lines
// and their kinds; everything here is computed afresh from the cards'
// positions whenever cards or lines change (dragging included), so it must
// stay a plain scan with small sorts per group.
//
// The passes, in order: card positions, child lanes (where the horizontal run
// of a parent-to-child line sits), the stagger of several line ends on one
// card side, side lanes (parallel lines between cards of one generation), and
// families: two parents joined by a spouse or other line who share children
// are drawn as one drop, one bar and one short drop per child.

/** The drawn size of a character card; every figure below relies on it. */
export const CARD_WIDTH = 180;
export const CARD_HEIGHT = 184;
/** Height of a card's side handles above its top. */
export const SIDE_HANDLE_Y = 92;
/** A child lane keeps this far from both ends of the vertical gap. */
export const CHILD_LANE_MARGIN = 8;
/** Gaps smaller than this put every horizontal run in their middle. */
export const MIN_LANE_GAP = 2 * CHILD_LANE_MARGIN + 4;
/** Several line ends on one card side spread over this width. */
export const STAGGER_WIDTH = CARD_WIDTH / 4;
/** Side lines: the first lane this far above the handle, then this apart. */
export const SIDE_LANE_FIRST = 18;
export const SIDE_LANE_STEP = 16;
/** Cards whose tops differ by at most this much are side by side. */
export const SIDE_TOLERANCE = 20;
/** Family bars keep this far from the parents' bottom and the children's top. */
export const BAR_LANE_MARGIN = 8;
/** Two bars share a lane only when more than this apart. */
export const BAR_LANE_SPACING = 6;
/** The couple's drop keeps this far from a card in its way... */
export const DROP_CLEARANCE = 20;
/** ...and never goes into a gap narrower than this. */
export const DROP_MIN_GAP = 2;

export type Point = { x: number; y: number };

export interface TreeCardLike {
  id: string;
  position?: Point | null;
}

export interface TreeLineLike {
  id: string;
  source: string;
  target: string;
  sourceHandle?: string | null;
  targetHandle?: string | null;
  data?: { kind?: string | null; label?: string | null } | null;
}

export type Lane = { index: number; total: number };
export type Stagger = { sourceIndex: number; sourceTotal: number; targetIndex: number; targetTotal: number };

export interface ChildCenter {
  x: number;
  topY: number;
  childId: string;
  primaryEdgeId: string;
  label: string;
}

export interface FamilyRecord {
  midX: number;
  marriageY: number;
  parentBottomY: number;
  childTopY: number;
  siblingBarY: number;
  siblingBarLeftX: number;
  siblingBarRightX: number;
  childCenters: ChildCenter[];
}

export interface FamilyLineLayout {
  nodePosById: Record<string, Point>;
  childLaneByTarget: Record<string, Lane>;
  vertEdgeStaggerById: Record<string, Stagger>;
  horizEdgeLaneById: Record<string, Lane>;
  nuclearFamilyPrimaries: Record<string, FamilyRecord>;
  nuclearFamilyHiddenIds: Record<string, true>;
}

/** Ids sort as texts (code-unit order): "tn_10" before "tn_9". */
export function compareText(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

/** A line without a kind is a parent line. */
export function lineKind(line: TreeLineLike): string {
  return line.data?.kind ?? 'parent';
}

function groupBy<T>(items: T[], key: (item: T) => string): Map<string, T[]> {
  const groups = new Map<string, T[]>();
  for (const item of items) {
    const k = key(item);
    const g = groups.get(k);
    if (g) g.push(item);
    else groups.set(k, [item]);
  }
  return groups;
}

function hasPos(p: Point | null | undefined): p is Point {
  return !!p && Number.isFinite(p.x) && Number.isFinite(p.y);
}

/** The couple key of two cards: both ids sorted as texts, joined by "|". */
export function coupleKey(a: string, b: string): string {
  return compareText(a, b) <= 0 ? `${a}|${b}` : `${b}|${a}`;
}

/**
 * Runs every pass over the current cards and lines. Cards without a position,
 * and lines whose cards lack one, are left out; nothing here fails.
 */
export function layoutFamilyLines(cards: readonly TreeCardLike[], lines: readonly TreeLineLike[]): FamilyLineLayout {
  const nodePosById: Record<string, Point> = {};
  for (const c of cards) if (hasPos(c.position)) nodePosById[c.id] = { x: c.position.x, y: c.position.y };
  const pos = (id: string): Point | undefined => nodePosById[id];
  const placed = lines.filter((l) => pos(l.source) && pos(l.target));

  // Child lanes: one row of targets (by rounded top) shares the vertical gap.
  const childLaneByTarget: Record<string, Lane> = {};
  const targets = [...new Set(lines.filter((l) => pos(l.target)).map((l) => l.target))];
  for (const row of groupBy(targets, (id) => String(Math.round(pos(id)!.y))).values()) {
    row.sort(compareText);
    row.forEach((id, index) => (childLaneByTarget[id] = { index, total: row.length }));
  }

  // Stagger of line ends on a card's bottom (source) and top (target).
  const vertEdgeStaggerById: Record<string, Stagger> = {};
  const downward = placed.filter((l) => pos(l.source)!.y < pos(l.target)!.y);
  for (const l of downward) vertEdgeStaggerById[l.id] = { sourceIndex: 0, sourceTotal: 1, targetIndex: 0, targetTotal: 1 };
  for (const group of groupBy(downward, (l) => l.source).values()) {
    group.sort((a, b) => pos(a.target)!.x - pos(b.target)!.x || compareText(a.id, b.id));
    group.forEach((l, i) => {
      vertEdgeStaggerById[l.id].sourceIndex = i;
      vertEdgeStaggerById[l.id].sourceTotal = group.length;
    });
  }
  for (const group of groupBy(downward, (l) => l.target).values()) {
    group.sort((a, b) => pos(a.source)!.x - pos(b.source)!.x || compareText(a.id, b.id));
    group.forEach((l, i) => {
      vertEdgeStaggerById[l.id].targetIndex = i;
      vertEdgeStaggerById[l.id].targetTotal = group.length;
    });
  }

  // Side lanes: lines between cards of one generation, per source and direction.
  const horizEdgeLaneById: Record<string, Lane> = {};
  const sideways = placed.filter((l) => Math.abs(pos(l.source)!.y - pos(l.target)!.y) <= SIDE_TOLERANCE);
  const direction = (l: TreeLineLike) => (pos(l.target)!.x > pos(l.source)!.x ? 'right' : 'left');
  for (const group of groupBy(sideways, (l) => `${l.source}\u0000${direction(l)}`).values()) {
    group.sort((a, b) => compareText(a.id, b.id));
    group.forEach((l, index) => (horizEdgeLaneById[l.id] = { index, total: group.length }));
  }

  const families = findFamilies(cards, lines, nodePosById, horizEdgeLaneById);
  return { nodePosById, childLaneByTarget, vertEdgeStaggerById, horizEdgeLaneById, ...families };
}

function findFamilies(
  cards: readonly TreeCardLike[],
  lines: readonly TreeLineLike[],
  nodePosById: Record<string, Point>,
  horizEdgeLaneById: Record<string, Lane>
): Pick<FamilyLineLayout, 'nuclearFamilyPrimaries' | 'nuclearFamilyHiddenIds'> {
  const nuclearFamilyPrimaries: Record<string, FamilyRecord> = {};
  const nuclearFamilyHiddenIds: Record<string, true> = {};
  const pos = (id: string): Point | undefined => nodePosById[id];

  const couples = new Set<string>();
  for (const l of lines) {
    const k = lineKind(l);
    if (k === 'spouse' || k === 'other') couples.add(coupleKey(l.source, l.target));
  }

  const parentLines = lines.filter((l) => lineKind(l) === 'parent' && pos(l.source) && pos(l.target));
  const sourcesByChild = new Map<string, Set<string>>();
  for (const l of parentLines) {
    const s = sourcesByChild.get(l.target);
    if (s) s.add(l.source);
    else sourcesByChild.set(l.target, new Set([l.source]));
  }
  // A child of exactly two parents who form a couple belongs to their family.
  const coupleOfChild = new Map<string, string>();
  for (const [child, sources] of sourcesByChild) {
    if (sources.size !== 2) continue;
    const [a, b] = [...sources];
    const key = coupleKey(a, b);
    if (couples.has(key)) coupleOfChild.set(child, key);
  }
  const childrenByCouple = groupBy([...coupleOfChild.keys()], (child) => coupleOfChild.get(child)!);
  const familyLinesByKey = groupBy(
    parentLines.filter((l) => coupleOfChild.has(l.target)),
    (l) => coupleOfChild.get(l.target)!
  );

  // One pass each for the couple lines (first spouse line, else first other
  // line, of placed cards) and the cards that may
  // stand in a drop's way: the family loop below then only scans the cards.
  const coupleLineByKey = new Map<string, TreeLineLike>();
  const otherLineByKey = new Map<string, TreeLineLike>();
  for (const l of lines) {
    const k = lineKind(l);
    if ((k !== 'spouse' && k !== 'other') || !pos(l.source) || !pos(l.target)) continue;
    const key = coupleKey(l.source, l.target);
    const into = k === 'spouse' ? coupleLineByKey : otherLineByKey;
    if (!into.has(key)) into.set(key, l);
  }
  const placedCards: { id: string; x: number; y: number }[] = [];
  for (const c of cards) {
    const p = pos(c.id);
    if (p) placedCards.push({ id: c.id, x: p.x, y: p.y });
  }

  const built: { primary: string; rec: FamilyRecord; parentBottomY: number; childTopY: number }[] = [];
  for (const [key, children] of childrenByCouple) {
    const [p1, p2] = key.split('|');
    const parents = new Set([p1, p2]);
    const familyLines = familyLinesByKey.get(key)!.sort((a, b) => compareText(a.id, b.id));
    const [primary, ...hidden] = familyLines;
    for (const h of hidden) nuclearFamilyHiddenIds[h.id] = true;

    const a = pos(p1)!;
    const b = pos(p2)!;
    let midX = (a.x + CARD_WIDTH / 2 + b.x + CARD_WIDTH / 2) / 2;
    const coupleLine = coupleLineByKey.get(key) ?? otherLineByKey.get(key);
    let marriageY = (coupleLine ? pos(coupleLine.source)!.y : a.y) + SIDE_HANDLE_Y;
    const lane = coupleLine ? horizEdgeLaneById[coupleLine.id] : undefined;
    if (lane && lane.total >= 2) marriageY -= SIDE_LANE_FIRST + SIDE_LANE_STEP * lane.index;

    const parentBottomY = Math.max(a.y, b.y) + CARD_HEIGHT;
    const childTopY = Math.min(...children.map((c) => pos(c)!.y));
    const siblingBarY = (parentBottomY + childTopY) / 2;

    const [left, right] = a.x <= b.x ? [a, b] : [b, a];
    if (right.x > left.x + CARD_WIDTH) {
      const bandTop = Math.min(marriageY, siblingBarY);
      const bandBottom = Math.max(marriageY, childTopY);
      const obstacles = placedCards.filter((c) => !parents.has(c.id));
      midX = clearDropX(midX, left.x + CARD_WIDTH, right.x, bandTop, bandBottom, obstacles);
    }

    const childCenters: ChildCenter[] = children
      .map((child) => {
        const first = familyLines.find((l) => l.target === child)!;
        const p = pos(child)!;
        return { x: p.x + CARD_WIDTH / 2, topY: p.y, childId: child, primaryEdgeId: first.id, label: first.data?.label ?? '' };
      })
      .sort((u, v) => u.x - v.x);
    const xs = [midX, ...childCenters.map((c) => c.x)];
    const rec: FamilyRecord = {
      midX,
      marriageY,
      parentBottomY,
      childTopY,
      siblingBarY,
      siblingBarLeftX: Math.min(...xs),
      siblingBarRightX: Math.max(...xs),
      childCenters
    };
    nuclearFamilyPrimaries[primary.id] = rec;
    built.push({ primary: primary.id, rec, parentBottomY, childTopY });
  }

  // Bars at one height that would overlap take separate lanes, spread between
  // the parents' bottom and the children's top.
  for (const row of groupBy(built, (f) => String(Math.round(f.rec.siblingBarY))).values()) {
    row.sort((u, v) => u.rec.siblingBarLeftX - v.rec.siblingBarLeftX);
    const laneEnds: number[] = [];
    const laneOf = row.map((f) => {
      let lane = laneEnds.findIndex((end) => f.rec.siblingBarLeftX - end > BAR_LANE_SPACING);
      if (lane < 0) lane = laneEnds.push(0) - 1;
      laneEnds[lane] = f.rec.siblingBarRightX;
      return lane;
    });
    if (laneEnds.length < 2) continue;
    row.forEach((f, i) => {
      const top = f.parentBottomY + BAR_LANE_MARGIN;
      const bottom = f.childTopY - BAR_LANE_MARGIN;
      if (bottom <= top) return;
      f.rec.siblingBarY = top + ((bottom - top) * laneOf[i]) / (laneEnds.length - 1);
    });
  }
  return { nuclearFamilyPrimaries, nuclearFamilyHiddenIds };
}

/**
 * Keeps the couple's drop out of cards standing between the parents: the gap
 * [gapLeft, gapRight] minus every obstacle box overlapping it and the band
 * (touching does not count). When `midX` is in none of the free intervals it
 * moves into the one (at least 2 wide) needing the least move, 20 clear of its
 * ends where the interval allows; ties go left; with none it stays.
 */
export function clearDropX(
  midX: number,
  gapLeft: number,
  gapRight: number,
  bandTop: number,
  bandBottom: number,
  obstacles: readonly Point[]
): number {
  const blocked: [number, number][] = [];
  for (const o of obstacles) {
    const overlapsX = o.x < gapRight && o.x + CARD_WIDTH > gapLeft;
    const overlapsY = o.y < bandBottom && o.y + CARD_HEIGHT > bandTop;
    if (overlapsX && overlapsY) blocked.push([Math.max(o.x, gapLeft), Math.min(o.x + CARD_WIDTH, gapRight)]);
  }
  blocked.sort((u, v) => u[0] - v[0]);
  const free: [number, number][] = [];
  let from = gapLeft;
  for (const [s, e] of blocked) {
    if (s > from) free.push([from, s]);
    from = Math.max(from, e);
  }
  if (gapRight > from) free.push([from, gapRight]);
  if (free.some(([s, e]) => midX >= s && midX <= e)) return midX;
  let best: number | null = null;
  let bestMove = Infinity;
  for (const [s, e] of free) {
    if (e - s < DROP_MIN_GAP) continue;
    const target =
      e - s < 2 * DROP_CLEARANCE
        ? (s + e) / 2
        : Math.min(Math.max(midX, s + DROP_CLEARANCE), e - DROP_CLEARANCE);
    const move = Math.abs(target - midX);
    if (move < bestMove) {
      best = target;
      bestMove = move;
    }
  }
  return best ?? midX;
}

/** The x where one of `total` line ends leaves a card side centred at `centre`. */
export function staggeredX(centre: number, index: number, total: number): number {
  if (total <= 1) return centre;
  return centre - STAGGER_WIDTH / 2 + (STAGGER_WIDTH * index) / (total - 1);
}

/**
 * The height of a downward step line's horizontal run between the source
 * handle `sourceY` and the target handle `targetY`, in the target's child lane.
 */
export function childLaneY(sourceY: number, targetY: number, lane: Lane | undefined): number {
  const gap = targetY - sourceY;
  if (!lane || gap < MIN_LANE_GAP || lane.total <= 1) return sourceY + gap / 2;
  const top = sourceY + CHILD_LANE_MARGIN;
  const bottom = targetY - CHILD_LANE_MARGIN;
  return top + ((bottom - top) * lane.index) / (lane.total - 1);
}

/** The height of a side-lane line: above the source handle by its lane. */
export function sideLaneY(handleY: number, lane: Lane): number {
  return handleY - (SIDE_LANE_FIRST + SIDE_LANE_STEP * lane.index);
}

/** Stroke of each kind of line; any other kind is drawn as a parent line. */
export interface LineStyle {
  stroke: string;
  width: number;
  dash?: string;
  /** A wider, faint copy of the path under the line. */
  halo?: { width: number; opacity: number };
}

export const LINE_STYLES: Record<string, LineStyle> = {
  parent: { stroke: '#6b6560', width: 2 },
  spouse: { stroke: '#c8a05c', width: 2.5, halo: { width: 6, opacity: 0.18 } },
  sibling: { stroke: '#6b6560', width: 2, dash: '6 4' },
  other: { stroke: '#9a9089', width: 1.5, dash: '2 3' }
};

export function lineStyle(kind: string | null | undefined): LineStyle {
  return LINE_STYLES[kind ?? 'parent'] ?? LINE_STYLES.parent;
}

/** Largest corner where the family bar turns into an end drop. */
export const BAR_CORNER_RADIUS = 10;
const AT_END = 0.5;

function num(n: number): string {
  return String(Math.round(n * 1000) / 1000);
}

/**
 * The whole drawing of a family: the bar, the couple's drop from `marriageY`
 * and one drop to each child's top. Where a drop meets an end of the bar the
 * bar turns into it with a rounded corner, when both ends have a drop and the
 * corner is larger than half a pixel; every other drop is a straight line.
 */
export function familyPath(f: FamilyRecord): string {
  const barY = f.siblingBarY;
  const left = f.siblingBarLeftX;
  const right = f.siblingBarRightX;
  const drops = [
    { x: f.midX, endY: f.marriageY },
    ...f.childCenters.map((c) => ({ x: c.x, endY: c.topY }))
  ];
  const leftDrop = drops.find((d) => Math.abs(d.x - left) <= AT_END);
  const rightDrop = drops.find((d) => d !== leftDrop && Math.abs(d.x - right) <= AT_END);
  const len = (d: { endY: number }) => Math.abs(d.endY - barY);
  const r =
    leftDrop && rightDrop ? Math.min(BAR_CORNER_RADIUS, (right - left) / 2, len(leftDrop), len(rightDrop)) : 0;
  const parts: string[] = [];
  let rest = drops;
  if (leftDrop && rightDrop && r > AT_END) {
    const sl = Math.sign(leftDrop.endY - barY);
    const sr = Math.sign(rightDrop.endY - barY);
    parts.push(
      `M${num(left)},${num(leftDrop.endY)} L${num(left)},${num(barY + sl * r)} Q${num(left)},${num(barY)} ${num(left + r)},${num(barY)}` +
        ` L${num(right - r)},${num(barY)} Q${num(right)},${num(barY)} ${num(right)},${num(barY + sr * r)} L${num(right)},${num(rightDrop.endY)}`
    );
    rest = drops.filter((d) => d !== leftDrop && d !== rightDrop);
  } else {
    parts.push(`M${num(left)},${num(barY)} L${num(right)},${num(barY)}`);
  }
  for (const d of rest) parts.push(`M${num(d.x)},${num(barY)} L${num(d.x)},${num(d.endY)}`);
  return parts.join(' ');
}
