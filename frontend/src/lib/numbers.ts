// Counts as every page shows them.

// One explicit locale: the desktop's web view has no locale data of its own
// and printed "10174" where the browser printed "10,174".
const COUNT_FORMAT = new Intl.NumberFormat('en-US');

/** A count with thousands grouped ("10,174"), the same in every host. */
export function formatCount(n: number): string {
  return COUNT_FORMAT.format(n);
}
