#!/usr/bin/env python3
"""Where the program's memory goes: proportional set size by process (prints figures; checks nothing).

    cmake --preset release -DNIVRA_TEST_DRIVER=ON && cmake --build --preset release
    python3 bench/memory_by_process.py --program build/release/src/gui/nivra_driven \\
        [--settle 5] [--samples 3] [--light-only | --heavy-only] [--mappings 8]

On a private Xvfb against the stand-in service (tests/stand_in), driven with the end-to-end
test's harness (tests/e2e/nivra_session.py) as bench/e2e_figures.py drives it, it reads the
PSS (Pss of /proc/<pid>/smaps_rollup: shared pages split between the processes that map them)
of the program and each of its web engine's processes in four states:

- light, signed in: signed in on the stand-in's form, the notebooks listed, no note open;
- light, 1 MiB note: then the 1 MiB note of e2e_figures.py open in the editor and preview;
- heavy, signed in / heavy, 1 MiB note: the same in a second run of the program, with the
  stand-in serving its heavy home page (--heavy-home: megabytes of script and pictures and a
  100 ms timer), which the sign-in view keeps open after signing in as with the real service.

Each process is classed from its command line: browser (the program itself), renderer, GPU,
utility (with its sub-type), zygote; Qt WebEngine runs the GPU and network services inside the
browser process unless flags move them out, so their cost shows under browser. Which page a renderer serves is found by running a short
busy loop in each page (through the engine's remote debugging) and seeing whose CPU time grows.
In each state the figures are the median of --samples readings one second apart, after
waiting --settle seconds; CPU % is each process's CPU time over those readings (at least
--samples seconds) as a share of one core, which shows what an idle page keeps doing. USS (private pages) is printed beside PSS: PSS splits shared library
pages among every process on the machine that maps them, so on a shared machine running other
Qt WebEngine programs it drops, and so does USS (a library page only this program maps is private
until another program maps it too). Dirty (Private_Dirty: pages the process wrote, its heaps and
its copies of relocated library data) depends on no other program: compare builds on a shared
machine by it. Prints a table per state and the totals side by side; with --mappings N, under
each process its N largest mappings by PSS (heap, anonymous memory, each library and file) with
their PSS and dirty pages. Alone (root only: it reads the page frames from /proc/<pid>/pagemap)
counts each physical page of the program's processes once: what the PSS total comes to where no
other program maps the same library pages, which on a shared machine PSS cannot show.
"""

import argparse
import array
import os
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
sys.path.insert(0, HERE)
import nivra_session as ns  # noqa: E402
from e2e_figures import FIGURES_NOTEBOOK, note_of_size, stand_in_with_notes  # noqa: E402

NOTEBOOK_ID, NOTE_ID = FIGURES_NOTEBOOK, 9000
NOTE_BYTES = 1024 * 1024
SPIN_ITERATIONS = 60_000_000  # a few hundred ms of one core


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return b""


def memory_kib(pid):
    """(PSS, USS, dirty) of a process in KiB. PSS and USS depend on who else maps the same
    libraries: on a machine where other programs use Qt WebEngine too, the shared pages' share of
    each process shrinks, and pages only this process mapped stop being private. Dirty (the pages
    it wrote) does not."""
    pss = uss = dirty = 0
    for line in read("/proc/%d/smaps_rollup" % pid).decode("ascii", "replace").splitlines():
        if line.startswith("Pss:"):
            pss = int(line.split()[1])
        elif line.startswith(("Private_Clean:", "Private_Dirty:")):
            uss += int(line.split()[1])
            if line.startswith("Private_Dirty:"):
                dirty = int(line.split()[1])
    return pss, uss, dirty


def mappings_kib(pid, count):
    """The process's `count` largest mappings by PSS: (name, PSS KiB, dirty KiB), where the name
    is a file's base name, [heap], [stack] or [anon] (anonymous memory: V8's and Blink's heaps
    among it)."""
    sizes = {}
    name = None
    for line in read("/proc/%d/smaps" % pid).decode("utf-8", "replace").splitlines():
        fields = line.split(None, 5)
        if len(fields) >= 5 and "-" in fields[0] and not fields[0].endswith(":"):
            path = fields[5].strip() if len(fields) > 5 else ""
            name = os.path.basename(path.split(" ")[0]) if path.startswith("/") else path or "[anon]"
            sizes.setdefault(name, [0, 0])
        elif name is not None and line.startswith("Pss:"):
            sizes[name][0] += int(line.split()[1])
        elif name is not None and line.startswith("Private_Dirty:"):
            sizes[name][1] += int(line.split()[1])
    ranked = sorted(sizes.items(), key=lambda item: -item[1][0])[:count]
    return [(n, pss, dirty) for n, (pss, dirty) in ranked]


PAGE = os.sysconf("SC_PAGE_SIZE")


def resident_frames(pid):
    """The physical page frames the process has in memory, read from /proc/<pid>/pagemap (frame
    numbers need root; empty without). Only mappings with resident pages are read: the engine's
    processes reserve many GiB of address space they never touch."""
    frames = set()
    spans = []
    start = end = None
    for line in read("/proc/%d/smaps" % pid).decode("utf-8", "replace").splitlines():
        fields = line.split(None, 1)
        if fields and "-" in fields[0] and not fields[0].endswith(":"):
            low, high = fields[0].split("-")
            start, end = int(low, 16), int(high, 16)
        elif line.startswith("Rss:") and start is not None and int(line.split()[1]) > 0:
            spans.append((start, end))
    try:
        with open("/proc/%d/pagemap" % pid, "rb") as pagemap:
            for start, end in spans:
                pagemap.seek(start // PAGE * 8)
                entries = array.array("Q")
                entries.frombytes(pagemap.read((end - start) // PAGE * 8))
                for entry in entries:
                    if entry >> 63 and entry & ((1 << 55) - 1):
                        frames.add(entry & ((1 << 55) - 1))
    except OSError:
        return set()
    return frames


def alone_kib(pids):
    """The memory the program's processes hold between them, each physical page counted once:
    what their PSS adds up to on a machine where no other program maps the same libraries, on
    any machine. None when the frame numbers cannot be read (not root)."""
    frames = set()
    for pid in pids:
        frames |= resident_frames(pid)
    return len(frames) * PAGE // 1024 if frames else None


def cpu_ticks(pid):
    text = read("/proc/%d/stat" % pid).decode("ascii", "replace")
    if ")" not in text:
        return 0
    fields = text.rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime


def options_of(pid):
    arguments = read("/proc/%d/cmdline" % pid).split(b"\0")
    options = dict(a.decode("utf-8", "replace").split("=", 1)
                   for a in arguments if a.startswith(b"--") and b"=" in a)
    options.update((a.decode("utf-8", "replace"), "") for a in arguments
                   if a.startswith(b"--") and b"=" not in a)
    return arguments[0].decode("utf-8", "replace"), options


def parent_of(pid):
    text = read("/proc/%d/stat" % pid).decode("ascii", "replace")
    return int(text.rsplit(")", 1)[1].split()[1]) if ")" in text else 0


def kind_of(pid, program_pid):
    """browser, renderer, gpu, utility:<sub-type>, zygote or the executable's name. A zygote's
    forks keep its command line: a zygote whose parent is a zygote is a renderer."""
    if pid == program_pid:
        return "browser"
    executable, options = options_of(pid)
    kind = options.get("--type")
    if kind == "zygote":
        if options_of(parent_of(pid))[1].get("--type") == "zygote":
            return "renderer"
        return "zygote (no sandbox)" if "--no-zygote-sandbox" in options else "zygote"
    if kind is None:
        return os.path.basename(executable) or "?"
    if kind == "gpu-process":
        return "gpu"
    if kind == "utility":
        sub = options.get("--utility-sub-type", "")
        return "utility:" + sub.rsplit(".", 1)[-1] if sub else "utility"
    return kind


class Run:
    """One run of the program through the states of one home page weight."""

    def __init__(self, bench, heavy):
        self.bench, self.heavy = bench, heavy
        self.label = "heavy" if heavy else "light"
        self.session = ns.Session(bench.args.program, bench.x.display, bench.screen, bench.input,
                                  bench.stand_in, bench.out, bench.out, self.label)
        self.pages = {}  # pid -> page names

    def program(self):
        return self.session.program

    def find_pages(self):
        """Which renderer serves which page: a busy loop in each page shows in one process's
        CPU time."""
        program = self.program()
        named = [("sign-in view", lambda u: u.startswith(self.bench.stand_in.base + "/")),
                 ("nav bar", lambda u: u.endswith("/public/nav.html")),
                 ("preview", lambda u: u.endswith("/public/index.html"))]
        found = {}
        for name, predicate in named:
            for _ in range(3):  # another process busy at the same moment spoils an attempt
                target = next((t for t in program.devtools.targets() if predicate(t["url"])), None)
                if target is None or self.identify(program, target, name, found):
                    break
        # A page whose process is known from an earlier state keeps it.
        for pid, names in found.items():
            for name in names:
                for other in self.pages.values():
                    if name in other:
                        other.remove(name)
            self.pages[pid] = names

    @staticmethod
    def identify(program, target, name, found):
        """Runs the busy loop in the page; notes its process in `found` when one stands out."""
        pids = [p for p in program.note_pids() if kind_of(p, program.process.pid) == "renderer"]
        before = {p: cpu_ticks(p) for p in pids}
        page = ns.Page(target["webSocketDebuggerUrl"])
        try:
            page.eval("(() => { let x = 0; for (let i = 0; i < %d; i++) x = (x + i * 7) %% 1000003;"
                      " return x; })()" % SPIN_ITERATIONS)
        finally:
            page.close()
        grown = sorted(((cpu_ticks(p) - before[p], p) for p in pids), reverse=True)
        # The page's process did the loop: clearly more CPU time than any other.
        if grown and grown[0][0] >= 5 and (len(grown) == 1 or grown[0][0] >= 3 * grown[1][0]):
            found.setdefault(grown[0][1], []).append(name)
            return True
        return False

    def sample(self, state):
        time.sleep(self.bench.args.settle)
        program = self.program()
        readings = []
        alone_readings = []
        ticks_before = {pid: cpu_ticks(pid) for pid in program.note_pids()}
        started = time.monotonic()
        for i in range(self.bench.args.samples):
            if i:
                time.sleep(1)
            readings.append({pid: memory_kib(pid) for pid in program.note_pids()})
            alone = alone_kib(program.note_pids())
            if alone is not None:
                alone_readings.append(alone)
        time.sleep(max(0.0, self.bench.args.samples - (time.monotonic() - started)))
        seconds = time.monotonic() - started
        per_tick = 1.0 / os.sysconf("SC_CLK_TCK")
        pids = sorted({p for r in readings for p in r})
        rows = []
        for pid in pids:
            pss, uss, dirty = (statistics.median([r.get(pid, (0, 0, 0))[i] for r in readings])
                               for i in range(3))
            cpu = 100.0 * (cpu_ticks(pid) - ticks_before.get(pid, 0)) * per_tick / seconds
            mappings = mappings_kib(pid, self.bench.args.mappings) if self.bench.args.mappings else []
            rows.append((kind_of(pid, program.process.pid), ", ".join(self.pages.get(pid, [])),
                         pid, pss, uss, cpu, dirty, mappings))
        alone = statistics.median(alone_readings) if alone_readings else None
        self.bench.states.append(("%s, %s" % (self.label, state), rows, alone))

    def go(self):
        s = self.session
        try:
            s.wait_started()
            s.sign_in()
            ns.wait_for(lambda: s.nav_name() not in ("", ns.NOT_SIGNED_IN), 60, "the nickname")
            s.wait_rows("notebooks", 2 + len(self.bench.stand_in.notebooks()), "the notebook grid")
            if self.heavy:
                # The home page loaded after signing in is either held by the sign-in view, or
                # was let go while another page of the window is shown: then the view holds no
                # page of the service.
                base = self.bench.stand_in.base + "/"

                def settled():
                    pages = [t for t in s.program.devtools.targets() if t["url"].startswith(base)]
                    return not pages or s.sign_in_page().eval(
                        "!!document.getElementById('heavy-feed')")
                ns.wait_for(settled, 60, "the sign-in view to hold the heavy home page or none")
            self.find_pages()
            self.sample("signed in, no note open")
            s.choose_notebook(NOTEBOOK_ID)
            s.open_note(NOTEBOOK_ID, NOTE_ID)
            ns.wait_for(lambda: s.preview_text().startswith("Start of the note"), 120,
                        "the preview of the 1 MiB note")
            self.find_pages()
            self.sample("1 MiB note open")
            s.screenshot("note-open")
        finally:
            s.stop()


class Bench:
    def __init__(self, args):
        self.args = args
        self.out = tempfile.mkdtemp(prefix="nivra-memory-")
        self.x = ns.XServer()
        self.screen = ns.Screen(self.x.display)
        self.input = ns.Input(self.x.display)
        self.stand_in = None
        self.states = []

    def start_stand_in(self):
        return stand_in_with_notes([(NOTE_ID, "note 1 MiB", note_of_size(NOTE_BYTES))])

    def run(self):
        weights = [False, True]
        if self.args.light_only:
            weights = [False]
        elif self.args.heavy_only:
            weights = [True]
        try:
            self.stand_in = self.start_stand_in()
            for heavy in weights:
                self.stand_in.call("PUT", "/__admin/heavy_home", {"enabled": heavy})
                Run(self, heavy).go()
        finally:
            if self.stand_in is not None:
                self.stand_in.stop()
            self.x.stop()
        self.report()

    def report(self):
        print("Nivra memory by process (%s): PSS, USS and dirty in MiB, median of %d readings after %g s"
              % (self.args.program, self.args.samples, self.args.settle))
        for state, rows, _ in self.states:
            print("\n%s" % state)
            print("  %-24s %-26s %8s %9s %9s %9s %7s" % ("process", "pages", "pid", "PSS MiB", "USS MiB",
                                                         "dirty MiB", "CPU %"))
            for kind, pages, pid, pss, uss, cpu, dirty, mappings in sorted(rows, key=lambda r: -r[3]):
                print("  %-24s %-26s %8d %9.1f %9.1f %9.1f %7.1f"
                      % (kind, pages, pid, pss / 1024.0, uss / 1024.0, dirty / 1024.0, cpu))
                for name, mapping_pss, mapping_dirty in mappings:
                    print("      %-56s %9.1f %19.1f" % (name[:56], mapping_pss / 1024.0,
                                                         mapping_dirty / 1024.0))
            print("  %-24s %-26s %8s %9.1f %9.1f %9.1f %7.1f" % ("total", "", "", sum(r[3] for r in rows) / 1024.0,
                                                                 sum(r[4] for r in rows) / 1024.0,
                                                                 sum(r[6] for r in rows) / 1024.0,
                                                                 sum(r[5] for r in rows)))
        print("\ntotals by kind of process (MiB PSS; USS in brackets), dirty, and alone (each page"
              " counted once: the PSS total on a machine where nothing else maps the same pages):")
        kinds = sorted({r[0] for _, rows, _ in self.states for r in rows},
                       key=lambda k: (k != "browser", k))
        print("  %-34s" % "state" + "".join(" %19s" % k for k in kinds) + " %15s %9s %9s"
              % ("total", "dirty", "alone"))
        for state, rows, alone in self.states:
            cells = "".join(" %19s" % ("%.1f (%.1f)" % (sum(r[3] for r in rows if r[0] == k) / 1024.0,
                                                          sum(r[4] for r in rows if r[0] == k) / 1024.0))
                            for k in kinds)
            print("  %-34s%s %15s %9.1f %9s" % (state, cells, "%.1f (%.1f)" % (sum(r[3] for r in rows) / 1024.0,
                                                                               sum(r[4] for r in rows) / 1024.0),
                                                  sum(r[6] for r in rows) / 1024.0,
                                                  "%.1f" % (alone / 1024.0) if alone is not None else "-"))
        print("screenshots and program output: %s" % self.out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", required=True,
                        help="the nivra_driven executable (the program with its test driver)")
    parser.add_argument("--settle", type=float, default=5,
                        help="seconds to wait in each state before reading")
    parser.add_argument("--samples", type=int, default=3, help="readings per state (median)")
    parser.add_argument("--mappings", type=int, default=0,
                        help="under each process, its largest mappings by PSS (this many)")
    weight = parser.add_mutually_exclusive_group()
    weight.add_argument("--light-only", action="store_true", help="only the stand-in's light home page")
    weight.add_argument("--heavy-only", action="store_true", help="only the heavy home page")
    Bench(parser.parse_args()).run()


if __name__ == "__main__":
    main()
