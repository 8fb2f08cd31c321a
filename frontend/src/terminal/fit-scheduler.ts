// Timing of the terminal's fit to its container: a layout that settles late is still caught by
// fitting four times per request, and the size reaches the session once per 80 ms burst.

export const FIT_DELAYS_MS = [32, 96, 180] as const;
export const RESIZE_DEBOUNCE_MS = 80;

export interface FitScheduler {
  request(): void;
  cancel(): void;
}

export function createFitScheduler(fit: () => void): FitScheduler {
  const frames: number[] = [];
  const timers: ReturnType<typeof setTimeout>[] = [];
  const cancel = () => {
    for (const frame of frames.splice(0)) cancelAnimationFrame(frame);
    for (const timer of timers.splice(0)) clearTimeout(timer);
  };
  return {
    request() {
      cancel();
      frames.push(requestAnimationFrame(() => frames.push(requestAnimationFrame(fit))));
      for (const delay of FIT_DELAYS_MS) timers.push(setTimeout(fit, delay));
    },
    cancel,
  };
}

export interface Debounced {
  (): void;
  cancel(): void;
}

export function debounce(action: () => void, delayMs: number): Debounced {
  let timer: ReturnType<typeof setTimeout> | null = null;
  const run = () => {
    if (timer !== null) clearTimeout(timer);
    timer = setTimeout(() => {
      timer = null;
      action();
    }, delayMs);
  };
  run.cancel = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
  return run;
}

/** A collapsed pane is never fitted and sends no size. */
export const MIN_FIT_SIZE_PX = 20;
export const canFit = (width: number, height: number): boolean => width >= MIN_FIT_SIZE_PX && height >= MIN_FIT_SIZE_PX;
