import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import {
  nextFrames,
  openPage,
  pagesUrl,
  PIXEL_PNG,
  sendNote,
  readPayloads,
  startBrowser,
} from './support.js';

let browser;
before(async () => {
  browser = await startBrowser();
});
after(async () => {
  await browser?.close();
});

const openPreview = () => openPage(browser.context, 'index.html');

// The preview's top-level blocks, whether they stand in chunks or (a note rendered as one
// document) directly in the preview.
const SHOWN_BLOCKS = '#preview > :not(nivra-chunk), #preview > nivra-chunk > *';

// Sends the editor text as the program does and waits until the preview shows `marker` (a
// text the render makes appear).
async function showNote(page, text, marker) {
  await sendNote(page, text);
  await page.waitForFunction((m) => document.getElementById('preview').textContent.includes(m), marker);
}

function codeBlocks(page) {
  return page.$$eval('#preview pre', (blocks) =>
    blocks.map((pre) => ({
      text: pre.textContent,
      inCodeElement: pre.querySelector(':scope > code.hljs:not([data-pending])') !== null,
      tokens: pre.querySelectorAll('code [class^="hljs-"]').length,
    })),
  );
}

test('each fenced block comes back as one highlighted code block', async () => {
  const { page, seen } = await openPreview();
  const cases = [
    {
      name: 'a two-line block',
      text: 'start\n```\nx\ny\n```',
      blocks: ['x\ny'],
    },
    {
      name: 'a block with an empty line, markup, backticks and indentation',
      text:
        'start\n```js\nconst tag = \'<b class="x">&amp;</b>\';\n\n  if (tag) { return `a ``b`` c`; }\n# not a heading\n- not a list\n```\nafter',
      blocks: ['const tag = \'<b class="x">&amp;</b>\';\n\n  if (tag) { return `a ``b`` c`; }\n# not a heading\n- not a list'],
      markedUp: true,
    },
    {
      name: 'two blocks one right after the other',
      text: 'start\n```\nint a = 1;\n```\n```\nint b = 2;\n```',
      blocks: ['int a = 1;', 'int b = 2;'],
    },
    {
      name: 'a note with carriage returns',
      text: 'start\r\n```\r\nvar a = 1;\r\nvar b = 2;\r\n```\r\n',
      blocks: ['var a = 1;\nvar b = 2;'],
    },
  ];
  for (const c of cases) {
    await showNote(page, c.text.replace('start', `start ${c.name}`), c.name);
    const blocks = await codeBlocks(page);
    assert.deepEqual(
      blocks.map((b) => b.text),
      c.blocks,
      c.name,
    );
    assert.ok(
      blocks.every((b) => b.inCodeElement),
      c.name,
    );
    if (c.markedUp) {
      assert.ok(blocks[0].tokens > 0, `${c.name}: highlight.js marked up the code`);
    }
    const strayBackticks = await page.$$eval('#preview p', (ps) => ps.filter((p) => p.textContent.includes('``')).length);
    assert.equal(strayBackticks, 0, c.name);
  }
  assert.deepEqual(seen.errors, []);
});

test('markdown renders as the writer wrote it: lines of one paragraph, list or quote stay together', async () => {
  const { page, seen } = await openPreview();
  const note = [
    '# 标题',
    '## Second level',
    '- one',
    '- two',
    '',
    '1. first',
    '2. second',
    '',
    '> quoted',
    '> still quoted',
    '',
    'plain **bold** and `code` with [a link](https://example.invalid/page)',
    'next line',
    '',
    '![pixel](https://images.example.invalid/pixel.png)',
  ].join('\n');
  await page.route('https://images.example.invalid/pixel.png', (route) =>
    route.fulfill({
      contentType: 'image/png',
      body: Buffer.from(PIXEL_PNG.split(',')[1], 'base64'),
    }),
  );
  await showNote(page, note, 'next line');
  await page.waitForFunction(() => [...document.images].every((img) => img.complete));
  const shown = await page.evaluate(() => {
    const root = document.getElementById('preview');
    const texts = (selector) => [...root.querySelectorAll(selector)].map((e) => e.textContent.trim());
    return {
      h1: texts('h1'),
      h2: texts('h2'),
      ul: texts('ul > li'),
      ol: texts('ol > li'),
      quote: texts('blockquote'),
      strong: texts('strong'),
      code: texts('p > code'),
      links: [...root.querySelectorAll('a')].map((a) => a.getAttribute('href')),
      paragraphs: texts(':scope > p, :scope > nivra-chunk > p').filter((t) => t !== ''),
      imageWidth: root.querySelector('img')?.naturalWidth,
    };
  });
  assert.deepEqual(shown, {
    h1: ['标题'],
    h2: ['Second level'],
    ul: ['one', 'two'],
    ol: ['first', 'second'],
    quote: ['quoted\nstill quoted'],
    strong: ['bold'],
    code: ['code'],
    links: ['https://example.invalid/page'],
    paragraphs: ['plain bold and code with a link\nnext line'],
    imageWidth: 1,
  });
  assert.deepEqual(await page.evaluate(() => window.__violations), []);
  assert.deepEqual(seen.errors, []);
});

test('a clicked link becomes a navigation of the page itself, which the program can refuse', async () => {
  const links = [
    '[web](https://example.invalid/a)',
    '<a href="https://example.invalid/a" target="_blank">web</a>',
  ];
  const popups = [];
  browser.context.on('page', (other) => popups.push(other));
  for (const link of links) {
    const { page } = await openPreview();
    popups.length = 0;
    await page.route('https://example.invalid/**', (route) => route.abort());
    await showNote(page, `top\n\n${link}`, 'web');

    const navigation = page.waitForRequest('https://example.invalid/a', { timeout: 10000 });
    await page.click('#preview a', { noWaitAfter: true });
    const request = await navigation;
    assert.ok(request.isNavigationRequest() && request.frame() === page.mainFrame(), link);
    assert.equal(popups.length, 0, link);
    await page.close();
  }
});

// What a rendered preview must not hold: script, frames, plugins, page-wide elements,
// event-handler attributes, or an address that runs script or a document when followed.
function activeVectors(page) {
  return page.evaluate(() => {
    const found = [];
    const forbidden = /^(script|iframe|frame|frameset|object|embed|applet|base|meta|link|style|portal)$/;
    for (const element of document.querySelectorAll('#preview *')) {
      if (forbidden.test(element.localName)) {
        found.push(`<${element.localName}>`);
      }
      for (const attribute of element.attributes) {
        const name = attribute.name.toLowerCase();
        if (name.startsWith('on') || name === 'srcdoc' || name === 'formaction') {
          found.push(`${element.localName}[${name}]`);
          continue;
        }
        if (!/^(href|src|action|xlink:href|data|srcset|poster|background)$/.test(name)) {
          continue;
        }
        let scheme;
        try {
          scheme = new URL(attribute.value.trim().split(/\s/)[0], document.baseURI).protocol;
        } catch {
          continue;
        }
        const dataImage = scheme === 'data:' && element.localName === 'img';
        if (/^(javascript|vbscript|data):$/.test(scheme) && !dataImage) {
          found.push(`${element.localName}[${name}=${attribute.value}]`);
        }
      }
    }
    return found;
  });
}

// Gives handlers that would run later their chance: pointer over the preview, images
// settled, two frames.
async function letHandlersRun(page) {
  await page.mouse.move(5, 5);
  await page.mouse.move(200, 250, { steps: 4 });
  await page.waitForFunction(() => [...document.images].every((img) => img.complete));
  await nextFrames(page);
}

async function scriptsThatRan(page, seen) {
  const state = await page.evaluate(() => ({
    pwned: window.__pwned !== undefined || window.top.__pwned !== undefined,
    // Handler attributes are reported already when the sanitiser parses them, before it
    // drops them; the attribute check covers those.
    blockedScript: window.__violations.filter((v) => /^(script-src-elem|object|frame|child)/.test(v)),
  }));
  return {
    ...state,
    dialogs: seen.dialogs,
    errors: seen.errors,
    stillOnPage: page.url() === pagesUrl + 'index.html' && page.frames().length === 1,
    foreignRequests: seen.requests.filter((url) => !url.startsWith(pagesUrl) && !url.startsWith('data:')),
  };
}

const SAFE = { pwned: false, blockedScript: [], dialogs: [], errors: [], stillOnPage: true, foreignRequests: [] };

test('no payload of the script-injection corpus runs or survives, as text, code or in any extension', async () => {
  const payloads = readPayloads();
  assert.ok(payloads.length > 40, 'the corpus is read');
  const { page, seen } = await openPreview();
  const forms = {
    text: (payload) => payload,
    'code line': (payload) => '```\n' + payload + '\n```\n',
  };
  let n = 0;
  for (const payload of payloads) {
    for (const [form, wrap] of Object.entries(forms)) {
      n += 1;
      const marker = `payload ${n}`;
      await showNote(page, `${marker}\n\n${wrap(payload)}\n\nafter`, marker);
      await letHandlersRun(page);
      const label = `${form}: ${payload}`;
      assert.deepEqual(await activeVectors(page), [], label);
      assert.deepEqual(await scriptsThatRan(page, seen), SAFE, label);
    }
  }

  // Every payload inside each extension's syntax, one note per extension.
  const extensions = {
    'code language': payloads.map((p) => '```' + p + '\ncode\n```').join('\n\n'),
    'task items': payloads.map((p) => '- [ ] ' + p + '\n- [x] done').join('\n'),
    'table cells': '| a | b |\n| --- | --- |\n' + payloads.map((p) => `| ${p} | ~~${p}~~ |`).join('\n'),
    footnotes: payloads.map((p, i) => `see[^${i}]`).join(' ') + '\n\n' + payloads.map((p, i) => `[^${i}]: ${p}`).join('\n\n'),
  };
  for (const [name, note] of Object.entries(extensions)) {
    await showNote(page, `${name} note\n\n${note}`, `${name} note`);
    await letHandlersRun(page);
    assert.deepEqual(await activeVectors(page), [], name);
    assert.deepEqual(await scriptsThatRan(page, seen), SAFE, name);
  }

  // The whole corpus in one note.
  const all = payloads.map((p) => `${p}\n\n\`\`\`\n${p}\n\`\`\`\n`).join('\n\n');
  await showNote(page, `whole corpus\n\n${all}`, 'whole corpus');
  await letHandlersRun(page);
  assert.deepEqual(await activeVectors(page), []);
  assert.deepEqual(await scriptsThatRan(page, seen), SAFE);
});

test('a file\'s picture addresses pass the sanitiser, as markdown and as raw HTML; script addresses still do not', async () => {
  const { page } = await openPreview();
  await showNote(
    page,
    // As the program writes a file's picture (its escapes escaped once more for the decoding
    // on the way to the page).
    'pictures\n\n![md](nivra-picture:images/a%2520b.png?v=1-2) <img alt="raw" src="nivra-picture:c.png">' +
      ' <img alt="script" src="javascript:alert(1)"> <img alt="near" src="nivra-picturex:c.png">',
    'pictures',
  );
  const sources = await page.$$eval('#preview img', (all) => all.map((img) => [img.alt, img.getAttribute('src')]));
  assert.deepEqual(sources, [
    ['md', 'nivra-picture:images/a%20b.png?v=1-2'],
    ['raw', 'nivra-picture:c.png'],
    ['script', null],
    ['near', null],
  ]);
});

test('the page itself refuses inline script that reaches it past the sanitiser', async () => {
  const { page } = await openPreview();
  await page.evaluate(() => {
    const script = document.createElement('script');
    script.textContent = 'window.__pwned = 1';
    document.body.append(script);
    const box = document.createElement('div');
    box.innerHTML = '<img src="missing.png" onerror="window.__pwned = 2">';
    document.body.append(box);
  });
  await page.waitForFunction(() => window.__violations.length >= 2);
  await letHandlersRun(page);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  const directives = await page.evaluate(() => window.__violations.map((v) => v.split(' ')[0]).sort());
  assert.deepEqual(directives, ['script-src-attr', 'script-src-elem']);
});

test('renders within one frame merge: only the newest text ever reaches the page', async () => {
  const { page } = await openPreview();
  await showNote(page, '# version start', 'version start');
  const before = await page.evaluate(() => {
    const root = document.getElementById('preview');
    window.__seen = [];
    new MutationObserver(() => window.__seen.push(root.textContent.trim())).observe(root, {
      childList: true,
      subtree: true,
      characterData: true,
    });
    for (let i = 0; i <= 50; i += 1) {
      setMd(`# version ${i}`);
    }
    return root.textContent.trim();
  });
  assert.equal(before, 'version start', 'setMd itself renders nothing');
  await page.waitForFunction(() => document.getElementById('preview').textContent.trim() === 'version 50');
  await nextFrames(page);
  const seenTexts = await page.evaluate(() => window.__seen);
  assert.ok(seenTexts.length > 0);
  assert.deepEqual([...new Set(seenTexts)], ['version 50']);
});

// The first text after a frame is rendered when the program's script ends, while the page
// waits for its next frame; texts that follow before that frame wait for it and collapse
// into one render of the newest.
test('the first text after a frame renders at once, the next ones at the next frame', async () => {
  const { page, seen } = await openPreview();
  await showNote(page, '# version start', 'version start');
  await nextFrames(page);
  // Each version carries the script-injection corpus below its heading.
  const shown = await page.evaluate(async (payloads) => {
    const root = document.getElementById('preview');
    const heading = () => root.querySelector('h1').textContent;
    const version = (n) => [`# version ${n}`, ...payloads].join('\n\n');
    const seenHeadings = [];
    new MutationObserver(() => seenHeadings.push(heading())).observe(root, { childList: true, subtree: true, characterData: true });
    setMd(version(1));
    const inTheCall = heading();
    await Promise.resolve();
    const afterTheCall = heading();
    setMd(version(2));
    setMd(version(3));
    await Promise.resolve();
    const beforeTheFrame = heading();
    await new Promise((done) => requestAnimationFrame(done));
    await Promise.resolve();
    return { inTheCall, afterTheCall, beforeTheFrame, atTheFrame: heading(), seen: [...new Set(seenHeadings)] };
  }, readPayloads());
  assert.deepEqual(shown, {
    inTheCall: 'version start',
    afterTheCall: 'version 1',
    beforeTheFrame: 'version 1',
    atTheFrame: 'version 3',
    seen: ['version 1', 'version 3'],
  });
  await letHandlersRun(page);
  assert.deepEqual(await activeVectors(page), []);
  assert.deepEqual(await scriptsThatRan(page, seen), SAFE);
});

test('an edit updates the preview in place and keeps its scroll position', async () => {
  const { page } = await openPreview();
  const lines = Array.from({ length: 300 }, (_, i) => `paragraph ${i} of the note`);
  await showNote(page, lines.join('\n\n'), 'paragraph 299');
  await page.evaluate(() => {
    window.scrollTo(0, 3000);
    document.querySelectorAll('#preview p')[150].__kept = true;
  });
  const scrolled = await page.evaluate(() => window.scrollY);
  assert.ok(scrolled > 0);

  lines[299] = 'paragraph 299 edited';
  await showNote(page, lines.join('\n\n'), 'edited');
  const after = await page.evaluate(() => ({
    kept: document.querySelectorAll('#preview p')[150].__kept === true,
    scrollY: window.scrollY,
  }));
  assert.deepEqual(after, { kept: true, scrollY: scrolled });
});

test('a note of 1 MiB renders whole', async (t) => {
  const { page, seen } = await openPreview();
  const sections = [];
  let size = 0;
  for (let i = 0; size < 1024 * 1024; i += 1) {
    const section = [
      `## Section ${i}`,
      `第 ${i} 节: some text with **emphasis**, \`code\` and a [link](https://example.invalid/${i}).`,
      `- item ${i}.1`,
      `- item ${i}.2`,
      '```',
      `function section${i}(value) {`,
      `  return value * ${i} + "${'x'.repeat(i % 40)}";`,
      '}',
      '```',
    ].join('\n');
    sections.push(section);
    size += Buffer.byteLength(section) + 1;
  }
  const text = sections.join('\n');
  const last = sections.length - 1;
  const started = Date.now();
  await sendNote(page, text);
  await page.waitForFunction((n) => document.querySelectorAll('#preview h2').length === n, sections.length, {
    timeout: 120000,
  });
  t.diagnostic(`${(text.length / 1048576).toFixed(2)} MiB, ${sections.length} sections, shown after ${Date.now() - started} ms`);
  const shown = await page.evaluate(() => {
    const blocks = document.querySelectorAll('#preview pre code.hljs');
    return { blocks: blocks.length, lastBlock: blocks[blocks.length - 1].textContent };
  });
  assert.deepEqual(shown, {
    blocks: sections.length,
    lastBlock: `function section${last}(value) {\n  return value * ${last} + "${'x'.repeat(last % 40)}";\n}`,
  });
  // Blocks the first render had no time for are highlighted once they come into view.
  await page.waitForFunction(
    () => {
      const blocks = document.querySelectorAll('#preview pre code.hljs');
      const lastBlock = blocks[blocks.length - 1];
      lastBlock.scrollIntoView();
      return lastBlock.querySelector('[class^="hljs-"]') !== null;
    },
    null,
    { timeout: 60000, polling: 200 },
  );
  assert.deepEqual(seen.errors, []);
});

// Code blocks of a long note that the first render left as plain text are highlighted
// as they come near the view, and only then; an edit elsewhere keeps each block as it
// is shown (a kept block's HTML must follow its highlighting), and an edited block
// shows its new code, highlighted again near the view. The note carries the script-injection corpus as text and as code.
test('waiting code blocks are highlighted near the view and keep their state through edits', async () => {
  const payloads = readPayloads();
  const sections = Array.from({ length: 1500 }, (_, i) =>
    [
      `## Section ${i}`,
      `paragraph ${i}: ${payloads[i % payloads.length]}`,
      '```',
      `function section${i}(value) {`,
      `  // ${payloads[(i + 7) % payloads.length]}`,
      `  return value * ${i};`,
      '}',
      '```',
    ].join('\n'),
  );
  let note = sections.join('\n');
  const { page, seen } = await openPreview();
  const stateOf = (indexes) =>
    page.evaluate((wanted) => {
      const codes = document.querySelectorAll('#preview pre > code');
      return wanted.map((i) => {
        const code = codes[i < 0 ? codes.length + i : i];
        if (code.hasAttribute('data-pending')) {
          return 'pending';
        }
        return code.querySelector('[class^="hljs-"]') !== null ? 'highlighted' : 'plain';
      });
    }, indexes);
  const waitHighlighted = (index) =>
    page.waitForFunction(
      (i) => document.querySelectorAll('#preview pre > code')[i].querySelector('[class^="hljs-"]') !== null,
      index,
      { timeout: 30000 },
    );
  const render = async (text) => {
    await setAndRender(page, text);
    await nextFrames(page);
    assert.equal(await previewMarkup(page), await wholeDocumentMarkup(page, text));
  };

  await render(note);
  await waitHighlighted(0);
  const middle = 700;
  assert.deepEqual(await stateOf([middle, -1]), ['pending', 'pending'], 'blocks far from the view wait');

  await page.evaluate((i) => document.querySelectorAll('#preview pre')[i].scrollIntoView(), middle);
  await waitHighlighted(middle);
  assert.deepEqual(await stateOf([middle - 300, middle + 300, -1]), ['pending', 'pending', 'pending']);
  // The highlighted markup itself, which no later render of the block may replace.
  const middleNode = await page.evaluateHandle(
    (i) => document.querySelectorAll('#preview pre')[i].querySelector('[class^="hljs-"]'),
    middle,
  );

  note = note.replace('paragraph 1:', 'paragraph 1 typed:');
  await render(note);
  assert.deepEqual(await stateOf([middle, -1]), ['highlighted', 'pending'], 'an edit elsewhere');
  assert.ok(await middleNode.evaluate((span) => span.isConnected), 'the highlighted block keeps its nodes');

  note = note.replace(`return value * ${middle};`, `return value * ${middle} + 1;`).replace('return value * 1499;', 'return -1;');
  await render(note);
  // Near the view an edited block is highlighted, in the render or right after it.
  await waitHighlighted(middle);
  const edited = await page.evaluate((i) => {
    const codes = document.querySelectorAll('#preview pre > code');
    return [codes[i].textContent, codes[codes.length - 1].textContent];
  }, middle);
  assert.match(edited[0], new RegExp(`return value \\* ${middle} \\+ 1;`));
  assert.match(edited[1], /return -1;/);

  await letHandlersRun(page);
  assert.deepEqual(await activeVectors(page), []);
  assert.deepEqual(await scriptsThatRan(page, seen), SAFE);
});

// The preview's markup with code blocks reduced to their text: whether a block is
// highlighted yet depends on timing, not on how the page got its DOM.
function previewMarkup(page) {
  return page.evaluate(() => {
    const copy = document.getElementById('preview').cloneNode(true);
    for (const chunk of copy.querySelectorAll(':scope > nivra-chunk')) {
      chunk.replaceWith(...chunk.childNodes);
    }
    for (const code of copy.querySelectorAll('pre > code')) {
      // eslint-disable-next-line no-self-assign -- the highlighting's elements give way to their text
      code.textContent = code.textContent;
      code.removeAttribute('data-pending');
      code.removeAttribute('data-language');
    }
    return copy.innerHTML;
  });
}

// The note rendered and sanitised as one document, with the page's own extensions and
// sanitiser settings: what the preview must equal however it got there.
function wholeDocumentMarkup(page, text) {
  return page.evaluate((note) => {
    const md = withExtensions(
      window.markdownit({
        ...MARKDOWN_OPTIONS,
        highlight: (code, name) =>
          codeOpen(knownLanguage(name)) + '>' + md.utils.escapeHtml(code.endsWith('\n') ? code.slice(0, -1) : code) + '</code></pre>',
      }),
    );
    const box = document.createElement('main');
    // Null when the markup leaves no body (a frameset): nothing to show.
    box.append(window.DOMPurify.sanitize(md.render(note), SANITIZE) ?? '');
    return box.innerHTML;
  }, text);
}

async function setAndRender(page, text) {
  await sendNote(page, text);
  await nextFrames(page);
}

// A small deterministic random source, so a failing sequence can be replayed by its seed.
function randomSource(seed) {
  let state = seed >>> 0;
  const next = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  return { below: (n) => Math.floor(next() * n), pick: (list) => list[Math.floor(next() * list.length)] };
}

// The kinds of line a generated note is made of, each given the line's number.
const NOTE_LINES = [
  (i) => `# 标题 ${i}`,
  (i) => `## Heading ${i} with *emphasis*`,
  (i) => `第 ${i} 段：中文段落 with Latin words and \`code\`.`,
  (i) => `Plain paragraph ${i} linking [a reference][r${i % 3}] and [another](https://example.invalid/${i}).`,
  (i) => `- list item ${i}`,
  (i) => `  continued item text ${i}`,
  (i) => `1. ordered ${i}`,
  (i) => `> quoted ${i}`,
  (i) => `[r${i % 3}]: https://example.invalid/ref/${i} "title ${i}"`,
  () => '```',
  (i) => `const value${i} = "<b>${i}</b>";`,
  (i) => `<div class="box">\ninside box ${i}\n- listed\n</div>`,
  (i) => `text with <b>bold ${i}</b> and <i>more`,
  (i) => `closing</i> it ${i}`,
  (i) => `<span style="color: red">red ${i}</span> and <kbd>Ctrl</kbd>`,
  (i) => `<details>\n<summary>more ${i}</summary>\nhidden text\n</details>`,
  (i) => `    indented code ${i}`,
  () => '',
  () => '***',
  (i) => `| a | b ${i} |`,
  () => '| --- | --- |',
];

// Raw HTML left open or closed far away.
const STRAY_LINES = [
  () => '<div class="box">',
  () => '</div>',
  (i) => `text with <b>bold ${i} left open`,
  () => '<table><tr><td>',
  () => '</td></tr></table>',
  (i) => `<!-- comment ${i} -->`,
];
// Raw HTML that sends the note through the whole-document path.
const WHOLE_DOCUMENT_LINES = [(i) => `<form>${i}</form>`, (i) => `<!-- unclosed ${i}`];

function randomNote(random, lineCount, kinds) {
  return Array.from({ length: lineCount }, (_, i) => random.pick(kinds)(i)).join('\n');
}

// One random edit of the editor text: characters or whole lines, inserted or deleted.
function randomEdit(random, text, kinds) {
  const lines = text.split('\n');
  const at = random.below(lines.length + 1);
  switch (random.below(5)) {
    case 0: {
      const pos = random.below(text.length + 1);
      return text.slice(0, pos) + random.pick(['x', '字', ' ', '`', '<', '>', '*', '-', '#', '\n']) + text.slice(pos);
    }
    case 1: {
      const pos = random.below(Math.max(1, text.length));
      return text.slice(0, pos) + text.slice(pos + 1 + random.below(3));
    }
    case 2:
      lines.splice(at, 0, random.pick(kinds)(random.below(100)));
      return lines.join('\n');
    case 3:
      lines.splice(Math.min(at, lines.length - 1), 1 + random.below(2));
      return lines.join('\n');
    default:
      lines.splice(at, 0, ...lines.slice(Math.max(0, at - 3), at));
      return lines.join('\n');
  }
}

test('after random edits the preview equals the note rendered as one document', async () => {
  const seeds = [1, 2, 3, 4, 5, 6, 7];
  const { page, seen } = await openPreview();
  for (const seed of seeds) {
    const random = randomSource(seed);
    // Some notes keep their raw HTML closed within a few blocks; the others stray from that.
    let kinds = NOTE_LINES;
    if (seed > 3) {
      kinds = seed > 5 ? [...NOTE_LINES, ...STRAY_LINES, ...WHOLE_DOCUMENT_LINES] : [...NOTE_LINES, ...STRAY_LINES];
    }
    let note = randomNote(random, 30 + random.below(30), kinds);
    await setAndRender(page, note);
    for (let step = 0; step < 25; step += 1) {
      note = randomEdit(random, note, kinds);
      const text = note;
      await setAndRender(page, text);
      assert.equal(await previewMarkup(page), await wholeDocumentMarkup(page, text), `seed ${seed}, edit ${step + 1}`);
    }
    // A page that sees only the last text shows the same.
    const fresh = await openPreview();
    await setAndRender(fresh.page, note);
    assert.equal(await previewMarkup(page), await previewMarkup(fresh.page), `seed ${seed}: fresh page`);
    await fresh.page.close();
  }
  assert.deepEqual(seen.errors, []);
});

// The parse of an edited note reads again only the lines between the unchanged start and end
// of the note; the line tables it builds must be those markdown-it reads from the whole note:
// indents of spaces and tabs, blank lines, a last line with or without its line feed, or of
// spaces alone.
test('the line tables of an edited note are those of the whole note', async () => {
  const payloads = readPayloads();
  const { page, seen } = await openPreview();
  const pieces = ['a', '字', ' ', '  ', '\t', ' \t', '\n', '\n\n', '- x', '> q', '```', ...payloads.slice(0, 8)];
  const differences = await page.evaluate(
    ({ pieces, seeds }) => {
      const found = [];
      for (const seed of seeds) {
        let state = seed;
        const below = (n) => {
          state = (Math.imul(state, 1103515245) + 12345) >>> 0;
          return (state >>> 8) % n;
        };
        const pick = () => pieces[below(pieces.length)];
        let previous = null;
        let text = Array.from({ length: 20 + below(40) }, pick).join('');
        for (let step = 0; step < 60; step += 1) {
          const at = below(text.length + 1);
          const cut = below(4);
          text = text.slice(0, at) + (below(3) === 0 ? '' : pick()) + text.slice(at + cut);
          if (step % 7 === 0) {
            text += below(2) === 0 ? ' ' : '\n';
          }
          const whole = new markdown.block.State(text, markdown, {}, []);
          let prefix = 0;
          let suffix = 0;
          if (previous !== null) {
            prefix = commonPrefixLength(previous.src, text);
            suffix = commonSuffixLength(previous.src, text, Math.min(previous.src.length, text.length) - prefix);
          }
          const edited = blockStateOf(text, {}, previous, prefix, suffix);
          for (const name of LINE_TABLES) {
            if (JSON.stringify(edited[name]) !== JSON.stringify(whole[name])) {
              found.push({ seed, step, name, text });
            }
          }
          if (edited.lineMax !== whole.lineMax) {
            found.push({ seed, step, name: 'lineMax', text });
          }
          previous = { src: text, lineCount: whole.lineMax, lines: lineTablesOf(whole) };
        }
      }
      return found.slice(0, 3);
    },
    { pieces, seeds: [1, 2, 3, 4, 5, 6, 7, 8, 9, 10] },
  );
  assert.deepEqual(differences, []);
  assert.deepEqual(seen.errors, []);
});

test('edits whose effect reaches other blocks show as in a whole render', async () => {
  const paragraphs = Array.from({ length: 40 }, (_, i) => `paragraph ${i} [linked][r] and [other][s]`);
  const cases = [
    {
      name: 'a reference definition changes, appears and goes',
      note: ['[r]: https://example.invalid/one', ...paragraphs].join('\n'),
      edits: [
        (n) => n.replace('/one', '/two'),
        (n) => n + '\n[s]: https://example.invalid/s',
        (n) => '[s]: https://example.invalid/first\n' + n,
        (n) => n.replace('[r]: https://example.invalid/two\n', ''),
      ],
    },
    {
      name: 'raw HTML opened in one block and closed in a later one',
      note: ['<div class="box">', ...paragraphs.slice(0, 5), '</div>', ...paragraphs.slice(5)].join('\n'),
      edits: [
        (n) => n.replace('</div>', '</dv>'),
        (n) => n.replace('</dv>', '</div>'),
        (n) => n.replace('paragraph 2 ', 'paragraph 2 typed '),
        (n) => n.replace('<div class="box">', '<table><tr><td>'),
      ],
    },
    {
      name: 'a formatting element left open in a paragraph',
      note: paragraphs.join('\n'),
      edits: [
        (n) => n.replace('paragraph 10 ', 'paragraph 10 <b>open '),
        (n) => n.replace('paragraph 20 ', 'paragraph 20 </b>closed '),
        (n) => n.replace('paragraph 15 ', 'paragraph 15 typed '),
        (n) => n.replace('</b>closed ', ''),
      ],
    },
    {
      name: 'an end tag or a comment first in a block',
      note: paragraphs.join('\n'),
      edits: [
        (n) => n.replace('paragraph 5 ', '</div>\nparagraph 5 '),
        (n) => n.replace('paragraph 9 ', '   </p>\nparagraph 9 '),
        (n) => n.replace('paragraph 12 ', '<!-- note -->\nparagraph 12 '),
        (n) => n.replace('paragraph 3 ', 'paragraph 3 typed '),
      ],
    },
    {
      name: 'an element whose end tag the parser does not take',
      note: paragraphs
        .map((p, i) => (i % 4 === 0 ? `${p} <kbd>${i}</kbd>` : p))
        .with(6, 'paragraph 6 <plaintext>')
        .with(9, 'paragraph 9 </plaintext>')
        .join('\n'),
      edits: [(n) => n.replace(' <plaintext>', ''), (n) => n.replace('paragraph 30 ', 'paragraph 30 typed ')],
    },
    {
      name: 'the same element added to a note',
      note: paragraphs.join('\n'),
      edits: [
        (n) => n.replace('paragraph 5 ', 'paragraph 5 <plaintext>'),
        (n) => n.replace('paragraph 8 ', 'paragraph 8 </plaintext>'),
        (n) => n.replace('paragraph 30 ', 'paragraph 30 typed '),
      ],
    },
    {
      name: 'elements that change how later HTML parses',
      note: paragraphs.join('\n'),
      edits: [
        (n) => n.replace('paragraph 25 ', '<meta name="a">\nparagraph 25 '),
        (n) => n.replace('<meta name="a">', '<noscript>'),
        (n) => n.replace('paragraph 5 ', 'paragraph 5 <div><form action="a"></div> '),
        (n) => n.replace('paragraph 20 ', 'paragraph 20 <form action="b"><input name="q"></form> '),
        () => '<frameset><frame></frameset>',
        () => 'text\n<frameset><frame></frameset>',
      ],
    },
    {
      name: 'a fence opened and closed far below',
      note: paragraphs.join('\n'),
      edits: [(n) => n.replace('paragraph 3 ', '```\nparagraph 3 '), (n) => n.replace('paragraph 30 ', '```\nparagraph 30 ')],
    },
    {
      name: 'a loose list grows in its middle and loses its first item',
      note: Array.from({ length: 20 }, (_, i) => `- item ${i}`).join('\n'),
      edits: [(n) => n.replace('- item 9', '- item 9\n- inserted\n  continued'), (n) => n.replace('- item 0\n', 'not a list\n')],
    },
    {
      name: 'the note emptied and written again',
      note: paragraphs.join('\n'),
      edits: [() => '', () => '# new note\nnew text'],
    },
  ];
  const { page, seen } = await openPreview();
  for (const c of cases) {
    let note = c.note;
    await setAndRender(page, note);
    assert.equal(await previewMarkup(page), await wholeDocumentMarkup(page, note), `${c.name}, first`);
    for (const [i, edit] of c.edits.entries()) {
      note = edit(note);
      const text = note;
      await setAndRender(page, text);
      assert.equal(await previewMarkup(page), await wholeDocumentMarkup(page, text), `${c.name}, edit ${i + 1}`);
    }
  }
  assert.deepEqual(seen.errors, []);
});

test('blocks that an edit leaves alone keep their nodes', async () => {
  const lines = Array.from({ length: 60 }, (_, i) => (i % 10 === 0 ? `## Section ${i}` : `line ${i} of the note`));
  lines.splice(20, 0, '<div class="box">', 'inside the box', '</div>');
  lines.splice(40, 0, '```', 'const a = 1;', '```');
  // 62 blocks: 58 paragraphs and headings, the box, the code block. An edited block of
  // the same shape is changed in place, so it keeps its node too.
  const cases = [
    { name: 'a character typed into a paragraph', edit: (l) => l.with(30, l[30] + ' typed'), kept: 62, now: 62, typed: 1 },
    { name: 'a line inserted', edit: (l) => l.toSpliced(30, 0, 'line typed'), kept: 62, now: 63, typed: 1 },
    { name: 'a line deleted', edit: (l) => l.toSpliced(30, 1), kept: 61, now: 61, typed: 0 },
    { name: 'a word typed inside the raw HTML', edit: (l) => l.with(21, 'inside the box typed'), kept: 62, now: 62, typed: 1 },
    { name: 'a code line changed', edit: (l) => l.with(41, 'const a = "typed";'), kept: 62, now: 62, typed: 1 },
  ];
  const { page } = await openPreview();
  await page.evaluate((selector) => {
    window.SHOWN_BLOCKS = selector;
  }, SHOWN_BLOCKS);
  for (const c of cases) {
    await setAndRender(page, `reset ${c.name}`);
    await setAndRender(page, lines.join('\n\n'));
    await page.evaluate(() => {
      window.__before = [...document.querySelectorAll(SHOWN_BLOCKS)];
    });
    await setAndRender(page, c.edit(lines).join('\n\n'));
    const after = await page.evaluate(() => {
      const now = [...document.querySelectorAll(SHOWN_BLOCKS)];
      const kept = new Set(window.__before);
      return { kept: now.filter((e) => kept.has(e)).length, now: now.length, typed: now.filter((e) => e.textContent.includes('typed')).length };
    });
    assert.deepEqual(after, { kept: c.kept, now: c.now, typed: c.typed }, c.name);
  }
});

// Where every block of the preview stands, its chunks laid out; and where each would stand
// were the blocks all in one flow, as the page had them before it kept them in chunks
// (margins of neighbouring blocks collapse into one there). Measured on a copy of the
// preview with its blocks taken out of their chunks, beside the preview. Every child of
// either is laid out as one near the view is: contained, as content-visibility has it.
function layoutInAndOutOfChunks(page) {
  return page.evaluate(() => {
    const root = document.getElementById('preview');
    const tops = (container) => {
      for (const child of container.children) {
        child.style.contentVisibility = 'visible';
        child.style.contain = 'layout style paint';
      }
      const origin = container.getBoundingClientRect().top;
      const blocks = container.querySelectorAll(':scope > :not(nivra-chunk), :scope > nivra-chunk > *');
      return [...blocks].map((b) => `${b.localName} ${Math.round((b.getBoundingClientRect().top - origin) * 10) / 10}`);
    };
    const flat = root.cloneNode(true);
    flat.removeAttribute('id');
    flat.className = 'one-flow';
    for (const chunk of flat.querySelectorAll(':scope > nivra-chunk')) {
      chunk.replaceWith(...chunk.childNodes);
    }
    root.after(flat);
    // The copy is styled as the preview is (its rules select the preview by its id).
    flat.id = 'preview';
    root.id = '';
    const oneFlow = tops(flat);
    flat.remove();
    root.id = 'preview';
    const chunks = [...root.querySelectorAll(':scope > nivra-chunk')];
    const inChunks = tops(root);
    for (const child of root.children) {
      child.style.removeProperty('content-visibility');
      child.style.removeProperty('contain');
    }
    return { chunks: chunks.length, emptyChunks: chunks.filter((c) => c.children.length === 0).length, inChunks, oneFlow };
  });
}

// The line of `lines` that the first block of the preview's chunk `k` was rendered from.
async function lineStartingChunk(page, lines, k) {
  const text = await page.evaluate(
    (i) => document.querySelectorAll('#preview > nivra-chunk')[i].firstElementChild.textContent.trim().split('\n')[0],
    k,
  );
  const words = text.split(' ').slice(0, 2).join(' ');
  const at = lines.findIndex((l) => l.includes(words));
  assert.ok(at >= 0, `chunk ${k} starts with "${text}"`);
  return at;
}

test('blocks in chunks stand where they would in one flow, through edits at the chunks\' edges', async () => {
  const payloads = readPayloads();
  // Blocks with every kind of margin at their edges: headings of each level, rules, lists and
  // quotes that open with a heading, raw HTML with margins, floats and negative margins; the
  // script-injection corpus as code.
  // Sections of 8 to 10 blocks, so that chunks start at blocks of every kind.
  const section = (i) => [
    `${'#'.repeat(1 + (i % 6))} heading ${i}`,
    `para ${i} with **bold** text`,
    i % 3 === 0 ? `- ## heading item ${i}` : `- item ${i}`,
    '',
    i % 4 === 0 ? `> ### quoted heading ${i}` : `> quote ${i}`,
    '',
    i % 2 === 0 ? `<div style="margin: ${i % 4 ? -12 : 30}px 0">raw ${i}</div>` : `para2 ${i}`,
    '',
    i % 7 === 0 ? '---' : `1. first ${i}`,
    '',
    '```js',
    `let v${i} = ${i};`,
    `// ${payloads[i % payloads.length]}`,
    '```',
    i % 6 === 0 ? `<img src="x" align="left" alt="float ${i}">\n\npara3 ${i}` : `| t${i}a | b |\n| - | - |\n| ${i} | x |`,
    '',
    ...Array.from({ length: i % 3 }, (_, j) => `extra ${i}.${j}\n`),
  ];
  let lines = Array.from({ length: 40 }, (_, i) => section(i)).flat();
  const { page, seen } = await openPreview();
  const check = async (label) => {
    const text = lines.join('\n');
    await setAndRender(page, text);
    assert.equal(await previewMarkup(page), await wholeDocumentMarkup(page, text), label);
    const layout = await layoutInAndOutOfChunks(page);
    assert.ok(layout.chunks > 3, `${label}: ${layout.chunks} chunks`);
    assert.equal(layout.emptyChunks, 0, label);
    assert.deepEqual(layout.inChunks, layout.oneFlow, label);
  };
  await check('first render');
  const edits = [
    ['a chunk\'s first block becomes a small heading', (at) => lines.with(at, `###### ${lines[at]}`)],
    ['a rule put before a chunk', (at) => lines.toSpliced(at, 0, '', '---', '')],
    ['a chunk\'s first block deleted', (at) => lines.toSpliced(at, 1)],
    ['a chunk\'s first block becomes a list opening with a heading', (at) => lines.with(at, `- ## ${lines[at]}`)],
    ['raw HTML with a negative margin before a chunk', (at) => lines.toSpliced(at, 0, '<p style="margin-bottom: -20px">neg</p>', '')],
    ['many paragraphs put into a chunk', (at) => lines.toSpliced(at + 1, 0, ...Array.from({ length: 80 }, (_, i) => `\nnew ${i}`))],
    ['a chunk\'s first block becomes a quote opening with a heading', (at) => lines.with(at, `> # ${lines[at]}`)],
  ];
  for (const [k, [name, edit]] of edits.entries()) {
    lines = edit(await lineStartingChunk(page, lines, 1 + (k % 3)));
    await check(name);
  }
  assert.deepEqual(seen.errors, []);
});

test('a render that fails half way leaves the next one to start afresh', async () => {
  const { page, seen } = await openPreview();
  const lines = Array.from({ length: 30 }, (_, i) => `line ${i} with *emphasis*`);
  await setAndRender(page, lines.join('\n'));
  // The inline parse fails once, after the blocks of the changed lines were parsed.
  await page.evaluate(() => {
    const parse = markdown.inline.parse;
    markdown.inline.parse = () => {
      markdown.inline.parse = parse;
      throw new Error('inline parse failed');
    };
  });
  lines[10] = 'line 10 *changed*';
  await setAndRender(page, lines.join('\n'));
  assert.equal(seen.errors.length, 1);
  lines[20] = 'line 20 *changed*';
  const text = lines.join('\n');
  await setAndRender(page, text);
  assert.equal(await previewMarkup(page), await wholeDocumentMarkup(page, text));
});
