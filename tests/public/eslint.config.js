// ESLint over the project's JavaScript: the pages (public/), their tests (tests/public/) and
// the preview's benchmark (bench/public/). scripts/test runs it from the project's root and
// only reports; it never rewrites a file:
//   tests/public/node_modules/.bin/eslint --config tests/public/eslint.config.js
// The rules are the recommended ones and the habits the code keeps: const where nothing is
// reassigned, braces on every block, strict comparisons, unused parameters marked by a
// leading underscore, single quotes, semicolons, trailing commas in lists over several lines,
// an indent of two spaces. Line length is left to the writer: long strings and conditions
// stand on one line where that reads better.
import js from '@eslint/js';
import globals from 'globals';

// The page's names that the tests' page scripts use (tests/public/support.js puts the preview's
// on the page's global object; the navigation bar's are its script's globals).
const PAGE_NAMES = [
  'setMd',
  'showLine',
  'editorSource',
  'escapeHtml',
  'withExtensions',
  'MARKDOWN_OPTIONS',
  'codeOpen',
  'knownLanguage',
  'markdown',
  'commonPrefixLength',
  'commonSuffixLength',
  'blockStateOf',
  'lineTablesOf',
  'LINE_TABLES',
  'render',
  'sanitize',
  'SANITIZE',
  'previewRoot',
  'renderedSource',
  'pendingText',
  'SHOWN_BLOCKS',
  'texts',
  'pasteAsMarkdown',
];

export default [
  {
    files: ['public/**/*.js', 'tests/public/**/*.js', 'bench/public/**/*.mjs'],
    ...js.configs.recommended,
  },
  {
    ignores: ['**/node_modules/**'],
  },
  {
    files: ['public/**/*.js', 'tests/public/**/*.js', 'bench/public/**/*.mjs'],
    languageOptions: { ecmaVersion: 2024, sourceType: 'module' },
    rules: {
      'prefer-const': 'error',
      'no-var': 'error',
      curly: ['error', 'all'],
      eqeqeq: ['error', 'always'],
      'no-unused-vars': ['error', { args: 'after-used', argsIgnorePattern: '^_', caughtErrors: 'none' }],
      strict: ['error', 'global'],
      quotes: ['error', 'single', { avoidEscape: true, allowTemplateLiterals: true }],
      semi: ['error', 'always'],
      'comma-dangle': ['error', 'always-multiline'],
      indent: ['error', 2, { SwitchCase: 1 }],
    },
  },
  {
    files: ['public/**/*.js'],
    languageOptions: { globals: globals.browser },
    rules: {
      'no-console': 'error',
      'no-eval': 'error',
    },
  },
  {
    // The navigation bar's script is a classic one: the program calls its global functions.
    files: ['public/nav.js'],
    languageOptions: { sourceType: 'script' },
  },
  {
    // The paste converter is a classic script too, over the libraries' globals.
    files: ['public/paste_html.js'],
    languageOptions: { sourceType: 'script', globals: { ...globals.browser, TurndownService: 'readonly', turndownPluginGfm: 'readonly' } },
  },
  {
    // Node scripts whose functions also run in the pages (page.evaluate).
    files: ['tests/public/**/*.js', 'bench/public/**/*.mjs'],
    languageOptions: {
      globals: { ...globals.node, ...globals.browser, ...Object.fromEntries(PAGE_NAMES.map((name) => [name, 'writable'])) },
    },
  },
];
