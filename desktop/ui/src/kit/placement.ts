// Where a drop-down list opens: under its button, or above it when there is
// no room below and enough room above.

export interface ButtonBox {
  top: number;
  bottom: number;
  left: number;
  width: number;
}

export interface ListPlace {
  above: boolean;
  /** Distance from the window's top (under) or bottom (above), in px. */
  top?: number;
  bottom?: number;
  left: number;
  width: number;
  height: number;
}

export const OPTION_PX = 30;
export const LIST_PAD = 8;
export const LIST_MAX = 320;
export const LIST_GAP = 4;
export const LIST_MIN_W = 140;

export function listHeight(count: number): number {
  return Math.min(count * OPTION_PX + LIST_PAD, LIST_MAX);
}

export function placeList(button: ButtonBox, windowHeight: number, count: number): ListPlace {
  const height = listHeight(count);
  const below = windowHeight - button.bottom;
  const above = below < height + LIST_PAD && button.top > height;
  const width = Math.max(button.width, LIST_MIN_W);
  return above
    ? { above, bottom: windowHeight - button.top + LIST_GAP, left: button.left, width, height }
    : { above, top: button.bottom + LIST_GAP, left: button.left, width, height };
}
