// Parsing: the top-level blocks of the last parse, and the reference definitions.
//
// A top-level block is a run of block tokens from a level-0 opening (or self-contained)
// token to its closing token. Parsing at the top level from a block's first line on
// depends only on the lines from there on, so a block of the last parse that starts,
// past the changed lines, on a line where the new parse starts a block is, with all
// that follows it, what a new parse would make again: it is taken over with its lines
// shifted. The block before the first changed line is parsed again, because where a
// block ends is decided by the line after it.
//
// This reaches into markdown-it's block parser (its block state's line tables, the block
// rule list, the reference rule's writes): markdown-it is pinned to an exact version, and
// tests/public/markdown_internals.test.js says which of these a new version changed.

// The renderer state's `parse`: what one parse leaves for the next, and what a parse uses
// while it runs.
export function newParseState() {
  return {
    // { src, lineCount, lines: its line tables (see blockStateOf), blocks: [Block],
    //   definitions: [{ line, label, value }], referencesJson }
    // Block: { start, end, tokens, html, raws: [raw HTML text] or null, hasFence,
    //   codes: the code its HTML shows, { highlighted: [codeKey], pending: [codeKey] }, or null }
    last: null,
    // Set while a changed stretch is parsed: where parsing may stop and take the rest over.
    resume: null,
    topLevelLine: 0,
    definitions: null,
  };
}

// Makes `markdown` (an instance of preview_markdown.js) parse incrementally, keeping what
// it needs from one parse to the next in `parse` (newParseState); each parse leaves the
// whole note's blocks in parse.last.
export function parseIncrementally(markdown, parse) {
  markdown.block.ruler.before('table', 'resume', (state, startLine, endLine) => resumeRule(parse, state, startLine, endLine));
  markdown.core.ruler.at('block', (state) => parseChangedBlocks(markdown, parse, state));
}

// Runs first at every block start. At the top level it notes the line (reference
// definitions are attributed to it) and stops the parse when the rest can be taken over.
function resumeRule(parse, state, startLine, endLine) {
  if (state.parentType !== 'root') {
    return false;
  }
  parse.topLevelLine = startLine;
  const resume = parse.resume;
  if (resume === null || startLine < resume.fromLine) {
    return false;
  }
  const index = blockStartingAt(resume.blocks, startLine - resume.delta, resume.firstCandidate);
  if (index === -1) {
    return false;
  }
  resume.stoppedAt = index;
  state.line = endLine;
  return true;
}

function blockStartingAt(blocks, line, low) {
  let high = blocks.length - 1;
  while (low <= high) {
    const middle = (low + high) >> 1;
    const start = blocks[middle].start;
    if (start === line) {
      return middle;
    }
    if (start < line) {
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  return -1;
}

// Reference definitions as markdown-it's reference rule writes them: it writes a label
// only when the label is not defined yet, so the object answers "not defined" to every
// question and records every definition with its line; the first one of a label wins
// when the references are put together in line order.
function recordingReferences(parse) {
  return new Proxy(
    {},
    {
      get: () => undefined,
      set: (_target, label, value) => {
        parse.definitions.push({ line: parse.topLevelLine, label, value });
        return true;
      },
    },
  );
}

function lineOf(lineStarts, lineCount, position) {
  let low = 0;
  let high = lineCount - 1;
  while (low < high) {
    const middle = (low + high + 1) >> 1;
    if (lineStarts[middle] <= position) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  return low;
}

// The texts are compared a stretch at a time by the engine's string comparison, much
// faster than character by character over a long note; only the stretch that differs is
// looked at character by character.
const COMPARED_AT_ONCE = 4096;

export function commonPrefixLength(a, b) {
  const n = Math.min(a.length, b.length);
  let i = 0;
  while (i + COMPARED_AT_ONCE <= n && a.slice(i, i + COMPARED_AT_ONCE) === b.slice(i, i + COMPARED_AT_ONCE)) {
    i += COMPARED_AT_ONCE;
  }
  while (i < n && a.charCodeAt(i) === b.charCodeAt(i)) {
    i += 1;
  }
  return i;
}

// The length of the common end of `a` and `b`, at most `limit`.
export function commonSuffixLength(a, b, limit) {
  let i = 0;
  while (
    i + COMPARED_AT_ONCE <= limit &&
    a.slice(a.length - i - COMPARED_AT_ONCE, a.length - i) === b.slice(b.length - i - COMPARED_AT_ONCE, b.length - i)
  ) {
    i += COMPARED_AT_ONCE;
  }
  while (i < limit && a.charCodeAt(a.length - 1 - i) === b.charCodeAt(b.length - 1 - i)) {
    i += 1;
  }
  return i;
}

// A copy of `text` that does not hold on to the string it was cut from: the engine keeps
// a cut (of 13 characters or more) as a view into the whole string, so a block kept over
// many edits would keep every version of the note it was parsed from alive.
const detached = (text) => (typeof text !== 'string' || text.length < 13 ? text : JSON.parse(JSON.stringify(text)));

// The text of tokens parsed in an edit, cut loose from that version of the note.
function detachFromSource(tokens) {
  for (const token of tokens) {
    token.content = detached(token.content);
    token.info = detached(token.info);
  }
}

// markdown-it's block state, whose constructor reads every character of the note for its
// line tables: where each line begins and ends, and its indent. An edit changes a few lines:
// those before it are as in the last parse, and those after it too, moved by the length the
// edit added, so only the lines between are read.
export const LINE_TABLES = ['bMarks', 'eMarks', 'tShift', 'sCount', 'bsCount'];

// Copies of the state's tables without the entry that ends them (the parse may change
// entries for a while).
export function lineTablesOf(state) {
  const tables = {};
  for (const name of LINE_TABLES) {
    tables[name] = state[name].slice(0, state.lineMax);
  }
  return tables;
}

export function blockStateOf(markdown, src, env, previous, prefix, suffix) {
  if (previous === null || previous.lineCount === 0 || src === '') {
    return new markdown.block.State(src, markdown, env, []);
  }
  const state = new markdown.block.State('', markdown, env, []);
  state.src = src;
  const old = previous.lines;
  const tables = {};
  const firstChanged = lineOf(old.bMarks, previous.lineCount, prefix);
  for (const name of LINE_TABLES) {
    tables[name] = old[name].slice(0, firstChanged);
  }
  const delta = src.length - previous.src.length;
  // A line that starts past the first character of the unchanged end (so the line feed
  // before it is unchanged too) starts a line of the last parse, and so do all after it.
  const sameFrom = src.length - suffix + 1;
  const takeOver = (start) => {
    if (start < sameFrom || start >= src.length) {
      return false;
    }
    const line = lineOf(old.bMarks, previous.lineCount, start - delta);
    if (old.bMarks[line] !== start - delta) {
      return false;
    }
    for (let i = line; i < previous.lineCount; i += 1) {
      tables.bMarks.push(old.bMarks[i] + delta);
      tables.eMarks.push(old.eMarks[i] + delta);
      tables.tShift.push(old.tShift[i]);
      tables.sCount.push(old.sCount[i]);
      tables.bsCount.push(old.bsCount[i]);
    }
    return true;
  };
  // markdown-it's own reading of the lines (StateBlock's constructor), from a line's start.
  let start = firstChanged < previous.lineCount ? old.bMarks[firstChanged] : src.length;
  let indent = 0;
  let offset = 0;
  let indentFound = false;
  for (let pos = start, length = src.length; pos < length; pos += 1) {
    const ch = src.charCodeAt(pos);
    if (!indentFound) {
      if (ch === 0x20 || ch === 0x09) {
        indent += 1;
        offset += ch === 0x09 ? 4 - (offset % 4) : 1;
        continue;
      }
      indentFound = true;
    }
    if (ch === 0x0a || pos === length - 1) {
      if (ch !== 0x0a) {
        pos += 1;
      }
      tables.bMarks.push(start);
      tables.eMarks.push(pos);
      tables.tShift.push(indent);
      tables.sCount.push(offset);
      tables.bsCount.push(0);
      indentFound = false;
      indent = 0;
      offset = 0;
      start = pos + 1;
      if (takeOver(start)) {
        break;
      }
    }
  }
  for (const name of LINE_TABLES) {
    tables[name].push(name === 'bMarks' || name === 'eMarks' ? src.length : 0);
    state[name] = tables[name];
  }
  state.lineMax = tables.bMarks.length - 1;
  return state;
}

// Groups block tokens into top-level blocks.
function topLevelBlocks(tokens) {
  const blocks = [];
  let block = null;
  for (const token of tokens) {
    if (token.level === 0 && token.nesting !== -1) {
      block = {
        start: token.map[0],
        end: token.map[1],
        tokens: [],
        html: null,
        raws: null,
        hasFence: false,
        codes: null,
      };
      blocks.push(block);
    }
    block.tokens.push(token);
    if (token.type === 'fence') {
      block.hasFence = true;
    }
  }
  return blocks;
}

// Which lines to parse again: from the block before the first changed line; the blocks
// of the last parse that start past the last changed line may be taken over.
function changedStretch(previous, src, state, prefix, suffix) {
  const firstChanged = lineOf(state.bMarks, state.lineMax, prefix);
  // The first line that begins inside the unchanged end, after a line feed of it.
  const unchangedFrom = src.length - suffix + 1;
  let firstSame = lineOf(state.bMarks, state.lineMax, unchangedFrom);
  if (firstSame < state.lineMax && state.bMarks[firstSame] < unchangedFrom) {
    firstSame += 1;
  }
  const blocks = previous.blocks;
  let k = 0;
  while (k < blocks.length && blocks[k].end <= firstChanged) {
    k += 1;
  }
  const kept = Math.max(0, k - 1);
  const delta = state.lineMax - previous.lineCount;
  let firstCandidate = kept;
  const firstOldSame = firstSame - delta;
  while (firstCandidate < blocks.length && blocks[firstCandidate].start < firstOldSame) {
    firstCandidate += 1;
  }
  // With no block ending before the first changed line, parsing starts at the top: the
  // first block may start after that line (the lines before it blank, and one of them changed).
  return {
    kept,
    fromLine: k > 0 ? blocks[kept].start : 0,
    resumeFrom: firstSame,
    firstCandidate,
    delta,
  };
}

// markdown-it's "block" core rule, parsing only what changed. The tokens left in
// state.tokens are the new ones (the later core rules parse their inline content);
// the whole document is parse.last.blocks.
function parseChangedBlocks(markdown, parse, state) {
  const src = state.src;
  const env = state.env;
  const previous = parse.last;
  parse.definitions = [];
  env.references = recordingReferences(parse);

  let prefix = 0;
  let suffix = 0;
  if (previous !== null) {
    prefix = commonPrefixLength(previous.src, src);
    suffix = commonSuffixLength(previous.src, src, Math.min(previous.src.length, src.length) - prefix);
  }
  const blockState = blockStateOf(markdown, src, env, previous, prefix, suffix);
  const lines = lineTablesOf(blockState);
  let keptBlocks = [];
  let keptDefinitions = [];
  let tail = [];
  let tailDefinitions = [];
  let fromLine = 0;
  if (previous !== null && src !== '') {
    const stretch = changedStretch(previous, src, blockState, prefix, suffix);
    fromLine = stretch.fromLine;
    keptBlocks = previous.blocks.slice(0, stretch.kept);
    keptDefinitions = previous.definitions.filter((d) => d.line < fromLine);
    parse.resume = {
      fromLine: stretch.resumeFrom,
      delta: stretch.delta,
      blocks: previous.blocks,
      firstCandidate: stretch.firstCandidate,
      stoppedAt: -1,
    };
  }
  const fresh = [];
  if (src !== '') {
    blockState.tokens = fresh;
    markdown.block.tokenize(blockState, fromLine, blockState.lineMax);
  }
  if (previous !== null) {
    detachFromSource(fresh);
    for (const definition of parse.definitions) {
      definition.value = { href: detached(definition.value.href), title: detached(definition.value.title) };
    }
  }
  const newDefinitions = parse.definitions;
  const resume = parse.resume;
  if (resume !== null && resume.stoppedAt !== -1) {
    const delta = resume.delta;
    tail = previous.blocks.slice(resume.stoppedAt);
    const tailLine = tail[0].start;
    tailDefinitions = previous.definitions.filter((d) => d.line >= tailLine);
    if (delta !== 0) {
      for (const block of tail) {
        block.start += delta;
        block.end += delta;
      }
      for (const definition of tailDefinitions) {
        definition.line += delta;
      }
    }
  }
  parse.resume = null;
  parse.definitions = null;

  const blocks = keptBlocks.concat(topLevelBlocks(fresh), tail);
  const definitions = keptDefinitions.concat(newDefinitions, tailDefinitions);
  const references = {};
  for (const { label, value } of definitions) {
    if (references[label] === undefined) {
      references[label] = value;
    }
  }
  env.references = references;
  const referencesJson = JSON.stringify(references);

  state.tokens = fresh;
  if (previous !== null && referencesJson !== previous.referencesJson) {
    // Links anywhere may change: every block's inline content is parsed again.
    state.tokens = [];
    for (const block of blocks) {
      block.html = null;
      for (const token of block.tokens) {
        if (token.type === 'inline') {
          token.children = [];
        }
        state.tokens.push(token);
      }
    }
  }
  parse.last = { src, lineCount: blockState.lineMax, lines, blocks, definitions, referencesJson };
}

