#!/usr/bin/env python3
"""Asks the program's main window to close as a window manager's close button does: a
WM_DELETE_WINDOW client message to the top-level window titled "Korvelt Terminal" on $DISPLAY.
With --find it only says whether that window is there (exit 0) or not (exit 1); with
--pid N only a window of process N (its _NET_WM_PID) counts.
Uses libX11 through ctypes, so no tool beyond the X libraries GTK already needs."""
import ctypes
import ctypes.util
import sys

TITLE = b"Korvelt Terminal"
CLIENT_MESSAGE = 33


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("window", ctypes.c_ulong),
        ("message_type", ctypes.c_ulong),
        ("format", ctypes.c_int),
        ("l", ctypes.c_long * 5),
    ]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


def main() -> int:
    x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                               ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)), ctypes.POINTER(ctypes.c_uint)]
    x11.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
    x11.XGetWMProtocols.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                    ctypes.POINTER(ctypes.c_int)]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(XEvent)]
    x11.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
                                       ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                       ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
                                       ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
    x11.XFree.argtypes = [ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    display = x11.XOpenDisplay(None)
    if not display:
        print("x11_close_window: cannot open $DISPLAY", file=sys.stderr)
        return 2
    protocols_atom = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    pid_atom = x11.XInternAtom(display, b"_NET_WM_PID", 0)
    args = sys.argv[1:]
    wanted_pid = int(args[args.index("--pid") + 1]) if "--pid" in args else None

    def of_wanted_process(window: int) -> bool:
        if wanted_pid is None:
            return True
        actual_type, actual_format = ctypes.c_ulong(), ctypes.c_int()
        items, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        if x11.XGetWindowProperty(display, window, pid_atom, 0, 1, 0, 6, ctypes.byref(actual_type),
                                  ctypes.byref(actual_format), ctypes.byref(items), ctypes.byref(after),
                                  ctypes.byref(data)) != 0 or not data:
            return False
        pid = ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0] if items.value == 1 else None
        x11.XFree(data)
        return pid == wanted_pid
    delete_atom = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)

    def takes_delete(window: int) -> bool:
        atoms = ctypes.POINTER(ctypes.c_ulong)()
        count = ctypes.c_int(0)
        if not x11.XGetWMProtocols(display, window, ctypes.byref(atoms), ctypes.byref(count)):
            return False
        found = any(atoms[i] == delete_atom for i in range(count.value))
        x11.XFree(atoms)
        return found

    root_out, parent_out = ctypes.c_ulong(), ctypes.c_ulong()
    children = ctypes.POINTER(ctypes.c_ulong)()
    count = ctypes.c_uint(0)
    x11.XQueryTree(display, x11.XDefaultRootWindow(display), ctypes.byref(root_out), ctypes.byref(parent_out),
                   ctypes.byref(children), ctypes.byref(count))
    target = None
    for i in range(count.value):
        name = ctypes.c_char_p()
        if (x11.XFetchName(display, children[i], ctypes.byref(name)) and name.value == TITLE
                and takes_delete(children[i]) and of_wanted_process(children[i])):
            target = children[i]
        if name.value is not None:
            x11.XFree(name)
    if children:
        x11.XFree(children)

    if target is None:
        x11.XCloseDisplay(display)
        return 1
    if "--find" not in args:
        event = XEvent()
        event.xclient.type = CLIENT_MESSAGE
        event.xclient.window = target
        event.xclient.message_type = protocols_atom
        event.xclient.format = 32
        event.xclient.l[0] = delete_atom
        event.xclient.l[1] = 0
        x11.XSendEvent(display, target, 0, 0, ctypes.byref(event))
        x11.XFlush(display)
    x11.XCloseDisplay(display)
    return 0


if __name__ == "__main__":
    sys.exit(main())
