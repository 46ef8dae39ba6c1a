// HTML pasted from web pages becomes markdown in the preview page's process (paste_html.js):
// saved fragments against the markdown they must give, and every XSS payload inside such
// fragments, none of which may come back as HTML or run.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import { openPage, readPayloads, startBrowser } from './support.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const fixtures = path.resolve(here, '..', 'data', 'public', 'paste');

let browser;
before(async () => {
  browser = await startBrowser();
});
after(async () => {
  await browser?.close();
});

test('copied fragments of web pages become the markdown saved beside them', async () => {
  const { page, seen } = await openPage(browser.context, 'index.html');
  const names = readdirSync(fixtures).filter((name) => name.endsWith('.html'));
  assert.ok(names.length >= 4);
  for (const name of names) {
    const html = readFileSync(path.join(fixtures, name), 'utf8');
    const expected = readFileSync(path.join(fixtures, name.replace(/\.html$/, '.md')), 'utf8').trimEnd();
    const markdown = await page.evaluate((h) => pasteAsMarkdown(h), html);
    assert.equal(markdown, expected, name);
  }
  // The pictures and links of the fragments were never fetched.
  assert.deepEqual(seen.requests.filter((url) => !url.startsWith('file:')), []);
});

// Each payload inside the places a copied page puts markup: the body, a paragraph, a list
// item, a table cell, a block quote, a link's text. The markdown is then rendered with raw
// HTML allowed (as a careless renderer would) and searched for anything active.
test('no XSS payload survives the conversion as HTML, and nothing of it runs', async () => {
  const { page, seen } = await openPage(browser.context, 'index.html');
  const wrappers = [
    (p) => p,
    (p) => `<p>前${p}后</p>`,
    (p) => `<ul><li>${p}</li></ul>`,
    (p) => `<table><tr><th>头</th></tr><tr><td>${p}</td></tr></table>`,
    (p) => `<table><tr><td>${p}</td><td>二</td></tr></table>`,
    (p) => `<blockquote>${p}</blockquote>`,
    (p) => `<a href="https://example.com/">${p}</a>`,
    (p) => `<!--StartFragment-->${p}<!--EndFragment-->`,
  ];
  const payloads = readPayloads();
  assert.ok(payloads.length > 40);
  const failures = await page.evaluate(
    ({ payloads, wrappers }) => {
      const renderer = window.markdownit({ html: true, linkify: true });
      const found = [];
      const active = /^(script|iframe|frame|object|embed|svg|math|style|link|meta|base|form|input|button|textarea|select|video|audio|source|details|marquee|img|isindex|template)$/;
      for (const payload of payloads) {
        for (const wrap of wrappers) {
          const html = new Function('p', `return (${wrap})(p)`)(payload);
          const markdown = pasteAsMarkdown(html);
          const rendered = new DOMParser().parseFromString(renderer.render(markdown), 'text/html');
          for (const element of rendered.body.querySelectorAll('*')) {
            const name = element.localName;
            const attributes = [...element.attributes];
            const handler = attributes.find((a) => a.name.toLowerCase().startsWith('on'));
            const address = attributes.find((a) => /^(href|src|xlink:href|data|action|formaction|srcset)$/i.test(a.name) &&
              !/^(https?:|mailto:)/i.test(a.value.trim()));
            // A picture is allowed only as a markdown picture of a web address.
            if ((active.test(name) && name !== 'img') || handler || address) {
              found.push({ payload, html, markdown, element: element.outerHTML });
            }
          }
        }
      }
      return found;
    },
    { payloads, wrappers: wrappers.map(String) },
  );
  assert.deepEqual(failures, []);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(seen.dialogs, []);
  assert.deepEqual(seen.requests.filter((url) => !url.startsWith('file:')), []);
});
