// The note as the writer typed it, put back together from what the program hands to setMd.
//
// The program's text has every line feed of the editor as two line feeds, and it holds no
// other line feeds, so taken apart at each pair it gives the editor's lines. Only fenced code
// blocks the program rewrote differ: their opening fence goes with the rest of its line (the
// language), each code line arrives as three backticks, the line, three backticks (nothing
// for an empty line), each but the last followed by six backticks, and the closing fence
// goes. What went travels beside the text, one entry per rewritten block:
//   [line, codeLineEnds, prefix, info, lastLine]
// the block starts on the text's line `line` (counted from 0, lines ending at each pair of line
// feeds) after `prefix`, the text in front of its opening fence; `info` followed the opening
// fence; the block holds codeLineEnds + 1 code lines, the last of them `lastLine`, which the
// closing fence followed. So the editor's text comes back exactly.

const LINE_FEED_PAIR = '\n\n';
const CODE_LINE_END = '``````';
const FENCE = '```';

const wrappedCodeLine = (code) => (code === '' ? '' : FENCE + code + FENCE);

// The code line of a wrapped one, or null when it is not one.
function unwrappedCodeLine(wrapped) {
  if (wrapped === '') {
    return '';
  }
  if (wrapped.length < 7 || !wrapped.startsWith(FENCE) || !wrapped.endsWith(FENCE)) {
    return null;
  }
  return wrapped.slice(3, -3);
}

const plainLines = (text) => text.replaceAll(LINE_FEED_PAIR, '\n');

// Null when the blocks do not fit the text (they always do as the program writes them).
function rebuildWithBlocks(text, blocks) {
  const out = [];
  let pos = 0; // where the text not yet taken over starts
  let line = 0; // the line `pos` lies on
  for (const block of blocks) {
    if (!Array.isArray(block) || block.length !== 5) {
      return null;
    }
    const [blockLine, codeLineEnds, prefix, info, lastLine] = block;
    let start = pos;
    while (line < blockLine) {
      const pair = text.indexOf(LINE_FEED_PAIR, start);
      if (pair === -1) {
        return null;
      }
      start = pair + 2;
      line += 1;
    }
    if (line !== blockLine || !text.startsWith(prefix, start)) {
      return null;
    }
    let at = start + prefix.length;
    out.push(plainLines(text.slice(pos, at)), FENCE, info, '\n');
    for (let i = 0; i < codeLineEnds; i += 1) {
      const pair = text.indexOf(LINE_FEED_PAIR, at);
      const segment = pair === -1 ? '' : text.slice(at, pair);
      const code = segment.endsWith(CODE_LINE_END) ? unwrappedCodeLine(segment.slice(0, -CODE_LINE_END.length)) : null;
      if (code === null) {
        return null;
      }
      out.push(code, '\n');
      at = pair + 2;
    }
    line += codeLineEnds;
    const last = wrappedCodeLine(lastLine);
    if (!text.startsWith(last, at)) {
      return null;
    }
    out.push(lastLine, FENCE);
    pos = at + last.length;
  }
  out.push(plainLines(text.slice(pos)));
  return out.join('');
}

// The editor's text from setMd's arguments.
export function editorSource(text, blocks) {
  if (Array.isArray(blocks) && blocks.length > 0) {
    const source = rebuildWithBlocks(text, blocks);
    if (source !== null) {
      return source;
    }
  }
  return plainLines(text);
}
