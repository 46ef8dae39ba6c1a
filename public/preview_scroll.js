'use strict';

// The preview follows the editor: the program calls showLine with the editor's top visible
// line (counted from 0) whenever that line changes, and the preview scrolls so that the block
// rendered from it (the last block starting on or before it) stands at the top. Renders leave
// the scroll position alone, so typing within the visible part never moves the preview; a
// line that arrives while a render is pending is shown after that render.

let lineToShow = null;

// [first line, element] of each top-level block shown, in order.
function blockAnchors() {
  const anchors = [];
  if (shownUnits.length === 1 && shownUnits[0].sourceLines) {
    for (const element of previewRoot.querySelectorAll(':scope > [data-source-line]')) {
      anchors.push([Number(element.dataset.sourceLine), element]);
    }
    return anchors;
  }
  for (const unit of shownUnits) {
    const element = (unit.nodes ?? []).find((node) => node.nodeType === Node.ELEMENT_NODE);
    if (element !== undefined && isShown(element)) {
      anchors.push([unit.line ?? 0, element]);
    }
  }
  return anchors;
}

function blockFor(line) {
  const anchors = blockAnchors();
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
let settling = 0;

function scrollToLine(line) {
  const element = blockFor(line);
  cancelAnimationFrame(settling);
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
    settling = frames > 0 ? requestAnimationFrame(align) : 0;
  };
  align();
}

// After a render: a line that arrived meanwhile is shown now.
function followEditor() {
  if (lineToShow !== null) {
    scrollToLine(lineToShow);
    lineToShow = null;
  }
}

// Called by the program with the editor's top visible line.
function showLine(line) {
  const number = Math.max(0, Math.trunc(Number(line)) || 0);
  if (pendingText !== null) {
    lineToShow = number;
    return;
  }
  scrollToLine(number);
}
