// The CommonMark spec's examples through the real pipeline and the real page: each example's
// markdown is an editor text, the program's C++ pipeline makes the page's call of it, the page
// renders it, and the preview must equal markdown-it's own rendering of the original markdown
// with the page's extensions, both sanitised by the page. Percent escapes are decoded by the
// program before anything else, so examples holding one show their decoded text by design.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import commonmark from 'commonmark-spec';
import { openPage, programCalls, startBrowser } from './support.js';

let browser;
before(async () => {
  browser = await startBrowser();
});
after(async () => {
  await browser?.close();
});

const PERCENT_ESCAPE = /%[0-9A-Fa-f]{2}/;

test('the CommonMark examples render in the preview as markdown-it renders them', async (t) => {
  const { page, seen } = await openPage(browser.context, 'index.html');
  // The spec writes tabs as arrows.
  const examples = commonmark.tests.map((e) => ({ ...e, markdown: e.markdown.replace(/→/g, '\t') }));
  const calls = programCalls(examples.map((e) => e.markdown));

  const results = await page.evaluate(
    ({ markdowns, scripts }) => {
      // The reference: markdown-it with the page's options and extensions, footnotes included,
      // writing fenced code as the page does, without the line feed that ends it.
      const reference = withExtensions(
        window.markdownit({
          html: true,
          linkify: true,
          highlight: (code) => '<pre><code>' + escapeHtml(code.endsWith('\n') ? code.slice(0, -1) : code) + '</code></pre>',
        }),
      ).use(window.markdownitFootnote);
      // Code blocks as text, whether highlighted yet or not. Attributes in name order: the page
      // patches elements in place, which may change their order, not what they say.
      const normalised = (root) => {
        for (const chunk of root.querySelectorAll(':scope > nivra-chunk')) {
          chunk.replaceWith(...chunk.childNodes);
        }
        for (const code of root.querySelectorAll('pre > code')) {
          const text = code.textContent;
          for (const name of code.getAttributeNames()) {
            code.removeAttribute(name);
          }
          code.textContent = text;
        }
        for (const element of root.querySelectorAll('*')) {
          element.removeAttribute('data-source-line');
          const attributes = [...element.attributes].map((a) => [a.name, a.value]).sort(([a], [b]) => (a < b ? -1 : 1));
          for (const [name] of attributes) {
            element.removeAttribute(name);
          }
          for (const [name, value] of attributes) {
            element.setAttribute(name, value);
          }
        }
        return root.innerHTML;
      };
      const realSetMd = window.setMd;
      let source = null;
      window.setMd = (text, blocks) => {
        source = editorSource(text, blocks);
      };
      const out = [];
      try {
        scripts.forEach((script, i) => {
          (0, eval)(script);
          render(source);
          const shown = normalised(previewRoot.cloneNode(true));
          const box = document.createElement('main');
          box.append(sanitize(reference.render(markdowns[i])));
          out.push({ shown, expected: normalised(box) });
        });
      } finally {
        window.setMd = realSetMd;
      }
      return out;
    },
    { markdowns: examples.map((e) => e.markdown), scripts: calls.map((c) => c.script) },
  );

  const mismatches = [];
  let percent = 0;
  let same = 0;
  for (const [i, example] of examples.entries()) {
    const { shown, expected } = results[i];
    const hasPercent = PERCENT_ESCAPE.test(example.markdown);
    percent += hasPercent ? 1 : 0;
    if (shown === expected) {
      same += 1;
      continue;
    }
    let reason = 'unexplained';
    if (hasPercent) {
      reason = 'percent escape decoded by the program';
    } else if (calls[i].decoded !== example.markdown) {
      reason = 'a character the program text (GBK) cannot hold';
    }
    mismatches.push({ number: example.number, section: example.section, reason, markdown: example.markdown, shown, expected });
  }
  t.diagnostic(
    `CommonMark ${commonmark.tests.length} examples: ${same} render as markdown-it renders them; ` +
      `${percent} hold a percent escape; ${mismatches.length} differ`,
  );
  for (const m of mismatches) {
    t.diagnostic(`example ${m.number} (${m.section}): ${m.reason}: ${JSON.stringify(m.markdown)}`);
    if (process.env.NIVRA_SHOW_DIFF) {
      t.diagnostic(`  shown ${JSON.stringify(m.shown)}\n  expected ${JSON.stringify(m.expected)}`);
    }
  }
  const unexplained = mismatches.filter((m) => m.reason === 'unexplained');
  assert.deepEqual(unexplained, [], 'differences without a reason');
  // Every example without a percent escape renders exactly.
  assert.deepEqual(
    mismatches.filter((m) => m.reason !== 'percent escape decoded by the program').map((m) => m.number),
    [],
  );
  assert.deepEqual(seen.errors, []);
});
