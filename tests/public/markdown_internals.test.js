// The preview's incremental parse (public/preview_parse.js) works inside markdown-it's block
// parser, on parts that are not its public interface. markdown-it is pinned to one version
// for that; this test says which of those parts a new version changed, by name, before a
// page test shows a wrong preview. It runs the bundle the page loads, under node, with no
// browser.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const pages = path.resolve(here, '..', '..', 'public');
const requireFromPages = createRequire(path.join(pages, 'package.json'));
const markdownit = requireFromPages('./node_modules/markdown-it/dist/browser/markdown-it.umd.min.js');
const installed = requireFromPages('./node_modules/markdown-it/package.json').version;
const { blockStateOf, LINE_TABLES, lineTablesOf, newParseState, parseIncrementally } = await import(
  pathToFileURL(path.join(pages, 'preview_parse.js')).href
);

const readJson = (name) => JSON.parse(readFileSync(path.join(pages, name), 'utf8'));

test('markdown-it is pinned to one version, in package.json, its lock file and node_modules alike', () => {
  const wanted = readJson('package.json').dependencies['markdown-it'];
  const lock = readJson('package-lock.json');
  assert.match(wanted, /^\d+\.\d+\.\d+$/, 'public/package.json names markdown-it by an exact version, not a range');
  assert.deepEqual(
    {
      'lock file, as asked': lock.packages[''].dependencies['markdown-it'],
      'lock file, as installed': lock.packages['node_modules/markdown-it'].version,
      node_modules: installed,
    },
    { 'lock file, as asked': wanted, 'lock file, as installed': wanted, node_modules: wanted },
  );
});

// Notes whose lines exercise the constructor's reading: indents of spaces and tabs, blank
// lines, a last line with and without its line feed, lines of spaces alone, Chinese text.
const NOTES = ['', 'a', 'a\n', '\n\n', '  a\n\tb\n \t c\n', '# 标题\n\n- x\n  - y\n\n> q\n   ', 'p\n\n```\ncode\n```\n\t'];

// An edit of each note: characters typed in its middle, and a line put before its end.
const edited = (note) => note.slice(0, note.length >> 1) + ' 字\t\n  x' + note.slice(note.length >> 1);

const tokenTexts = (tokens) => tokens.map((t) => `${t.type} ${t.level} ${t.nesting} ${t.content}`);
const blockTokens = (tokens) => tokens.map((t) => `${t.type} ${t.level} ${t.nesting} ${JSON.stringify(t.map)} ${t.content}`);

// Each part preview_parse.js relies on: what it is in markdown-it, and whether this version
// still has it as relied on.
const INTERNALS = [
  {
    internal: 'StateBlock (md.block.State) line tables',
    reliedOn: `its constructor fills ${LINE_TABLES.join(', ')} with one entry a line and one ending them, and lineMax`,
    holds: () =>
      NOTES.every((note) => {
        const state = new (markdownit().block.State)(note, markdownit(), {}, []);
        return LINE_TABLES.every((name) => Array.isArray(state[name]) && state[name].length === state.lineMax + 1);
      }),
  },
  {
    internal: "StateBlock's constructor reading of the lines",
    reliedOn: 'blockStateOf reads the changed lines as the constructor reads every line, and takes the others over',
    holds: () => {
      const md = markdownit();
      return NOTES.every((note) => {
        const whole = new md.block.State(note, md, {}, []);
        const previous = { src: note, lineCount: whole.lineMax, lines: lineTablesOf(whole) };
        const text = edited(note);
        const fresh = new md.block.State(text, md, {}, []);
        let prefix = 0;
        while (prefix < note.length && note[prefix] === text[prefix]) {
          prefix += 1;
        }
        const suffix = note.length - prefix;
        const state = blockStateOf(md, text, {}, previous, prefix, suffix);
        return state.lineMax === fresh.lineMax && LINE_TABLES.every((name) => JSON.stringify(state[name]) === JSON.stringify(fresh[name]));
      });
    },
  },
  {
    internal: "the block rule 'table', first of md.block.ruler",
    reliedOn: 'the resume rule goes before it, so that it runs first at every block start',
    holds: () => {
      const md = markdownit();
      parseIncrementally(md, newParseState());
      return md.block.ruler.__rules__[0].name === 'resume' && md.block.ruler.__rules__[1].name === 'table';
    },
  },
  {
    internal: "the core rule 'block'",
    reliedOn: 'parseChangedBlocks takes its place',
    holds: () => markdownit().core.ruler.__rules__.some((rule) => rule.name === 'block'),
  },
  {
    internal: 'md.block.tokenize(state, startLine, endLine)',
    reliedOn: 'parses from a line on into state.tokens, and stops when a rule moves state.line to endLine and answers true',
    holds: () => {
      const md = markdownit();
      md.block.ruler.before('table', 'stop', (state, startLine, endLine) => {
        if (startLine < 4) {
          return false;
        }
        state.line = endLine;
        return true;
      });
      const state = new md.block.State('skipped\n\na\n\nb\n\nc\n', md, {}, []);
      md.block.tokenize(state, 2, state.lineMax);
      return blockTokens(state.tokens).join('|') === 'paragraph_open 0 1 [2,3] |inline 1 0 [2,3] a|paragraph_close 0 -1 null ';
    },
  },
  {
    internal: "the reference rule's writes to env.references",
    reliedOn: 'it writes env.references[label] = { title, href } when reading that label answers undefined, and keeps an env.references it is given',
    holds: () => {
      const written = [];
      const references = new Proxy({}, { get: () => undefined, set: (_target, label, value) => written.push([label, value]) });
      const env = { references };
      markdownit().parse('[a]: /x "t"\n[a]: /y\n\n[B]: /z\n', env);
      return (
        env.references === references &&
        JSON.stringify(written) === JSON.stringify([['A', { title: 't', href: '/x' }], ['A', { title: '', href: '/y' }], ['B', { title: '', href: '/z' }]])
      );
    },
  },
  {
    internal: 'block tokens',
    reliedOn: 'each top-level token carries level 0 and its lines in map; fenced code is a token of type fence; inline content is an inline token with children',
    holds: () => {
      const tokens = markdownit().parse('# h\n\n```\nc\n```\n', {});
      const top = tokens.filter((t) => t.level === 0 && t.nesting !== -1);
      return (
        top.every((t) => Array.isArray(t.map) && t.map.length === 2) &&
        tokens.some((t) => t.type === 'fence' && t.level === 0) &&
        tokens.some((t) => t.type === 'inline' && Array.isArray(t.children))
      );
    },
  },
];

test(`markdown-it ${installed} still has the internals the incremental parse relies on`, () => {
  const broken = [];
  for (const { internal, reliedOn, holds } of INTERNALS) {
    let held;
    try {
      held = holds();
    } catch (error) {
      held = `threw ${error}`;
    }
    if (held !== true) {
      broken.push(`${internal}: ${reliedOn}${held === false ? '' : ` (${held})`}`);
    }
  }
  assert.deepEqual(broken, [], `markdown-it ${installed} changed what public/preview_parse.js relies on:\n  ${broken.join('\n  ')}`);
});

// What the parts come to together: an edited note parsed incrementally gives the blocks of a
// parse of the whole note.
test('an edited note parsed incrementally gives the block tokens of the whole note', () => {
  const parse = newParseState();
  const incremental = markdownit();
  parseIncrementally(incremental, parse);
  const base = Array.from({ length: 40 }, (_, i) => (i % 5 === 0 ? `## part ${i}\n` : `line ${i} [r]\n`)).join('\n') + '\n[r]: /ref\n';
  const edits = [base, base.replace('line 11', 'line 11\n\n- new list'), base.replace('## part 20', '```\n## part 20'), base + '\n```\n'];
  for (const [i, text] of edits.entries()) {
    incremental.parse(text, {});
    // Reference definitions stay in the blocks, where the page's render skips them; a block
    // taken over keeps its tokens' lines and carries its own, moved.
    const got = parse.last.blocks
      .map((block) => [block.start, block.end, ...tokenTexts(block.tokens.filter((t) => t.type !== 'reference_definition'))])
      .filter((block) => block.length > 2);
    const whole = [];
    for (const token of markdownit().parse(text, {})) {
      if (token.level === 0 && token.nesting !== -1) {
        whole.push([...token.map]);
      }
      whole.at(-1).push(...tokenTexts([token]));
    }
    assert.deepEqual(got, whole, `edit ${i}`);
  }
});
