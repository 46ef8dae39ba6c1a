// The preview's markdown: CommonMark with tables, strikethrough, task lists, autolinks and
// footnotes; highlight.js for code blocks, in the block's language when highlight.js knows
// it; and the markdown-it instances the other preview modules use. What highlighting keeps
// from one render to the next is the renderer state's `highlight` (newHighlightState); the
// libraries are the page's vendor scripts, loaded before the modules.

const HTML_ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

export function escapeHtml(text) {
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

// A render highlights new blocks for this long. Blocks left over (a long note seen for
// the first time) are shown as plain text and highlighted when they come near the
// visible part of the page, so the work follows what the user looks at; later renders
// leave them to that.
const HIGHLIGHT_BUDGET_MS = 50;

// What highlighting keeps: highlighted blocks by language and code text (codeKey), kept
// from one render to the next, so that while the user types only the block that changed is
// highlighted again (blocks that leave the note leave the map at the next render); the code
// left pending (shown as plain text); and, while a render runs, what it shows.
export function newHighlightState() {
  return {
    highlighted: new Map(),
    // The code of the last finished render left pending.
    pendingCodes: new Set(),
    // Filled by the render that runs (see startHighlighting).
    blocksInRender: new Set(),
    pendingInRender: new Set(),
    deadline: 0,
    // The code a block's render showed highlighted and left pending, collected while a block
    // is rendered so that its HTML can be kept while neither changes (preview_units.js).
    codesOfBlock: null,
  };
}

const codeKey = (language, code) => language + '\n' + code;

export function highlightCached(highlight, language, code) {
  const key = codeKey(language, code);
  let html = highlight.highlighted.get(key);
  if (html === undefined) {
    html = highlightCode(code, language);
    highlight.highlighted.set(key, html);
  }
  return html;
}

// The language's name is that of highlight.js ('' when highlight.js does not know the
// block's language, or it has none: the language is guessed).
export const codeOpen = (language) =>
  language === '' ? '<pre><code class="hljs"' : `<pre><code class="hljs language-${escapeHtml(language)}"`;
export const highlightedBlockHtml = (highlight, language, code) =>
  codeOpen(language) + '>' + highlightCached(highlight, language, code) + '</code></pre>';
export const pendingBlockHtml = (language, code) =>
  codeOpen(language) +
  (language === '' ? ' data-pending="">' : ` data-pending="" data-language="${escapeHtml(language)}">`) +
  escapeHtml(code) +
  '</code></pre>';

export function knownLanguage(name) {
  const language = name === '' ? undefined : window.hljs.getLanguage(name);
  return language === undefined ? '' : name.toLowerCase();
}

function codeBlockHtml(highlight, text, name) {
  const code = text.endsWith('\n') ? text.slice(0, -1) : text;
  const language = knownLanguage(name);
  const key = codeKey(language, code);
  highlight.blocksInRender.add(key);
  if (highlight.highlighted.has(key) || (!highlight.pendingCodes.has(key) && performance.now() < highlight.deadline)) {
    highlight.codesOfBlock?.highlighted.push(key);
    return highlightedBlockHtml(highlight, language, code);
  }
  highlight.pendingInRender.add(key);
  highlight.codesOfBlock?.pending.push(key);
  return pendingBlockHtml(language, code);
}

// Whether a block's code would come out of a render now as it did: highlighted code is
// still in the cache, and pending code is neither highlighted since nor due for it.
export const codesShowAsBefore = (highlight, codes) =>
  codes.highlighted.every((key) => highlight.highlighted.has(key)) &&
  codes.pending.every((key) => highlight.pendingCodes.has(key) && !highlight.highlighted.has(key));

// A kept block's code is in this render as before.
export function keepCodes(highlight, codes) {
  for (const key of codes.highlighted) {
    highlight.blocksInRender.add(key);
  }
  for (const key of codes.pending) {
    highlight.blocksInRender.add(key);
    highlight.pendingInRender.add(key);
  }
}

// Before a render: it collects the code it shows, and highlights for the budget's time.
export function startHighlighting(highlight) {
  highlight.blocksInRender = new Set();
  highlight.pendingInRender = new Set();
  highlight.deadline = performance.now() + HIGHLIGHT_BUDGET_MS;
}

// After a render: code that left the note leaves the cache, and what the render left pending
// is what waits now.
export function finishHighlighting(highlight) {
  for (const code of highlight.highlighted.keys()) {
    if (!highlight.blocksInRender.has(code)) {
      highlight.highlighted.delete(code);
    }
  }
  highlight.pendingCodes = highlight.pendingInRender;
}

// The options of both instances but the highlighter, which is bound to a renderer's state.
export const MARKDOWN_OPTIONS = { html: true, linkify: true };
export const withExtensions = (instance) => instance.use(window.mdItPluginTasklist.tasklist, { label: false });

export const mayHoldFootnotes = (source) => source.includes('[^') || source.includes('^[');

// The two instances, highlighting code blocks with `highlight`: `markdown` parses
// incrementally (preview_parse.js installs that); footnotes gather definitions from the whole
// note and add their list at its end, which a parse of the changed blocks alone cannot do, so
// a note that may hold them (mayHoldFootnotes) is rendered whole by `wholeMarkdown`. Each
// top-level block of a whole render carries its first line for scrolling.
export function previewMarkdowns(highlight) {
  const options = { ...MARKDOWN_OPTIONS, highlight: (text, name) => codeBlockHtml(highlight, text, name) };
  const markdown = withExtensions(window.markdownit(options));
  const wholeMarkdown = withExtensions(window.markdownit(options)).use(window.markdownitFootnote);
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
  return { markdown, wholeMarkdown };
}
