'use strict';

// The note's preview. The program calls setMd with the whole note each time the editor
// changes, in this form:
//  - every line break of the note has become an empty line, so each line of the note
//    is a paragraph of its own;
//  - every line of a fenced code block arrives as a line of its own: three backticks,
//    the code line, nine backticks (an empty code line: six backticks alone), each
//    followed by an empty line. The lines of one block stand exactly one empty line
//    apart; more empty lines or any other line end the block.
// The code lines are put back together into one fenced block, highlighted by
// highlight.js; the rest is markdown for markdown-it. The resulting markup is
// sanitised (notes may hold raw HTML) and merged into the live document with morphdom,
// at most once per animation frame, so typing neither flickers nor loses the scroll
// position.
//
// Clicked links are left to the browser as ordinary navigations of this page: the
// program is asked about each one, refuses it and opens web and mail addresses in
// the desktop's browser. So links keep no target: a new window would bypass that
// question (the sanitiser drops target attributes).

const previewRoot = document.getElementById('preview');

const CODE_LINE = /^```([\s\S]*)`{9}$/;
const EMPTY_CODE_LINE = '``````';

// The code text of a wrapped code line, or null when the line is not one.
function codeLineText(line) {
  if (line === EMPTY_CODE_LINE) {
    return '';
  }
  const match = CODE_LINE.exec(line);
  return match === null ? null : match[1];
}

// A backtick fence longer than any backtick run inside the code, so no code line
// can close it.
function fenceFor(codeLines) {
  let longest = 0;
  for (const line of codeLines) {
    for (const run of line.match(/`+/g) || []) {
      longest = Math.max(longest, run.length);
    }
  }
  return '`'.repeat(Math.max(3, longest + 1));
}

// The note as markdown: runs of wrapped code lines become fenced blocks, every other
// line stays as it is. Carriage returns (from notes saved with CR LF line ends) go.
function joinCodeBlocks(text) {
  const lines = text.replace(/\r/g, '').split('\n');
  const out = [];
  let i = 0;
  while (i < lines.length) {
    const first = codeLineText(lines[i]);
    if (first === null) {
      out.push(lines[i]);
      i += 1;
      continue;
    }
    const code = [first];
    let next = i + 1;
    while (lines[next] === '' && next + 1 < lines.length) {
      const more = codeLineText(lines[next + 1]);
      if (more === null) {
        break;
      }
      code.push(more);
      next += 2;
    }
    const fence = fenceFor(code);
    out.push(fence);
    for (const line of code) {
      out.push(line);
    }
    out.push(fence);
    i = next;
  }
  return out.join('\n');
}

const HTML_ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

function escapeHtml(text) {
  return text.replace(/[&<>"']/g, (c) => HTML_ESCAPES[c]);
}

// The language of a block is guessed from its beginning: guessing runs every known
// language over the text, which is too slow for long blocks.
const GUESS_SAMPLE_CHARS = 2000;

function highlightCode(code) {
  const sample = code.length > GUESS_SAMPLE_CHARS ? code.slice(0, GUESS_SAMPLE_CHARS) : code;
  const guess = window.hljs.highlightAuto(sample);
  if (sample === code) {
    return guess.value;
  }
  if (!guess.language) {
    return escapeHtml(code);
  }
  return window.hljs.highlight(code, { language: guess.language, ignoreIllegals: true }).value;
}

// Highlighted blocks by code text, kept from one render to the next: while the user
// types, only the block that changed is highlighted again. Blocks that leave the note
// leave the map at the next render.
const highlighted = new Map();
let blocksInRender = new Set();

function highlightCached(code) {
  let html = highlighted.get(code);
  if (html === undefined) {
    html = highlightCode(code);
    highlighted.set(code, html);
  }
  return html;
}

// A render highlights new blocks for this long. Blocks left over (a long note seen for
// the first time) are shown as plain text and highlighted when they come near the
// visible part of the page, so the work follows what the user looks at.
const HIGHLIGHT_BUDGET_MS = 50;
let highlightDeadline = 0;

function codeBlockHtml(text) {
  const code = text.endsWith('\n') ? text.slice(0, -1) : text;
  blocksInRender.add(code);
  if (highlighted.has(code) || performance.now() < highlightDeadline) {
    return '<pre><code class="hljs">' + highlightCached(code) + '</code></pre>';
  }
  return '<pre><code class="hljs" data-pending="">' + escapeHtml(code) + '</code></pre>';
}

const blocksComingIntoView = new IntersectionObserver(
  (entries) => {
    for (const entry of entries) {
      if (entry.isIntersecting && entry.target.hasAttribute('data-pending')) {
        blocksComingIntoView.unobserve(entry.target);
        const html = highlightCached(entry.target.textContent);
        entry.target.replaceChildren(window.DOMPurify.sanitize(html, SANITIZE));
        entry.target.removeAttribute('data-pending');
      }
    }
  },
  { rootMargin: '100% 0px' },
);

function watchPendingBlocks() {
  blocksComingIntoView.disconnect();
  for (const element of previewRoot.querySelectorAll('code[data-pending]')) {
    blocksComingIntoView.observe(element);
  }
}

const markdown = window.markdownit({ html: true, highlight: codeBlockHtml });

const SANITIZE = {
  USE_PROFILES: { html: true },
  // A style element would restyle the whole page; style attributes stay.
  FORBID_TAGS: ['style'],
  RETURN_DOM_FRAGMENT: true,
};

// Style attributes stay for layout and colour, but none may load anything: CSS
// addresses are not checked by the sanitiser.
const STYLE_LOADS = /url\s*\(|image-set|image\s*\(|\\/i;
window.DOMPurify.addHook('uponSanitizeAttribute', (element, data) => {
  if (data.attrName === 'style' && STYLE_LOADS.test(data.attrValue)) {
    data.keepAttr = false;
  }
});

let renderedText = null;

function render(text) {
  if (text === renderedText) {
    return;
  }
  blocksInRender = new Set();
  highlightDeadline = performance.now() + HIGHLIGHT_BUDGET_MS;
  const html = markdown.render(joinCodeBlocks(text));
  for (const code of highlighted.keys()) {
    if (!blocksInRender.has(code)) {
      highlighted.delete(code);
    }
  }

  const next = document.createElement(previewRoot.localName);
  next.appendChild(window.DOMPurify.sanitize(html, SANITIZE));
  window.morphdom(previewRoot, next, {
    childrenOnly: true,
    onBeforeElUpdated: (from, to) => !from.isEqualNode(to),
  });
  renderedText = text;
  watchPendingBlocks();
}

let pendingText = null;

function renderPending() {
  const text = pendingText;
  pendingText = null;
  render(text);
}

// Called by the program with the note in the form described at the top. Calls within
// one frame collapse into one render of the newest text.
function setMd(text) {
  const scheduled = pendingText !== null;
  pendingText = text === undefined || text === null ? '' : String(text);
  if (!scheduled) {
    requestAnimationFrame(renderPending);
  }
}
