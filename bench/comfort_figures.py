#!/usr/bin/env python3
"""Figures of spelling, typewriter scrolling and theme switching in the real program (prints
them; checks nothing).

    cmake --preset release -DNIVRA_TEST_DRIVER=ON && cmake --build --preset release --target nivra_driven
    python3 bench/comfort_figures.py --program build/release/src/gui/nivra_driven [--runs 10]

With the harness of bench/e2e_figures.py (a private Xvfb, the stand-in service, the 1 MiB note
of its notes), it measures:

- key to editor at 1 MiB, as e2e_figures.py does (an XTEST key press to the editor's pixels
  changing on the screen), in three runs of the program with the settings file written first:
  spelling and focus mode off; spelling on; focus mode at the top of the note, without and with
  typewriter scrolling; focus mode with typewriter scrolling at the note's end (the caret's line
  at mid height of the full-screen window), spelling off, then on;
- theme switch: from Return in 设置 (浅色 to 深色 and back) to both the editor's and the
  preview's paper showing the new theme on the screen.

Goals: key to editor within 8 ms with spelling and typewriter scrolling on; a theme switch
repainted within 200 ms.
"""

import argparse
import json
import os
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import e2e_figures as ef  # noqa: E402
import nivra_session as ns  # noqa: E402

ONE_MIB_NOTE = 9000 + [size for _, size in ef.SIZES].index(1024 * 1024)

# (label, settings, focus mode: None, or where the caret types: "top" of the note, "middle"
# of the screen at its end)
CONFIGURATIONS = [
    ("spelling off, no focus mode", {"spelling": False}, None),
    ("spelling on", {"spelling": True}, None),
    ("spelling off, focus mode, top of the note", {"spelling": False}, "top"),
    ("spelling off, focus mode with typewriter, top of the note",
     {"spelling": False, "typewriterScrolling": True}, "top"),
    ("spelling off, focus mode with typewriter, mid screen",
     {"spelling": False, "typewriterScrolling": True}, "middle"),
    ("spelling on, focus mode with typewriter, mid screen",
     {"spelling": True, "typewriterScrolling": True}, "middle"),
]


class ComfortBench(ef.Bench):
    def session_with(self, label, settings):
        home = tempfile.mkdtemp(prefix="home-", dir=self.out)
        folder = os.path.join(home, ".config", "nivra")
        os.makedirs(folder, mode=0o700)
        with open(os.path.join(folder, "settings.json"), "w", encoding="utf-8") as f:
            json.dump(dict(settings, version=1), f)
        return ns.Session(self.args.program, self.x.display, self.screen, self.input,
                          self.stand_in, self.out, self.out, label, home=home)

    def open_big_note(self, s):
        s.wait_started()
        s.sign_in()
        ns.wait_for(lambda: s.nav_name() not in ("", ns.NOT_SIGNED_IN), 60, "the nickname")
        s.wait_rows("notebooks", 2 + len(self.stand_in.notebooks()), "the notebook grid")
        s.choose_notebook(ef.FIGURES_NOTEBOOK)
        s.open_note(ef.FIGURES_NOTEBOOK, ONE_MIB_NOTE)
        ns.wait_for(lambda: s.preview_text().startswith("Start of the note"), 120,
                    "the preview of the 1 MiB note", interval=0.005)

    def editor_presses(self, region):
        times = []
        for _ in range(self.args.runs):
            pressed_at, _ = self.key_to_screen(region, region)
            if pressed_at is not None:
                times.append(pressed_at)
        return times

    def typing(self, label, settings, focus):
        s = self.session_with("typing", settings)
        try:
            self.open_big_note(s)
            s.window.click("editor")
            if focus is None:
                self.input.press("ctrl+Home")
                left, top, width, _ = s.window.control("editor")
                return self.editor_presses((left + 100, top + 2, width - 110, 22))
            # At the top of the note, or at its end on a line of its own (which typewriter
            # scrolling holds at mid height): the caret at the line's start, so typing pushes
            # the line's text right.
            if focus == "top":
                self.input.press("ctrl+Home")
            else:
                self.input.press("ctrl+End")
                s.program.command("edit-type " + json.dumps("\nwwwwwwww"), "edit-type")
            self.input.press("Home", "F11")
            ns.wait_for(lambda: s.program.state().get("focusMode") is True, 10, "focus mode")
            window = ns.wait_for(lambda: self.input.windows("^Nivra 专注模式$"), 10,
                                 "the focus mode window")[0]
            self.input.focus(window)
            left, top, width, height = self.input.geometry(window)
            # The text is wrapped again at the column's width, the lines in view at once and the
            # rest while the editor is idle: typing is measured once that is done.
            time.sleep(self.args.settle)
            band_top = top + 2 if focus == "top" else top + height // 2 - 40
            band_height = 22 if focus == "top" else 80
            band = self.screen.grab(left, band_top, width, band_height)
            inked = [x for y in range(band.height) for x in range(band.width)
                     if sum(band.pixel(x, y)) < 300]
            column = min(inked) if inked else width // 4
            s.screenshot("focus-typing-" + focus)
            return self.editor_presses((left + column + 30, band_top,
                                        width - 2 * column - 60, band_height))
        finally:
            s.stop()

    def theme_switch(self):
        s = self.session_with("theme", {"spelling": True})
        try:
            self.open_big_note(s)
            times = {}
            for name, key, dark in (("浅色 to 深色", "End", True), ("深色 to 跟随系统 (light)", "Home", False)):
                s.window.click("editor")
                self.input.press("ctrl+comma")
                s.dialog("设置")
                self.input.press(key)
                time.sleep(0.3)
                corners = []
                for control in ("editor", "preview"):
                    left, top, width, height = s.window.control(control)
                    corners.append((left + width - 20, top + height - 12, 1, 1))

                def shown():
                    return all((sum(self.screen.grab(*c).pixel(0, 0)) < 150) == dark
                               for c in corners)

                pressed = time.monotonic()
                self.screen.key("Return", True)
                self.screen.key("Return", False)
                while not shown():
                    if time.monotonic() - pressed > 10:
                        raise ns.Failure("the theme did not change on the screen")
                times[name] = time.monotonic() - pressed
                s.dialog_gone("设置")
            return times
        finally:
            s.stop()

    def run(self):
        results = []
        try:
            self.stand_in = self.start_stand_in()
            for label, settings, focus in CONFIGURATIONS:
                results.append((label, self.typing(label, settings, focus)))
            switches = self.theme_switch()
        finally:
            if self.stand_in is not None:
                self.stand_in.stop()
            self.x.stop()
        print("Nivra comfort figures (%s)" % self.args.program)
        print("key press to the character in the editor, 1 MiB note (%d presses each):"
              % self.args.runs)
        for label, times in results:
            if times:
                print("  %-52s median %.1f ms, max %.1f ms%s" % (
                    label, 1000 * statistics.median(times), 1000 * max(times),
                    "" if len(times) == self.args.runs
                    else " (%d of %d presses seen)" % (len(times), self.args.runs)))
            else:
                print("  %-52s never seen" % label)
        print("theme switch, Return in 设置 to the editor and the preview repainted:")
        for name, seconds in switches.items():
            print("  %-28s %.0f ms" % (name, 1000 * seconds))
        print("goals: key to editor within 8 ms with spelling and typewriter on; "
              "theme switch within 200 ms")
        print("screenshots: %s" % self.out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", required=True,
                        help="the nivra_driven executable (the program with its test driver)")
    parser.add_argument("--runs", type=int, default=10, help="key presses per configuration")
    parser.add_argument("--settle", type=float, default=10,
                        help="seconds between entering focus mode and the first key press")
    ComfortBench(parser.parse_args()).run()


if __name__ == "__main__":
    main()
