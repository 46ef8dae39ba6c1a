// The preview page as the writer sees it: every editor text goes through the real pipeline
// (the program's C++ function) and reaches the page as the program's script.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { openPage, programCall, programCalls, startBrowser } from './support.js';

let browser;
before(async () => {
  browser = await startBrowser();
});
after(async () => {
  await browser?.close();
});

const openPreview = () => openPage(browser.context, 'index.html');

// Runs the program's script for each editor text and waits until the page has rendered it.
async function renderNote(page, editorText) {
  const { script, decoded } = programCall(editorText);
  await page.evaluate(script);
  await page.waitForFunction((d) => renderedSource === d && pendingText === null, decoded);
}

test('every control character and DEL reaches the page, typed or percent-escaped, and later notes still render', async () => {
  const { page, seen } = await openPreview();
  const codes = [...Array(32).keys(), 0x7f];
  const hex = (c) => c.toString(16).padStart(2, '0');
  // What the preview shows between a and b: markdown replaces a zero with U+FFFD, and a line
  // feed or carriage return is a line break within the paragraph.
  const shown = (c) => (c === 0 ? '\uFFFD' : c === 10 || c === 13 ? '\n' : String.fromCharCode(c));
  const cases = codes.flatMap((c) => [
    { name: `character ${hex(c)} typed`, text: `a${String.fromCharCode(c)}b`, c },
    { name: `character ${hex(c)} as %${hex(c)}`, text: `a%${hex(c).toUpperCase()}b`, c },
  ]);
  const calls = programCalls(cases.map((c) => c.text));
  for (const [i, c] of cases.entries()) {
    // No raw control character is left in the script the engine is handed.
    // eslint-disable-next-line no-control-regex -- control characters are what is looked for
    assert.doesNotMatch(calls[i].script, /[\x00-\x1f\x7f]/, c.name);
    await page.evaluate(calls[i].script);
    await page.waitForFunction((d) => renderedSource === d && pendingText === null, calls[i].decoded);
    const text = await page.$eval('#preview', (root) => root.textContent);
    assert.equal(text, `a${shown(c.c)}b\n`, c.name);
    // The next note renders: nothing froze the preview.
    await renderNote(page, `after case ${i}`);
    assert.equal(await page.$eval('#preview', (root) => root.textContent), `after case ${i}\n`, c.name);
  }
  assert.deepEqual(seen.errors, []);
});

// Editor texts made of the pieces that move fences around: fences at the start, inside and
// at the end of lines, in list items and quotes, longer and tilde fences, inline pairs,
// percent escapes, carriage returns and a typed backslash-n.
const PIECES = [
  '```', '```js', '```python {.x}', '````', '~~~', '- ```', '> ```', '  ```', 'x ```y``` ', '``',
  'code', '中文', '%60%60%60', '%0A', '%E4%B8%AD', '\\n', '\r', ' ', '`', '\n', '\n', '\n', '\n\n',
];

function randomText(seed) {
  let state = seed;
  const next = () => {
    state = (Math.imul(state, 1103515245) + 12345) >>> 0;
    return state / 4294967296;
  };
  const count = 1 + Math.floor(next() * 40);
  return Array.from({ length: count }, () => PIECES[Math.floor(next() * PIECES.length)]).join('');
}

test('the page puts the editor text back together exactly from the program call', async () => {
  const { page } = await openPreview();
  const texts = Array.from({ length: 400 }, (_, i) => randomText(i + 1));
  texts.push('```js\nvar a\n```', '- ```py\n  x\n\n  ```\nafter', '```\na\n``` z ```\nb\n```', '> ```c\n> int a;```\'');
  const calls = programCalls(texts);
  const rebuilt = await page.evaluate((scripts) => {
    const real = window.setMd;
    const out = [];
    window.setMd = (text, blocks) => out.push(editorSource(text, blocks));
    try {
      for (const script of scripts) {
        (0, eval)(script);
      }
    } finally {
      window.setMd = real;
    }
    return out;
  }, calls.map((c) => c.script));
  for (const [i, text] of texts.entries()) {
    assert.equal(rebuilt[i], calls[i].decoded, JSON.stringify(text));
  }
});

test('tables, task lists, strikethrough, autolinks, footnotes and CommonMark blocks render as written', async () => {
  const { page, seen } = await openPreview();
  // The checks run in the page, where this helper is theirs.
  await page.evaluate(() => {
    window.texts = (selector) => [...document.querySelectorAll(`#preview ${selector}`)].map((e) => e.textContent);
  });
  const cases = [
    {
      name: 'table with alignment',
      text: '| a | b |\n|:--|--:|\n| 1 | **2** |',
      check: () => ({
        heads: texts('table thead th'),
        cells: texts('table tbody td'),
        align: document.querySelector('#preview td:last-child').style.textAlign,
      }),
      expected: { heads: ['a', 'b'], cells: ['1', '2'], align: 'right' },
    },
    {
      name: 'strikethrough',
      text: 'kept ~~gone~~ kept',
      check: () => texts('s'),
      expected: ['gone'],
    },
    {
      name: 'task list',
      text: '- [x] done\n- [ ] todo\n- plain',
      check: () =>
        [...document.querySelectorAll('#preview li')].map((li) => {
          const box = li.querySelector('input[type=checkbox]');
          return box === null ? li.textContent : [box.checked, box.disabled, li.textContent.trim()];
        }),
      expected: [[true, true, 'done'], [false, true, 'todo'], 'plain'],
    },
    {
      name: 'autolinks',
      text: 'see https://example.invalid/a and <https://example.invalid/b>',
      check: () => [...document.querySelectorAll('#preview a')].map((a) => a.getAttribute('href')),
      expected: ['https://example.invalid/a', 'https://example.invalid/b'],
    },
    {
      name: 'footnote',
      text: 'text[^1] more\n\n[^1]: the footnote',
      check: () => ({ refs: texts('sup a'), notes: texts('.footnotes li').map((t) => t.trim().replace(/\s*↩︎$/, '')) }),
      expected: { refs: ['[1]'], notes: ['the footnote'] },
    },
    {
      name: 'setext heading, hard breaks, lazy quote',
      text: 'Title\n=====\n\none  \ntwo\\\nthree\n\n> quoted\ncontinued',
      check: () => ({ h1: texts('h1'), breaks: document.querySelectorAll('#preview p br').length, quote: texts('blockquote p') }),
      expected: { h1: ['Title'], breaks: 2, quote: ['quoted\ncontinued'] },
    },
    {
      name: 'tight and loose lists',
      text: '- one\n- two\n\n1. a\n\n2. b',
      check: () => ({ tight: texts('ul > li'), loose: texts('ol > li > p') }),
      expected: { tight: ['one', 'two'], loose: ['a', 'b'] },
    },
    {
      name: 'fence in a list item and in a quote',
      text: '- item\n\n  ```js\n  let a;\n  ```\n\n> ```\n> quoted code\n> ```',
      check: () => ({ list: texts('li pre code'), quote: texts('blockquote pre code') }),
      expected: { list: ['let a;'], quote: ['quoted code'] },
    },
    {
      name: 'fence opening on a list line',
      text: '- ```sh\n  echo hi\n  ```\n- next',
      check: () => ({ code: texts('li pre code'), items: document.querySelectorAll('#preview li').length }),
      expected: { code: ['echo hi'], items: 2 },
    },
    {
      name: 'tilde and longer fences',
      text: '~~~python\nx = 1\n~~~\n\n````\n```\ninner\n```\n````',
      check: () => texts('pre code'),
      expected: ['x = 1', '```\ninner\n```'],
    },
    {
      name: 'typed backslash-n and a percent-escaped character',
      text: 'a\\nb %E4%B8%AD',
      check: () => texts('p'),
      expected: ['a\\nb 中'],
    },
  ];
  for (const c of cases) {
    await renderNote(page, c.text);
    assert.deepEqual(await page.evaluate(c.check), c.expected, c.name);
  }
  assert.deepEqual(seen.errors, []);
});

test('a code block is highlighted in its language, which never joins its code', async () => {
  const { page, seen } = await openPreview();
  const block = (info, code) => `before\n\`\`\`${info}\n${code}\n\`\`\`\nafter`;
  const cases = [
    { info: 'python', code: 'def f(x):\n    return x', language: 'python', keyword: 'def' },
    { info: 'js', code: 'const a = 1;', language: 'js', keyword: 'const' },
    { info: 'C++ {.numbered}', code: 'int main() {}', language: 'c++', keyword: 'int' },
    // Unknown to the highlighter: guessed from the code, no language class.
    { info: 'nosuchlanguage', code: 'x = 1', language: null, keyword: null },
  ];
  for (const c of cases) {
    await renderNote(page, block(c.info, c.code));
    const shown = await page.$eval('#preview pre code', (code) => ({
      text: code.textContent,
      language: [...code.classList].find((n) => n.startsWith('language-'))?.slice('language-'.length) ?? null,
      keywords: [...code.querySelectorAll('.hljs-keyword, .hljs-type')].map((e) => e.textContent),
    }));
    assert.equal(shown.text, c.code, c.info);
    assert.equal(shown.language, c.language, c.info);
    if (c.keyword !== null) {
      assert.ok(shown.keywords.includes(c.keyword), `${c.info}: ${shown.keywords}`);
    }
  }
  // Only the language changes: the program's text is the same, the block is highlighted anew.
  await renderNote(page, block('python', 'print(1)'));
  await renderNote(page, block('text', 'print(1)'));
  assert.equal(await page.$eval('#preview pre code', (code) => code.className), 'hljs language-text');
  assert.deepEqual(seen.errors, []);
});

test('raw HTML in a note cannot lay itself over the preview', async () => {
  const { page, seen } = await openPreview();
  const notes = [
    '<div id="cover" style="position:fixed;inset:0;background:red;z-index:9">covered</div>',
    '<div id="cover" style="position: ABSOLUTE; top:0; left:0; width:100vw; height:100vh; background:red">covered</div>',
    '<div id="cover" style="position/**/:/**/fixed;inset:0;background:red">covered</div>',
    '<span id="cover" style="position:sticky;top:0;background:red;display:block;height:100vh">covered</span>',
    'text[^1]\n\n[^1]: <div id="cover" style="position:fixed;inset:0;background:red">covered</div>',
  ];
  const filler = Array.from({ length: 80 }, (_, i) => `paragraph ${i}`).join('\n\n');
  for (const note of notes) {
    await renderNote(page, `${filler}\n\n${note}\n\nend`);
    await page.evaluate(() => window.scrollTo(0, 0));
    const state = await page.evaluate(() => {
      const cover = document.getElementById('cover');
      const top = document.elementFromPoint(200, 100);
      return {
        position: getComputedStyle(cover).position,
        kept: cover.style.background !== '' || cover.style.backgroundColor !== '',
        coveredAtTop: cover.contains(top),
      };
    });
    assert.deepEqual(state, { position: 'static', kept: true, coveredAtTop: false }, note);
  }
  assert.deepEqual(seen.errors, []);
});

test('the preview follows the editor: the block rendered from the editor top line stands at the top', async () => {
  const { page, seen } = await openPreview();
  // Each section takes 8 lines: a heading, a paragraph of two lines, a blank line, a code block
  // of three lines, a blank line.
  const section = (i) => [`## Section ${i}`, `paragraph ${i}`, 'second line', '', '```js', `let v${i} = ${i};`, '```', ''];
  const lines = Array.from({ length: 120 }, (_, i) => section(i)).flat();
  // After the frames in which the page settles the block at the top.
  const topBlock = () =>
    page.evaluate(async () => {
      for (let i = 0; i < 8; i += 1) {
        await new Promise((done) => requestAnimationFrame(done));
      }
      const blocks = document.querySelectorAll('#preview > :not(nivra-chunk), #preview > nivra-chunk > *');
      const top = [...blocks].find((e) => e.getBoundingClientRect().bottom > 1);
      return { text: top.textContent.split('\n')[0], offset: Math.round(top.getBoundingClientRect().top) };
    });
  for (const footnotes of [false, true]) {
    const note = footnotes ? lines.concat(['end[^1]', '', '[^1]: the footnote']) : lines;
    await renderNote(page, note.join('\n'));
    const cases = [
      { line: 0, text: 'Section 0' },
      { line: 8 * 50, text: 'Section 50' },
      { line: 8 * 50 + 2, text: 'paragraph 50' }, // inside the paragraph: its block
      { line: 8 * 70 + 5, text: 'let v70 = 70;' }, // a code line: the code block
      { line: 8 * 70 + 7, text: 'let v70 = 70;' }, // a blank line: the block before it
      { line: 8 * 100 + 1, text: 'paragraph 100' },
      { line: 8 * 20, text: 'Section 20' }, // and back up
    ];
    for (const c of cases) {
      await page.evaluate(`showLine(${c.line})`);
      const top = await topBlock();
      assert.equal(top.text, c.text, `line ${c.line}, footnotes ${footnotes}`);
      assert.ok(Math.abs(top.offset) <= 1, `line ${c.line}: the block's top at ${top.offset}`);
    }
    // A line that arrives with a new text is shown once the text is rendered.
    const edited = note.slice();
    edited[8 * 30 + 1] = 'paragraph 30 edited';
    const { script } = programCall(edited.join('\n'));
    await page.evaluate(`${script}; showLine(${8 * 30 + 1})`);
    await page.waitForFunction(() => pendingText === null);
    assert.equal((await topBlock()).text, 'paragraph 30 edited');
  }
  assert.deepEqual(seen.errors, []);
});
