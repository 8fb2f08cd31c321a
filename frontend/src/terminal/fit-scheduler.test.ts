import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { canFit, createFitScheduler, debounce, RESIZE_DEBOUNCE_MS } from './fit-scheduler';

beforeEach(() => {
  vi.useFakeTimers();
  vi.stubGlobal('requestAnimationFrame', (callback: () => void) => setTimeout(callback, 16) as unknown as number);
  vi.stubGlobal('cancelAnimationFrame', (id: number) => clearTimeout(id));
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('resize debounce', () => {
  it('sends one size for three window resizes within 80 ms', () => {
    const send = vi.fn();
    const resize = debounce(send, RESIZE_DEBOUNCE_MS);
    resize();
    vi.advanceTimersByTime(30);
    resize();
    vi.advanceTimersByTime(30);
    resize();
    vi.advanceTimersByTime(79);
    expect(send).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(send).toHaveBeenCalledTimes(1);
  });

  it('sends nothing once cancelled', () => {
    const send = vi.fn();
    const resize = debounce(send, RESIZE_DEBOUNCE_MS);
    resize();
    resize.cancel();
    vi.runAllTimers();
    expect(send).not.toHaveBeenCalled();
  });
});

describe('fit scheduling', () => {
  it('fits four times per request and drops the fits of an earlier request', () => {
    const fit = vi.fn();
    const fits = createFitScheduler(fit);
    fits.request();
    vi.advanceTimersByTime(10);
    fits.request();
    vi.runAllTimers();
    expect(fit).toHaveBeenCalledTimes(4);
  });

  it.each([
    [19, 300, false],
    [300, 19, false],
    [20, 20, true],
  ])('a container of %i by %i pixels can be fitted: %s', (width, height, expected) => {
    expect(canFit(width, height)).toBe(expected);
  });
});
