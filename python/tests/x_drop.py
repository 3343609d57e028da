"""Drops files on an X window the way a file manager does: the XDND protocol (version 5) spoken from a source
window of our own through libX11 (ctypes), the file list handed over as text/uri-list."""

import ctypes
import ctypes.util
import pathlib
import time

x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XCreateSimpleWindow.restype = ctypes.c_ulong
x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 2 + [ctypes.c_uint] * 3 + \
    [ctypes.c_ulong] * 2
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XSetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XPending.argtypes = [ctypes.c_void_p]
x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
x11.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                ctypes.c_int, ctypes.c_char_p, ctypes.c_int]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
x11.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]

CLIENT_MESSAGE, SELECTION_REQUEST, SELECTION_NOTIFY = 33, 30, 31


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]


class SelectionRequest(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("owner", ctypes.c_ulong), ("requestor", ctypes.c_ulong),
                ("selection", ctypes.c_ulong), ("target", ctypes.c_ulong), ("property", ctypes.c_ulong),
                ("time", ctypes.c_ulong)]


class SelectionNotify(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("requestor", ctypes.c_ulong), ("selection", ctypes.c_ulong),
                ("target", ctypes.c_ulong), ("property", ctypes.c_ulong), ("time", ctypes.c_ulong)]


class Event(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("client", ClientMessage), ("request", SelectionRequest),
                ("notify", SelectionNotify), ("pad", ctypes.c_long * 24)]


def drop(display_name, target, paths, x, y, timeout=10.0):
    """Drops `paths` at root position (x, y) on window `target`; True once the target said it finished."""
    display = x11.XOpenDisplay(display_name.encode())
    if not display:
        raise OSError(f"cannot open display {display_name}")
    atom = lambda name: x11.XInternAtom(display, name.encode(), 0)
    source = x11.XCreateSimpleWindow(display, x11.XDefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0)
    uri_list = atom("text/uri-list")
    selection = atom("XdndSelection")
    x11.XSetSelectionOwner(display, selection, source, 0)
    payload = "".join(pathlib.Path(p).resolve().as_uri() + "\r\n" for p in paths).encode()

    def send(kind, *values):
        event = Event()
        event.client.type = CLIENT_MESSAGE
        event.client.window = target
        event.client.message_type = atom(kind)
        event.client.format = 32
        for i, v in enumerate(values):
            event.client.l[i] = v
        x11.XSendEvent(display, target, 0, 0, ctypes.byref(event))
        x11.XFlush(display)

    def wait_for(test):
        deadline = time.monotonic() + timeout
        event = Event()
        while time.monotonic() < deadline:
            while x11.XPending(display):
                x11.XNextEvent(display, ctypes.byref(event))
                if event.type == SELECTION_REQUEST:
                    request = event.request
                    x11.XChangeProperty(display, request.requestor, request.property, uri_list, 8, 0, payload,
                                        len(payload))
                    answer = Event()
                    answer.notify.type = SELECTION_NOTIFY
                    answer.notify.requestor = request.requestor
                    answer.notify.selection = request.selection
                    answer.notify.target = request.target
                    answer.notify.property = request.property
                    answer.notify.time = request.time
                    x11.XSendEvent(display, request.requestor, 0, 0, ctypes.byref(answer))
                    x11.XFlush(display)
                elif event.type == CLIENT_MESSAGE and test(event.client):
                    return True
            time.sleep(0.02)
        return False

    try:
        send("XdndEnter", source, 5 << 24, uri_list, 0, 0)
        send("XdndPosition", source, 0, (x << 16) | y, 0, atom("XdndActionCopy"))
        accepted = wait_for(lambda m: m.message_type == atom("XdndStatus") and m.l[1] & 1)
        if not accepted:
            send("XdndLeave", source, 0, 0, 0, 0)
            return False
        send("XdndDrop", source, 0, 0, 0, 0)
        return wait_for(lambda m: m.message_type == atom("XdndFinished"))
    finally:
        x11.XDestroyWindow(display, source)
        x11.XCloseDisplay(display)
