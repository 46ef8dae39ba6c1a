"""The demo script from a newcomer's point of view: on a machine without a display it prints the
demo account, starts the stand-in and a display of its own, points Nivra at the stand-in (the
program's sign-in view asks the stand-in for its sign-in page), writes screenshots of that
display, and when Nivra exits, stops the stand-in and the display.

    python3 tests/e2e/test_demo.py --program build/dev/src/gui/nivra --out DIR
"""

import argparse
import os
import re
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from nivra_session import Failure, StandIn, alive, check, process_tree, wait_for  # noqa: E402

REPO = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


class Output:
    """The demo's standard output, read as it comes."""

    def __init__(self, stream):
        self.stream = stream
        self.lines = []
        os.set_blocking(stream.fileno(), False)
        self.partial = b""

    def poll(self):
        chunk = self.stream.read()
        if chunk:
            self.partial += chunk
            *done, self.partial = self.partial.split(b"\n")
            self.lines += [line.decode("utf-8", "replace") for line in done]
        return self.lines

    def find(self, pattern, timeout, what):
        def found():
            for line in self.poll():
                match = re.search(pattern, line)
                if match:
                    return match
            return None
        return wait_for(found, timeout, what)


def run(args):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    os.makedirs(args.out, exist_ok=True)
    shot = os.path.join(args.out, "demo-screen.png")
    if os.path.exists(shot):
        os.remove(shot)
    demo = subprocess.Popen(
        [os.path.join(REPO, "scripts", "demo"), "--no-setup", "--program", args.program,
         "--screenshot", shot],
        env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
        start_new_session=True)
    out = Output(demo.stdout)
    try:
        base = out.find(r"listens on (http://127\.0\.0\.1:\d+)", 60, "the stand-in's address").group(1)
        out.find(r"user name: demo$", 5, "the demo user name")
        out.find(r"password:  nivra-demo$", 5, "the demo password")
        display = out.find(r"Xvfb runs on (:\d+)", 60, "the demo's own display").group(1)
        print("demo: stand-in %s, display %s" % (base, display))

        # Nivra is pointed at the stand-in: its sign-in view asks for the sign-in page there.
        stand_in = StandIn.__new__(StandIn)
        stand_in.port = int(base.rsplit(":", 1)[1])
        wait_for(lambda: any(r["method"] == "GET" and r["target"].startswith("/sign_in")
                             for r in stand_in.requests()), 120,
                 "the program to load the stand-in's sign-in page")
        # The display shows the window: a screenshot of many colours, not the empty black screen.
        wait_for(lambda: _colours(shot) > 50, 60,
                 "a screenshot of the demo's display showing the window in %s" % shot)
        print("demo: screenshot %s" % shot)

        # Nivra exits: everything the demo started goes with it.
        tree = process_tree(demo.pid)
        programs = [pid for pid in tree if os.path.basename(_exe(pid)) == "nivra"]
        check(len(programs) == 1, "one Nivra process should run under the demo: %r" % programs)
        os.kill(programs[0], signal.SIGTERM)
        demo.wait(60)
        out.poll()
        check(any("Nivra ended" in line for line in out.lines), "the demo did not report the end")
        wait_for(lambda: not [pid for pid in tree if alive(pid)], 30,
                 "the stand-in, the display and Nivra's processes to end")
        try:
            stand_in.requests()
        except (OSError, Failure):
            pass
        else:
            raise Failure("the stand-in still answers after the demo ended")
        check(not _display_left(display, tree), "the demo's display is left")
    finally:
        if demo.poll() is None:
            os.killpg(demo.pid, signal.SIGKILL)
            demo.wait(10)
        print("\n".join("    | " + line for line in out.poll()))


def _display_left(display, tree):
    """Whether the demo's X server, or its socket, outlived it. Another test's private display
    may take the freed number at once: a socket whose lock names a live server outside the
    demo's processes is that one's."""
    number = display[1:]
    if not os.path.exists("/tmp/.X11-unix/X" + number):
        return False
    try:
        with open("/tmp/.X%s-lock" % number) as lock:
            owner = int(lock.read().strip())
    except (OSError, ValueError):
        return True
    return owner in tree or not alive(owner)


def _colours(path):
    """How many colours the PNG image shows (0 when it is not there yet)."""
    try:
        with open(path, "rb") as f:
            if f.read(8) != PNG_SIGNATURE:
                return 0
        answer = subprocess.run(["identify", "-format", "%k", path], capture_output=True,
                                timeout=30, check=False)
        return int(answer.stdout or 0)
    except (OSError, ValueError):
        return 0


def _exe(pid):
    try:
        return os.readlink("/proc/%d/exe" % pid)
    except OSError:
        return ""


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    try:
        run(args)
    except Failure as problem:
        print("FAILED: %s" % problem)
        return 1
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
