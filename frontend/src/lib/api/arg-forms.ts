// How wrappers turn what a page gives into what the back end expects; the
// command table names them per argument (its "ts" option "forms").
export const emptyToNull = (v: string | null | undefined) => (v === undefined || v === null || v === '' ? null : v);
export const emptyToText = (v: string | null | undefined) => (v === undefined || v === null || v === '' ? '' : v);
export const zeroToNull = (v: number | null | undefined) => (v === undefined || v === null || v === 0 ? null : v);
export const orNull = <T>(v: T | null | undefined) => (v === undefined ? null : v);
