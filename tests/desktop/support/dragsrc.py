#!/usr/bin/python3
"""A drag source for tests: a window titled "DragSource" at the top left corner of the screen
with three 150x100 boxes side by side, each to be dragged with the left button:
  FILES (x 0-150):   text/uri-list with the file:// URIs of the paths given as arguments
  TEXT  (x 150-300): only text/plain
  LINK  (x 300-450): text/uri-list with a web address
  MIXED (x 450-600): text/uri-list with a web address followed by the files, as a browser drags a
                     page together with its attachments
  SAVE<k>, then REFUSE<k> (a second row below, y 100-200, one box per option --save NAME, then
                     one per option --refuse-save NAME): a file promise of the direct-save protocol proposing NAME;
                     SAVE writes "promised NAME" to the path the target names and answers "S"
                     (printing "saved <path>"), REFUSE writes nothing and answers "E"
Each finished drag prints "end <box> action=<n>" (0: refused, else the action taken)."""
import ctypes
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import Gdk, GdkX11, GLib, Gtk  # noqa: F401 (GdkX11 gives windows their XID)

saves, refusals, paths = [], [], []
args = sys.argv[1:]
while args:
    if args[0] in ("--save", "--refuse-save") and len(args) > 1:
        (saves if args[0] == "--save" else refusals).append(args[1])
        args = args[2:]
    else:
        paths.append(args.pop(0))
Gdk.set_allowed_backends("x11")

# GDK's window properties are not reachable from Python; the direct-save property goes through Xlib
# on a connection of its own (properties live in the server, so both connections see them).
x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                ctypes.c_int, ctypes.c_char_p, ctypes.c_int]
x11.XDeleteProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong]
x11.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
                                   ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
x11.XFree.argtypes = [ctypes.c_void_p]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
xdisplay = x11.XOpenDisplay(None)
XDS = x11.XInternAtom(xdisplay, b"XdndDirectSave0", 0)
TEXT_PLAIN = x11.XInternAtom(xdisplay, b"text/plain", 0)


def set_save_property(ctx, value):
    xid = ctx.get_source_window().get_xid()
    x11.XChangeProperty(xdisplay, xid, XDS, TEXT_PLAIN, 8, 0, value, len(value))
    x11.XSync(xdisplay, 0)


def save_property(ctx):
    xid = ctx.get_source_window().get_xid()
    kind, fmt, count, after, data = (ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong(),
                                     ctypes.c_void_p())
    x11.XGetWindowProperty(xdisplay, xid, XDS, 0, 4096, 0, 0, ctypes.byref(kind), ctypes.byref(fmt),
                           ctypes.byref(count), ctypes.byref(after), ctypes.byref(data))
    if not data.value:
        return b""
    value = ctypes.string_at(data.value, count.value)
    x11.XFree(data)
    return value


def answer_save(ctx, data, name, writes):
    """Saves where the target's address in the property points, as a direct-save source does."""
    answer = b"E"
    if writes:
        try:
            path = GLib.filename_from_uri(save_property(ctx).decode())[0]
            with open(path, "w") as out:
                out.write("promised " + name)
            print("saved " + path, flush=True)
            answer = b"S"
        except (OSError, GLib.Error, UnicodeDecodeError) as error:
            print("save failed: %s" % error, flush=True)
    data.set(Gdk.Atom.intern("XdndDirectSave0", False), 8, answer)


def box(label, targets, fill):
    area = Gtk.EventBox()
    area.set_size_request(150, 100)
    area.add(Gtk.Label(label=label))
    area.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [Gtk.TargetEntry.new(t, 0, 0) for t in targets],
                         Gdk.DragAction.COPY)
    if fill:
        area.connect("drag-data-get", lambda w, ctx, data, info, time: fill(data))
    area.connect("drag-end", lambda w, ctx: print("end %s action=%d" % (label, int(ctx.get_selected_action())),
                                                  flush=True))
    return area


def save_box(label, name, writes):
    area = box(label, ["XdndDirectSave0"], None)
    area.connect("drag-begin", lambda w, ctx: set_save_property(ctx, os.fsencode(name)))
    area.connect("drag-data-get", lambda w, ctx, data, info, time: answer_save(ctx, data, name, writes))
    area.connect("drag-end", lambda w, ctx: x11.XDeleteProperty(xdisplay, ctx.get_source_window().get_xid(), XDS))
    return area


window = Gtk.Window(title="DragSource")
window.set_decorated(False)
row = Gtk.Box(orientation=Gtk.Orientation.HORIZONTAL)
row.pack_start(box("FILES", ["text/uri-list"],
                   lambda data: data.set_uris([GLib.filename_to_uri(p, None) for p in paths])), False, False, 0)
row.pack_start(box("TEXT", ["text/plain"], lambda data: data.set_text("just some text", -1)), False, False, 0)
row.pack_start(box("LINK", ["text/uri-list"], lambda data: data.set_uris(["http://127.0.0.2:9/page"])),
               False, False, 0)
row.pack_start(box("MIXED", ["text/uri-list"],
                   lambda data: data.set_uris(["https://127.0.0.2:9/page"] +
                                              [GLib.filename_to_uri(p, None) for p in paths])), False, False, 0)
promises = Gtk.Box(orientation=Gtk.Orientation.HORIZONTAL)
for index, name in enumerate(saves):
    promises.pack_start(save_box("SAVE%d" % index, name, True), False, False, 0)
for index, name in enumerate(refusals):
    promises.pack_start(save_box("REFUSE%d" % index, name, False), False, False, 0)
rows = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
rows.pack_start(row, False, False, 0)
rows.pack_start(promises, False, False, 0)
window.add(rows)
window.connect("destroy", Gtk.main_quit)
window.move(0, 200)
window.show_all()
print("ready", flush=True)
Gtk.main()
