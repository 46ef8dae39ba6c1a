// How long the preview page takes to show a one-character edit of a long note.
// Run: node bench/public/preview_render.mjs [--runs N] [--first-runs N] [--before REV]
// (needs "npm ci" done in public/ and tests/public/, and /usr/bin/chromium or NIVRA_CHROMIUM).
// For notes of 10 KiB, 100 KiB and 1 MiB it times, in the page (performance.now()), the
// first render in a fresh page (median of --first-runs pages) and a one-character edit
// near the top: from the setMd call to the frame after the preview holds the character
// (median of --runs edits), for the pages of the work tree and, with --before, for the
// pages of that git revision too. It also prints the page's script heap (after a full
// garbage collection) once the note is shown and after --spread-edits one-character edits
// at places spread over the note, which shows what the page keeps from one edit to the next.
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const require = createRequire(path.join(repo, 'tests/public/package.json'));
const { chromium } = require('playwright-core');

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(name);
  return at === -1 ? fallback : args[at + 1];
};
const RUNS = Number(option('--runs', 7));
const FIRST_RUNS = Number(option('--first-runs', 3));
const BEFORE = option('--before', null);
const SPREAD_EDITS = Number(option('--spread-edits', 40));

const VENDOR = {
  'markdown-it/dist/browser/markdown-it.umd.min.js': 'markdown-it.min.js',
  'dompurify/dist/purify.min.js': 'purify.min.js',
  '@highlightjs/cdn-assets/highlight.min.js': 'highlight.min.js',
  '@highlightjs/cdn-assets/styles/github.min.css': 'github.min.css',
  'morphdom/dist/morphdom-umd.min.js': 'morphdom-umd.min.js',
  'markdown-it-footnote/dist/markdown-it-footnote.min.js': 'markdown-it-footnote.min.js',
  '@mdit/plugin-tasklist/dist/cdn.umd.js': 'markdown-it-tasklist.min.js',
};

const PAGE_FILE = /\.(html|css|js)$/;

// The page files (name and content) of a git revision, or of the work tree for null.
function pageFiles(rev) {
  if (rev === null) {
    return readdirSync(path.join(repo, 'public'))
      .filter((name) => PAGE_FILE.test(name))
      .map((name) => [name, readFileSync(path.join(repo, 'public', name))]);
  }
  return execFileSync('git', ['-C', repo, 'ls-tree', '--name-only', rev, 'public/'], { encoding: 'utf8' })
    .split('\n')
    .filter((file) => PAGE_FILE.test(file))
    .map((file) => [path.basename(file), execFileSync('git', ['-C', repo, 'show', `${rev}:${file}`])]);
}

// A pages folder as the build makes it, with the given page files.
function assemblePages(dir, files) {
  mkdirSync(path.join(dir, 'vendor'), { recursive: true });
  for (const [name, content] of files) {
    writeFileSync(path.join(dir, name), content);
  }
  for (const [from, to] of Object.entries(VENDOR)) {
    copyFileSync(path.join(repo, 'public/node_modules', from), path.join(dir, 'vendor', to));
  }
}

const CHINESE = '简书是一个创作社区，任何人都可以在这里写作、阅读和交流。今天的天气很好，我们去公园散步，看见许多人在湖边钓鱼。';
const LATIN = 'The quick brown fox jumps over the lazy dog, and a *second* sentence with `inline code` and a [link](https://example.invalid/x).';

// An editor text of about `size` bytes: Chinese and Latin paragraphs, headings, lists,
// quotes and code blocks.
function editorNote(size) {
  const lines = ['# 笔记 note', 'EDIT HERE: 开头的段落 first paragraph.'];
  let bytes = 0;
  for (let i = 0; bytes < size; i += 1) {
    const section = [
      `## 第 ${i} 节 Section ${i}`,
      CHINESE.slice(0, 20 + (i % 30)) + ` ${i}`,
      LATIN + ` ${i}`,
      `- 列表 item ${i}.1`,
      `- item ${i}.2 with **bold**`,
      `> 引用 quoted line ${i}`,
      '```',
      `function section${i}(value) {`,
      `  return value * ${i} + "${'x'.repeat(i % 20)}";`,
      '}',
      '```',
      `${CHINESE} ${LATIN}`,
    ];
    lines.push(...section);
    bytes += Buffer.byteLength(section.join('\n')) + 1;
  }
  return lines.join('\n');
}

// What the program hands to setMd for this note (fences alone on their lines, no language):
// every line break doubled, code lines wrapped, and beside the text the rewritten blocks
// ([line, code line ends, prefix, info, last line]; pages that predate it ignore them).
function previewForm(editorText) {
  const out = [];
  const blocks = [];
  let block = null;
  for (const line of editorText.split('\n')) {
    if (line.startsWith('```')) {
      if (block === null) {
        block = [];
      } else {
        blocks.push([out.length, block.length, '', '', '']);
        for (const code of block) {
          out.push((code === '' ? '' : '```' + code + '```') + '``````');
        }
        out.push(''); // the closing fence's line
        block = null;
      }
      continue;
    }
    (block ?? out).push(line);
  }
  return [out.join('\n\n'), blocks];
}

// Runs in the page: sends the text and resolves with the milliseconds until the frame after
// the one whose render put `marker` into the preview.
function timeRender([[text, blocks], marker, nearTop]) {
  const root = document.getElementById('preview');
  const holds = () => {
    const where = nearTop ? [...root.children].slice(0, 4) : [root.lastElementChild];
    return where.some((e) => e !== null && e.textContent.includes(marker));
  };
  return new Promise((done) => {
    const started = performance.now();
    setMd(text, blocks);
    const poll = () => {
      if (holds()) {
        requestAnimationFrame(() => done(performance.now() - started));
      } else {
        requestAnimationFrame(poll);
      }
    };
    requestAnimationFrame(poll);
  });
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function measure(context, pagesDir, size) {
  const note = editorNote(size);
  const firsts = [];
  let page = null;
  for (let i = 0; i < FIRST_RUNS; i += 1) {
    await page?.close();
    page = await context.newPage();
    await page.goto(pathToFileURL(path.join(pagesDir, 'index.html')).href);
    firsts.push(await page.evaluate(timeRender, [previewForm(note + '\nEND OF NOTE'), 'END OF NOTE', false]));
  }
  const first = median(firsts);
  const edits = [];
  for (let i = 0; i < RUNS; i += 1) {
    const marker = `改${i}`;
    const edited = note.replace('EDIT HERE', `EDIT ${marker} HERE`);
    edits.push(await page.evaluate(timeRender, [previewForm(edited + '\nEND OF NOTE'), marker, true]));
  }
  const heapShown = await scriptHeapMiB(context, page);
  // Edits at places spread over the note, each in a line of text (a paragraph line).
  const lines = note.split('\n');
  const textLines = lines.map((line, i) => i).filter((i) => /^[^#>`\- ]/.test(lines[i]) && !lines[i].startsWith('  '));
  for (let i = 0; i < SPREAD_EDITS; i += 1) {
    const at = textLines[Math.floor(((i * 7919) % SPREAD_EDITS) * (textLines.length / SPREAD_EDITS))];
    const marker = `散${i}`;
    lines[at] = `${marker} ${lines[at]}`;
    await page.evaluate(timeRender, [previewForm(lines.join('\n') + '\nEND OF NOTE'), 'END OF NOTE', false]);
  }
  const heapAfterEdits = await scriptHeapMiB(context, page);
  await page.close();
  return { bytes: Buffer.byteLength(note), first, edit: median(edits), heapShown, heapAfterEdits };
}

// The page's script heap in MiB after a full garbage collection.
async function scriptHeapMiB(context, page) {
  const session = await context.newCDPSession(page);
  await session.send('HeapProfiler.collectGarbage');
  const { usedSize } = await session.send('Runtime.getHeapUsage');
  await session.detach();
  return usedSize / 1048576;
}

const SIZES = [10 * 1024, 100 * 1024, 1024 * 1024];

async function main() {
  const work = mkdtempSync(path.join(tmpdir(), 'nivra-bench-'));
  const versions = [];
  if (BEFORE !== null) {
    versions.push([BEFORE.slice(0, 8), pageFiles(BEFORE)]);
  }
  versions.push(['now', pageFiles(null)]);
  const context = await chromium.launch({
    executablePath: process.env.NIVRA_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    // Pages from files may load their modules from files, as in the program's web engine.
    args: ['--headless', '--allow-file-access-from-files', '--no-sandbox', '--disable-gpu', '--disable-background-networking'],
  });
  const browser = await context.newContext({ viewport: { width: 395, height: 532 } });
  const rows = [];
  try {
    for (const [name, files] of versions) {
      const dir = path.join(work, name);
      assemblePages(dir, files);
      for (const size of SIZES) {
        const r = await measure(browser, dir, size);
        rows.push({ version: name, ...r });
        console.error(`${name} ${size}: first ${r.first.toFixed(0)} ms, edit ${r.edit.toFixed(1)} ms, heap ${r.heapShown.toFixed(1)} / ${r.heapAfterEdits.toFixed(1)} MiB`);
      }
    }
  } finally {
    await context.close();
    rmSync(work, { recursive: true, force: true });
  }
  console.log(`\npreview render (ms): first render, median of ${FIRST_RUNS} fresh pages; one-character edit near the top, median of ${RUNS}`);
  console.log(`script heap (MiB): once the note is shown, and after ${SPREAD_EDITS} edits spread over it`);
  console.log('version  note        first render   edit   heap shown   after edits');
  for (const r of rows) {
    const kib = `${(r.bytes / 1024).toFixed(0)} KiB`;
    console.log(
      `${r.version.padEnd(8)} ${kib.padStart(9)}  ${r.first.toFixed(0).padStart(13)}  ${r.edit.toFixed(1).padStart(6)}` +
        `  ${r.heapShown.toFixed(1).padStart(11)}  ${r.heapAfterEdits.toFixed(1).padStart(12)}`,
    );
  }
}

await main();
