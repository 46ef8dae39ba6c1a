// The units the preview is sanitised and shown in: top-level blocks, grouped where raw
// HTML may reach from one block into the next.

import { codesShowAsBefore, keepCodes } from './preview_markdown.js';

// Raw HTML, block or inline, may open an element in one block and close it in a later
// one, or leave the HTML parser in a state (an open table, a remembered formatting
// element) that changes how the next blocks parse. Blocks with raw HTML are grouped
// into runs that end where every raw element is closed; each run is then checked by
// the parser itself (see sanitizeAlone), and one that fails the check, or whose
// elements are misnested, is sanitised together with all that follows it. What no
// such check sees sends the note through the whole-document path: elements that act
// on the document beyond their place (a form is remembered until the end; a frameset
// depends on what came before; head elements go to the head when they come first)
// and declarations or comments that are not plainly closed.
const DOCUMENT_ELEMENTS = new Set(
  (
    'form frameset frame html head body title meta link base basefont bgsound noframes noscript ' +
    'script style template'
  ).split(' '),
);
const VOID_ELEMENTS = new Set(
  'area br col embed hr img image input keygen param source track wbr'.split(' '),
);
const TAG = /<(\/?)([A-Za-z][A-Za-z0-9-]*)(?:\s+[^\s"'>/=]+(?:\s*=\s*(?:[^\s"'=<>`]+|'[^']*'|"[^"]*"))?)*\s*\/?>/y;
const COMMENT_END = /--!?>/g;

const isLetter = (code) => (code >= 65 && code <= 90) || (code >= 97 && code <= 122);

const RAW_OK = 0;
const RAW_MISNESTED = 1;
const RAW_UNKNOWN = 2;

// Follows the elements `raw` opens and closes on `open`.
function followRawHtml(raw, open) {
  let result = RAW_OK;
  let at = raw.indexOf('<');
  while (at !== -1) {
    const next = raw.charCodeAt(at + 1);
    if (raw.startsWith('<!--', at)) {
      COMMENT_END.lastIndex = at + 4;
      const end = COMMENT_END.exec(raw);
      if (end === null || end.index < at + 4 || raw.startsWith('<!-->', at) || raw.startsWith('<!--->', at)) {
        return RAW_UNKNOWN;
      }
      at = raw.indexOf('<', COMMENT_END.lastIndex);
      continue;
    }
    if (!isLetter(next) && !(next === 47 && isLetter(raw.charCodeAt(at + 2)))) {
      if (next === 33 || next === 63 || next === 47) {
        return RAW_UNKNOWN;
      }
      at = raw.indexOf('<', at + 1);
      continue;
    }
    TAG.lastIndex = at;
    const match = TAG.exec(raw);
    if (match === null) {
      return RAW_UNKNOWN;
    }
    const name = match[2].toLowerCase();
    if (DOCUMENT_ELEMENTS.has(name)) {
      return RAW_UNKNOWN;
    }
    if (match[1] === '/') {
      // An end tag with nothing raw open is ignored by the parser or acts within its
      // block (</p> makes an empty paragraph); the check of the unit tells.
      if (open.length > 0 && open.pop() !== name) {
        result = RAW_MISNESTED;
      }
    } else if (!VOID_ELEMENTS.has(name)) {
      open.push(name);
    }
    at = raw.indexOf('<', TAG.lastIndex);
  }
  return result;
}

function rawHtmlOf(tokens) {
  let raws = null;
  const visit = (list) => {
    for (const token of list) {
      if (token.type === 'html_block' || token.type === 'html_inline') {
        (raws ??= []).push(token.content);
      } else if (token.children) {
        visit(token.children);
      }
    }
  };
  visit(tokens);
  return raws;
}

// A block's HTML, kept while the block is unchanged. A block with fenced code is
// rendered again only when its code would now come out otherwise (highlighted since it
// was shown as plain text); a kept one tells the highlighting cache that its code is
// still in the note. `state` is the renderer state (preview.js): its incremental markdown
// instance renders, and its highlighting collects the block's code.
export function blockHtml(state, block, env) {
  const highlight = state.highlight;
  if (block.html !== null && block.codes !== null && codesShowAsBefore(highlight, block.codes)) {
    keepCodes(highlight, block.codes);
    return block.html;
  }
  if (block.html === null || block.hasFence) {
    const tokens = block.tokens.filter((t) => t.type !== 'reference_definition');
    highlight.codesOfBlock = block.hasFence ? { highlighted: [], pending: [] } : null;
    try {
      block.html = state.markdown.renderer.render(tokens, state.markdown.options, env);
    } finally {
      block.codes = highlight.codesOfBlock;
      highlight.codesOfBlock = null;
    }
    block.raws = rawHtmlOf(tokens);
    if (!block.hasFence) {
      dropInlineTokens(block.tokens);
    }
  }
  return block.html;
}

// A block without fenced code is rendered again only after its inline content was parsed
// again (see parseChangedBlocks), so its inline tokens, most of what a long note's parse
// holds, go once it is rendered.
function dropInlineTokens(tokens) {
  for (const token of tokens) {
    if (token.type === 'inline') {
      token.children = null;
    }
  }
}

// The units the preview is kept in: { key: HTML, raw: holds raw HTML, toEnd: runs to
// the end of the note, line: the note's line its first block starts on, nodes, chunk: the
// element that holds them (preview_chunks.js) }. Null when the note needs the
// whole-document path.
export function unitsOf(state, blocks, env) {
  const units = [];
  const open = [];
  let tangled = false;
  let unit = null;
  for (const block of blocks) {
    const html = blockHtml(state, block, env);
    if (html === '') {
      continue;
    }
    if (unit === null && units.length > 0 && /^\s*<[!/]/.test(html)) {
      // A comment or end tag first in a unit would be parsed before the document's
      // body, where it is dropped with the line break after it (</p> would make an
      // empty paragraph within the body): it stays with the unit before.
      unit = units.pop();
      unit.key += html;
    } else if (unit === null) {
      unit = { key: html, raw: false, toEnd: false, line: block.start, nodes: null, chunk: null };
    } else {
      unit.key += html;
    }
    if (block.raws !== null) {
      unit.raw = true;
      for (const raw of block.raws) {
        const followed = followRawHtml(raw, open);
        if (followed === RAW_UNKNOWN) {
          return null;
        }
        tangled ||= followed === RAW_MISNESTED;
      }
    }
    if (open.length === 0 && !tangled) {
      units.push(unit);
      unit = null;
    }
  }
  if (unit !== null) {
    unit.toEnd = true;
    units.push(unit);
  }
  return units;
}
