import { startBrowser, openPage, previewForm, bridgeCall } from './support.js';
const b = await startBrowser();
const { page } = await openPage(b.context, 'index.html');
const sections = [];
let size = 0;
for (let i = 0; size < (Number(process.env.KB) || 1024) * 1024; i += 1) {
  const section = [`## Section ${i}`, `Some text with **emphasis**, \`code\` and a [link](https://example.invalid/${i}) in section ${i}.`, `- item ${i}.1`, `- item ${i}.2`, '```', `function section${i}(value) {`, `  return value * ${i} + "${'x'.repeat(i % 40)}";`, '}', '```'].join('\n');
  sections.push(section); size += section.length + 1;
}
const text = previewForm(sections.join('\n'));
let t0 = Date.now();
await bridgeCall(page, 'setMd', text);
await page.waitForFunction((n) => document.querySelectorAll('#preview h2').length === n, sections.length, {timeout: 120000, polling: 100});
console.log('shown', Date.now() - t0);
console.log(await page.evaluate(() => [document.querySelectorAll('#preview code[data-pending]').length, document.querySelectorAll('#preview code:not([data-pending])').length]));
t0 = Date.now();
await bridgeCall(page, 'setMd', text.replace('Section 3', 'Section three'));
await page.waitForFunction(() => document.querySelector('#preview').textContent.includes('Section three'), null, {timeout: 120000, polling: 100});
console.log('edit shown', Date.now() - t0);
await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
for (let k = 0; k < 5; k++) { await page.waitForTimeout(1000); console.log(await page.evaluate(() => { const c = document.querySelectorAll('#preview code.hljs'); const last = c[c.length-1]; const r = last.getBoundingClientRect(); return [document.querySelectorAll('#preview code[data-pending]').length, window.scrollY, r.top, r.height, innerHeight]; })); }
console.log('bottom highlighted', await page.evaluate(() => [document.querySelectorAll('#preview code[data-pending]').length, window.scrollY]));
await b.close();
