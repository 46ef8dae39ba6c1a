"""The weight of the real service's home page, for the stand-in's heavy home mode.

The real home page, which the sign-in view shows and keeps for the whole session once signed
in, pulls in megabytes of script (parsed, compiled and run at load), megabytes of pictures and
a timer that touches the document several times a second. The stand-in's own pages are tiny,
which hides what such a page costs the program; in heavy mode its home page carries the same
kind of weight:

- SCRIPT_FILES scripts of SCRIPT_FILE_BYTES each under /assets/heavy/, generated once: many
  distinct functions (so the engine compiles each one) and string tables, all run at load;
- IMAGE_COUNT pictures of IMAGE_SIDE x IMAGE_SIDE noise (incompressible, so each PNG is about
  as large as its pixels), shown on the page;
- a timer every TICK_MS ms that adds an entry to a feed, drops the oldest and reads the layout
  back (a style and layout pass each time).

Everything is deterministic, so two runs serve the same bytes.
"""

import random
import struct
import threading
import zlib

ASSET_PREFIX = "/assets/heavy/"
SCRIPT_FILES = 3
SCRIPT_FILE_BYTES = 1024 * 1024
IMAGE_COUNT = 8
IMAGE_SIDE = 512
TICK_MS = 100
FEED_LENGTH = 60

_WORDS = ["首页", "推荐", "文章", "作者", "专题", "评论", "喜欢", "关注", "阅读", "连载",
          "story", "feed", "note", "author", "trend", "topic", "reader", "badge", "label"]


def _script(file_index):
    """One generated script of about SCRIPT_FILE_BYTES bytes (UTF-8)."""
    rng = random.Random(1000 + file_index)
    parts = ["(function () {\n'use strict';\n"
             "var heavy = window.__heavy || (window.__heavy = {modules: {}, tables: {}, ran: 0});\n"]
    size = sum(len(p.encode("utf-8")) for p in parts)
    n = 0
    closing = ("for (var name in heavy.modules) {\n"
               "  if (name.indexOf('f%d_') === 0) heavy.ran += heavy.modules[name](heavy.ran & 1023).length;\n"
               "}\nheavy.loaded = (heavy.loaded || 0) + 1;\n})();\n" % file_index)
    budget = SCRIPT_FILE_BYTES - len(closing)
    while size < budget:
        a, b, c = rng.randrange(2, 997), rng.randrange(3, 61), rng.randrange(1, 9973)
        if n % 4 == 3:
            words = ",".join('"%s%d"' % (rng.choice(_WORDS), rng.randrange(100000))
                             for _ in range(rng.randrange(8, 24)))
            piece = ("heavy.tables['t%d_%d'] = [%s];\n"
                     "heavy.modules['f%d_%d'] = function (seed) {\n"
                     "  var t = heavy.tables['t%d_%d'], out = [];\n"
                     "  for (var i = 0; i < t.length; i++) out.push(t[(i * %d + seed) %% t.length]);\n"
                     "  return out.join('|');\n};\n"
                     % (file_index, n, words, file_index, n, file_index, n, b))
        else:
            piece = ("heavy.modules['f%d_%d'] = function (seed) {\n"
                     "  var acc = %d, o = {};\n"
                     "  for (var i = 0; i < %d; i++) { acc = (acc * %d + i + seed) %% %d; o['k' + (acc %% 17)] = acc; }\n"
                     "  var s = '';\n"
                     "  for (var k in o) s += k + ':' + o[k].toString(36) + ';';\n"
                     "  return s;\n};\n" % (file_index, n, c, b, a, c + 7))
        parts.append(piece)
        size += len(piece.encode("utf-8"))
        n += 1
    parts.append(closing)
    return "".join(parts).encode("utf-8")


def _png(index):
    """IMAGE_SIDE x IMAGE_SIDE pixels of noise as a PNG."""
    rng = random.Random(2000 + index)
    row_bytes = IMAGE_SIDE * 3
    raw = b"".join(b"\x00" + rng.randbytes(row_bytes) for _ in range(IMAGE_SIDE))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", IMAGE_SIDE, IMAGE_SIDE, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 1))
            + chunk(b"IEND", b""))


def script_name(i):
    return "app-%d.js" % i


def image_name(i):
    return "banner-%d.png" % i


class HeavyHome:
    """The generated assets (made on first use, then kept) and the page's part that uses them."""

    def __init__(self):
        self._lock = threading.Lock()
        self._assets = None

    def assets(self):
        """Asset name -> (content type, bytes)."""
        with self._lock:
            if self._assets is None:
                made = {}
                for i in range(SCRIPT_FILES):
                    made[script_name(i)] = ("application/javascript; charset=utf-8", _script(i))
                for i in range(IMAGE_COUNT):
                    made[image_name(i)] = ("image/png", _png(i))
                self._assets = made
            return self._assets

    def asset(self, path):
        """(content type, bytes) of the asset at this request path, or None."""
        if not path.startswith(ASSET_PREFIX):
            return None
        return self.assets().get(path[len(ASSET_PREFIX):])

    @staticmethod
    def fragment():
        """The home page's heavy part: pictures, a feed the timer keeps changing, the scripts."""
        pictures = "".join('<img class="heavy-banner" src="%s%s" width="%d" height="%d" alt="">'
                           % (ASSET_PREFIX, image_name(i), IMAGE_SIDE // 2, IMAGE_SIDE // 2)
                           for i in range(IMAGE_COUNT))
        scripts = "".join('<script src="%s%s"></script>\n' % (ASSET_PREFIX, script_name(i))
                          for i in range(SCRIPT_FILES))
        timer = ("<script>\n(function () {\n"
                 "  var feed = document.getElementById('heavy-feed'), tick = 0;\n"
                 "  setInterval(function () {\n"
                 "    tick++;\n"
                 "    var entry = document.createElement('li');\n"
                 "    var heavy = window.__heavy || {modules: {}};\n"
                 "    var run = heavy.modules['f0_' + (tick %% 97)];\n"
                 "    entry.textContent = '动态 ' + tick + ' ' + (run ? run(tick).slice(0, 40) : '');\n"
                 "    feed.insertBefore(entry, feed.firstChild);\n"
                 "    while (feed.children.length > %d) feed.removeChild(feed.lastChild);\n"
                 "    document.getElementById('heavy-ticks').textContent = String(tick);\n"
                 "    void feed.offsetHeight;\n"
                 "  }, %d);\n"
                 "})();\n</script>\n" % (FEED_LENGTH, TICK_MS))
        return ('<div id="heavy-home"><p>动态 <span id="heavy-ticks">0</span></p>\n'
                '<div id="heavy-banners">%s</div>\n<ul id="heavy-feed"></ul></div>\n%s%s'
                % (pictures, scripts, timer))
