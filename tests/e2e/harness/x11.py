"""Looks at and acts on the windows of an X display, through libX11 and ctypes.

There is no window manager under the test display, so the harness does what one
would do: it lists the mapped top-level windows, reads their titles and
geometry, and asks a window to close by sending it the WM_DELETE_WINDOW client
message (ICCCM 4.2.8.1), which is exactly what a user's click on the close
button makes a window manager send.
"""

import ctypes
import ctypes.util
import threading

_lib = None
_lib_lock = threading.Lock()

Window = ctypes.c_ulong
Atom = ctypes.c_ulong

ClientMessage = 33
NoEventMask = 0
IsViewable = 2
AnyPropertyType = 0
Success = 0


class _ClientMessageData(ctypes.Union):
    _fields_ = [("b", ctypes.c_char * 20), ("s", ctypes.c_short * 10), ("l", ctypes.c_long * 5)]


class _XClientMessageEvent(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("window", Window),
        ("message_type", Atom),
        ("format", ctypes.c_int),
        ("data", _ClientMessageData),
    ]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _XClientMessageEvent), ("pad", ctypes.c_long * 24)]


class _XWindowAttributes(ctypes.Structure):
    _fields_ = [
        ("x", ctypes.c_int),
        ("y", ctypes.c_int),
        ("width", ctypes.c_int),
        ("height", ctypes.c_int),
        ("border_width", ctypes.c_int),
        ("depth", ctypes.c_int),
        ("visual", ctypes.c_void_p),
        ("root", Window),
        ("class", ctypes.c_int),
        ("bit_gravity", ctypes.c_int),
        ("win_gravity", ctypes.c_int),
        ("backing_store", ctypes.c_int),
        ("backing_planes", ctypes.c_ulong),
        ("backing_pixel", ctypes.c_ulong),
        ("save_under", ctypes.c_int),
        ("colormap", ctypes.c_ulong),
        ("map_installed", ctypes.c_int),
        ("map_state", ctypes.c_int),
        ("all_event_masks", ctypes.c_long),
        ("your_event_mask", ctypes.c_long),
        ("do_not_propagate_mask", ctypes.c_long),
        ("override_redirect", ctypes.c_int),
        ("screen", ctypes.c_void_p),
    ]


_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
# A window can vanish between listing and reading it; Xlib's default handler
# would end the test process for that, so errors are ignored.
_ignore_errors = _ERROR_HANDLER(lambda display, event: 0)


def _x11():
    global _lib
    with _lib_lock:
        if _lib is None:
            path = ctypes.util.find_library("X11") or "libX11.so.6"
            lib = ctypes.CDLL(path)
            lib.XOpenDisplay.restype = ctypes.c_void_p
            lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
            lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
            lib.XDefaultRootWindow.restype = Window
            lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
            lib.XInternAtom.restype = Atom
            lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
            lib.XQueryTree.argtypes = [
                ctypes.c_void_p, Window, ctypes.POINTER(Window), ctypes.POINTER(Window),
                ctypes.POINTER(ctypes.POINTER(Window)), ctypes.POINTER(ctypes.c_uint)]
            lib.XGetWindowAttributes.argtypes = [
                ctypes.c_void_p, Window, ctypes.POINTER(_XWindowAttributes)]
            lib.XTranslateCoordinates.argtypes = [
                ctypes.c_void_p, Window, Window, ctypes.c_int, ctypes.c_int,
                ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int), ctypes.POINTER(Window)]
            lib.XGetWindowProperty.argtypes = [
                ctypes.c_void_p, Window, Atom, ctypes.c_long, ctypes.c_long, ctypes.c_int, Atom,
                ctypes.POINTER(Atom), ctypes.POINTER(ctypes.c_int),
                ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                ctypes.POINTER(ctypes.c_void_p)]
            lib.XSendEvent.argtypes = [
                ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_long, ctypes.POINTER(_XEvent)]
            lib.XFlush.argtypes = [ctypes.c_void_p]
            lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
            lib.XFree.argtypes = [ctypes.c_void_p]
            lib.XSetErrorHandler.argtypes = [_ERROR_HANDLER]
            lib.XSetErrorHandler(_ignore_errors)
            _lib = lib
        return _lib


class TopLevel:
    """One mapped top-level window as the X server sees it."""

    def __init__(self, xid, title, wm_class, pid, x, y, width, height, frame_extents):
        self.xid = xid
        self.title = title
        self.wm_class = wm_class
        self.pid = pid
        self.x, self.y, self.width, self.height = x, y, width, height
        # Client-side decorations draw shadows inside the X window; GTK
        # announces their widths as _GTK_FRAME_EXTENTS (left, right, top, bottom).
        self.frame_extents = frame_extents

    @property
    def content_size(self):
        left, right, top, bottom = self.frame_extents or (0, 0, 0, 0)
        return (self.width - left - right, self.height - top - bottom)

    def __repr__(self):
        return "TopLevel(0x%x, %r, %dx%d+%d+%d, class=%r, pid=%r)" % (
            self.xid, self.title, self.width, self.height, self.x, self.y, self.wm_class, self.pid)


class Display:
    """A connection to one X display; use as a context manager."""

    def __init__(self, name):
        self._lib = _x11()
        self._dpy = self._lib.XOpenDisplay(name.encode())
        if not self._dpy:
            raise RuntimeError("cannot open X display %s" % name)
        self._root = self._lib.XDefaultRootWindow(self._dpy)

    def close(self):
        if self._dpy:
            self._lib.XCloseDisplay(self._dpy)
            self._dpy = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def _atom(self, name):
        return self._lib.XInternAtom(self._dpy, name.encode(), 0)

    def _property(self, xid, name, type_name=None):
        """Raw bytes and format of a window property, or (None, 0)."""
        actual_type = Atom()
        actual_format = ctypes.c_int()
        nitems = ctypes.c_ulong()
        after = ctypes.c_ulong()
        data = ctypes.c_void_p()
        req_type = self._atom(type_name) if type_name else AnyPropertyType
        status = self._lib.XGetWindowProperty(
            self._dpy, xid, self._atom(name), 0, 65536, 0, req_type, ctypes.byref(actual_type),
            ctypes.byref(actual_format), ctypes.byref(nitems), ctypes.byref(after),
            ctypes.byref(data))
        if status != Success or not data.value:
            return None, 0
        try:
            fmt = actual_format.value
            if fmt == 8:
                return ctypes.string_at(data.value, nitems.value), 8
            if fmt == 32:
                # Format-32 items are C longs on the client side.
                arr = ctypes.cast(data, ctypes.POINTER(ctypes.c_long))
                return [arr[i] for i in range(nitems.value)], 32
            return None, fmt
        finally:
            self._lib.XFree(data)

    def _title(self, xid):
        raw, _ = self._property(xid, "_NET_WM_NAME", "UTF8_STRING")
        if raw is None:
            raw, _ = self._property(xid, "WM_NAME")
        return raw.decode("utf-8", "replace") if raw is not None else None

    def toplevels(self):
        """Every mapped, viewable child of the root window, bottom to top."""
        root_ret, parent_ret = Window(), Window()
        children = ctypes.POINTER(Window)()
        count = ctypes.c_uint()
        self._lib.XSync(self._dpy, 0)
        if not self._lib.XQueryTree(self._dpy, self._root, ctypes.byref(root_ret),
                                    ctypes.byref(parent_ret), ctypes.byref(children),
                                    ctypes.byref(count)):
            return []
        xids = [children[i] for i in range(count.value)]
        if children:
            self._lib.XFree(children)
        found = []
        for xid in xids:
            attrs = _XWindowAttributes()
            if not self._lib.XGetWindowAttributes(self._dpy, xid, ctypes.byref(attrs)):
                continue
            if attrs.map_state != IsViewable or attrs.override_redirect:
                continue
            x, y, child = ctypes.c_int(), ctypes.c_int(), Window()
            self._lib.XTranslateCoordinates(self._dpy, xid, self._root, 0, 0, ctypes.byref(x),
                                            ctypes.byref(y), ctypes.byref(child))
            raw_class, _ = self._property(xid, "WM_CLASS")
            wm_class = tuple(p.decode("utf-8", "replace") for p in raw_class.split(b"\0") if p) \
                if raw_class else ()
            pid, _ = self._property(xid, "_NET_WM_PID")
            extents, _ = self._property(xid, "_GTK_FRAME_EXTENTS")
            found.append(TopLevel(
                xid, self._title(xid), wm_class, pid[0] if pid else None, x.value, y.value,
                attrs.width, attrs.height, tuple(extents) if extents else None))
        return found

    def request_close(self, xid):
        """Sends WM_DELETE_WINDOW, as a window manager does for the close button."""
        event = _XEvent()
        event.xclient.type = ClientMessage
        event.xclient.window = xid
        event.xclient.message_type = self._atom("WM_PROTOCOLS")
        event.xclient.format = 32
        event.xclient.data.l[0] = self._atom("WM_DELETE_WINDOW")
        event.xclient.data.l[1] = 0  # CurrentTime
        self._lib.XSendEvent(self._dpy, xid, 0, NoEventMask, ctypes.byref(event))
        self._lib.XSync(self._dpy, 0)

    def supports_delete(self, xid):
        protocols, _ = self._property(xid, "WM_PROTOCOLS")
        return bool(protocols) and self._atom("WM_DELETE_WINDOW") in protocols
