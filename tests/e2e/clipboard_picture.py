"""A picture on the X clipboard, as a screenshot tool leaves one: a client of the test's own X
server owns CLIPBOARD and hands out image/png (and the list of its targets) to whoever asks,
from a thread with its own connection, until stopped."""

import ctypes
import ctypes.util
import threading
import time

SELECTION_REQUEST = 30
SELECTION_NOTIFY = 31
XA_ATOM = 4
PROP_MODE_REPLACE = 0


class _XSelectionRequestEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("owner", ctypes.c_ulong),
                ("requestor", ctypes.c_ulong), ("selection", ctypes.c_ulong),
                ("target", ctypes.c_ulong), ("property", ctypes.c_ulong), ("time", ctypes.c_ulong)]


class _XSelectionEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("requestor", ctypes.c_ulong),
                ("selection", ctypes.c_ulong), ("target", ctypes.c_ulong),
                ("property", ctypes.c_ulong), ("time", ctypes.c_ulong)]


class _XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xselectionrequest", _XSelectionRequestEvent),
                ("xselection", _XSelectionEvent), ("pad", ctypes.c_long * 24)]


class PictureOnClipboard:
    def __init__(self, display, png):
        self.png = png
        self.asked = []  # the targets asked for, in order
        x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XCreateSimpleWindow.restype = ctypes.c_ulong
        x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                          ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                                          ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XSetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                         ctypes.c_ulong]
        x.XGetSelectionOwner.restype = ctypes.c_ulong
        x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XPending.argtypes = [ctypes.c_void_p]
        x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(_XEvent)]
        x.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                      ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                      ctypes.c_void_p, ctypes.c_int]
        x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                 ctypes.POINTER(_XEvent)]
        x.XFlush.argtypes = [ctypes.c_void_p]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x = x
        self.dpy = x.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError("cannot open display " + display)
        self.window = x.XCreateSimpleWindow(self.dpy, x.XDefaultRootWindow(self.dpy), 0, 0, 1, 1,
                                            0, 0, 0)
        self.clipboard = self.atom("CLIPBOARD")
        self.targets = self.atom("TARGETS")
        self.image_png = self.atom("image/png")
        self._stop = threading.Event()
        self._thread = None

    def atom(self, name):
        return self.x.XInternAtom(self.dpy, name.encode(), 0)

    def start(self):
        self.x.XSetSelectionOwner(self.dpy, self.clipboard, self.window, 0)
        self.x.XFlush(self.dpy)
        if self.x.XGetSelectionOwner(self.dpy, self.clipboard) != self.window:
            raise RuntimeError("could not take the clipboard")
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def stop(self):
        self._stop.set()
        if self._thread:
            self._thread.join(5)
        self.x.XCloseDisplay(self.dpy)

    def _serve(self):
        event = _XEvent()
        while not self._stop.is_set():
            if not self.x.XPending(self.dpy):
                time.sleep(0.01)
                continue
            self.x.XNextEvent(self.dpy, ctypes.byref(event))
            if event.type == SELECTION_REQUEST:
                self._answer(event.xselectionrequest)

    def _answer(self, request):
        self.asked.append(request.target)
        prop = request.property or request.target
        if request.target == self.targets:
            atoms = (ctypes.c_ulong * 2)(self.targets, self.image_png)
            self.x.XChangeProperty(self.dpy, request.requestor, prop, XA_ATOM, 32,
                                   PROP_MODE_REPLACE, atoms, 2)
        elif request.target == self.image_png:
            data = ctypes.create_string_buffer(self.png, len(self.png))
            self.x.XChangeProperty(self.dpy, request.requestor, prop, self.image_png, 8,
                                   PROP_MODE_REPLACE, data, len(self.png))
        else:
            prop = 0  # refused: nothing but the picture is offered
        reply = _XEvent()
        reply.xselection.type = SELECTION_NOTIFY
        reply.xselection.requestor = request.requestor
        reply.xselection.selection = request.selection
        reply.xselection.target = request.target
        reply.xselection.property = prop
        reply.xselection.time = request.time
        self.x.XSendEvent(self.dpy, request.requestor, 0, 0, ctypes.byref(reply))
        self.x.XFlush(self.dpy)


def first_pixel(png):
    """The colour of a PNG's top-left pixel (8-bit RGB or RGBA): row 0's first pixel is stored
    as it is whatever the row's filter."""
    import struct
    import zlib
    offset, idat, header = 8, b"", None
    while offset < len(png):
        length, = struct.unpack(">I", png[offset:offset + 4])
        kind = png[offset + 4:offset + 8]
        body = png[offset + 8:offset + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        offset += 12 + length
    width, height, depth, colour = header[0], header[1], header[2], header[3]
    if depth != 8 or colour not in (2, 6):
        raise ValueError("not an 8-bit RGB(A) PNG: depth %d, colour type %d" % (depth, colour))
    rows = zlib.decompress(idat)
    return tuple(rows[1:4]), (width, height)
