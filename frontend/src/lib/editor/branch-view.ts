// The texts the branch controls show: the toolbar button's title, the
// tracking badge, and the panel rows' badges and clipped texts.
import type { BranchChange, BranchInfo } from './branch';

export const STAMP_TITLE = 'Stamp a branch & start tracking changes';

export function branchButtonTitle(branch: BranchInfo | null, show: boolean): string {
  if (!branch) return STAMP_TITLE;
  return show ? `Showing branch “${branch.name}” — click to view main` : `Branch “${branch.name}” hidden — click to show changes`;
}

/** The badge at the bottom of the editor; null without a branch. */
export function trackingBadge(branch: BranchInfo | null, show: boolean): string | null {
  if (!branch) return null;
  return show ? `Tracking Changes · ${branch.name}` : `Viewing main · branch “${branch.name}” hidden`;
}

export function branchBadge(change: Pick<BranchChange, 'type' | 'format'>): string {
  if (change.type === 'insertion') return 'Added';
  if (change.type === 'deletion') return 'Removed';
  if (!change.format) return 'Formatting';
  return `${change.format.verb === 'added' ? 'Added' : 'Removed'} ${change.format.name}`;
}

export const CLIP_LENGTH = 90;

/** A text cut to 90 characters, with "…" when it was longer. */
export function clipText(text: string, length = CLIP_LENGTH): string {
  const chars = [...text];
  return chars.length > length ? chars.slice(0, length).join('') + '…' : text;
}
