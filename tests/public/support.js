// Shared set-up of the page tests: one headless Chromium per test file, the built pages,
// and the bridge calls written the way the program writes them.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '..', '..');

export const pagesDir = path.resolve(process.env.NIVRA_PAGES_DIR ?? path.join(repo, 'build/dev/src/gui/public'));
export const pagesUrl = pathToFileURL(pagesDir + path.sep).href;

// A 1×1 PNG image.
export const PIXEL_PNG =
  'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';

// Pages loaded from files may load their modules from files too, as the program's web engine
// lets them (its LocalContentCanAccessFileUrls, on by default); Chromium's own default refuses.
const CHROMIUM_ARGS = [
  '--headless',
  '--allow-file-access-from-files',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

export async function startBrowser() {
  if (!existsSync(path.join(pagesDir, 'index.html')) || !existsSync(path.join(pagesDir, 'vendor'))) {
    throw new Error(`the built pages are not in ${pagesDir}: build the nivra_pages target or set NIVRA_PAGES_DIR`);
  }
  const profile = mkdtempSync(path.join(tmpdir(), 'nivra-pages-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.NIVRA_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_ARGS,
    viewport: { width: 395, height: 532 },
  });
  return {
    context,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Opens one of the pages and records what it does that a page of ours must not:
// dialogs, page errors, requests and policy violations.
export async function openPage(context, name) {
  const page = await context.newPage();
  const seen = { dialogs: [], errors: [], requests: [] };
  page.on('dialog', (dialog) => {
    seen.dialogs.push(`${dialog.type()}: ${dialog.message()}`);
    dialog.dismiss().catch(() => {});
  });
  page.on('pageerror', (error) => seen.errors.push(String(error)));
  page.on('request', (request) => seen.requests.push(request.url()));
  await page.addInitScript(() => {
    window.__violations = [];
    document.addEventListener('securitypolicyviolation', (event) => {
      window.__violations.push(`${event.effectiveDirective} ${event.blockedURI}`);
    });
  });
  await page.goto(pagesUrl + name);
  if (name === 'index.html') {
    await exposePreviewModules(page);
  }
  return { page, seen };
}

// The preview page's modules keep their names to themselves; the tests' page scripts use
// some of them by name. This puts them on the page's global object: each module's exports
// (the very instances the page runs: a module is imported once per address), the entry
// module's functions bound to the page's renderer state, and the state's fields the tests
// wait on, read when asked.
function exposePreviewModules(page) {
  return page.evaluate(async () => {
    const names = ['preview.js', 'preview_markdown.js', 'preview_parse.js', 'preview_source.js'];
    const [preview, markdownModule, parseModule, sourceModule] = await Promise.all(
      names.map((name) => import(new URL(name, document.baseURI).href)),
    );
    const { state } = preview;
    Object.assign(window, markdownModule, parseModule, sourceModule, {
      SANITIZE: preview.SANITIZE,
      sanitize: preview.sanitize,
      render: (source) => preview.render(state, source),
      blockStateOf: (...rest) => parseModule.blockStateOf(state.markdown, ...rest),
      markdown: state.markdown,
      previewRoot: state.root,
    });
    for (const name of ['renderedSource', 'pendingText']) {
      Object.defineProperty(window, name, { get: () => state[name] });
    }
  });
}

// The program's script string literal: single quotes, with backslash, quote, carriage
// return and line feed escaped.
export function scriptLiteral(text) {
  const escapes = { '\\': '\\\\', "'": "\\'", '\r': '\\r', '\n': '\\n' };
  return `'${text.replace(/[\\'\r\n]/g, (c) => escapes[c])}'`;
}

// Runs the bridge call as the program does: one script text evaluated in the page.
export function bridgeCall(page, functionName, text) {
  return page.evaluate(`${functionName}(${scriptLiteral(text)})`);
}

// The real preview pipeline (the program's C++ function, built as nivra_preview_script): for
// each editor text, the script the program runs in the preview page and the text after its
// percent escapes are decoded, both as UTF-8.
const previewScriptTool = process.env.NIVRA_PREVIEW_SCRIPT ?? path.join(repo, 'build/dev/tests/editing/nivra_preview_script');

export function programCalls(editorTexts) {
  const out = execFileSync(previewScriptTool, [], {
    input: JSON.stringify(editorTexts),
    encoding: 'utf8',
    maxBuffer: 1 << 30,
  });
  return JSON.parse(out);
}

export const programCall = (editorText) => programCalls([editorText])[0];

// Hands the editor text to the page as the program does.
export function sendNote(page, editorText) {
  return page.evaluate(programCall(editorText).script);
}

export function readPayloads() {
  const file = path.join(repo, 'tests/data/public/xss_payloads.txt');
  return readFileSync(file, 'utf8')
    .split('\n')
    .filter((line) => line !== '' && !line.startsWith('#'));
}

export function nextFrames(page) {
  return page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
}
