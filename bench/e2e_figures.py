#!/usr/bin/env python3
"""Figures of the real program in its window (prints them; checks nothing).

    cmake --preset release -DNIVRA_TEST_DRIVER=ON && cmake --build --preset release
    python3 bench/e2e_figures.py --program build/release/src/gui/nivra_driven [--runs 5]

On a private Xvfb against the stand-in service (tests/stand_in), with the harness of the
end-to-end test (tests/e2e/nivra_session.py), it measures:

- start: from starting the program to its navigation bar showing "等待登陆" (seen through the
  page's content, polled every few milliseconds);
- typing: for notes of 10 KiB, 100 KiB and 1 MiB, from an XTEST key press to the editor showing
  the character on the screen, and to the preview showing it on the screen (both read from the
  X server's screen, polled continuously);
- opening: for each of those notes, opened in turn from the note grid, from the click on its
  row to the preview showing its text (read from the page's content, polled every few ms); the
  first open includes whatever the first showing of the editor page costs;
- memory: the proportional set size of all the program's processes (the program and its web
  engine processes) after opening the 1 MiB note.

Targets: the editor shows a typed character within 16 ms at every size; the preview within
300 ms at 100 KiB and 1 s at 1 MiB. Times include the X server's and the poller's share, on
whatever machine runs this; use a release build for figures worth comparing.
"""

import argparse
import os
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import nivra_session as ns  # noqa: E402

FIGURES_NOTEBOOK = 900
SIZES = [("10 KiB", 10 * 1024), ("100 KiB", 100 * 1024), ("1 MiB", 1024 * 1024)]


def note_of_size(size):
    """Markdown of about `size` bytes: paragraphs of Chinese and Latin text, lists and code."""
    first = "Start of the note, where the benchmark types: 开始输入的地方。\n\n"
    blocks = [
        "## 小节 {n}\n\n",
        "这是第 {n} 段：Nivra 是一个 **Markdown** 编辑器，左边写，右边看预览。"
        "Some Latin text follows, with `inline code` and a [link](http://example.invalid/{n}).\n\n",
        "- 列表项一 {n}\n- 列表项二\n- item three\n\n",
        "```cpp\nint f{n}(int x) {{\n    return x * {n};\n}}\n```\n\n",
        "> 引用：写作是思考的延续。 {n}\n\n",
    ]
    parts, total, n = [first], len(first.encode()), 0
    while total < size:
        piece = blocks[n % len(blocks)].format(n=n)
        parts.append(piece)
        total += len(piece.encode())
        n += 1
    text = "".join(parts).encode()[:size].decode("utf-8", "ignore")
    return text


def stand_in_with_notes(notes):
    """The stand-in with the demo account's password set and a notebook "Figures" (FIGURES_NOTEBOOK)
    holding `notes`, a list of (id, title, markdown); no images, no upload tokens."""
    st = ns.StandIn()
    state = st.state()
    for user in state["users"]:
        if user["username"] == ns.DEMO_USER:
            user["password"] = ns.DEMO_PASSWORD
    state["notebooks"].insert(0, {"id": FIGURES_NOTEBOOK, "user_id": 1, "name": "Figures"})
    for note_id, title, content in notes:
        state["notes"].append({"id": note_id, "notebook_id": FIGURES_NOTEBOOK, "title": title,
                               "content": content, "autosave_control": 1})
    state["images"] = {}
    state.pop("upload_tokens", None)
    st.call("PUT", "/__admin/state", state)
    return st


class Bench:
    def __init__(self, args):
        self.args = args
        self.out = tempfile.mkdtemp(prefix="nivra-figures-")
        self.x = ns.XServer()
        self.screen = ns.Screen(self.x.display)
        self.input = ns.Input(self.x.display)
        self.stand_in = None

    def start_stand_in(self):
        return stand_in_with_notes([(9000 + i, "note " + label, note_of_size(size))
                                    for i, (label, size) in enumerate(SIZES)])

    def session(self, label):
        return ns.Session(self.args.program, self.x.display, self.screen, self.input,
                          self.stand_in, self.out, self.out, label)

    # -- start-up

    def start_time(self):
        s = self.session("start")
        try:
            started = s.program.started
            page = s.program.devtools.page(lambda u: u.endswith("/public/nav.html"), timeout=120,
                                           what="the navigation page")
            ns.wait_for(lambda: page.eval("(document.getElementById('name') || {}).textContent")
                        == ns.NOT_SIGNED_IN, 120, "等待登陆", interval=0.005)
            elapsed = time.monotonic() - started
            page.close()
            s.program.expect_line("ready", timeout=60)
            s.window = ns.Window(self.screen, self.input, ns.find_main_window(self.input))
            s.close_and_answer([("是否退出Nivra？", "Return")])
            s.wait_exit()
            return elapsed
        finally:
            s.stop()

    # -- typing

    def quiet(self, regions, still=0.4, timeout=60):
        """Waits until the regions stop changing on the screen for `still` seconds."""
        last = [self.screen.grab(*r).data for r in regions]
        since = time.monotonic()
        deadline = since + timeout
        while time.monotonic() < deadline:
            time.sleep(0.02)
            now = [self.screen.grab(*r).data for r in regions]
            if now != last:
                last, since = now, time.monotonic()
            elif time.monotonic() - since >= still:
                return last
        raise ns.Failure("the window did not settle")

    def key_to_screen(self, editor_region, preview_region, key="w", timeout=30):
        """Seconds from a key press to the editor region, and to the preview region, changing."""
        base_editor, base_preview = self.quiet([editor_region, preview_region])
        editor_at = preview_at = None
        pressed = time.monotonic()
        self.screen.key(key, True)
        self.screen.key(key, False)
        while time.monotonic() - pressed < timeout and (editor_at is None or preview_at is None):
            if editor_at is None and self.screen.grab(*editor_region).data != base_editor:
                editor_at = time.monotonic() - pressed
            if preview_at is None and self.screen.grab(*preview_region).data != base_preview:
                preview_at = time.monotonic() - pressed
        return editor_at, preview_at

    def typing(self):
        s = self.session("typing")
        figures, opened = {}, {}
        try:
            s.wait_started()
            s.sign_in()
            ns.wait_for(lambda: s.nav_name() not in ("", ns.NOT_SIGNED_IN), 60, "the nickname")
            s.wait_rows("notebooks", 2 + len(self.stand_in.notebooks()), "the notebook grid")
            s.choose_notebook(FIGURES_NOTEBOOK)
            memory = None
            for label, size in SIZES:
                note_id = 9000 + SIZES.index((label, size))
                if s.page() != 1:
                    s.click_tab(1)
                    s.wait_page(1)
                clicked = time.monotonic()
                s.open_note(FIGURES_NOTEBOOK, note_id)
                ns.wait_for(lambda: s.preview_text().startswith("Start of the note"), 120,
                            "the preview of the %s note" % label, interval=0.005)
                opened[label] = time.monotonic() - clicked
                s.window.click("editor")
                self.input.press("ctrl+Home")
                # The first line of each view, right of where the caret stands (its blinking
                # must not count as a change).
                left, top, width, _ = s.window.control("editor")
                editor_region = (left + 100, top + 2, width - 110, 22)
                left, top, width, _ = s.window.control("preview")
                preview_region = (left + 60, top + 2, width - 80, 90)
                editor_times, preview_times = [], []
                for _ in range(self.args.runs):
                    e, p = self.key_to_screen(editor_region, preview_region)
                    if e is not None:
                        editor_times.append(e)
                    if p is not None:
                        preview_times.append(p)
                s.screenshot("typed-%s" % label.replace(" ", ""))
                figures[label] = (editor_times, preview_times)
                if size == SIZES[-1][1]:
                    memory = ns.resident_kib(s.program.note_pids())
            return figures, opened, memory
        finally:
            s.stop()

    def run(self):
        try:
            self.stand_in = self.start_stand_in()
            starts = [self.start_time() for _ in range(self.args.starts)]
            figures, opened, memory = self.typing()
        finally:
            if self.stand_in is not None:
                self.stand_in.stop()
            self.x.stop()
        print("Nivra figures (%s%s)" % (self.args.program,
                                         ", QT_QUICK_BACKEND=" + os.environ["QT_QUICK_BACKEND"]
                                         if os.environ.get("QT_QUICK_BACKEND") else ""))
        print("start to the bar showing 等待登陆: %s s (median %.2f s)"
              % (", ".join("%.2f" % t for t in starts), statistics.median(starts)))

        def describe(times, runs):
            if not times:
                return "never seen"
            text = "median %.1f ms, max %.1f ms" % (1000 * statistics.median(times),
                                                    1000 * max(times))
            if len(times) < runs:
                text += " (%d of %d presses seen)" % (len(times), runs)
            return text

        print("key press to the character on the screen (%d presses each):" % self.args.runs)
        for label, _ in SIZES:
            editor_times, preview_times = figures[label]
            print("  %-8s editor: %-34s preview: %s"
                  % (label, describe(editor_times, self.args.runs),
                     describe(preview_times, self.args.runs)))
        # The first note opened is the first time the editor page is shown, which may include
        # making the preview's web view and loading its page.
        print("note chosen in the grid to its text in the preview (the first one opened first):")
        for label, _ in SIZES:
            print("  %-8s %.0f ms" % (label, 1000 * opened[label]))
        print("targets: editor within 16 ms at every size; preview within 300 ms at 100 KiB, "
              "1 s at 1 MiB")
        print("memory of all the program's processes after opening the 1 MiB note: "
              "%.0f MiB (proportional set size)" % (memory / 1024.0))
        print("screenshots: %s" % self.out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", required=True, help="the nivra_driven executable (the program with its test driver)")
    parser.add_argument("--runs", type=int, default=5, help="key presses per note size")
    parser.add_argument("--starts", type=int, default=3, help="program starts to time")
    Bench(parser.parse_args()).run()


if __name__ == "__main__":
    main()
