import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { openPage, sendNote, startBrowser } from './support.js';

let browser;
before(async () => {
  browser = await startBrowser();
});
after(async () => {
  await browser?.close();
});

// Every kind of text the preview shows, with a fenced block for the highlighting.
const NOTE = [
  '# 标题',
  '正文 text [链接](https://example.com)',
  '> 引用',
  '`code` ~~删除~~',
  '```js',
  'const x = "s"; // comment',
  'if (x) { return 1; }',
  '```',
  '| a | b |',
  '|---|---|',
  '| 1 | 2 |',
].join('\n');

// What each text's computed colour is and what it stands on (the nearest ancestor with a
// background, the page's own at the end), read from the page as it is painted.
function paintedTexts(page) {
  return page.evaluate(() => {
    const parse = (css) => {
      const m = css.match(/rgba?\(([^)]+)\)/);
      const [r, g, b, a = 1] = m[1].split(',').map(Number);
      return { r, g, b, a };
    };
    const ground = (element) => {
      for (let e = element; e; e = e.parentElement) {
        const c = parse(getComputedStyle(e).backgroundColor);
        if (c.a > 0) {return c;}
      }
      return { r: 255, g: 255, b: 255, a: 1 };
    };
    const texts = [];
    const walker = document.createTreeWalker(document.getElementById('preview'), NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (!node.textContent.trim()) {continue;}
      const element = node.parentElement;
      texts.push({ text: node.textContent.trim().slice(0, 20), ink: parse(getComputedStyle(element).color), ground: ground(element) });
    }
    return texts;
  });
}

function contrast(a, b) {
  const lum = ({ r, g, b: bl }) => {
    const ch = (v) => {
      const c = v / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    };
    return 0.2126 * ch(r) + 0.7152 * ch(g) + 0.0722 * ch(bl);
  };
  const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

test('each look paints every text of a note with at least AA contrast', async () => {
  const { page, seen } = await openPage(browser.context, 'index.html');
  await sendNote(page, NOTE);
  await page.waitForFunction(() => document.querySelector('#preview pre code.hljs:not([data-pending]) [class^="hljs-"]'));
  const faint = [];
  for (const dark of [false, true]) {
    await page.evaluate((d) => window.setLook(d, 15), dark);
    const texts = await paintedTexts(page);
    assert.ok(texts.length > 10, 'the note was shown');
    for (const { text, ink, ground } of texts) {
      if (contrast(ink, ground) < 4.5) {
        faint.push(`${dark ? 'dark' : 'light'}: "${text}" has ${contrast(ink, ground).toFixed(2)} : 1`);
      }
    }
  }
  assert.deepEqual(faint, []);
  assert.deepEqual(seen.errors, []);
});

test('the dark look swaps the highlighting style sheet and the light look puts it back', async () => {
  const { page } = await openPage(browser.context, 'index.html');
  const sheets = () =>
    page.$$eval('link[data-theme]', (links) => links.map((l) => `${l.dataset.theme}:${l.disabled ? 'off' : 'on'}`));
  assert.deepEqual(await sheets(), ['light:on', 'dark:off']);
  await page.evaluate(() => window.setLook(true, 15));
  assert.deepEqual(await sheets(), ['light:off', 'dark:on']);
  assert.equal(await page.evaluate(() => document.documentElement.className), 'nivra-dark');
  await page.evaluate(() => window.setLook(false, 15));
  assert.deepEqual(await sheets(), ['light:on', 'dark:off']);
  assert.equal(await page.evaluate(() => document.documentElement.className), '');
});

test('the type size sets the text and the code in proportion, and a bad size changes nothing', async () => {
  const { page } = await openPage(browser.context, 'index.html');
  await sendNote(page, 'text\n\n```\ncode\n```');
  await page.waitForFunction(() => document.querySelector('#preview pre code.hljs:not([data-pending])'));
  const sizes = () =>
    page.evaluate(() => [
      getComputedStyle(document.body).fontSize,
      getComputedStyle(document.querySelector('#preview pre code')).fontSize,
    ]);
  assert.deepEqual(await sizes(), ['15px', '13.005px']);
  await page.evaluate(() => window.setLook(false, 30));
  assert.deepEqual(await sizes(), ['30px', '26.01px']);
  for (const bad of [0, -5, Number.NaN, '40']) {
    await page.evaluate((b) => window.setLook(false, b), bad);
    assert.deepEqual(await sizes(), ['30px', '26.01px']);
  }
});
