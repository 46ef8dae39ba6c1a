import { startBrowser, openPage, previewForm } from './support.js';
const b = await startBrowser();
const { page } = await openPage(b.context, 'index.html');
const sections = [];
let size = 0;
for (let i = 0; size < 1024 * 1024; i += 1) {
  const section = [`## Section ${i}`, `Some text with **emphasis**, \`code\` and a [link](https://example.invalid/${i}) in section ${i}.`, `- item ${i}.1`, `- item ${i}.2`, '```', `function section${i}(value) {`, `  return value * ${i} + "${'x'.repeat(i % 40)}";`, '}', '```'].join('\n');
  sections.push(section); size += section.length + 1;
}
const text = previewForm(sections.join('\n'));
for (let round = 0; round < 2; round++) {
console.log(await page.evaluate(([text, round]) => {
  const t = {}; let s = performance.now();
  const input = round ? text.replace('Section 5 ', 'Section five ') : text;
  const mdText = joinCodeBlocks(input); t.join = performance.now() - s; s = performance.now();
  blocksInRender = new Set(); highlightDeadline = performance.now() + 50;
  const html = markdown.render(mdText); t.md = performance.now() - s; s = performance.now();
  const frag = DOMPurify.sanitize(html, SANITIZE); t.purify = performance.now() - s; s = performance.now();
  const next = document.createElement('main'); next.appendChild(frag); t.append = performance.now() - s; s = performance.now();
  morphdom(previewRoot, next, {childrenOnly: true, onBeforeElUpdated: (f, to) => !f.isEqualNode(to)}); t.morph = performance.now() - s; s = performance.now();
  watchPendingBlocks(); t.watch = performance.now() - s; s = performance.now();
  document.body.offsetHeight; t.layout = performance.now() - s;
  return t;
}, [text, round]));
}
await b.close();
