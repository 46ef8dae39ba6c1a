// The preview follows the editor: the program calls showLine with the editor's top visible
// line (counted from 0) whenever that line changes, and the preview scrolls so that the block
// rendered from it (the last block starting on or before it) stands at the top. Renders leave
// the scroll position alone, so typing within the visible part never moves the preview; a
// line that arrives while a render is pending is shown after that render.
//
// Of the renderer state (preview.js) this reads the preview `root`, its `shownUnits` and
// whether a text waits to be rendered (`pendingText`), and keeps the line that waits for the
// render (`lineToShow`) and the frame that settles a scroll (`settling`).

import { isShown } from './preview_chunks.js';

// [first line, element] of each top-level block shown, in order.
function blockAnchors(state) {
  const anchors = [];
  const shownUnits = state.shownUnits;
  if (shownUnits.length === 1 && shownUnits[0].sourceLines) {
    for (const element of state.root.querySelectorAll(':scope > [data-source-line]')) {
      anchors.push([Number(element.dataset.sourceLine), element]);
    }
    return anchors;
  }
  for (const unit of shownUnits) {
    const element = (unit.nodes ?? []).find((node) => node.nodeType === Node.ELEMENT_NODE);
    if (element !== undefined && isShown(state.root, element)) {
      anchors.push([unit.line ?? 0, element]);
    }
  }
  return anchors;
}

function blockFor(state, line) {
  const anchors = blockAnchors(state);
  let low = 0;
  let high = anchors.length - 1;
  let found = anchors.length > 0 ? anchors[0][1] : null;
  while (low <= high) {
    const middle = (low + high) >> 1;
    if (anchors[middle][0] <= line) {
      found = anchors[middle][1];
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  return found;
}

// Blocks out of view are laid out only when they come near it (content-visibility), and
// take their real height then: the blocks above the one shown may grow once it is scrolled
// to, so it is put back at the top over the next few frames until it stays.
const SETTLING_FRAMES = 6;

function scrollToLine(state, line) {
  const element = blockFor(state, line);
  cancelAnimationFrame(state.settling);
  if (element === null) {
    return;
  }
  let frames = SETTLING_FRAMES;
  const align = () => {
    const top = element.getBoundingClientRect().top;
    if (Math.abs(top) >= 1 && element.isConnected) {
      window.scrollTo(0, Math.max(0, window.scrollY + top));
    }
    frames -= 1;
    state.settling = frames > 0 ? requestAnimationFrame(align) : 0;
  };
  align();
}

// After a render: a line that arrived meanwhile is shown now.
export function followEditor(state) {
  if (state.lineToShow !== null) {
    scrollToLine(state, state.lineToShow);
    state.lineToShow = null;
  }
}

// The program's showLine, with the editor's top visible line.
export function showLine(state, line) {
  const number = Math.max(0, Math.trunc(Number(line)) || 0);
  if (state.pendingText !== null) {
    state.lineToShow = number;
    return;
  }
  scrollToLine(state, number);
}
