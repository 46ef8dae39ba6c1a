// HTML pasted into the editor (a copy from a web page) as markdown: headings, paragraphs,
// emphasis, links, lists, block quotes, fenced code blocks with their language, GFM tables and
// pictures as links. Turndown and its GFM plugin do the conversion; this file only decides
// what reaches them.
//
// Nothing of the pasted HTML is rendered or run: it is parsed into an inert document
// (DOMParser: no script runs, no picture or style sheet loads), everything that is not text
// and structure is removed before the conversion (scripts, styles, frames, embedded objects,
// forms, SVG, event handlers, style attributes), and only web and mail addresses stay links or
// pictures. Text that looks like markup is escaped in the markdown, so no pasted text comes
// back as HTML when the preview renders the note.
//
// The program calls pasteAsMarkdown(html) and takes the returned text.
'use strict';
(function () {

  const REMOVED = [
    'script', 'style', 'noscript', 'template', 'iframe', 'frame', 'frameset', 'object', 'embed',
    'applet', 'link', 'meta', 'base', 'form', 'input', 'button', 'select', 'textarea', 'svg',
    'math', 'canvas', 'audio', 'video', 'source', 'track', 'head', 'title', 'dialog', 'portal',
  ];
  const LINK_SCHEMES = ['http:', 'https:', 'mailto:'];
  const PICTURE_SCHEMES = ['http:', 'https:'];

  // The address as it may stand in the markdown, or null when it is no web or mail address.
  function allowedAddress(value, schemes) {
    let url;
    try {
      url = new URL(value.trim());
    } catch {
      return null; // relative to a page we do not know, or no address at all
    }
    if (!schemes.includes(url.protocol)) {
      return null;
    }
    // Brackets and spaces would end the markdown destination early.
    return url.href.replace(/[()<> ]/g, (c) => `%${c.charCodeAt(0).toString(16).toUpperCase().padStart(2, '0')}`);
  }

  function keepAddresses(element) {
    if (element.hasAttribute('href')) {
      const href = allowedAddress(element.getAttribute('href'), LINK_SCHEMES);
      if (href === null) {
        element.removeAttribute('href');
      } else {
        element.setAttribute('href', href);
      }
    }
    if (element.localName === 'img') {
      const src = allowedAddress(element.getAttribute('src') ?? '', PICTURE_SCHEMES);
      if (src === null) {
        element.remove();
      } else {
        element.setAttribute('src', src);
      }
    }
  }

  // The GFM plugin keeps a table whose first row is no heading row as HTML: the first row
  // becomes the heading instead, so every table comes out as markdown.
  function headTables(body) {
    for (const table of body.querySelectorAll('table')) {
      const first = table.rows[0];
      if (!first) {
        table.remove();
        continue;
      }
      for (const cell of [...first.cells]) {
        if (cell.localName === 'td') {
          const heading = cell.ownerDocument.createElement('th');
          heading.append(...cell.childNodes);
          cell.replaceWith(heading);
        }
      }
    }
  }

  function cleaned(html) {
    const doc = new DOMParser().parseFromString(html, 'text/html');
    for (const element of doc.querySelectorAll(REMOVED.join(','))) {
      element.remove();
    }
    for (const element of [...doc.body.querySelectorAll('*')]) {
      for (const attribute of [...element.attributes]) {
        const name = attribute.name.toLowerCase();
        const kept = name === 'href' || name === 'src' || name === 'alt' || name === 'title' ||
          name === 'class' || name === 'colspan' || name === 'rowspan' || name === 'align';
        if (!kept) {
          element.removeAttribute(attribute.name);
        }
      }
      if (element.isConnected) {
        keepAddresses(element);
      }
    }
    headTables(doc.body);
    return doc.body;
  }

  function converter() {
    const service = new TurndownService({
      headingStyle: 'atx',
      hr: '---',
      bulletListMarker: '-',
      codeBlockStyle: 'fenced',
      emDelimiter: '*',
      strongDelimiter: '**',
    });
    service.use(turndownPluginGfm.gfm);
    // Turndown escapes markdown's own characters; angle brackets would let pasted text that
    // reads as a tag become one in the preview.
    const escape = service.escape.bind(service);
    service.escape = (text) => escape(text).replace(/[<>]/g, '\\$&');
    return service;
  }

  let service = null;

  window.pasteAsMarkdown = function pasteAsMarkdown(html) {
    service ??= converter();
    return service.turndown(cleaned(String(html))).trim();
  };
})();
