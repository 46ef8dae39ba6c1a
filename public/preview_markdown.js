'use strict';

// The preview's markdown: CommonMark with tables, strikethrough, task lists, autolinks and
// footnotes; highlight.js for code blocks, in the block's language when highlight.js knows
// it; and the markdown-it instances the other preview scripts use. Loaded after
// preview_source.js and before preview_parse.js.

const HTML_ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

function escapeHtml(text) {
  return text.replace(/[&<>"']/g, (c) => HTML_ESCAPES[c]);
}

// The language of a block is guessed from its beginning: guessing runs every known
// language over the text, which is too slow for long blocks.
const GUESS_SAMPLE_CHARS = 2000;

function highlightCode(code, language) {
  if (language !== '') {
    return window.hljs.highlight(code, { language, ignoreIllegals: true }).value;
  }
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

// Highlighted blocks by language and code text (codeKey), kept from one render to the next: while the user
// types, only the block that changed is highlighted again. Blocks that leave the note
// leave the map at the next render.
const highlighted = new Map();
let blocksInRender = new Set();

const codeKey = (language, code) => language + '\n' + code;

function highlightCached(language, code) {
  const key = codeKey(language, code);
  let html = highlighted.get(key);
  if (html === undefined) {
    html = highlightCode(code, language);
    highlighted.set(key, html);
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

// The language's name is that of highlight.js ('' when highlight.js does not know the
// block's language, or it has none: the language is guessed).
const codeOpen = (language) =>
  language === '' ? '<pre><code class="hljs"' : `<pre><code class="hljs language-${escapeHtml(language)}"`;
const highlightedBlockHtml = (language, code) =>
  codeOpen(language) + '>' + highlightCached(language, code) + '</code></pre>';
const pendingBlockHtml = (language, code) =>
  codeOpen(language) +
  (language === '' ? ' data-pending="">' : ` data-pending="" data-language="${escapeHtml(language)}">`) +
  escapeHtml(code) +
  '</code></pre>';

function knownLanguage(name) {
  const language = name === '' ? undefined : window.hljs.getLanguage(name);
  return language === undefined ? '' : name.toLowerCase();
}

// The code a block's render showed highlighted and left pending, collected while a block
// is rendered so that its HTML can be kept while neither changes (see blockHtml).
let codesOfBlock = null;

function codeBlockHtml(text, name) {
  const code = text.endsWith('\n') ? text.slice(0, -1) : text;
  const language = knownLanguage(name);
  const key = codeKey(language, code);
  blocksInRender.add(key);
  if (highlighted.has(key) || (!pendingCodes.has(key) && performance.now() < highlightDeadline)) {
    codesOfBlock?.highlighted.push(key);
    return highlightedBlockHtml(language, code);
  }
  pendingInRender.add(key);
  codesOfBlock?.pending.push(key);
  return pendingBlockHtml(language, code);
}

// Whether a block's code would come out of a render now as it did: highlighted code is
// still in the cache, and pending code is neither highlighted since nor due for it.
const codesShowAsBefore = (codes) =>
  codes.highlighted.every((key) => highlighted.has(key)) &&
  codes.pending.every((key) => pendingCodes.has(key) && !highlighted.has(key));

// A kept block's code is in this render as before.
function keepCodes(codes) {
  for (const key of codes.highlighted) {
    blocksInRender.add(key);
  }
  for (const key of codes.pending) {
    blocksInRender.add(key);
    pendingInRender.add(key);
  }
}

const MARKDOWN_OPTIONS = { html: true, linkify: true, highlight: codeBlockHtml };
const withExtensions = (instance) => instance.use(window.mdItPluginTasklist.tasklist, { label: false });

// Parses incrementally (preview_parse.js).
const markdown = withExtensions(window.markdownit(MARKDOWN_OPTIONS));

// Footnotes gather definitions from the whole note and add their list at its end, which
// a parse of the changed blocks alone cannot do: a note that may hold them is rendered
// whole by this instance. Each top-level block carries its first line for scrolling.
const wholeMarkdown = withExtensions(window.markdownit(MARKDOWN_OPTIONS)).use(window.markdownitFootnote);
wholeMarkdown.core.ruler.after('block', 'source_lines', (state) => {
  for (const token of state.tokens) {
    if (token.level === 0 && token.nesting !== -1 && token.map !== null) {
      token.attrSet('data-source-line', String(token.map[0]));
    }
  }
});
// A highlighted fence is written as the highlighter gives it, without the token's attributes.
const renderFence = wholeMarkdown.renderer.rules.fence;
wholeMarkdown.renderer.rules.fence = (tokens, index, ...rest) => {
  const html = renderFence(tokens, index, ...rest);
  const line = tokens[index].attrGet('data-source-line');
  return line === null || !html.startsWith('<pre>') ? html : `<pre data-source-line="${line}">` + html.slice(5);
};
const mayHoldFootnotes = (source) => source.includes('[^') || source.includes('^[');
