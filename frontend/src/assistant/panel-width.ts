// How wide the assistant column may be beside the work area.

export const MIN_PANEL_WIDTH = 280;
// The part of the work area the terminal keeps whatever the panel's width.
const WORK_AREA_RESERVE = 326;

/** At least 280 pixels; at most ⌊0.65 × W⌋ and W − 326, neither below 280. */
export function clampPanelWidth(width: number, workAreaWidth: number): number {
  const max = Math.min(
    Math.max(MIN_PANEL_WIDTH, Math.floor(0.65 * workAreaWidth)),
    Math.max(MIN_PANEL_WIDTH, workAreaWidth - WORK_AREA_RESERVE),
  );
  return Math.round(Math.min(max, Math.max(MIN_PANEL_WIDTH, width)));
}

/** The width a drag gives: the pointer's distance from the work area's right edge. */
export function widthFromPointer(pointerX: number, rightEdge: number, workAreaWidth: number): number {
  return clampPanelWidth(rightEdge - pointerX, workAreaWidth);
}
