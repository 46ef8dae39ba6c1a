#!/usr/bin/env python3
"""Figures of exporting to PDF and of pasting a screenshot, in the real program (prints them;
checks nothing).

    cmake --preset release -DNIVRA_TEST_DRIVER=ON
    cmake --build --preset release --target nivra_driven
    python3 bench/export_paste_figures.py --program build/release/src/gui/nivra_driven [--runs 3]
        [--context-menu]

On a private Xvfb against the stand-in service (tests/stand_in), with the harness of the
end-to-end test (tests/e2e/nivra_session.py):

- export: a note of 10,000 Chinese characters with 20 pictures of 200 KB each (noise, so they
  do not compress) on the stand-in's image host, open with every picture loaded in the preview;
  导出 > 导出为 PDF… > the dialog's Return, from that key to the PDF renamed into place (the
  program writes it whole, so its name appearing is the end), and the file's size beside
  1.2 x the pictures' bytes + 200 KB;
- paste: a 1920 x 1080 screenshot (a PNG of a window-like picture) on the clipboard, Ctrl+V in
  the editor: from the V key (XTEST) to the editor's first line changing on the screen (the
  placeholder drawn), and to the editor holding the uploaded picture's link (its text, through
  the test driver's digest, polled every few milliseconds).

Targets: the PDF within 2 s of the key and at most 1.2 x the pictures + 200 KB; the placeholder
within 16 ms of the key, the link within 1.5 s.
"""

import argparse
import base64
import multiprocessing
import os
import random
import select
import statistics
import struct
import sys
import tempfile
import time
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import nivra_session as ns  # noqa: E402
import ctypes  # noqa: E402
from clipboard_picture import SELECTION_REQUEST, PictureOnClipboard, _XEvent  # noqa: E402

NOTEBOOK = 910
NOTE = 9100
PICTURES = 20
PICTURE_BYTES = 200 * 1000
CHARACTERS = 10000


def png(width, height, rows):
    """A PNG of 8-bit RGB rows (bytes of width * 3 each)."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    raw = b"".join(b"\x00" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def noise_picture(seed, size):
    """A PNG of about `size` bytes: noise, which no compression makes smaller."""
    rng = random.Random(seed)
    side = int((size / 3) ** 0.5)
    return png(side, side, [rng.randbytes(side * 3) for _ in range(side)])


class PromptClipboard(PictureOnClipboard):
    """The test's clipboard owner, answering as soon as a request arrives (the end-to-end
    test's polls every 10 ms, which would count in the paste's time). It runs in a process of
    its own (clipboard_process), so the bench's busy watching of the screen never delays it."""

    def _answer(self, request):
        self.asked_at.append(time.monotonic())
        super()._answer(request)

    def _serve(self):
        self.x.XConnectionNumber.argtypes = [ctypes.c_void_p]
        fd = self.x.XConnectionNumber(self.dpy)
        event = _XEvent()
        while not self._stop.is_set():
            if not self.x.XPending(self.dpy):
                select.select([fd], [], [], 0.05)
                continue
            self.x.XNextEvent(self.dpy, ctypes.byref(event))
            if event.type == SELECTION_REQUEST:
                self._answer(event.xselectionrequest)


def serve_clipboard(display, picture, ready, stop, asked):
    owner = PromptClipboard(display, picture)
    owner.asked_at = []
    owner.start()
    ready.set()
    stop.wait()
    owner.stop()
    asked.put(owner.asked_at)  # CLOCK_MONOTONIC, the same clock as the bench's


class ClipboardProcess:
    def __init__(self, display, picture):
        context = multiprocessing.get_context("spawn")
        self.ready, self.stop_event = context.Event(), context.Event()
        self.asked = context.Queue()
        self.asked_at = []
        self.process = context.Process(target=serve_clipboard,
                                       args=(display, picture, self.ready, self.stop_event,
                                             self.asked),
                                       daemon=True)

    def start(self):
        self.process.start()
        if not self.ready.wait(20):
            raise ns.Failure("the clipboard's owner did not start")

    def stop(self):
        self.stop_event.set()
        self.asked_at = self.asked.get(timeout=10)
        self.process.join(10)


def screenshot_picture(run):
    """A 1920 x 1080 picture like a screenshot of a window: flat areas, bars and text-like
    speckles (compresses as screenshots do); each run's differs, so the stand-in stores each."""
    rng = random.Random(7 + run)
    width, height = 1920, 1080
    rows = []
    for y in range(height):
        if y < 40:
            rows.append(bytes((40, 44, 52 + run)) * width)
        elif (y // 18) % 3 == 0 and 100 < y < 1000:
            row = bytearray(b"\xff" * (width * 3))
            for x in range(120, 1700, 7):
                if rng.random() < 0.45:
                    row[x * 3:x * 3 + 9] = b"\x20" * 9
            rows.append(bytes(row))
        else:
            rows.append(bytes((250, 250, 250)) * width)
    return png(width, height, rows)


def long_note(addresses):
    """CHARACTERS Chinese characters in paragraphs under headings, a picture after each
    twentieth of the text."""
    rng = random.Random(31)
    common = "的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动"
    parts, written, per_picture = [], 0, CHARACTERS // len(addresses)
    for n, address in enumerate(addresses):
        parts.append("## 第 %d 节\n\n" % (n + 1))
        left = per_picture
        while left > 0:
            length = min(left, rng.randint(80, 200))
            parts.append("".join(rng.choice(common) for _ in range(length)) + "。\n\n")
            left -= length
            written += length
        parts.append("![图 %d](%s)\n\n" % (n + 1, address))
    return "".join(parts)


class Bench:
    def __init__(self, args):
        self.args = args
        self.out = tempfile.mkdtemp(prefix="nivra-export-figures-")
        self.x = ns.XServer()
        self.screen = ns.Screen(self.x.display)
        self.input = ns.Input(self.x.display)
        self.stand_in = None
        self.picture_bytes = 0

    def start_stand_in(self):
        st = ns.StandIn()
        state = st.state()
        for user in state["users"]:
            if user["username"] == ns.DEMO_USER:
                user["password"] = ns.DEMO_PASSWORD
        images, addresses = {}, []
        for n in range(PICTURES):
            picture = noise_picture(n, PICTURE_BYTES)
            self.picture_bytes += len(picture)
            key = "upload_images/figure-%02d.png" % n
            images[key] = {"content_type": "image/png",
                           "base64": base64.b64encode(picture).decode()}
            addresses.append(st.upload.rstrip("/") + "/" + key)
        state["notebooks"].insert(0, {"id": NOTEBOOK, "user_id": 1, "name": "Figures"})
        state["notes"].append({"id": NOTE, "notebook_id": NOTEBOOK, "title": "长文",
                               "content": long_note(addresses), "autosave_control": 1})
        # The pastes go into a short note: the long one's preview work after each change would
        # stand between the key and the paste.
        state["notes"].append({"id": NOTE + 1, "notebook_id": NOTEBOOK, "title": "短文",
                               "content": "# 粘贴\n\n截图放在下面。\n", "autosave_control": 1})
        state["images"] = images
        st.call("PUT", "/__admin/state", state)
        return st

    def open_note(self):
        s = ns.Session(self.args.program, self.x.display, self.screen, self.input,
                       self.stand_in, self.out, self.out, "figures")
        s.wait_started()
        s.sign_in()
        ns.wait_for(lambda: s.nav_name() not in ("", ns.NOT_SIGNED_IN), 60, "the nickname")
        s.wait_rows("notebooks", 2 + len(self.stand_in.notebooks()), "the notebook grid")
        s.choose_notebook(NOTEBOOK)
        s.open_note(NOTEBOOK, NOTE)
        ns.wait_for(lambda: s.preview_page().eval(
            "(() => { const p = [...document.querySelectorAll('#preview img')];"
            " return p.length === %d && p.every(i => i.complete && i.naturalWidth > 0); })()"
            % PICTURES), 120, "every picture loaded in the preview")
        return s

    def export_once(self, s, path):
        if os.path.exists(path):
            os.remove(path)
        if self.args.context_menu:
            # The editor's right-click menu ends with 导出为 PDF…, 导出为 HTML…, 打印….
            s.window.click("editor", button=3)
            menu = ns.wait_for(lambda: s.other_window(), 10, "the editor's menu")
            self.input.press("Up", "Up", "Up", "Return")
        else:
            s.window.click("export")
            menu = ns.wait_for(lambda: s.other_window(), 10, "the 导出 menu")
            self.input.press("Down", "Down", "Return")
        ns.wait_for(lambda: s.other_window() != menu, 10, "the menu to close")
        s.dialog("导出")
        self.input.press("ctrl+a")
        self.input.type(path)
        time.sleep(0.5)  # the file name box settles (its completion) before the timed key
        self.screen.key("Return", True)
        pressed = time.monotonic()
        self.screen.key("Return", False)
        ns.wait_for(lambda: os.path.exists(path), 60, "the exported PDF", interval=0.002)
        elapsed = time.monotonic() - pressed
        s.dialog_gone("导出")
        return elapsed, os.path.getsize(path)

    def paste_once(self, s, picture):
        def text_size():
            return int(s.program.command("editor-digest", "editor-digest ").split()[1])
        images_before = set(self.stand_in.state()["images"])
        owner = ClipboardProcess(self.x.display, picture)
        owner.start()
        try:
            s.window.click("editor")
            start = text_size()
            self.input.press("ctrl+End", "Return", "Return")
            ns.wait_for(lambda: text_size() == start + 2, 10, "the new lines")
            left, top, width, height = s.window.control("editor")
            region = (left + 2, top + 2, width - 20, height - 20)
            time.sleep(0.6)
            base = self.screen.grab(*region).data
            self.screen.key("Control_L", True)
            self.screen.key("v", True)
            pressed = time.monotonic()
            self.screen.key("v", False)
            self.screen.key("Control_L", False)
            drawn = None
            while drawn is None and time.monotonic() - pressed < 10:
                if self.screen.grab(*region).data != base:
                    drawn = time.monotonic() - pressed
            # The placeholder is some 20 bytes, the link to the stand-in's picture over 60: the
            # text's size tells them apart (the driver's digest, asked after the screen changed
            # so that the asking does not slow the paste).
            linked = None
            while linked is None and time.monotonic() - pressed < 30:
                if text_size() > start + 2 + 50:
                    linked = time.monotonic() - pressed
                else:
                    time.sleep(0.005)
            if not set(self.stand_in.state()["images"]) - images_before:
                linked = None  # the text changed, but no picture reached the stand-in
        finally:
            owner.stop()
        # When the program asked the clipboard's owner for each thing it read (the list of
        # formats, the picture): Qt reads the X clipboard synchronously, and each read waits
        # for its answer in steps of 50 ms.
        asks = [t - pressed for t in owner.asked_at if t >= pressed]
        return drawn, linked, asks

    def run(self):
        exports, sizes, drawn, linked, asks = [], [], [], [], []
        shots = [screenshot_picture(n) for n in range(self.args.runs)]
        try:
            self.stand_in = self.start_stand_in()
            s = self.open_note()
            try:
                for n in range(self.args.runs):
                    t, size = self.export_once(s, os.path.join(self.out, "export-%d.pdf" % n))
                    exports.append(t)
                    sizes.append(size)
                s.click_tab(1)
                s.wait_page(1)
                s.open_note(NOTEBOOK, NOTE + 1)
                ns.wait_for(lambda: "截图放在下面" in s.preview_text(), 60, "the short note")
                for shot in shots:
                    d, l, a = self.paste_once(s, shot)
                    drawn.append(d)
                    linked.append(l)
                    asks.append(a)
            finally:
                s.stop()
        finally:
            if self.stand_in is not None:
                self.stand_in.stop()
            self.x.stop()
        limit = 1.2 * self.picture_bytes + 200 * 1000

        def each(values):
            return ", ".join("-" if v is None else "%.0f" % (1000 * v) for v in values)

        def ms(values):
            seen = [v for v in values if v is not None]
            if not seen:
                return "never seen"
            return "median %.0f ms, max %.0f ms%s" % (
                1000 * statistics.median(seen), 1000 * max(seen),
                "" if len(seen) == len(values) else " (%d of %d seen)" % (len(seen), len(values)))

        print("Nivra export and paste figures (%s%s)"
              % (self.args.program, ", through the right-click menu" if self.args.context_menu
                 else ""))
        print("PDF export of a %d-character note with %d pictures (%.1f MB of pictures):"
              % (CHARACTERS, PICTURES, self.picture_bytes / 1e6))
        print("  dialog's Return to the file in place: %s  [target 2000 ms]; each: %s ms"
              % (ms(exports), each(exports)))
        print("  file size: %s bytes; limit 1.2 x pictures + 200 KB = %d bytes (%.2f of it)"
              % (", ".join(str(b) for b in sizes), limit, max(sizes) / limit))
        print("paste of a 1920 x 1080 screenshot (%d bytes of PNG), %d runs:"
              % (len(shots[0]), self.args.runs))
        print("  Ctrl+V to the placeholder on the screen: %s  [target 16 ms]; each: %s ms"
              % (ms(drawn), each(drawn)))
        print("  Ctrl+V to the picture uploaded and its link in the editor: %s  [target 1500 ms]; "
              "each: %s ms" % (ms(linked), each(linked)))
        print("  the program's requests to the clipboard's owner, ms after Ctrl+V, each run: %s"
              % "; ".join(", ".join("%.0f" % (1000 * t) for t in run) for run in asks))
        print("files: %s" % self.out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", required=True,
                        help="the nivra_driven executable (the program with its test driver)")
    parser.add_argument("--runs", type=int, default=3, help="exports and pastes to time")
    parser.add_argument("--context-menu", action="store_true",
                        help="export through the editor's right-click menu (programs without "
                             "the 导出 button)")
    Bench(parser.parse_args()).run()


if __name__ == "__main__":
    main()
