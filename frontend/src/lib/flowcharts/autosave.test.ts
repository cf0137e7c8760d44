// The diagram autosave: one write per quiet 500 ms, and a waiting save sent
// at once (under its own diagram's id) when the page leaves or switches.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { pendingSaves } from '$lib/pending-saves';
import * as toast from '$lib/toast';
import { DiagramAutosave } from './autosave';

describe('DiagramAutosave', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function make() {
    const writes: [number, string][] = [];
    const save = new DiagramAutosave(async (id, data) => void writes.push([id, data]), '[test]');
    return { writes, save };
  }

  it('writes once, 500 ms after the last change, the document as it is then', async () => {
    const { writes, save } = make();
    let doc = 'a';
    save.schedule(1, () => doc);
    await vi.advanceTimersByTimeAsync(400);
    doc = 'b';
    save.schedule(1, () => doc);
    await vi.advanceTimersByTimeAsync(499);
    expect(writes).toEqual([]);
    doc = 'c';
    await vi.advanceTimersByTimeAsync(1);
    expect(writes).toEqual([[1, 'c']]);
    await save.dispose();
  });

  it.each([
    ['dispose (leaving the page or the view)', (s: DiagramAutosave) => s.dispose()],
    ['flush (opening another diagram)', (s: DiagramAutosave) => s.flush()],
    ['the window closing', () => pendingSaves.flushAll(1000)]
  ])('sends a waiting save at once on %s', async (_what, act) => {
    const { writes, save } = make();
    save.schedule(7, () => 'doc');
    await act(save);
    expect(writes).toEqual([[7, 'doc']]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(writes).toHaveLength(1);
    await save.dispose();
  });

  it('writes a change of another diagram under the first id before taking the new one', async () => {
    const { writes, save } = make();
    save.schedule(1, () => 'one');
    save.schedule(2, () => 'two');
    await vi.advanceTimersByTimeAsync(500);
    expect(writes).toEqual([
      [1, 'one'],
      [2, 'two']
    ]);
    await save.dispose();
  });

  it('sends nothing when the document is the one opened or last written', async () => {
    const { writes, save } = make();
    save.opened(5, 'same');
    save.schedule(5, () => 'same');
    await save.flush();
    save.schedule(5, () => 'new');
    await save.flush();
    save.schedule(5, () => 'new');
    await save.flush();
    expect(writes).toEqual([[5, 'new']]);
    await save.dispose();
  });

  it('drops a cancelled save; a failed one is shown, logged and sent again at the next flush', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const toasts = vi.spyOn(toast, 'show_toast').mockImplementation(() => {});
    let refuse = true;
    const written: string[] = [];
    const failing = new DiagramAutosave(async (_id, data) => {
      if (refuse) throw new Error('disk full');
      written.push(data);
    }, '[test]');
    failing.schedule(3, () => 'x');
    await failing.flush();
    expect(errors).toHaveBeenCalledWith('[test] save failed:', expect.any(Error));
    expect(toasts).toHaveBeenCalledWith('Could not save the diagram: disk full', 'error');
    expect(failing.isPending).toBe(true);
    refuse = false;
    await failing.flush();
    expect(written).toEqual(['x']);
    expect(failing.isPending).toBe(false);
    toasts.mockRestore();
    const { writes, save } = make();
    save.schedule(4, () => 'y');
    save.cancel();
    await save.dispose();
    expect(writes).toEqual([]);
    await failing.dispose();
    errors.mockRestore();
  });
});
