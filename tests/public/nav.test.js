import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { bridgeCall, openPage, PIXEL_PNG, startBrowser } from './support.js';

let browser;
before(async () => {
  browser = await startBrowser();
});
after(async () => {
  await browser?.close();
});

async function openNav() {
  const opened = await openPage(browser.context, 'nav.html');
  await opened.page.setViewportSize({ width: 850, height: 50 });
  return opened;
}

function statusState(page) {
  return page.evaluate(() => {
    const box = document.getElementById('status');
    return { text: box.textContent, opacity: getComputedStyle(box).opacity };
  });
}

test('msg shows the status at once and fades it a few seconds later', async () => {
  const { page, seen } = await openNav();
  await page.clock.install();

  await bridgeCall(page, 'msg', '正在登陆...');
  assert.deepEqual(await statusState(page), { text: '正在登陆...', opacity: '1' });

  // A newer message replaces the shown one and starts its own few seconds.
  await page.clock.runFor(2000);
  await bridgeCall(page, 'msg', '登录成功！');
  await page.clock.runFor(2000);
  assert.deepEqual(await statusState(page), { text: '登录成功！', opacity: '1' });

  await page.clock.runFor(2000);
  await page.waitForFunction(() => getComputedStyle(document.getElementById('status')).opacity === '0');
  assert.deepEqual(seen.errors, []);
});

test('msgKeep stays shown, comes back after passing statuses and goes with msgRelease', async () => {
  const { page, seen } = await openNav();
  await page.clock.install();

  await bridgeCall(page, 'msgKeep', '保存失败！');
  await page.clock.runFor(10000);
  assert.deepEqual(await statusState(page), { text: '保存失败！', opacity: '1' });

  // A passing status shows for its few seconds, then the failure is back.
  await bridgeCall(page, 'msg', '自动保存');
  assert.equal((await statusState(page)).text, '自动保存');
  await page.clock.runFor(4000);
  assert.deepEqual(await statusState(page), { text: '保存失败！', opacity: '1' });

  await page.evaluate('msgRelease()');
  await page.waitForFunction(() => getComputedStyle(document.getElementById('status')).opacity === '0');
  await bridgeCall(page, 'msg', '保存成功！');
  await page.clock.runFor(4000);
  await page.waitForFunction(() => getComputedStyle(document.getElementById('status')).opacity === '0');
  assert.deepEqual(seen.errors, []);
});

test('setName and msg show any text as text, never as markup', async () => {
  const { page, seen } = await openNav();
  const texts = [
    '等待登陆',
    `O'Brien "the \\ writer"`,
    '<img src=x onerror="window.__pwned=1"><b>bold</b> &amp;',
    "'); window.__pwned=1; ('",
    'two\nlines\r\n',
  ];
  for (const text of texts) {
    await bridgeCall(page, 'setName', text);
    await bridgeCall(page, 'msg', text);
    const shown = await page.evaluate(() => ({
      name: document.getElementById('name').textContent,
      status: document.getElementById('status').textContent,
      elements: document.querySelectorAll('#name *, #status *').length,
    }));
    assert.deepEqual(shown, { name: text, status: text, elements: 0 }, JSON.stringify(text));
  }
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(seen.dialogs, []);
});

test('setImg shows the avatar from a web or data address and an empty address clears it', async () => {
  const { page, seen } = await openNav();
  const webAvatar = 'https://avatars.example.invalid/user.png';
  await page.route(webAvatar, (route) =>
    route.fulfill({ contentType: 'image/png', body: Buffer.from(PIXEL_PNG.split(',')[1], 'base64') }),
  );
  const avatar = () =>
    page.evaluate(() => {
      const img = document.getElementById('avatar');
      return { src: img.getAttribute('src'), hidden: img.hidden, width: img.naturalWidth };
    });

  assert.deepEqual(await avatar(), { src: null, hidden: true, width: 0 });
  for (const address of [webAvatar, PIXEL_PNG]) {
    await bridgeCall(page, 'setImg', address);
    await page.waitForFunction(() => document.getElementById('avatar').complete);
    assert.deepEqual(await avatar(), { src: address, hidden: false, width: 1 }, address);
  }
  await bridgeCall(page, 'setImg', '');
  assert.deepEqual(await avatar(), { src: null, hidden: true, width: 0 });
  assert.deepEqual(await page.evaluate(() => window.__violations), []);
  assert.deepEqual(seen.errors, []);
});

test('setBk gives the bar its background', async () => {
  const { page } = await openNav();
  const background = () => page.evaluate(() => getComputedStyle(document.getElementById('bar')).backgroundImage);
  assert.equal(await background(), 'none');
  await page.evaluate('setBk()');
  assert.match(await background(), /gradient/);
});

test('setLook paints the bar dark with every text at AA contrast on both ends of its gradient, and back', async () => {
  const { page, seen } = await openNav();
  await page.evaluate(() => {
    window.setBk();
    window.msgKeep('保存成功！');
    window.setCount(12);
    window.setName('演示用户');
  });
  const painted = () =>
    page.evaluate(() => {
      const rgb = (css) => [...css.matchAll(/rgba?\(([^)]+)\)/g)].map((m) => m[1].split(',').slice(0, 3).map(Number));
      const bar = document.getElementById('bar');
      return {
        stops: rgb(getComputedStyle(bar).backgroundImage),
        inks: ['brand', 'status', 'count', 'name'].map((id) => [id, rgb(getComputedStyle(document.getElementById(id)).color)[0]]),
      };
    });
  const lum = (c) =>
    c.map((v) => (v / 255 <= 0.03928 ? v / 255 / 12.92 : ((v / 255 + 0.055) / 1.055) ** 2.4)).reduce((sum, v, i) => sum + v * [0.2126, 0.7152, 0.0722][i], 0);
  const contrast = (a, b) => (Math.max(lum(a), lum(b)) + 0.05) / (Math.min(lum(a), lum(b)) + 0.05);
  const light = await painted();
  await page.evaluate('setLook(true)');
  const dark = await painted();
  assert.equal(dark.stops.length, 2);
  assert.ok(dark.stops.every((stop) => lum(stop) < 0.05), `the bar should be dark: ${JSON.stringify(dark.stops)}`);
  for (const [id, ink] of dark.inks) {
    for (const stop of dark.stops) {
      assert.ok(contrast(ink, stop) >= 4.5, `${id} ${ink} on ${stop}: ${contrast(ink, stop).toFixed(2)}`);
    }
  }
  await page.evaluate('setLook(false)');
  assert.deepEqual(await painted(), light);
  assert.deepEqual(seen.errors, []);
});

test('setCount shows the note\'s word count in the bar', async () => {
  const { page, seen } = await openPage(browser.context, 'nav.html');
  assert.equal(await page.$eval('#count', (e) => e.hidden), true, 'no count before a note');
  for (const [call, shown] of [['setCount(0)', '字数 0'], ['setCount(12345)', '字数 12345'], ["setCount('x<b>')", '字数 0']]) {
    await page.evaluate(call);
    assert.deepEqual(await page.$eval('#count', (e) => [e.hidden, e.textContent, e.children.length]), [false, shown, 0], call);
  }
  assert.deepEqual(seen.errors, []);
});
