// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';

import { fitCanvas } from './canvas';

describe('fitCanvas', () => {
  it.each([
    [300, 120, 1, 300, 120],
    [300, 120, 2, 600, 240],
    [100.4, 50.2, 1.5, 151, 75]
  ])('%s × %s CSS pixels at ratio %s is a %s × %s backing store', (width, height, ratio, w, h) => {
    const canvas = document.createElement('canvas');
    fitCanvas(canvas, width, height, ratio);
    expect([canvas.width, canvas.height]).toEqual([w, h]);
    expect([canvas.style.width, canvas.style.height]).toEqual([`${width}px`, `${height}px`]);
  });

  it('leaves the backing store alone when its size is unchanged', () => {
    const canvas = document.createElement('canvas');
    fitCanvas(canvas, 200, 100, 2);
    let writes = 0;
    const proto = Object.getPrototypeOf(canvas) as object;
    const width = Object.getOwnPropertyDescriptor(proto, 'width')!;
    Object.defineProperty(canvas, 'width', {
      get: () => width.get!.call(canvas),
      set: (v: number) => {
        writes++;
        width.set!.call(canvas, v);
      }
    });
    fitCanvas(canvas, 200, 100, 2);
    expect(writes).toBe(0);
    fitCanvas(canvas, 210, 100, 2);
    expect(writes).toBe(1);
    expect(canvas.width).toBe(420);
  });
});
