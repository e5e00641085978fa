#!/usr/bin/python3
"""A drag source for tests: a window titled "DragSource" at the top left corner of the screen
with three 150x100 boxes side by side, each to be dragged with the left button:
  FILES (x 0-150):   text/uri-list with the file:// URIs of the paths given as arguments
  TEXT  (x 150-300): only text/plain
  LINK  (x 300-450): text/uri-list with a web address
  MIXED (x 450-600): text/uri-list with a web address followed by the files, as a browser drags a
                     page together with its attachments
Each finished drag prints "end <box> action=<n>" (0: refused, else the action taken)."""
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk

paths = sys.argv[1:]
Gdk.set_allowed_backends("x11")


def box(label, targets, fill):
    area = Gtk.EventBox()
    area.set_size_request(150, 100)
    area.add(Gtk.Label(label=label))
    area.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [Gtk.TargetEntry.new(t, 0, 0) for t in targets],
                         Gdk.DragAction.COPY)
    area.connect("drag-data-get", lambda w, ctx, data, info, time: fill(data))
    area.connect("drag-end", lambda w, ctx: print("end %s action=%d" % (label, int(ctx.get_selected_action())),
                                                  flush=True))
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
window.add(row)
window.connect("destroy", Gtk.main_quit)
window.move(0, 200)
window.show_all()
print("ready", flush=True)
Gtk.main()
