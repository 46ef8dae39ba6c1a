import { startBrowser, openPage, previewForm, bridgeCall } from './support.js';
const b = await startBrowser();
const { page } = await openPage(b.context, 'index.html');
const sections = [];
let size = 0;
for (let i = 0; size < 1024 * 1024; i += 1) {
  const section = [`## Section ${i}`, `Some text with **emphasis**, \`code\` and a [link](https://example.invalid/${i}) in section ${i}.`, `- item ${i}.1`, `- item ${i}.2`, '```', `function section${i}(value) {`, `  return value * ${i} + "${'x'.repeat(i % 40)}";`, '}', '```'].join('\n');
  sections.push(section); size += section.length + 1;
}
const text = previewForm(sections.join('\n'));
let t0 = Date.now();
await bridgeCall(page, 'setMd', text);
await page.waitForFunction((n) => document.querySelectorAll('#preview h2').length === n, sections.length, {timeout: 120000, polling: 100});
console.log('shown', Date.now() - t0);
for (let k = 0; k < 10; k++) {
  await page.waitForTimeout(2000);
  console.log(Date.now() - t0, await page.evaluate(() => document.querySelectorAll('#preview code[data-pending]').length));
}
console.log(await page.evaluate(() => { let s = performance.now(); for (let i = 0; i < 20; i++) hljs.highlightAuto('function f(value) {\n  return value * 3 + "xxx";\n}'); return (performance.now() - s) / 20; }));
await b.close();
