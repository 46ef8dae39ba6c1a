'use strict';

// The preview's markdown: the note in the program's form made back into markdown (code
// lines joined into fenced blocks), highlight.js for code blocks, and the markdown-it
// instance the other preview scripts extend. Loaded before preview_parse.js.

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
// visible part of the page, so the work follows what the user looks at; later renders
// leave them to that.
const HIGHLIGHT_BUDGET_MS = 50;
let highlightDeadline = 0;
let pendingCodes = new Set();
let pendingInRender = new Set();

const highlightedBlockHtml = (code) => '<pre><code class="hljs">' + highlightCached(code) + '</code></pre>';
const pendingBlockHtml = (code) => '<pre><code class="hljs" data-pending="">' + escapeHtml(code) + '</code></pre>';

function codeBlockHtml(text) {
  const code = text.endsWith('\n') ? text.slice(0, -1) : text;
  blocksInRender.add(code);
  if (highlighted.has(code) || (!pendingCodes.has(code) && performance.now() < highlightDeadline)) {
    return highlightedBlockHtml(code);
  }
  pendingInRender.add(code);
  return pendingBlockHtml(code);
}

const markdown = window.markdownit({ html: true, highlight: codeBlockHtml });
