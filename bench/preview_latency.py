#!/usr/bin/env python3
"""Where a keystroke's way to the preview goes (prints figures; checks nothing).

    cmake --preset release -DNIVRA_TEST_DRIVER=ON && cmake --build --preset release
    python3 bench/preview_latency.py --program build/release/src/gui/nivra_driven [--runs 11]

For notes of 10 KiB, 100 KiB and 1 MiB it presses a key in the editor (XTEST) and splits the
time until the preview shows the change on the X server's screen into:

- key → setMd: until the page's setMd is called (the program's side and the script call);
- setMd → frame: until the page's next animation frame begins (the page renders meanwhile,
  and the frame waits for the engine's frame clock);
- frame → screen: from the frame's start until its pixels are on the screen (style, layout and
  paint of the change, the engine's compositing and Qt's drawing of the view).

It then changes one word of the 10 KiB note's preview directly from the debugging port, with
no key and no setMd: its "frame → screen" is the engine's own floor, which no page can go below.

Page times come from the page's clock (performance.timeOrigin), the others from this script's
wall clock; both read the same system clock.
"""

import argparse
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import e2e_figures as figures  # noqa: E402
import nivra_session as ns  # noqa: E402

# setMd wrapped in the page: each call records its start, then its next frame's start.
RECORD_CALLS = """(() => {
  if (window.__latency) return true;
  window.__latency = [];
  const now = () => performance.timeOrigin + performance.now();
  const setMdOfPage = window.setMd;
  window.setMd = function () {
    const called = now();
    const result = setMdOfPage.apply(this, arguments);
    requestAnimationFrame(() => window.__latency.push([called, now()]));
    return result;
  };
  return true; })()"""

# One word changed in the first block, with no setMd: records the frame's start.
CHANGE_DIRECTLY = """(() => {
  const block = document.querySelector('#preview h1, #preview p');
  block.textContent = (block.textContent.startsWith('x') ? 'y' : 'x') + block.textContent.slice(1);
  const now = () => performance.timeOrigin + performance.now();
  const changed = now();
  requestAnimationFrame(() => window.__latency.push([changed, now()]));
  return true; })()"""

PARTS = ["key → setMd", "setMd → frame", "frame → screen", "key → screen"]


class Latency(figures.Bench):
    def press_and_split(self, page, region, change=None):
        """(key → setMd, setMd → frame, frame → screen, key → screen) in ms for one key, or
        for one direct change when `change` is a script."""
        base = self.quiet([region])[0]
        seen = page.eval("window.__latency.length")
        started = time.time()
        if change is None:
            self.screen.key("w", True)
            self.screen.key("w", False)
        else:
            page.eval(change)
        shown = None
        while shown is None and time.time() - started < 30:
            if self.screen.grab(*region).data != base:
                shown = time.time()
        ns.wait_for(lambda: page.eval("window.__latency.length") > seen, 10, "the page's frame")
        called, frame = (t / 1000.0 for t in page.eval("window.__latency[%d]" % seen))
        if shown is None:
            raise ns.Failure("the preview did not change on the screen")
        return [(called - started) * 1e3, (frame - called) * 1e3, (shown - frame) * 1e3,
                (shown - started) * 1e3]

    def measure(self):
        s = self.session("latency")
        rows = {}
        try:
            s.wait_started()
            s.sign_in()
            ns.wait_for(lambda: s.nav_name() not in ("", ns.NOT_SIGNED_IN), 60, "the nickname")
            s.wait_rows("notebooks", 2 + len(self.stand_in.notebooks()), "the notebook grid")
            s.choose_notebook(figures.FIGURES_NOTEBOOK)
            for index, (label, _) in enumerate(figures.SIZES):
                if s.page() != 1:
                    s.click_tab(1)
                    s.wait_page(1)
                s.open_note(figures.FIGURES_NOTEBOOK, 9000 + index)
                ns.wait_for(lambda: s.preview_text().startswith("Start of the note"), 120,
                            "the preview of the %s note" % label, interval=0.005)
                s.window.click("editor")
                self.input.press("ctrl+Home")
                left, top, width, _ = s.window.control("preview")
                region = (left + 60, top + 2, width - 80, 90)
                page = s.preview_page()
                page.eval(RECORD_CALLS)
                rows[label] = [self.press_and_split(page, region) for _ in range(self.args.runs)]
                if index == 0:
                    rows["engine floor"] = [self.press_and_split(page, region, CHANGE_DIRECTLY)
                                            for _ in range(self.args.runs)]
            return rows
        finally:
            s.stop()

    def run(self):
        try:
            self.stand_in = self.start_stand_in()
            rows = self.measure()
        finally:
            if self.stand_in is not None:
                self.stand_in.stop()
            self.x.stop()
        print("Nivra, key to preview by part (%s): medians in ms of %d presses"
              % (self.args.program, self.args.runs))
        print("  %-14s" % "note" + "".join("%16s" % part for part in PARTS))
        for label, samples in rows.items():
            medians = [statistics.median(sample[i] for sample in samples)
                       for i in range(len(PARTS))]
            if label == "engine floor":
                medians[0] = medians[1] = float("nan")
            print("  %-14s" % label + "".join("%16.1f" % m for m in medians))
        print("engine floor: one word of the 10 KiB preview changed from the debugging port, "
              "no key, no setMd")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", required=True,
                        help="the nivra_driven executable (the program with its test driver)")
    parser.add_argument("--runs", type=int, default=11, help="key presses per note size")
    args = parser.parse_args()
    args.starts = 0
    Latency(args).run()


if __name__ == "__main__":
    main()
