"""Drives the real Nivra program the way a user does, for the end-to-end test and the figures.

Everything runs on a private X server (Xvfb) and against the local stand-in of the service:

- XServer:     Xvfb on a free display number, stopped at the end.
- Screen:      the X connection of the test (ctypes over libX11 and libXtst): screen grabs,
               pixel colours, synthetic key events with exact timing, the clipboard, and the
               close request a window manager would send.
- Pointer and keyboard input goes through xdotool (real XTEST events into the window).
- StandIn:     tests/stand_in/stand_in.py on free ports; its admin interface reads back what it
               holds and what it received, and switches faults on.
- Program:     the nivra executable with the service addresses pointed at the stand-in, its test
               driver on standard input (window state, navigation bar text), Qt WebEngine's
               remote debugging on a free local port (read-only looks into the three web pages:
               what they show and where their elements lie), and a recorder in place of the
               desktop's web browser.

Nothing here prints a cookie; the only credentials used are the stand-in's public demo account.
"""

import base64
import ctypes
import ctypes.util
import http.client
import json
import os
import queue
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_ROOT = os.path.dirname(os.path.dirname(HERE))
STAND_IN = os.path.join(SOURCE_ROOT, "tests", "stand_in", "stand_in.py")

DEMO_USER = "demo"
DEMO_PASSWORD = "nivra-demo"  # the stand-in's public demo account
TRACE = bool(os.environ.get("NIVRA_E2E_TRACE"))  # print the waits that took over a second


class Failure(AssertionError):
    pass


def wait_for(condition, timeout, what, interval=0.05):
    """Polls `condition` until it gives a true value, which is returned; fails after `timeout`
    seconds naming `what`. Checks once more at the deadline, so a slow machine only makes a
    failure slower."""
    started = time.monotonic()
    deadline = started + timeout
    while True:
        value = condition()
        if value:
            if TRACE and time.monotonic() - started > 1:
                print("      (%.1f s waiting for %s)" % (time.monotonic() - started, what))
            return value
        if time.monotonic() >= deadline:
            value = condition()
            if value:
                return value
            raise Failure("timed out after %.0f s waiting for %s" % (timeout, what))
        time.sleep(interval)


def ended_with_us():
    """A command prefix that ends the started process when the test process dies (a test killed
    at its time limit leaves no X server or program behind)."""
    return ["setpriv", "--pdeathsig", "TERM"] if shutil.which("setpriv") else []


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# ---------------------------------------------------------------------------------------------
# Images


class Image:
    """Pixels of a screen area: rows of 32-bit little-endian BGRX values."""

    def __init__(self, width, height, data, stride):
        self.width, self.height, self.data, self.stride = width, height, data, stride

    def pixel(self, x, y):
        """(r, g, b) at x, y of this image."""
        i = y * self.stride + x * 4
        return self.data[i + 2], self.data[i + 1], self.data[i]

    def rgb_rows(self):
        for y in range(self.height):
            row = self.data[y * self.stride:y * self.stride + self.width * 4]
            out = bytearray(self.width * 3)
            out[0::3] = row[2::4]
            out[1::3] = row[1::4]
            out[2::3] = row[0::4]
            yield bytes(out)

    def save_png(self, path):
        def chunk(kind, body):
            return (struct.pack(">I", len(body)) + kind + body
                    + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

        raw = b"".join(b"\x00" + row for row in self.rgb_rows())
        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)
        with open(path, "wb") as out:
            out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
                      + chunk(b"IDAT", zlib.compress(raw, 3)) + chunk(b"IEND", b""))

    def count(self, predicate, x0=0, y0=0, x1=None, y1=None):
        """Pixels in the box [x0, x1) x [y0, y1) whose (r, g, b) satisfies predicate."""
        x1 = self.width if x1 is None else x1
        y1 = self.height if y1 is None else y1
        n = 0
        for y in range(y0, y1):
            for x in range(x0, x1):
                if predicate(self.pixel(x, y)):
                    n += 1
        return n


def dark(rgb):
    return max(rgb) < 110


def near(colour, tolerance=6):
    return lambda rgb: all(abs(a - b) <= tolerance for a, b in zip(rgb, colour))


# ---------------------------------------------------------------------------------------------
# The X server and the test's own X connection


class XServer:
    """Xvfb on a display number it picks itself."""

    def __init__(self, width=1280, height=900):
        read, write = os.pipe()
        self.process = subprocess.Popen(
            ended_with_us() + ["Xvfb", "-displayfd", str(write), "-screen", "0", "%dx%dx24" % (width, height),
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        number = b""
        with os.fdopen(read, "rb") as pipe:
            while not number.endswith(b"\n"):
                byte = pipe.read(1)
                if not byte:
                    raise Failure("Xvfb did not start")
                number += byte
        self.display = ":" + number.decode().strip()

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong),
                ("blue_mask", ctypes.c_ulong), ("obdata", ctypes.c_void_p)]


class _XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class _XSelectionEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("requestor", ctypes.c_ulong),
                ("selection", ctypes.c_ulong), ("target", ctypes.c_ulong),
                ("property", ctypes.c_ulong), ("time", ctypes.c_ulong)]


class _XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xclient", _XClientMessageEvent),
                ("xselection", _XSelectionEvent), ("pad", ctypes.c_long * 24)]


class Screen:
    """The test's own connection to the X server."""

    ZPIXMAP = 2
    SELECTION_NOTIFY = 31
    CLIENT_MESSAGE = 33

    def __init__(self, display):
        self.display_name = display
        x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        t = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XGetImage.restype = ctypes.POINTER(_XImage)
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XFlush.argtypes = [ctypes.c_void_p]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XStringToKeysym.restype = ctypes.c_ulong
        x.XStringToKeysym.argtypes = [ctypes.c_char_p]
        x.XKeysymToKeycode.restype = ctypes.c_ubyte
        x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                 ctypes.POINTER(_XEvent)]
        x.XCreateSimpleWindow.restype = ctypes.c_ulong
        x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                          ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                                          ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
        x.XConvertSelection.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                        ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
        x.XCheckTypedWindowEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                             ctypes.POINTER(_XEvent)]
        x.XGetWindowProperty.argtypes = [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
            ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
            ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
            ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
        x.XDeleteProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong]
        x.XSetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                         ctypes.c_ulong]
        x.XGetSelectionOwner.restype = ctypes.c_ulong
        x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        t.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                        ctypes.c_ulong]
        self.x, self.t = x, t
        self.dpy = x.XOpenDisplay(display.encode())
        if not self.dpy:
            raise Failure("cannot open display " + display)
        self.root = x.XDefaultRootWindow(self.dpy)
        self._clipboard_window = None

    def grab(self, left, top, width, height):
        image = self.x.XGetImage(self.dpy, self.root, left, top, width, height,
                                 ctypes.c_ulong(-1).value, self.ZPIXMAP)
        if not image:
            raise Failure("cannot read the screen")
        try:
            im = image.contents
            data = ctypes.string_at(im.data, im.bytes_per_line * im.height)
            return Image(im.width, im.height, data, im.bytes_per_line)
        finally:
            self.x.XFree(image.contents.data)
            self.x.XFree(image)

    def key(self, name, press):
        """A key event through XTEST, flushed at once (for timing)."""
        code = self.x.XKeysymToKeycode(self.dpy, self.x.XStringToKeysym(name.encode()))
        self.t.XTestFakeKeyEvent(self.dpy, code, 1 if press else 0, 0)
        self.x.XFlush(self.dpy)

    def atom(self, name):
        return self.x.XInternAtom(self.dpy, name.encode(), 0)

    def request_close(self, window):
        """The message a window manager sends when the user clicks the close button."""
        event = _XEvent()
        event.xclient.type = self.CLIENT_MESSAGE
        event.xclient.window = window
        event.xclient.message_type = self.atom("WM_PROTOCOLS")
        event.xclient.format = 32
        event.xclient.data[0] = self.atom("WM_DELETE_WINDOW")
        event.xclient.data[1] = 0  # CurrentTime
        self.x.XSendEvent(self.dpy, window, 0, 0, ctypes.byref(event))
        self.x.XFlush(self.dpy)

    def _clipboard_requestor(self):
        if self._clipboard_window is None:
            self._clipboard_window = self.x.XCreateSimpleWindow(self.dpy, self.root, 0, 0, 1, 1,
                                                                0, 0, 0)
        return self._clipboard_window

    def claim_clipboard(self):
        """Makes the test the CLIPBOARD's owner (holding nothing), so that a copy made after
        this can be told from an earlier one: the copying program takes the ownership."""
        self.x.XSetSelectionOwner(self.dpy, self.atom("CLIPBOARD"), self._clipboard_requestor(), 0)
        self.x.XFlush(self.dpy)

    def clipboard_taken(self):
        """Whether another client took the CLIPBOARD since claim_clipboard()."""
        owner = self.x.XGetSelectionOwner(self.dpy, self.atom("CLIPBOARD"))
        return owner not in (0, self._clipboard_window)

    def clipboard_text(self, timeout=10):
        """The CLIPBOARD selection as UTF-8 text, asked from its owner as any program would."""
        window = self._clipboard_requestor()
        clipboard, utf8 = self.atom("CLIPBOARD"), self.atom("UTF8_STRING")
        prop = self.atom("NIVRA_E2E")
        self.x.XDeleteProperty(self.dpy, window, prop)
        self.x.XConvertSelection(self.dpy, clipboard, utf8, prop, window, 0)
        self.x.XFlush(self.dpy)
        event = _XEvent()
        wait_for(lambda: self.x.XCheckTypedWindowEvent(self.dpy, window, self.SELECTION_NOTIFY,
                                                       ctypes.byref(event)),
                 timeout, "the clipboard's owner to answer", interval=0.02)
        if event.xselection.property == 0:
            return None
        chunks, offset = [], 0
        while True:
            kind, fmt = ctypes.c_ulong(), ctypes.c_int()
            items, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
            self.x.XGetWindowProperty(self.dpy, window, prop, offset, 1 << 20, 0, 0,
                                      ctypes.byref(kind), ctypes.byref(fmt), ctypes.byref(items),
                                      ctypes.byref(after), ctypes.byref(data))
            if kind.value == self.atom("INCR"):
                raise Failure("the clipboard answered incrementally; use a shorter text")
            if data.value:
                chunks.append(ctypes.string_at(data.value, items.value * (fmt.value // 8)))
                self.x.XFree(data)
            if after.value == 0:
                break
            offset += items.value * (fmt.value // 8) // 4
        self.x.XDeleteProperty(self.dpy, window, prop)
        return b"".join(chunks).decode("utf-8")


# ---------------------------------------------------------------------------------------------
# Pointer and keyboard through xdotool


class Input:
    def __init__(self, display):
        self.env = dict(os.environ, DISPLAY=display)

    def xdotool(self, *arguments):
        return subprocess.run(["xdotool", *[str(a) for a in arguments]], env=self.env,
                              check=True, stdout=subprocess.PIPE, timeout=60).stdout.decode()

    def move(self, x, y):
        self.xdotool("mousemove", int(x), int(y))

    def click(self, x, y, button=1):
        self.move(x, y)
        self.xdotool("click", button)

    def press(self, *keys):
        self.xdotool("key", "--delay", 30, *keys)

    def type(self, text):
        self.xdotool("type", "--delay", 25, text)

    def focus(self, window):
        """Gives a window the keyboard focus, as a window manager does for a new dialog (this
        X server runs none)."""
        def focused():
            self.xdotool("windowfocus", window)
            return int(self.xdotool("getwindowfocus").strip() or 0) == window
        wait_for(focused, 10, "the keyboard focus to reach window %d" % window, interval=0.2)

    def windows_of(self, pid):
        try:
            out = self.xdotool("search", "--maxdepth", 1, "--onlyvisible", "--pid", pid)
        except subprocess.CalledProcessError:
            return []
        return [int(w) for w in out.split()]

    def windows(self, name):
        try:
            out = self.xdotool("search", "--maxdepth", 1, "--onlyvisible", "--name", name)
        except subprocess.CalledProcessError:
            return []
        return [int(w) for w in out.split()]

    def geometry(self, window):
        """(left, top, width, height) of a window on the screen."""
        out = self.xdotool("getwindowgeometry", "--shell", window)
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


# ---------------------------------------------------------------------------------------------
# The stand-in service


class StandIn:
    def __init__(self, *arguments):
        self.process = subprocess.Popen(
            [sys.executable, "-B", STAND_IN, "--port", "0", "--seed", "--exit-on-stdin-close",
             *arguments],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.base = self.process.stdout.readline().decode().strip()
        self.upload = self.process.stdout.readline().decode().strip()
        if not self.base.startswith("http://"):
            raise Failure("the stand-in did not start")
        self.port = int(self.base.rsplit(":", 1)[1])

    def stop(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            self.process.terminate()
            self.process.wait(10)
        self.process.stdout.close()

    def call(self, method, target, body=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        data = None if body is None else json.dumps(body).encode()
        connection.request(method, target, body=data,
                           headers={"Content-Type": "application/json"} if data else {})
        response = connection.getresponse()
        answer = response.read()
        connection.close()
        if response.status >= 300:
            raise Failure("admin call %s %s answered %d" % (method, target, response.status))
        return answer

    def state(self):
        return json.loads(self.call("GET", "/__admin/state"))

    def requests(self):
        return json.loads(self.call("GET", "/__admin/requests"))

    def body(self, index):
        return self.call("GET", "/__admin/requests/%d/body" % index)

    def add_fault(self, **rule):
        self.call("POST", "/__admin/faults", rule)

    def clear_faults(self):
        self.call("DELETE", "/__admin/faults")

    def notebooks(self, user_id=1):
        return [nb for nb in self.state()["notebooks"]
                if nb["user_id"] == user_id and not nb["deleted"]]

    def notes(self, notebook_id):
        return [n for n in self.state()["notes"]
                if n["notebook_id"] == notebook_id and not n["deleted"]]

    def note(self, note_id):
        return next(n for n in self.state()["notes"] if n["id"] == note_id)

    def puts(self, note_id, after=0):
        """The save requests for a note after log index `after`: (index, JSON body)."""
        found = []
        for r in self.requests():
            if (r["index"] > after and r["method"] == "PUT"
                    and r["target"] == "/author/notes/%d" % note_id):
                found.append((r["index"], json.loads(self.body(r["index"]))))
        return found

    def last_index(self):
        entries = self.requests()
        return entries[-1]["index"] if entries else 0


# ---------------------------------------------------------------------------------------------
# Qt WebEngine's remote debugging: looks into the program's web pages


class DevTools:
    def __init__(self, port):
        self.port = port

    def targets(self):
        try:
            connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
            connection.request("GET", "/json/list")
            answer = json.loads(connection.getresponse().read())
            connection.close()
            return [t for t in answer if t.get("type") == "page"]
        except (OSError, ValueError):
            return []

    def page(self, predicate, timeout=60, what="a web page"):
        target = wait_for(lambda: next((t for t in self.targets() if predicate(t["url"])), None),
                          timeout, what)
        return Page(target["webSocketDebuggerUrl"])


class Page:
    """One web page of the program, through a minimal WebSocket client of the DevTools protocol."""

    def __init__(self, address):
        self.address = address
        self.sock = None
        self.next_id = 0

    def connect(self):
        parts = urllib.parse.urlsplit(self.address)
        self.sock = socket.create_connection((parts.hostname, parts.port), timeout=60)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall(("GET %s HTTP/1.1\r\nHost: %s:%d\r\nUpgrade: websocket\r\n"
                           "Connection: Upgrade\r\nSec-WebSocket-Key: %s\r\n"
                           "Sec-WebSocket-Version: 13\r\n\r\n"
                           % (parts.path, parts.hostname, parts.port, key)).encode())
        head = b""
        while b"\r\n\r\n" not in head:
            byte = self.sock.recv(1)
            if not byte:
                raise Failure("the page's debugging connection closed")
            head += byte
        if b" 101 " not in head.split(b"\r\n", 1)[0]:
            raise Failure("the page refused the debugging connection")

    def _exact(self, n):
        data = b""
        while len(data) < n:
            more = self.sock.recv(n - len(data))
            if not more:
                raise Failure("the page's debugging connection closed")
            data += more
        return data

    def _send(self, text, opcode=1):
        payload = text if isinstance(text, bytes) else text.encode()
        head = bytes([0x80 | opcode])
        n = len(payload)
        if n < 126:
            head += bytes([0x80 | n])
        elif n < 65536:
            head += bytes([0x80 | 126]) + struct.pack(">H", n)
        else:
            head += bytes([0x80 | 127]) + struct.pack(">Q", n)
        mask = os.urandom(4)
        self.sock.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))

    def _receive(self):
        message = b""
        while True:
            first, second = self._exact(2)
            n = second & 0x7F
            if n == 126:
                n = struct.unpack(">H", self._exact(2))[0]
            elif n == 127:
                n = struct.unpack(">Q", self._exact(8))[0]
            payload = self._exact(n)
            opcode = first & 0x0F
            if opcode == 9:
                self._send(payload, opcode=10)
                continue
            if opcode == 8:
                raise Failure("the page closed its debugging connection")
            message += payload
            if first & 0x80:
                return json.loads(message)

    def call(self, method, **params):
        if self.sock is None:
            self.connect()
        self.next_id += 1
        self._send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            answer = self._receive()
            if answer.get("id") == self.next_id:
                if "error" in answer:
                    raise Failure("%s failed: %s" % (method, answer["error"]))
                return answer["result"]

    def eval(self, expression):
        """The value of a script expression in the page (read-only looks only)."""
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True,
                           awaitPromise=True)
        if "exceptionDetails" in result:
            raise Failure("script failed in the page: %s" % result["exceptionDetails"].get("text"))
        return result["result"].get("value")

    def rect(self, selector):
        """(left, top, width, height) of the first element matching selector, in page pixels,
        or None."""
        return self.eval("(() => { const e = document.querySelector(%s); if (!e) return null;"
                         " const r = e.getBoundingClientRect();"
                         " return [r.left, r.top, r.width, r.height]; })()" % json.dumps(selector))

    def close(self):
        if self.sock is not None:
            self.sock.close()
            self.sock = None


# ---------------------------------------------------------------------------------------------
# The program


def process_tree(root_pid):
    """Pids of the live processes descending from root_pid (root included)."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                if fields[0] != "Z":
                    parents[int(entry)] = int(fields[1])
            except (OSError, IndexError):
                pass
    tree, grew = {root_pid} if root_pid in parents else set(), True
    while grew:
        grew = False
        for pid, parent in parents.items():
            if parent in tree and pid not in tree:
                tree.add(pid)
                grew = True
    return tree


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def kill_all(process, pids):
    """Kills the process's group (SIGKILL), waits for the process, then kills what is left of
    `pids` (helpers that left the group, such as the web engine's zygotes)."""
    if process.poll() is None:
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except OSError:
            pass
        process.wait(30)
    for pid in pids:
        if alive(pid):
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass


def resident_kib(pids):
    """Sum of the proportional set sizes (shared pages split between their users) in KiB."""
    total = 0
    for pid in pids:
        try:
            with open("/proc/%d/smaps_rollup" % pid) as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


class Program:
    """The nivra executable running in the X server against the stand-in."""

    def __init__(self, executable, display, stand_in, work_dir, home=None):
        self.work_dir = work_dir
        # A home of its own, or one an earlier run left (what the program keeps between runs).
        self.home = home or tempfile.mkdtemp(prefix="home-", dir=work_dir)
        recorder_dir = os.path.join(work_dir, "browser")
        os.makedirs(recorder_dir, exist_ok=True)
        self.opened_log = os.path.join(work_dir, "opened-in-browser.txt")
        # The desktop's web browser is replaced by a recorder of what it was asked to open.
        for name in ("xdg-open", "x-www-browser", "www-browser", "sensible-browser"):
            path = os.path.join(recorder_dir, name)
            with open(path, "w") as f:
                f.write('#!/bin/sh\nprintf "%%s\\n" "$*" >> "%s"\n' % self.opened_log)
            os.chmod(path, 0o755)
        self.debug_port = free_port()
        env = {k: v for k, v in os.environ.items()
               if k not in ("XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "BROWSER", "DEFAULT_BROWSER",
                            "QT_QPA_PLATFORMTHEME", "SESSION_MANAGER")}
        env.update({
            "DISPLAY": display,
            "QT_QPA_PLATFORM": "xcb",
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_STATE_HOME": os.path.join(self.home, ".local", "state"),
            "XDG_RUNTIME_DIR": self.home,
            "PATH": recorder_dir + os.pathsep + os.environ.get("PATH", ""),
            "NIVRA_SERVICE_BASE": stand_in.base,
            "NIVRA_UPLOAD_ENDPOINT": stand_in.upload,
            "NIVRA_IMAGE_HOST": stand_in.upload,
            "NIVRA_ANNOUNCEMENT_URL": "",
            "NIVRA_TEST_DRIVER": "1",
            # The diagnostics log is on, so the test can read what it holds.
            "NIVRA_LOG": "debug",
            "QTWEBENGINE_REMOTE_DEBUGGING": "127.0.0.1:%d" % self.debug_port,
        })
        self.started = time.monotonic()
        self.stderr = open(os.path.join(work_dir, "program-stderr.txt"), "ab")
        self.process = subprocess.Popen(ended_with_us() + [executable], env=env,
                                        stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=self.stderr,
                                        start_new_session=True)
        self.lines = queue.Queue()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self.devtools = DevTools(self.debug_port)
        self.seen_pids = set()
        self._lock = threading.Lock()

    def diagnostics_log(self):
        """The text of the program's diagnostics log file ("" when there is none)."""
        path = os.path.join(self.home, ".local", "state", "nivra", "nivra.log")
        try:
            with open(path, encoding="utf-8", errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def _read(self):
        for raw in self.process.stdout:
            self.lines.put(raw.decode("utf-8", "replace").rstrip("\n"))
        self.lines.put(None)

    def expect_line(self, prefix, timeout=60):
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise Failure("the program did not answer %r in time" % prefix)
            try:
                line = self.lines.get(timeout=left)
            except queue.Empty:
                continue
            if line is None:
                raise Failure("the program ended (status %s) while waiting for %r"
                              % (self.process.poll(), prefix))
            if line.startswith(prefix):
                return line[len(prefix):].strip()

    def command(self, line, answer_prefix, timeout=30):
        with self._lock:
            self.process.stdin.write((line + "\n").encode())
            self.process.stdin.flush()
            return self.expect_line(answer_prefix, timeout)

    def state(self):
        return json.loads(self.command("state", "state "))

    def note_pids(self):
        """Remembers every process of the program seen so far (for the check at its end)."""
        tree = process_tree(self.process.pid)
        self.seen_pids |= tree
        return tree

    def opened_in_browser(self):
        try:
            with open(self.opened_log) as f:
                return [line.strip() for line in f if line.strip()]
        except OSError:
            return []

    def kill(self):
        kill_all(self.process, self.note_pids())
        self.stderr.close()


# ---------------------------------------------------------------------------------------------
# The main window and its controls


# Places of controls inside MainWindow (left, top, width, height), from the window's design:
# controls on a tab page lie relative to the tab control at 7, 65.
TABS = (7, 65)


def on_page(left, top, width, height):
    return (TABS[0] + left, TABS[1] + top, width, height)


CONTROLS = {
    "nav": (0 - 1, 3, 850, 50),
    "tabs": (7, 65, 820, 590),
    "wke": on_page(6, 28, 808, 556),
    "notebooks": on_page(16, 40, 260, 535),
    "notes": on_page(281, 40, 260, 535),
    "new-notebook": on_page(548 + 12, 34 + 24, 240, 32),
    "new-note": on_page(548 + 12, 34 + 60, 240, 32),
    "backup": on_page(548 + 12, 34 + 96, 240, 32),
    "local-file": on_page(548 + 4, 34 + 501, 240, 32),
    "save": on_page(10, 25, 23, 23),
    "undo": on_page(35, 25, 23, 23),
    "redo": on_page(60, 25, 23, 23),
    "image": on_page(87, 25, 23, 23),
    "download": on_page(112, 25, 23, 23),
    "delete": on_page(136, 25, 23, 23),
    "title": on_page(169, 24, 235, 25),
    "export": on_page(497, 24, 23, 23),
    "editor": on_page(8 + 1, 49 + 1, 393, 530),
    "preview": on_page(414 + 1, 49 + 1, 395, 532),
}
ROW_HEIGHT = 30
HIGHLIGHT = (192, 192, 192)
WHITE = (255, 255, 255)


class Window:
    """MainWindow on the screen: controls by design place, input in window coordinates."""

    def __init__(self, screen, user_input, window_id):
        self.screen, self.input, self.id = screen, user_input, window_id
        self.refresh()

    def refresh(self):
        self.left, self.top, self.width, self.height = self.input.geometry(self.id)

    def control(self, name):
        left, top, width, height = CONTROLS[name]
        return self.left + left, self.top + top, width, height

    def centre(self, name):
        left, top, width, height = self.control(name)
        return left + width // 2, top + height // 2

    def click(self, name, button=1):
        self.input.click(*self.centre(name), button=button)

    def click_at(self, x, y, button=1):
        """A click at x, y in window coordinates."""
        self.input.click(self.left + x, self.top + y, button=button)

    def row_centre(self, grid, row_index):
        """Screen point in the middle of column 0 of a grid row (row 0 is the heading row).
        The grid has a one-pixel frame, so row i covers grid y 1 + 30 i .. 30 + 30 i."""
        left, top, _, _ = self.control(grid)
        return left + 60, top + 1 + ROW_HEIGHT * row_index + ROW_HEIGHT // 2

    def row_colour(self, grid, row_index):
        """Background colour of column 0 of a grid row, read at its left end where no text is."""
        left, top, _, _ = self.control(grid)
        return self.screen.grab(left + 3, top + 1 + ROW_HEIGHT * row_index + 3, 1, 1).pixel(0, 0)

    def rows_with_text(self, grid):
        """Row indexes of the rows of a grid that lie wholly in view and show text (dark
        pixels) in column 0."""
        left, top, width, height = self.control(grid)
        rows = (height - 2) // ROW_HEIGHT
        shot = self.screen.grab(left, top, width, 1 + ROW_HEIGHT * rows)
        found = []
        for r in range(rows):
            y0 = 1 + ROW_HEIGHT * r + 4
            if shot.count(dark, 6, y0, width - 30, y0 + ROW_HEIGHT - 8) > 8:
                found.append(r)
        return found

    def shot(self, name=None):
        if name is None:
            return self.screen.grab(self.left, self.top, self.width, self.height)
        return self.screen.grab(*self.control(name))

    def save_shot(self, path):
        self.shot().save_png(path)
        return path


def find_main_window(user_input, timeout=120):
    """The program's main window: the largest visible window titled "Nivra" (a message box may
    carry the same title)."""
    def found():
        best = None
        for window in user_input.windows("^Nivra$"):
            try:
                _, _, width, height = user_input.geometry(window)
            except subprocess.CalledProcessError:
                continue
            if width >= 400 and (best is None or width * height > best[0]):
                best = (width * height, window)
        return best[1] if best else None
    return wait_for(found, timeout, "the main window \"Nivra\" to appear", interval=0.2)


NOT_SIGNED_IN = "等待登陆"


def check(condition, message):
    if not condition:
        raise Failure(message)


class Session:
    """One run of the program with everything a step needs."""

    def __init__(self, executable, display, screen, user_input, stand_in, work_dir, out_dir,
                 label, home=None):
        self.screen, self.input, self.stand_in = screen, user_input, stand_in
        self.out, self.label = out_dir, label
        self.program = Program(executable, display, stand_in, work_dir, home)
        self.window = None
        self.nav = None
        self.preview = None
        self.editor_text = None  # what the editor is known to hold

    # -- start-up

    def wait_started(self):
        self.program.expect_line("ready", timeout=180)
        window_id = find_main_window(self.input)
        self.window = Window(self.screen, self.input, window_id)
        self.program.note_pids()
        self.nav = self.program.devtools.page(lambda u: u.endswith("/public/nav.html"),
                                              what="the navigation page")
        # The window is ready before its bar's page has loaded (the program's calls to it wait
        # for the load).
        wait_for(lambda: self.nav.eval("document.readyState === 'complete' && "
                                       "typeof msg === 'function'"), 60,
                 "the navigation page to load")
        # Every status text the program gives the bar, in order: the page's msg (and msgKeep,
        # for the failures that stay) is wrapped in
        # a recorder that passes each call on unchanged. (Watching the document instead misses
        # a text given again while it is still shown: the engine leaves the document as it is.)
        self.nav.eval("""(() => { if (window.__e2eStatuses) return true;
            window.__e2eStatuses = [];
            for (const name of ['msg', 'msgKeep']) {
              const show = window[name];
              window[name] = function (text) {
                window.__e2eStatuses.push(String(text));
                return show.apply(this, arguments);
              };
            }
            return true; })()""")

    def nav_name(self):
        return self.nav.eval("(document.getElementById('name') || {}).textContent")

    def statuses(self):
        return self.nav.eval("window.__e2eStatuses.slice()")

    def status_mark(self):
        return len(self.statuses())

    def wait_status(self, text, since, timeout=30):
        try:
            wait_for(lambda: text in self.statuses()[since:], timeout,
                     "the navigation bar to show %r" % text)
        except Failure as problem:
            raise Failure("%s; it showed %r" % (problem, self.statuses()[since:])) from None

    def preview_page(self):
        if self.preview is None:
            self.preview = self.program.devtools.page(lambda u: u.endswith("/public/index.html"),
                                                      what="the preview page")
        return self.preview

    def preview_text(self):
        # The preview's view is made when the editor page is first shown: its page may still be
        # loading (no #preview yet) when it is first read, which reads as no text yet.
        text = self.preview_page().eval(
            "(() => { const e = document.getElementById('preview'); return e ? e.innerText : null; })()")
        return text if text is not None else ""

    def page(self):
        return self.program.state()["page"]

    def wait_page(self, index, timeout=30):
        wait_for(lambda: self.page() == index, timeout, "page %d to be shown" % index)

    # -- the tab bar

    def tab_centres(self):
        """Screen points of the three tab captions, found on the screen: the pixel columns of
        the tab bar that stand out from its most common colour (dark text in the light theme,
        light text in the dark one) fall into three runs, one per caption."""
        left, top, width, _ = self.window.control("tabs")
        strip = self.screen.grab(left, top + 2, width, 22)
        counts = {}
        for x in range(width):
            for y in range(strip.height):
                counts[strip.pixel(x, y)] = counts.get(strip.pixel(x, y), 0) + 1
        ground = max(counts, key=counts.get)

        def ink(rgb):
            return dark(rgb) if not dark(ground) else min(rgb) > 150
        columns = [x for x in range(width)
                   if any(ink(strip.pixel(x, y)) for y in range(strip.height))]
        runs = []
        for x in columns:
            if runs and x - runs[-1][1] <= 12:
                runs[-1][1] = x
            else:
                runs.append([x, x])
        captions = [r for r in runs if r[1] - r[0] >= 20]
        check(len(captions) == 3,
              "the tab bar should show three captions, found %d" % len(captions))
        return [(left + (a + b) // 2, top + 12) for a, b in captions]

    def click_tab(self, index):
        # The bar is greyed out while a takeover of the sign-in view's session runs (a second
        # or so): its captions are found once it is enabled again.
        def centres():
            try:
                return self.tab_centres()
            except Failure:
                return None
        x, y = wait_for(centres, 10, "the tab bar's three captions")[index]
        self.input.click(x, y)

    # -- web content in the sign-in view and the preview

    def click_in_web(self, page, control, selector):
        rect = wait_for(lambda: page.rect(selector), 30, "%s in the page" % selector)
        left, top, _, _ = self.window.control(control)
        self.input.click(left + rect[0] + min(rect[2] / 2, 20), top + rect[1] + rect[3] / 2)

    def shows_ink(self, page, control, selector, minimum=20):
        """Whether the element's place on the screen shows something drawn on its background:
        pixels that differ clearly from the most common colour there."""
        rect = page.rect(selector)
        if not rect or rect[2] < 1 or rect[3] < 1:
            return False
        left, top, _, _ = self.window.control(control)
        shot = self.screen.grab(int(left + rect[0]), int(top + rect[1]), max(int(rect[2]), 1),
                                max(int(rect[3]), 1))
        colours = {}
        for y in range(shot.height):
            for x in range(shot.width):
                rgb = shot.pixel(x, y)
                colours[rgb] = colours.get(rgb, 0) + 1
        background = max(colours, key=colours.get)
        return sum(n for rgb, n in colours.items()
                   if sum(abs(a - b) for a, b in zip(rgb, background)) > 90) >= minimum

    def colour_share(self, page, control, selector, rgb):
        """The share of the element's place on the screen that shows the colour rgb."""
        rect = page.rect(selector)
        if not rect or rect[2] < 1 or rect[3] < 1:
            return 0.0
        left, top, _, _ = self.window.control(control)
        shot = self.screen.grab(int(left + rect[0]), int(top + rect[1]), int(rect[2]), int(rect[3]))
        return shot.count(near(rgb, 8)) / float(shot.width * shot.height)

    def sign_in_page(self):
        base = self.stand_in.base
        return self.program.devtools.page(lambda u: u.startswith(base + "/"),
                                          what="the sign-in view's page")

    def sign_in(self):
        """Signs in on the stand-in's form; returns seconds from the submit to page 1."""
        wke = self.sign_in_page()
        wait_for(lambda: wke.eval("!!document.getElementById('session_login')"), 60,
                 "the stand-in's sign-in form")
        self.click_in_web(wke, "wke", "#session_login")
        self.input.type(DEMO_USER)
        self.click_in_web(wke, "wke", "#session_password")
        self.input.type(DEMO_PASSWORD)
        # The keys reach the page after the engine's round trip: the form is sent once both
        # fields hold what was typed.
        wait_for(lambda: wke.eval(
            "[document.getElementById('session_login').value.length,"
            " document.getElementById('session_password').value.length]")
            == [len(DEMO_USER), len(DEMO_PASSWORD)], 30, "the sign-in form's fields to be filled")
        wke.close()
        rect = self.sign_in_page().rect("#sign-in-button")
        left, top, _, _ = self.window.control("wke")
        self.input.click(left + rect[0] + rect[2] / 2, top + rect[1] + rect[3] / 2)
        submitted = time.monotonic()
        try:
            self.wait_page(1, timeout=60)
        except Failure as problem:
            raise Failure("%s; %s" % (problem, self.sign_in_view_state())) from None
        return time.monotonic() - submitted

    def sign_in_view_state(self):
        """What the sign-in view shows, for a failed sign-in's message: its address, the form's
        error and how many characters each field holds (never the password itself)."""
        self.screenshot("sign-in-failed")
        page = self.sign_in_page()
        try:
            return "the sign-in view shows %s; statuses %r" % (page.eval(
                "JSON.stringify({address: location.href,"
                " error: (document.getElementById('sign-in-error') || {}).textContent || null,"
                " login: ((document.getElementById('session_login') || {}).value || '').length,"
                " password: ((document.getElementById('session_password') || {}).value || '')"
                ".length})"), self.statuses()) + "; the stand-in's last requests: %s" % ", ".join(
                    "%s %s" % (r["method"], r["target"].split("?")[0])
                    for r in self.stand_in.requests()[-8:])
        finally:
            page.close()

    # -- the grids

    def choose_row(self, grid, row_index):
        self.input.click(*self.window.row_centre(grid, row_index))

    def wait_rows(self, grid, rows, what):
        """Waits until exactly the rows 0 .. rows-1 of the grid show text."""
        expected = list(range(rows))
        wait_for(lambda: self.window.rows_with_text(grid) == expected, 30,
                 "%s: rows 0 to %d showing text (seen %s)"
                 % (what, rows - 1, self.window.rows_with_text(grid)))

    def notebook_row(self, notebook_id):
        ids = [nb["id"] for nb in self.stand_in.notebooks()]
        return ids.index(notebook_id) + 2  # heading row, the all-notebooks row, then notebooks

    def choose_notebook(self, notebook_id):
        mark = self.stand_in.last_index()
        self.choose_row("notebooks", self.notebook_row(notebook_id))
        target = "/author/notebooks/%d/notes" % notebook_id
        wait_for(lambda: any(r["target"] == target and r["index"] > mark
                             for r in self.stand_in.requests()), 30,
                 "the program to ask for the notes of notebook %d" % notebook_id)
        self.wait_rows("notes", 1 + len(self.stand_in.notes(notebook_id)),
                       "the note grid of notebook %d" % notebook_id)

    def open_note(self, notebook_id, note_id):
        ids = [n["id"] for n in self.stand_in.notes(notebook_id)]
        self.choose_row("notes", ids.index(note_id) + 1)
        self.wait_page(2)
        self.editor_text = self.stand_in.note(note_id)["content"]

    # -- the editor and the title box, read the way a user copies them

    def copy_from(self, control, timeout=10):
        """What the control holds, copied as a user does (None when the copy gives nothing).
        The keys reach the program some time after xdotool returns, so the clipboard is the
        test's own until the program has made this copy: an earlier copy is never read."""
        self.window.click(control)
        self.screen.claim_clipboard()
        self.input.press("ctrl+a", "ctrl+c")
        try:
            wait_for(self.screen.clipboard_taken, timeout, "the copy to reach the clipboard",
                     interval=0.02)
            text = self.screen.clipboard_text()
        except Failure:
            text = None  # nothing was selected, so nothing was copied
        self.input.press("ctrl+End")
        return text

    def editor_holds(self):
        return self.copy_from("editor")

    # -- dialogs

    def dialog(self, title, timeout=30):
        """Waits for the dialog titled `title` and gives it the keyboard."""
        windows = wait_for(lambda: self.input.windows("^%s$" % title), timeout,
                           "the dialog %r" % title)
        self.input.focus(windows[0])
        return windows[0]

    def dialog_gone(self, title, timeout=30):
        wait_for(lambda: not self.input.windows("^%s$" % title), timeout,
                 "the dialog %r to close" % title)

    def message_box(self, text, timeout=30):
        """Waits for a message box with `text` and gives it the keyboard."""
        wait_for(lambda: self.program.state().get("modal") == text, timeout,
                 "the message %r" % text)
        self.input.focus(wait_for(self.other_window, timeout, "the message box's window"))

    def other_windows(self):
        """The program's visible windows other than MainWindow: (window, geometry) pairs."""
        found = []
        for window in self.input.windows_of(self.program.process.pid):
            if window != self.window.id:
                try:
                    found.append((window, self.input.geometry(window)))
                except Exception:  # noqa: BLE001 - it went away meanwhile
                    pass
        return found

    def other_window(self):
        """The largest visible window of the program besides MainWindow, or None."""
        found = self.other_windows()
        return max(found, key=lambda f: f[1][2] * f[1][3])[0] if found else None

    def no_message_box(self, timeout=30):
        wait_for(lambda: not self.program.state().get("modal"), timeout,
                 "the message box to close")

    def answer(self, key):
        """Answers the open message box with a key: Return for its default (Yes), Escape for
        No."""
        self.input.press(key)

    def screenshot(self, name):
        path = os.path.join(self.out, "%s-%s.png" % (self.label, name))
        self.window.save_shot(path)
        print("    screenshot: " + path)
        return path

    # -- the end

    def close_and_answer(self, answers):
        """Asks the window to close as the window manager's close button does; answers each
        message that comes up with the given (text, key) pairs in order."""
        self.screen.request_close(self.window.id)
        for text, key in answers:
            self.message_box(text)
            self.answer(key)

    def wait_exit(self, timeout=60):
        wait_for(lambda: self.program.process.poll() is not None, timeout, "the program to end")
        return self.program.process.returncode

    def left_behind(self):
        sid = self.program.process.pid
        in_session = set()
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    with open("/proc/%s/stat" % entry) as f:
                        fields = f.read().rsplit(")", 1)[1].split()
                    if fields[0] != "Z" and int(fields[3]) == sid:
                        in_session.add(int(entry))
                except (OSError, IndexError):
                    pass
        return sorted({p for p in self.program.seen_pids if alive(p)} | in_session)

    def stop(self):
        for page in (self.nav, self.preview):
            if page is not None:
                page.close()
        self.program.kill()
