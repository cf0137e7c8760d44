// A stand-in 2D canvas context for tests: records every call with the fill
// style in force, and measures text at 6 pixels a character.
/** A 2D context that records what is called on it. */
export function recordingContext() {
  const calls: { name: string; args: unknown[]; fillStyle?: unknown }[] = [];
  const state: Record<string, unknown> = {};
  const ctx = new Proxy(state, {
    get(target, prop: string) {
      if (prop in target) return target[prop];
      if (prop === 'measureText') return (t: string) => ({ width: t.length * 6 });
      return (...args: unknown[]) => calls.push({ name: prop, args, fillStyle: target.fillStyle });
    },
    set(target, prop: string, value) {
      target[prop] = value;
      return true;
    },
  });
  return { ctx: ctx as unknown as CanvasRenderingContext2D, calls };
}
