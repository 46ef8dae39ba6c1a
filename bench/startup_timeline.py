#!/usr/bin/env python3
"""Where the program's start-up time goes: a timeline of its start (prints figures; checks nothing).

    cmake --preset release -DNIVRA_TEST_DRIVER=ON && cmake --build --preset release
    python3 bench/startup_timeline.py --program build/release/src/gui/nivra_driven \\
        [--runs 5] [--warmup 1] [--heavy-home] [--preview-wait 5]

On a private Xvfb against the stand-in service (tests/stand_in), with the end-to-end test's
harness (tests/e2e/nivra_session.py, the same start as bench/e2e_figures.py), each run starts
the program with a fresh home and takes, in ms from starting the process:

- the program's own marks (it prints them with NIVRA_TRACE_STARTUP=1; src/diag/startup_trace.h):
  main entered, Qt ready (QApplication made), the sign-in view made (the web engine's start),
  main window shown, each engine view made, each web view's page loaded
  (sign-in view, navigation bar nav.html, preview index.html: the preview's view is made when
  the editor page is first shown, so a plain start never sees it), the window's creation handler
  done, the event loop running;
- seen from outside: the main window mapped on the X server, its first non-blank pixels on the
  screen, and the navigation bar showing "等待登陆" (read from the page's content through the
  engine's remote debugging, polled every few ms).

Prints each mark's median, minimum and maximum over the runs (warm-up runs left out), in the
order of the medians, then every run's figures. --heavy-home serves the stand-in's heavy home
page (it matters only when the sign-in view shows the home page at start). The program runs
with the harness's settings (diagnostics log and remote debugging on), as in e2e_figures.py.
"""

import argparse
import ctypes
import os
import statistics
import sys
import tempfile
import time
import unicodedata

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import nivra_session as ns  # noqa: E402

# Marks printed by the program, in the order they are expected, with what each one means.
PROGRAM_MARKS = [
    ("main", "main() entered"),
    ("qt-ready", "Qt ready (QApplication made)"),
    ("sign-in-view-made", "sign-in view made (the web engine started)"),
    ("window-shown", "main window shown (show() returned)"),
    ("engine-view-made:1", "first engine view made (navigation bar)"),
    ("engine-view-made:2", "second engine view made (preview)"),
    ("page-loaded:sign-in-view", "sign-in view's page loaded"),
    ("page-loaded:nav.html", "navigation bar page loaded"),
    ("page-loaded:index.html", "preview page loaded"),
    ("window-created", "window creation handler done"),
    ("event-loop", "event loop running"),
]
MAPPED = "x11:window-mapped"
PAINTED = "x11:first-pixels"
BAR = "nav-bar:等待登陆"
OUTSIDE_MARKS = [
    (MAPPED, "main window mapped (X11)"),
    (PAINTED, "main window's first non-blank pixels"),
    (BAR, "navigation bar shows \"等待登陆\""),
]
DESCRIPTIONS = dict(PROGRAM_MARKS + OUTSIDE_MARKS)


class _XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
                ("visual", ctypes.c_void_p), ("root", ctypes.c_ulong), ("class_", ctypes.c_int),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class TopWindows:
    """The X server's top-level windows, read through the test's own X connection (cheap
    enough to poll every few ms, unlike xdotool)."""

    IS_VIEWABLE = 2

    def __init__(self, screen):
        self.screen = screen
        x = screen.x
        x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                 ctypes.POINTER(ctypes.c_uint)]
        x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                           ctypes.POINTER(_XWindowAttributes)]
        x.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
        self.x = x
        # A window may go away between listing and looking at it; Xlib's default handler would
        # end this process for that (BadWindow). Such a window is just skipped.
        handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
        TopWindows._ignore_errors = handler_type(lambda display, event: 0)
        x.XSetErrorHandler.argtypes = [handler_type]
        x.XSetErrorHandler.restype = ctypes.c_void_p
        x.XSetErrorHandler(TopWindows._ignore_errors)

    def viewable(self, title, min_width=400):
        """(left, top, width, height) of a viewable top-level window titled `title` (or whose
        title, as bytes, satisfies `title` when it is a function), or None."""
        wanted = title if callable(title) else (lambda name, exact=title.encode(): name == exact)
        x, dpy = self.x, self.screen.dpy
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not x.XQueryTree(dpy, self.screen.root, ctypes.byref(root), ctypes.byref(parent),
                            ctypes.byref(children), ctypes.byref(count)):
            return None
        try:
            for i in range(count.value):
                window = children[i]
                attributes = _XWindowAttributes()
                if not x.XGetWindowAttributes(dpy, window, ctypes.byref(attributes)):
                    continue
                if attributes.map_state != self.IS_VIEWABLE or attributes.width < min_width:
                    continue
                name = ctypes.c_char_p()
                if x.XFetchName(dpy, window, ctypes.byref(name)) and name.value is not None:
                    matches = wanted(name.value)
                    x.XFree(name)
                    if matches:
                        return attributes.x, attributes.y, attributes.width, attributes.height
        finally:
            if children:
                x.XFree(children)
        return None


def shows_something(image, step=8):
    """Whether the grabbed area holds more than one colour (sampled every `step` pixels): a
    mapped window that has not painted yet is one flat colour."""
    first = image.pixel(0, 0)
    for y in range(0, image.height, step):
        for x in range(0, image.width, step):
            if image.pixel(x, y) != first:
                return True
    return False


def pad(text, width):
    """text left-aligned in `width` columns of a terminal (wide characters take two)."""
    columns = sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in text)
    return text + " " * max(width - columns, 0)


def program_marks(stderr_path, started):
    """The program's marks from its stderr: name -> ms from `started` (time.monotonic())."""
    marks = {}
    try:
        with open(stderr_path, encoding="utf-8", errors="replace") as f:
            for line in f:
                parts = line.split()
                if len(parts) == 4 and parts[0] == "startup" and parts[3].startswith("mono="):
                    at = float(parts[3][len("mono="):]) / 1000.0
                    marks.setdefault(parts[1], (at - started) * 1000.0)
    except OSError:
        pass
    return marks


class Timeline:
    def __init__(self, args):
        self.args = args
        self.out = tempfile.mkdtemp(prefix="nivra-startup-")
        self.x = ns.XServer()
        self.screen = ns.Screen(self.x.display)
        self.windows = TopWindows(self.screen)
        self.stand_in = None

    def one_run(self, index):
        work = os.path.join(self.out, "run-%d" % index)
        os.makedirs(work)
        os.environ["NIVRA_TRACE_STARTUP"] = "1"
        program = ns.Program(self.args.program, self.x.display, self.stand_in, work)
        started = program.started
        outside = {}
        nav = None
        next_dom_look = 0.0
        deadline = started + self.args.timeout
        try:
            while len(outside) < len(OUTSIDE_MARKS):
                now = time.monotonic()
                if now > deadline:
                    raise ns.Failure("run %d: no %s within %d s" % (
                        index, ", ".join(m for m, _ in OUTSIDE_MARKS if m not in outside),
                        self.args.timeout))
                if program.process.poll() is not None:
                    raise ns.Failure("run %d: the program ended (status %s)"
                                     % (index, program.process.returncode))
                if PAINTED not in outside:
                    box = self.windows.viewable("Nivra")
                    if box is not None:
                        outside.setdefault(MAPPED, (time.monotonic() - started) * 1000.0)
                        left, top, width, height = box
                        if shows_something(self.screen.grab(left, top, width, height)):
                            outside[PAINTED] = (time.monotonic() - started) * 1000.0
                # The page's content is looked at less often: each look costs the engine work.
                if BAR not in outside and now >= next_dom_look:
                    next_dom_look = now + 0.01
                    if nav is None:
                        target = next((t for t in program.devtools.targets()
                                       if t["url"].endswith("/public/nav.html")), None)
                        if target is not None:
                            nav = ns.Page(target["webSocketDebuggerUrl"])
                    if nav is not None:
                        text = nav.eval("(document.getElementById('name') || {}).textContent")
                        if text == ns.NOT_SIGNED_IN:
                            outside[BAR] = (time.monotonic() - started) * 1000.0
                time.sleep(0.002)
            # The marks after the bar's text: the event loop starting, and the preview's page
            # when the program loads it at start (a program that loads it later never does).
            stderr = os.path.join(work, "program-stderr.txt")
            ns.wait_for(lambda: "event-loop" in program_marks(stderr, started), 30,
                        "the event loop mark")
            try:
                ns.wait_for(lambda: "page-loaded:index.html" in program_marks(stderr, started),
                            self.args.preview_wait, "the preview page")
            except ns.Failure:
                pass
        finally:
            if nav is not None:
                nav.close()
            program.kill()
        figures = program_marks(os.path.join(work, "program-stderr.txt"), started)
        figures.update(outside)
        return figures

    def run(self):
        runs = []
        try:
            self.stand_in = ns.StandIn(*(["--heavy-home"] if self.args.heavy_home else []))
            for i in range(self.args.warmup + self.args.runs):
                figures = self.one_run(i)
                if i >= self.args.warmup:
                    runs.append(figures)
        finally:
            if self.stand_in is not None:
                self.stand_in.stop()
            self.x.stop()
        self.report(runs)

    def report(self, runs):
        names = [m for m, _ in PROGRAM_MARKS + OUTSIDE_MARKS]
        names += sorted({m for r in runs for m in r} - set(names))
        medians = {m: statistics.median([r[m] for r in runs if m in r])
                   for m in names if any(m in r for r in runs)}
        order = sorted(medians, key=medians.get)
        print("Nivra start-up timeline (%s; %d runs after %d warm-up%s)"
              % (self.args.program, len(runs), self.args.warmup,
                 ", stand-in heavy home page" if self.args.heavy_home else ""))
        print("ms from starting the process:")
        print("  %-34s %8s %8s %8s  %s" % ("mark", "median", "min", "max", "step from previous"))
        previous = 0.0
        for m in order:
            values = [r[m] for r in runs if m in r]
            seen = "" if len(values) == len(runs) else "  (in %d of %d runs)" % (len(values), len(runs))
            print("  %s %8.0f %8.0f %8.0f  %+8.0f  %s%s"
                  % (pad(m, 34), medians[m], min(values), max(values), medians[m] - previous,
                     DESCRIPTIONS.get(m, ""), seen))
            previous = medians[m]
        missing = [m for m in names if m not in medians]
        if missing:
            print("  never seen: " + ", ".join(missing))
        print("every run (ms): " + "; ".join(
            " ".join("%s=%.0f" % (m, r[m]) for m in order if m in r) for r in runs))
        print("program output: %s" % self.out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", required=True,
                        help="the nivra_driven executable (the program with its test driver)")
    parser.add_argument("--runs", type=int, default=5, help="timed runs (medians over these)")
    parser.add_argument("--warmup", type=int, default=1, help="runs first, not counted")
    parser.add_argument("--heavy-home", action="store_true",
                        help="the stand-in serves its heavy home page")
    parser.add_argument("--timeout", type=int, default=120, help="seconds a run may take")
    parser.add_argument("--preview-wait", type=float, default=5,
                        help="seconds to wait for the preview page after the event loop runs")
    Timeline(parser.parse_args()).run()


if __name__ == "__main__":
    main()
