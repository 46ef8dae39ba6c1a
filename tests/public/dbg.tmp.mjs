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
console.log(await page.evaluate((text) => {
  const t = {}; let s = performance.now();
  const mdText = joinCodeBlocks(text); t.join = performance.now() - s; s = performance.now();
  const plain = window.markdownit({html: true}).render(mdText); t.mdPlain = performance.now() - s; s = performance.now();
  const html = markdown.render(mdText); t.mdHighlight = performance.now() - s; s = performance.now();
  const frag = DOMPurify.sanitize(html, SANITIZE); t.purify = performance.now() - s; s = performance.now();
  const next = document.createElement('main'); next.appendChild(frag);
  morphdom(previewRoot, next, {childrenOnly: true, onBeforeElUpdated: (f, to) => !f.isEqualNode(to)}); t.morph = performance.now() - s; s = performance.now();
  document.body.offsetHeight; t.layout = performance.now() - s;
  const again = markdown.render(mdText); s = performance.now();
  const frag2 = DOMPurify.sanitize(markdown.render(mdText.replace('Section 5 ', 'Section five ')), SANITIZE); t.second = performance.now() - s; s = performance.now();
  const next2 = document.createElement('main'); next2.appendChild(frag2);
  morphdom(previewRoot, next2, {childrenOnly: true, onBeforeElUpdated: (f, to) => !f.isEqualNode(to)}); t.morph2 = performance.now() - s; s = performance.now();
  document.body.offsetHeight; t.layout2 = performance.now() - s;
  return t;
}, text));
await b.close();
