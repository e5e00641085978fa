#!/usr/bin/python3
# A GTK application's own print dialog (GtkPrintOperation), as a word processor shows it: two
# pages drawn with cairo, printed to whichever printer the dialog is left on.
import sys
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk

operation = Gtk.PrintOperation()
operation.set_job_name(sys.argv[1])
operation.set_n_pages(2)
operation.set_unit(Gtk.Unit.POINTS)


def draw(_operation, context, page):
    cr = context.get_cairo_context()
    cr.select_font_face("Sans")
    cr.set_font_size(20)
    cr.move_to(72, 100)
    cr.show_text("Arztbrief, Seite %d" % (page + 1))


operation.connect("draw-page", draw)
result = operation.run(Gtk.PrintOperationAction.PRINT_DIALOG, None)
settings = operation.get_print_settings()
print("result", result.value_nick, "printer", settings.get_printer() if settings else None, flush=True)
# The job goes to the print system after run() returns; wait for it to be sent.
while operation.get_status() not in (Gtk.PrintStatus.FINISHED, Gtk.PrintStatus.FINISHED_ABORTED):
    Gtk.main_iteration()
print("status", operation.get_status().value_nick, flush=True)
