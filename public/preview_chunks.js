// The preview's units stand in chunks of a few dozen, and a chunk, not each block, is
// what the browser skips while it is out of view (content-visibility). The browser
// checks in every frame that changes the page whether each such element is near the
// view, and lays out every child of the preview: over the ten thousand blocks of a long
// note that was most of a keystroke's time, over a few hundred chunks it is little.
//
// A chunk holds its blocks' layout within it, as each block holds its own, so the margins
// of the blocks on either side of a boundary no longer collapse into one. A chunk
// therefore starts only at a block with no top margin (a paragraph, code, a table, a list
// or a quote, none styled by the note): the space between it and the block before is then
// that block's bottom margin, as it is in one flow. A block that a note's raw HTML floats
// is held within its chunk.
//
// The units of one chunk are consecutive; each unit records its chunk. A render that
// changes units in the middle of the note puts again into chunks only the units of the
// chunks it touched: those stay in their elements when their boundaries stay.

// The preview element is the renderer state's `root` (preview.js); whether its children are
// chunks holding every shown unit is its `chunked`, which this module sets and which a render
// that merges the whole note in as one document, or that failed half way, clears.

// No sanitised note holds an element of this name (the sanitiser drops unknown ones).
export const CHUNK = 'nivra-chunk';
const CHUNK_UNITS = 32;

// Markup that opens with an element with no top margin.
const OPENS_WITHOUT_MARGIN = /^<(?:p|pre|table|ul|ol|blockquote)[\s>]/;
// Attributes with which raw HTML sets margins.
const SETS_LAYOUT = /\s(?:style|align)\s*=/i;

const mayStartChunk = (unit) =>
  typeof unit.key === 'string' && OPENS_WITHOUT_MARGIN.test(unit.key) && !SETS_LAYOUT.test(unit.key);

// Whether `element` is one of the blocks shown in the preview `root`.
export function isShown(root, element) {
  const parent = element.parentNode;
  return parent === root || (parent !== null && parent.localName === CHUNK && parent.parentNode === root);
}

function newChunk() {
  return document.createElement(CHUNK);
}

// Splits units[from, to) into runs of at least CHUNK_UNITS units (the last may be
// shorter), each starting where a chunk may start; a run whose units have no nodes joins
// the run before it.
function chunkRuns(units, from, to) {
  const runs = [];
  let start = from;
  for (let i = from + 1; i < to; i += 1) {
    if (i - start >= CHUNK_UNITS && mayStartChunk(units[i])) {
      runs.push([start, i]);
      start = i;
    }
  }
  if (start < to) {
    runs.push([start, to]);
  }
  const hasNodes = ([a, b]) => units.slice(a, b).some((u) => u.nodes.length > 0);
  for (let k = runs.length - 1; k > 0; k -= 1) {
    if (!hasNodes(runs[k])) {
      runs[k - 1][1] = runs[k][1];
      runs.splice(k, 1);
    }
  }
  return runs;
}

// Puts units[from, to) into `chunk` in order, moving only nodes not already in place;
// answers the last node placed.
function fillChunk(chunk, units, from, to) {
  let cursor = chunk.firstChild;
  let last = null;
  for (let i = from; i < to; i += 1) {
    const unit = units[i];
    unit.chunk = chunk;
    for (const node of unit.nodes) {
      if (node === cursor) {
        cursor = cursor.nextSibling;
      } else {
        chunk.insertBefore(node, cursor);
      }
      last = node;
    }
  }
  chunk.style.setProperty('--units', String(to - from));
  return last;
}

// Places `units` (the note's units in order, the first `before` and the last `after` of them
// shown as they were, in their chunks) in the preview's chunks.
export function placeInChunks(state, units, before, after) {
  const previewRoot = state.root;
  const end = units.length - after;
  const unplaced = (unit) => !(unit.chunk instanceof Element) || unit.chunk.parentNode !== previewRoot;
  let from = 0;
  let to = units.length;
  const touched = [];
  if (state.chunked && !(before > 0 && unplaced(units[before - 1])) && !(after > 0 && unplaced(units[end]))) {
    const first = before > 0 ? units[before - 1].chunk : previewRoot.firstElementChild;
    const last = after > 0 ? units[end].chunk : previewRoot.lastElementChild;
    if (before > 0) {
      from = before - 1;
      while (from > 0 && units[from - 1].chunk === first) {
        from -= 1;
      }
    }
    if (after > 0) {
      to = end + 1;
      while (to < units.length && units[to].chunk === last) {
        to += 1;
      }
    }
    for (let chunk = first; chunk !== null; chunk = chunk.nextElementSibling) {
      touched.push(chunk);
      if (chunk === last) {
        break;
      }
    }
  }

  const runs = chunkRuns(units, from, to);
  const placed = new Map();
  let previous = from > 0 ? units[from - 1].chunk : null;
  runs.forEach(([a, b], k) => {
    const chunk = k < touched.length ? touched[k] : newChunk();
    placed.set(chunk, fillChunk(chunk, units, a, b));
    const next = previous === null ? previewRoot.firstChild : previous.nextSibling;
    if (chunk !== next) {
      previewRoot.insertBefore(chunk, next);
    }
    previous = chunk;
  });
  // Nodes after a chunk's last unit belonged to the chunks after it and have moved there;
  // what is left is of no unit.
  for (const [chunk, last] of placed) {
    if (last === null) {
      chunk.remove();
    } else {
      while (last.nextSibling !== null) {
        last.nextSibling.remove();
      }
    }
  }
  for (const chunk of touched) {
    if (!placed.has(chunk)) {
      chunk.remove();
    }
  }
  // Before, the preview held the note's blocks, or what a failed render left, itself.
  if (!state.chunked) {
    for (const child of [...previewRoot.childNodes]) {
      if (!placed.has(child)) {
        child.remove();
      }
    }
  }
  state.chunked = true;
}
