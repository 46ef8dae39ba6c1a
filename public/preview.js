// The note's preview. The program calls setMd with the whole note each time the editor
// changes, in its own form (see preview_source.js), from which the editor's text comes
// back exactly. That text is rendered as CommonMark with the usual extensions
// (preview_markdown.js); the resulting markup is sanitised (notes may hold raw HTML) and
// merged into the live document, at most twice per animation frame (see setMd), so
// typing neither flickers nor loses the scroll position.
//
// A keystroke changes one place of a note that may be a megabyte long, so a render
// redoes only the work of the blocks that changed: markdown-it parses again from the
// block before the first changed line until it meets, past the last changed line, a
// block that started on the same lines last time; the top-level blocks are rendered to
// HTML one by one (each keeps its HTML while unchanged); and the preview's children
// are kept per block, so only the blocks whose HTML changed are sanitised and put into
// the page (morphdom within a changed block keeps selection and scroll in place). Raw
// HTML that may reach past its block is sanitised together with the blocks it reaches,
// and the few elements that act on the whole document make the whole note be
// sanitised at once: the preview always shows what the note sanitised as one document
// gives. A note that may hold footnotes is rendered whole.
//
// Clicked links are left to the browser as ordinary navigations of this page: the
// program is asked about each one, refuses it and opens web and mail addresses in
// the desktop's browser. So links keep no target: a new window would bypass that
// question (the sanitiser drops target attributes).
//
// This module is the page's one script of its own (the libraries are loaded before it); the
// others are imported here. What the preview keeps from one render to the next is one
// renderer state (newRendererState), made here and handed to every step; the program's
// entry points, setMd, showLine and setLook, are the page's global functions.

import { CHUNK, placeInChunks } from './preview_chunks.js';
import { setLook } from './preview_look.js';
import {
  finishHighlighting,
  highlightCached,
  highlightedBlockHtml,
  mayHoldFootnotes,
  newHighlightState,
  pendingBlockHtml,
  previewMarkdowns,
  startHighlighting,
} from './preview_markdown.js';
import { newParseState, parseIncrementally } from './preview_parse.js';
import { followEditor, showLine } from './preview_scroll.js';
import { editorSource } from './preview_source.js';
import { blockHtml, unitsOf } from './preview_units.js';

export const SANITIZE = {
  USE_PROFILES: { html: true },
  // The sanitiser's own list of address schemes, plus the program's for the pictures of a
  // file (read by the program from the file's folder only).
  ALLOWED_URI_REGEXP: /^(?:(?:(?:f|ht)tps?|mailto|tel|callto|sms|cid|xmpp|matrix|nivra-picture):|[^a-z]|[a-z+.-]+(?:[^a-z+.:-]|$))/i,
  // A style element would restyle the whole page; style attributes stay.
  FORBID_TAGS: ['style'],
  RETURN_DOM_FRAGMENT: true,
};

// Style attributes stay for layout and colour, but none may load anything: CSS
// addresses are not checked by the sanitiser.
const STYLE_LOADS = /url\s*\(|image-set|image\s*\(|\\/i;
// Nor may a block leave its place in the page: fixed, absolute and sticky positioning
// would let a note lay itself over the preview. The browser's own parser reads the style,
// so no spelling of the property slips past.
const LEAVES_ITS_PLACE = new Set(['fixed', 'absolute', 'sticky']);
const styleReader = document.createElement('span');
window.DOMPurify.addHook('uponSanitizeAttribute', (element, data) => {
  if (data.attrName !== 'style') {
    return;
  }
  if (STYLE_LOADS.test(data.attrValue)) {
    data.keepAttr = false;
    return;
  }
  styleReader.style.cssText = data.attrValue;
  if (LEAVES_ITS_PLACE.has(styleReader.style.position.toLowerCase())) {
    styleReader.style.removeProperty('position');
    data.attrValue = styleReader.style.cssText;
  }
});

// Sanitising and the live document.

// The sanitiser answers null for markup that leaves the parsed document without a
// body (a frameset): such a note shows nothing.
export function sanitize(html) {
  return window.DOMPurify.sanitize(html, SANITIZE) ?? document.createDocumentFragment();
}

// Units without raw HTML are sanitised together. Each is one markdown block, one
// element and the line feed after it, which is how they are taken apart again; false
// should the markup not come out so.
function sanitizeTogether(units) {
  const nodes = [...sanitize(units.map((u) => u.key).join('')).childNodes];
  const pairs =
    nodes.length === 2 * units.length &&
    units.every(
      (_, i) => nodes[2 * i].nodeType === Node.ELEMENT_NODE && nodes[2 * i + 1].nodeType === Node.TEXT_NODE,
    );
  if (!pairs) {
    return false;
  }
  units.forEach((unit, i) => {
    unit.nodes = [nodes[2 * i], nodes[2 * i + 1]];
  });
  return true;
}

// A unit with raw HTML is sanitised with a paragraph after it. Only when that
// paragraph comes out whole at the top level, right after the unit's nodes, did the
// unit leave the parser as it found it: nothing open, no formatting element to reopen,
// no table or other mode. Then it parses alone as it does within the whole note. The
// paragraph's text holds a number drawn for this page, so no note can imitate it. A
// unit that runs to the end of the note needs no such check: nothing follows it.
const SENTINEL_TEXT = `nivra-unit-end-${crypto.getRandomValues(new Uint32Array(2)).join('-')}`;
const SENTINEL = `<p>${SENTINEL_TEXT}</p>`;

const isSentinel = (node) =>
  node.nodeName === 'P' &&
  node.attributes.length === 0 &&
  node.childNodes.length === 1 &&
  node.firstChild.nodeType === Node.TEXT_NODE &&
  node.firstChild.data === SENTINEL_TEXT;

function sanitizeAlone(unit) {
  if (unit.toEnd) {
    unit.nodes = [...sanitize(unit.key).childNodes];
    return true;
  }
  const fragment = sanitize(unit.key + SENTINEL);
  const last = fragment.lastChild;
  if (last === null || !isSentinel(last)) {
    return false;
  }
  last.remove();
  unit.nodes = [...fragment.childNodes];
  return true;
}

// Units with raw HTML, each with its paragraph after it, sanitised together: each
// paragraph that comes out whole shows the unit before it closed, so the next one
// starts as it would alone. Answers the position of the first unit that does not
// stand alone, or -1.
function sanitizeRawTogether(units) {
  const ends = units.filter((u) => !u.toEnd);
  if (ends.length > 1) {
    const nodes = [...sanitize(ends.map((u) => u.key + SENTINEL).join('')).childNodes];
    const parts = [];
    let part = [];
    for (const node of nodes) {
      if (isSentinel(node)) {
        parts.push(part);
        part = [];
      } else {
        part.push(node);
      }
    }
    // A unit that did not close took its paragraph in: one part too few, or something
    // after the last one. Then each is sanitised alone to find it.
    if (parts.length === ends.length && part.length === 0) {
      ends.forEach((unit, i) => {
        unit.nodes = parts[i];
      });
      const toEnd = units.find((u) => u.toEnd);
      if (toEnd !== undefined) {
        sanitizeAlone(toEnd);
      }
      return -1;
    }
  }
  return units.findIndex((unit) => !sanitizeAlone(unit));
}

// Code left pending is highlighted when it comes within a screen's height of the visible
// part of the page. The preview's children stand in order, so the ones near the view are
// found by a binary search on their positions after each render and on scrolling: a long
// note's thousands of pending blocks cost nothing while they are out of view (an
// observer of each of them would measure them all in every frame).
function highlightPending(state, element) {
  const code = element.textContent;
  const language = element.dataset.language ?? '';
  const html = highlightCached(state.highlight, language, code);
  element.replaceChildren(sanitize(html));
  element.removeAttribute('data-pending');
  element.removeAttribute('data-language');
  const unit = state.pendingOwner.get(element);
  if (unit !== undefined) {
    unit.key = unit.key.replace(pendingBlockHtml(language, code), () => highlightedBlockHtml(state.highlight, language, code));
  }
}

// The elements among `elements` (in the order of the page) within a screen's height of the
// visible part.
function nearView(elements) {
  const height = window.innerHeight;
  let low = 0;
  let high = elements.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (elements[middle].getBoundingClientRect().bottom < -height) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  const near = [];
  for (let i = low; i < elements.length && elements[i].getBoundingClientRect().top <= 2 * height; i += 1) {
    near.push(elements[i]);
  }
  return near;
}

// The preview's blocks within a screen's height of the visible part: the chunks near it,
// then their blocks near it.
function childrenNearView(root) {
  const near = [];
  for (const child of nearView(root.children)) {
    if (child.localName === CHUNK) {
      near.push(...nearView(child.children));
    } else {
      near.push(child);
    }
  }
  return near;
}

function highlightNearView(state) {
  state.pendingCheck = 0;
  if (state.highlight.pendingCodes.size === 0) {
    return;
  }
  for (const element of pendingIn(childrenNearView(state.root))) {
    highlightPending(state, element);
  }
}

function checkPendingSoon(state) {
  if (state.pendingCheck === 0) {
    state.pendingCheck = requestAnimationFrame(() => highlightNearView(state));
  }
}

function pendingIn(nodes) {
  const found = [];
  for (const node of nodes) {
    if (node.nodeType === Node.ELEMENT_NODE) {
      if (node.matches('code[data-pending]')) {
        found.push(node);
      }
      found.push(...node.querySelectorAll('code[data-pending]'));
    }
  }
  return found;
}

function watchUnit(state, unit) {
  for (const element of pendingIn(unit.nodes)) {
    state.pendingOwner.set(element, unit);
  }
}

const sameShape = (a, b) => a.length === b.length && a.every((node, i) => node.nodeName === b[i].nodeName);

function morphInto(target, source) {
  window.morphdom(target, source, {
    onBeforeElUpdated: (from, to) => !from.isEqualNode(to),
  });
}

// Puts `units` into the preview, keeping the nodes of units whose HTML is unchanged.
// Answers -1, or, leaving the preview as it is, the index of a unit from which on the
// units do not stand alone (see sanitizeAlone) and are to be sanitised as one.
function showUnits(state, units) {
  const shownUnits = state.shownUnits;
  let before = 0;
  const takeOver = (shown, unit) => {
    shown.line = unit.line;
    return shown;
  };
  while (before < shownUnits.length && before < units.length && shownUnits[before].key === units[before].key) {
    units[before] = takeOver(shownUnits[before], units[before]);
    before += 1;
  }
  let after = 0;
  while (
    after < shownUnits.length - before &&
    after < units.length - before &&
    shownUnits[shownUnits.length - 1 - after].key === units[units.length - 1 - after].key
  ) {
    units[units.length - 1 - after] = takeOver(shownUnits[shownUnits.length - 1 - after], units[units.length - 1 - after]);
    after += 1;
  }
  const oldMiddle = shownUnits.slice(before, shownUnits.length - after);
  const newMiddle = units.slice(before, units.length - after);

  // Units that moved keep their nodes; the others are sanitised.
  const byKey = new Map();
  for (const unit of oldMiddle) {
    const same = byKey.get(unit.key);
    if (same === undefined) {
      byKey.set(unit.key, [unit]);
    } else {
      same.push(unit);
    }
  }
  const reused = new Set();
  const fresh = [];
  const isFresh = new Set();
  const indexOf = new Map();
  for (let i = 0; i < newMiddle.length; i += 1) {
    const same = byKey.get(newMiddle[i].key);
    if (same !== undefined && same.length > 0) {
      newMiddle[i] = takeOver(same.shift(), newMiddle[i]);
      units[before + i] = newMiddle[i];
      reused.add(newMiddle[i]);
    } else {
      fresh.push(newMiddle[i]);
      isFresh.add(newMiddle[i]);
      indexOf.set(newMiddle[i], before + i);
    }
  }
  const raw = fresh.filter((u) => u.raw);
  const failed = sanitizeRawTogether(raw);
  if (failed !== -1) {
    return indexOf.get(raw[failed]);
  }
  const plain = fresh.filter((u) => !u.raw);
  if (plain.length > 0 && !sanitizeTogether(plain)) {
    return indexOf.get(plain[0]);
  }

  // A changed unit takes over the nodes of the unit it replaces when they have the same
  // shape (typing within a paragraph): morphdom changes only what differs.
  const dropped = oldMiddle.filter((u) => !reused.has(u));
  const pairs = Math.min(dropped.length, fresh.length);
  const replaced = new Set();
  for (let i = 0; i < pairs; i += 1) {
    const old = dropped[i];
    const unit = fresh[i];
    if (old.nodes.length > 0 && sameShape(old.nodes, unit.nodes)) {
      old.nodes.forEach((node, j) => {
        const source = unit.nodes[j];
        if (node.nodeType === Node.ELEMENT_NODE) {
          morphInto(node, source);
        } else if (node.nodeValue !== source.nodeValue) {
          node.nodeValue = source.nodeValue;
        }
      });
      unit.nodes = old.nodes;
      replaced.add(old);
    }
  }
  for (const old of dropped) {
    if (!replaced.has(old)) {
      for (const node of old.nodes) {
        node.remove();
      }
    }
  }

  for (const unit of fresh) {
    watchUnit(state, unit);
  }
  placeInChunks(state, units, before, after);
  state.shownUnits = units;
  return -1;
}

// The whole note sanitised at once and merged into the preview: for raw HTML that acts
// on the document beyond its place.
function showWhole(state, html) {
  const previewRoot = state.root;
  const next = document.createElement(previewRoot.localName);
  next.appendChild(sanitize(html));
  state.chunked = false;
  window.morphdom(previewRoot, next, {
    childrenOnly: true,
    onBeforeElUpdated: (from, to) => !from.isEqualNode(to),
  });
  const whole = { key: html, raw: true, toEnd: true, line: 0, sourceLines: true, nodes: [...previewRoot.childNodes] };
  watchUnit(state, whole);
  state.shownUnits = [whole];
}

export function render(state, source) {
  if (source === state.renderedSource) {
    return;
  }
  startHighlighting(state.highlight);
  try {
    if (mayHoldFootnotes(source)) {
      showWhole(state, state.wholeMarkdown.render(source));
    } else {
      renderBlocks(state, source);
    }
  } catch (error) {
    // What was kept from this render may be half updated: the next one starts afresh
    // and replaces whatever the preview holds.
    state.parse.last = null;
    state.parse.resume = null;
    state.chunked = false;
    state.shownUnits = [{ key: null, raw: true, toEnd: true, line: 0, nodes: [...state.root.childNodes] }];
    throw error;
  }
  finishHighlighting(state.highlight);
  state.renderedSource = source;
  if (state.highlight.pendingCodes.size > 0) {
    checkPendingSoon(state);
  }
  followEditor(state);
}

function renderBlocks(state, source) {
  const env = {};
  state.markdown.parse(source, env);
  const blocks = state.parse.last.blocks;
  const units = unitsOf(state, blocks, env);
  if (units === null) {
    showWhole(state, blocks.map((block) => blockHtml(state, block, env)).join(''));
    return;
  }
  const failed = showUnits(state, units);
  if (failed !== -1) {
    const rest = units.splice(failed);
    units.push({ key: rest.map((u) => u.key).join(''), raw: true, toEnd: true, line: rest[0].line, nodes: null, chunk: null });
    showUnits(state, units);
  }
}

function renderPending(state) {
  const text = state.pendingText;
  const blocks = state.pendingBlocks;
  state.pendingText = null;
  state.pendingBlocks = null;
  if (!state.renderedSinceFrame) {
    state.renderedSinceFrame = true;
    requestAnimationFrame(() => frameBegins(state));
  }
  render(state, editorSource(text, blocks));
}

function frameBegins(state) {
  state.renderedSinceFrame = false;
  if (state.pendingText !== null) {
    renderPending(state);
  }
}

// The program's setMd, with the note in the form described in preview_source.js. The first
// call after a frame renders as soon as the calling script ends, so its work is done while
// the page waits for its next frame instead of within that frame; later calls before that
// frame collapse into one render of the newest text at its start.
function setMd(state, text, blocks) {
  const scheduled = state.pendingText !== null;
  state.pendingText = text === undefined || text === null ? '' : String(text);
  state.pendingBlocks = Array.isArray(blocks) ? blocks : null;
  if (!scheduled && !state.renderedSinceFrame) {
    queueMicrotask(() => renderPending(state));
  }
}

// Everything the preview keeps from one render to the next, and the preview element `root`.
function newRendererState(root) {
  const highlight = newHighlightState();
  const parse = newParseState();
  const { markdown, wholeMarkdown } = previewMarkdowns(highlight);
  parseIncrementally(markdown, parse);
  return {
    root,
    // preview_markdown.js: the highlighted code kept, and what waits to be highlighted.
    highlight,
    // preview_parse.js: the last parse's blocks and references.
    parse,
    // The incremental instance (parse), and the one that renders a note whole.
    markdown,
    wholeMarkdown,
    // The units in the order of the preview's children (showUnits, showWhole).
    shownUnits: [],
    // Whether the preview's children are chunks holding every shown unit (preview_chunks.js).
    chunked: false,
    // Pending code elements and the unit they belong to (its key is updated when the
    // element is highlighted in place).
    pendingOwner: new WeakMap(),
    // The frame asked for to highlight pending code near the view, or 0.
    pendingCheck: 0,
    // The editor text the preview shows.
    renderedSource: null,
    // The text and blocks of the newest setMd not rendered yet (null when none waits).
    pendingText: null,
    pendingBlocks: null,
    // Whether the page rendered since its last frame; the frame callback that clears it is asked for.
    renderedSinceFrame: false,
    // preview_scroll.js: the line to show after the pending render, and the settling frame.
    lineToShow: null,
    settling: 0,
  };
}

// The page's one renderer. Exported for the page tests, which import this module in the page.
export const state = newRendererState(document.getElementById('preview'));

window.addEventListener('scroll', () => checkPendingSoon(state), { passive: true });
window.addEventListener('resize', () => checkPendingSoon(state));

// The program calls these by name (a script of one call each).
window.setMd = (text, blocks) => setMd(state, text, blocks);
window.showLine = (line) => showLine(state, line);
window.setLook = setLook;
