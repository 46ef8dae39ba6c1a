#!/usr/bin/env python3
"""Nivra beside a peer markdown editor with a web preview, ghostwriter (prints figures; checks nothing).

    cmake --preset release -DNIVRA_TEST_DRIVER=ON && cmake --build --preset release
    python3 bench/peer_ghostwriter.py --program build/release/src/gui/nivra_driven \\
        [--starts 5] [--runs 5] [--idle 10] [--no-install]

Installs ghostwriter from Debian first (apt-get install -y ghostwriter, as root; only this
script does, never the set-up or the tests; --no-install skips it). Both programs run in one
run, each on a private Xvfb of its own, their measurements interleaved (a Nivra start, a
ghostwriter start, ...; a Nivra key press, a ghostwriter key press, ...), so that both see the
same load of the machine:

- start to first screen, from starting the process: the main window's first non-blank pixels
  (both); Nivra's navigation bar showing "等待登陆" (bench/startup_timeline.py's way, against
  the stand-in); ghostwriter, started on the 10 KiB note, showing its preview's text;
- key to editor and key to preview for notes of 10 KiB, 100 KiB and 1 MiB (e2e_figures.py's
  notes and its method: an XTEST key press at the start of the note, then the first change of
  the editor's first lines and of the preview's on the X server's screen). Nivra opens the note
  from the stand-in; ghostwriter opens the same text from a local .md file;
- memory: PSS of all the program's processes (the program and its web engine's) with the 1 MiB
  note open, --settle seconds after the key presses (as e2e_figures.py reads it);
- idle CPU: CPU time of all those processes over --idle seconds with the 1 MiB note open, before
  anything is typed into it (so no save is pending), as a share of one core. PSS splits shared
  library pages among all the processes of the machine that map them: on a machine where other
  programs run Qt WebEngine it shrinks (bench/memory_by_process.py prints USS as well).

Prints medians for both and the ratios Nivra / ghostwriter (below 1: Nivra is faster or
smaller). ghostwriter runs with a private HOME and XDG folders, its default window and
settings; Nivra as in e2e_figures.py.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
sys.path.insert(0, HERE)
import nivra_session as ns  # noqa: E402
import e2e_figures  # noqa: E402
import startup_timeline  # noqa: E402

SIZES = e2e_figures.SIZES
note_of_size = e2e_figures.note_of_size


def install_ghostwriter():
    if shutil.which("ghostwriter"):
        return
    print("installing ghostwriter from Debian (apt-get install -y ghostwriter)...", flush=True)
    subprocess.run(["apt-get", "install", "-y", "ghostwriter"], check=True,
                   stdout=subprocess.DEVNULL)


def cpu_seconds(pids):
    total = 0
    for pid in pids:
        try:
            with open("/proc/%d/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except (OSError, IndexError):
            pass
    return total / os.sysconf("SC_CLK_TCK")


class Ghostwriter:
    """ghostwriter on its own Xvfb, on a local .md file, with a private home."""

    # Its default window (800 x 500 here): a side bar 160 px wide, then the editor and the
    # preview sharing the rest; the text starts about 55 px below the window's top.
    SIDEBAR = 160
    TEXT_TOP = 55

    def __init__(self, screen, input_, display, out):
        self.screen, self.input, self.display, self.out = screen, input_, display, out
        self.windows = startup_timeline.TopWindows(screen)
        self.process = None
        self.box = None

    def start(self, text):
        home = tempfile.mkdtemp(prefix="ghostwriter-home-", dir=self.out)
        path = os.path.join(home, "note.md")
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        env = {k: v for k, v in os.environ.items()
               if k not in ("XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "QT_QPA_PLATFORMTHEME",
                            "SESSION_MANAGER")}
        env.update({
            "DISPLAY": self.display, "QT_QPA_PLATFORM": "xcb", "HOME": home,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_STATE_HOME": os.path.join(home, ".local", "state"),
            "XDG_RUNTIME_DIR": home,
            # Its engine's sandbox cannot run as root; Nivra turns it off there too.
            "QTWEBENGINE_DISABLE_SANDBOX": "1" if os.geteuid() == 0 else "",
        })
        self.started = time.monotonic()
        self.process = subprocess.Popen(ns.ended_with_us() + ["ghostwriter", path], env=env,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, start_new_session=True)
        return self.started

    def window(self):
        return self.windows.viewable(lambda name: name.endswith(b" - ghostwriter"))

    def regions(self):
        """The editor's and the preview's first lines on the screen, right of where the caret
        stands at the note's start (its blinking must not count as a change)."""
        left, top, width, height = self.box
        split = self.SIDEBAR + (width - self.SIDEBAR) // 2
        editor = (left + self.SIDEBAR + 16, top + self.TEXT_TOP, split - self.SIDEBAR - 40, 75)
        preview = (left + split + 6, top + self.TEXT_TOP, width - split - 26, 55)
        return editor, preview

    def preview_shows_text(self):
        _, preview = self.regions()
        return startup_timeline.shows_something(self.screen.grab(*preview), step=2)

    def wait_shown(self, timeout=120):
        self.box = ns.wait_for(self.window, timeout, "ghostwriter's window")
        ns.wait_for(self.preview_shows_text, timeout, "ghostwriter's preview")

    def focus_start(self):
        """The pointer in the editor (no window manager: the keyboard follows the pointer) and
        the caret at the note's start."""
        left, top, width, height = self.box
        self.input.click(left + self.SIDEBAR + 60, top + height // 2)
        self.input.press("ctrl+Home")

    def pids(self):
        return ns.process_tree(self.process.pid) if self.process else set()

    def stop(self):
        if self.process is not None:
            ns.kill_all(self.process, self.pids())
        self.process = None


class Comparison:
    def __init__(self, args):
        self.args = args
        self.out = tempfile.mkdtemp(prefix="nivra-peer-")
        figure_args = argparse.Namespace(program=args.program, runs=args.runs, starts=0)
        # Nivra's typing, and ghostwriter's, each on an X server of its own (e2e_figures.py's
        # bench brings one), and Nivra's starts on the start-up timeline's.
        self.nivra = e2e_figures.Bench(figure_args)
        self.peer_bench = e2e_figures.Bench(figure_args)
        timeline_args = argparse.Namespace(program=args.program, timeout=120, preview_wait=0,
                                           heavy_home=False, runs=0, warmup=0)
        self.timeline = startup_timeline.Timeline(timeline_args)
        self.peer = Ghostwriter(self.peer_bench.screen, self.peer_bench.input,
                                self.peer_bench.x.display, self.out)
        self.figures = {}

    def add(self, who, what, value):
        self.figures.setdefault((who, what), []).append(value)

    # -- starts

    def nivra_start(self, index):
        figures = self.timeline.one_run(index)
        self.add("nivra", "first pixels", figures.get(startup_timeline.PAINTED))
        self.add("nivra", "first screen", figures.get(startup_timeline.BAR))

    def peer_start(self):
        started = self.peer.start(note_of_size(SIZES[0][1]))
        try:
            painted = None
            deadline = started + 120
            while time.monotonic() < deadline:
                box = self.peer.window()
                if box is not None:
                    self.peer.box = box
                    if painted is None and startup_timeline.shows_something(
                            self.peer.screen.grab(*box)):
                        painted = (time.monotonic() - started) * 1000.0
                    if self.peer.preview_shows_text():
                        self.add("ghostwriter", "first pixels", painted)
                        self.add("ghostwriter", "first screen",
                                 (time.monotonic() - started) * 1000.0)
                        return
                time.sleep(0.002)
            raise ns.Failure("ghostwriter showed no preview within 120 s")
        finally:
            self.peer.stop()

    # -- typing, memory and idle CPU

    def nivra_open(self, s, label):
        note_id = 9000 + [l for l, _ in SIZES].index(label)
        if s.page() != 1:
            s.click_tab(1)
            s.wait_page(1)
        s.open_note(e2e_figures.FIGURES_NOTEBOOK, note_id)
        ns.wait_for(lambda: s.preview_text().startswith("Start of the note"), 120,
                    "Nivra's preview of the %s note" % label)
        s.window.click("editor")
        self.nivra.input.press("ctrl+Home")
        left, top, width, _ = s.window.control("editor")
        editor = (left + 100, top + 2, width - 110, 22)
        left, top, width, _ = s.window.control("preview")
        preview = (left + 60, top + 2, width - 80, 90)
        return editor, preview

    def typing(self):
        s = self.nivra.session("typing")
        try:
            s.wait_started()
            s.sign_in()
            ns.wait_for(lambda: s.nav_name() not in ("", ns.NOT_SIGNED_IN), 60, "the nickname")
            s.wait_rows("notebooks", 2 + len(self.nivra.stand_in.notebooks()), "the notebook grid")
            s.choose_notebook(e2e_figures.FIGURES_NOTEBOOK)
            for label, size in SIZES:
                nivra_regions = self.nivra_open(s, label)
                self.peer.start(note_of_size(size))
                self.peer.wait_shown()
                self.peer.focus_start()
                peer_regions = self.peer.regions()
                if size == SIZES[-1][1]:
                    self.idle_cpu(s)
                for _ in range(self.args.runs):
                    e, p = self.nivra.key_to_screen(*nivra_regions)
                    self.add("nivra", "key to editor " + label, e and e * 1000.0)
                    self.add("nivra", "key to preview " + label, p and p * 1000.0)
                    e, p = self.peer_bench.key_to_screen(*peer_regions)
                    self.add("ghostwriter", "key to editor " + label, e and e * 1000.0)
                    self.add("ghostwriter", "key to preview " + label, p and p * 1000.0)
                s.screenshot("typed-%s" % label.replace(" ", ""))
                self.peer.screen.grab(*self.peer.box).save_png(
                    os.path.join(self.out, "ghostwriter-typed-%s.png" % label.replace(" ", "")))
                if size == SIZES[-1][1]:
                    time.sleep(self.args.settle)
                    self.add("nivra", "memory MiB", ns.resident_kib(s.program.note_pids()) / 1024.0)
                    self.add("ghostwriter", "memory MiB", ns.resident_kib(self.peer.pids()) / 1024.0)
                self.peer.stop()
        finally:
            self.peer.stop()
            s.stop()

    def idle_cpu(self, s):
        """Both programs with the note open and nothing typed yet (no save pending), idle over
        the same seconds."""
        time.sleep(self.args.settle)
        before = (cpu_seconds(s.program.note_pids()), cpu_seconds(self.peer.pids()))
        started = time.monotonic()
        time.sleep(self.args.idle)
        wall = time.monotonic() - started
        self.add("nivra", "idle CPU %", 100.0 * (cpu_seconds(s.program.note_pids()) - before[0]) / wall)
        self.add("ghostwriter", "idle CPU %", 100.0 * (cpu_seconds(self.peer.pids()) - before[1]) / wall)

    def run(self):
        try:
            self.nivra.stand_in = self.nivra.start_stand_in()
            self.timeline.stand_in = self.nivra.stand_in
            for i in range(self.args.starts):
                self.nivra_start(i)
                self.peer_start()
            self.typing()
        finally:
            self.peer.stop()
            if self.nivra.stand_in is not None:
                self.nivra.stand_in.stop()
            for server in (self.nivra.x, self.peer_bench.x, self.timeline.x):
                server.stop()
        self.report()

    def report(self):
        rows = [("first pixels", "start to the window's first pixels, ms"),
                ("first screen", "start to first screen (Nivra: 等待登陆; ghostwriter: its "
                                 "preview on the 10 KiB note), ms")]
        for label, _ in SIZES:
            rows.append(("key to editor " + label, "key to editor, %s, ms" % label))
        for label, _ in SIZES:
            rows.append(("key to preview " + label, "key to preview, %s, ms" % label))
        rows += [("memory MiB", "memory, all processes, 1 MiB note open, MiB PSS"),
                 ("idle CPU %", "idle CPU, 1 MiB note open, %% of a core over %g s"
                  % self.args.idle)]
        print("Nivra (%s) and ghostwriter, interleaved; medians (%d starts, %d presses a size)"
              % (self.args.program, self.args.starts, self.args.runs))
        print("  %-72s %10s %12s %7s" % ("figure", "Nivra", "ghostwriter", "ratio"))

        def median(who, key):
            values = [v for v in self.figures.get((who, key), []) if v is not None]
            missed = len(self.figures.get((who, key), [])) - len(values)
            return (statistics.median(values) if values else None), missed

        for key, text in rows:
            mine, mine_missed = median("nivra", key)
            theirs, theirs_missed = median("ghostwriter", key)
            ratio = "%7.2f" % (mine / theirs) if mine is not None and theirs else "%7s" % "-"
            note = ""
            if mine_missed or theirs_missed:
                note = "  (not seen: Nivra %d, ghostwriter %d)" % (mine_missed, theirs_missed)
            print("  %s %10s %12s %s%s" % (
                startup_timeline.pad(text, 72), "-" if mine is None else "%.1f" % mine,
                "-" if theirs is None else "%.1f" % theirs, ratio, note))
        print("ratio: Nivra / ghostwriter (below 1: Nivra faster or smaller)")
        print("screenshots: %s and %s" % (self.nivra.out, self.out))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", required=True,
                        help="the nivra_driven executable (the program with its test driver)")
    parser.add_argument("--starts", type=int, default=5, help="starts of each program")
    parser.add_argument("--runs", type=int, default=5, help="key presses per note size")
    parser.add_argument("--idle", type=float, default=10, help="seconds of idle CPU measured")
    parser.add_argument("--settle", type=float, default=5,
                        help="seconds to wait before reading memory and before the idle time")
    parser.add_argument("--no-install", action="store_true",
                        help="do not install ghostwriter (it must be installed)")
    args = parser.parse_args()
    if not args.no_install:
        install_ghostwriter()
    if not shutil.which("ghostwriter"):
        sys.exit("ghostwriter is not installed")
    Comparison(args).run()


if __name__ == "__main__":
    main()
