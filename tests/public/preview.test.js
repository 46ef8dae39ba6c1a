import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import {
  bridgeCall,
  nextFrames,
  openPage,
  pagesUrl,
  PIXEL_PNG,
  previewForm,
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

// Sends the text and waits until the preview shows `marker` (a text the render makes appear).
async function showNote(page, text, marker) {
  await bridgeCall(page, 'setMd', text);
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
      name: 'a two-line block as the program sends it',
      text: 'start\n\n```x`````````\n\n```y`````````\n\n',
      blocks: ['x\ny'],
    },
    {
      name: 'a block with an empty line, markup, backticks and indentation',
      text: previewForm(
        'start\n```js\nconst tag = \'<b class="x">&amp;</b>\';\n\n  if (tag) { return `a ``b`` c`; }\n# not a heading\n- not a list\n```\nafter',
      ),
      blocks: ['const tag = \'<b class="x">&amp;</b>\';\n\n  if (tag) { return `a ``b`` c`; }\n# not a heading\n- not a list'],
      markedUp: true,
    },
    {
      name: 'two blocks one right after the other',
      text: previewForm('start\n```\nint a = 1;\n```\n```\nint b = 2;\n```'),
      blocks: ['int a = 1;', 'int b = 2;'],
    },
    {
      name: 'a note with carriage returns',
      text: previewForm('start\r\n```\r\nvar a = 1;\r\nvar b = 2;\r\n```\r\n'),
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

test('markdown renders with every line of the note as its own paragraph', async () => {
  const { page, seen } = await openPreview();
  const note = [
    '# 标题',
    '## Second level',
    '- one',
    '- two',
    '1. first',
    '2. second',
    '> quoted',
    'plain **bold** and `code` with [a link](https://example.invalid/page)',
    'next line',
    '![pixel](https://images.example.invalid/pixel.png)',
  ].join('\n');
  await page.route('https://images.example.invalid/pixel.png', (route) =>
    route.fulfill({
      contentType: 'image/png',
      body: Buffer.from(PIXEL_PNG.split(',')[1], 'base64'),
    }),
  );
  await showNote(page, previewForm(note), 'next line');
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
      paragraphs: texts(':scope > p').filter((t) => t !== ''),
      imageWidth: root.querySelector('img')?.naturalWidth,
    };
  });
  assert.deepEqual(shown, {
    h1: ['标题'],
    h2: ['Second level'],
    ul: ['one', 'two'],
    ol: ['first', 'second'],
    quote: ['quoted'],
    strong: ['bold'],
    code: ['code'],
    links: ['https://example.invalid/page'],
    paragraphs: ['plain bold and code with a link', 'next line'],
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
        let scheme = '';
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

test('no payload of the script-injection corpus runs or survives, as text or as code', async () => {
  const payloads = readPayloads();
  assert.ok(payloads.length > 40, 'the corpus is read');
  const { page, seen } = await openPreview();
  const forms = {
    text: (payload) => payload,
    'code line': (payload) => '```' + payload + '`````````\n\n',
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

  // The whole corpus in one note.
  const all = payloads.map((p) => `${p}\n\n\`\`\`${p}\`\`\`\`\`\`\`\`\`\n\n`).join('\n\n');
  await showNote(page, `whole corpus\n\n${all}`, 'whole corpus');
  await letHandlersRun(page);
  assert.deepEqual(await activeVectors(page), []);
  assert.deepEqual(await scriptsThatRan(page, seen), SAFE);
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

test('an edit updates the preview in place and keeps its scroll position', async () => {
  const { page } = await openPreview();
  const lines = Array.from({ length: 300 }, (_, i) => `paragraph ${i} of the note`);
  await showNote(page, previewForm(lines.join('\n')), 'paragraph 299');
  await page.evaluate(() => {
    window.scrollTo(0, 3000);
    document.querySelectorAll('#preview p')[150].__kept = true;
  });
  const scrolled = await page.evaluate(() => window.scrollY);
  assert.ok(scrolled > 0);

  lines[299] = 'paragraph 299 edited';
  await showNote(page, previewForm(lines.join('\n')), 'edited');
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
  const text = previewForm(sections.join('\n'));
  const last = sections.length - 1;
  const started = Date.now();
  await bridgeCall(page, 'setMd', text);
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
