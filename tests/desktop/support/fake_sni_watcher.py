#!/usr/bin/python3
"""A StatusNotifierWatcher for tests: owns org.kde.StatusNotifierWatcher on the session bus,
accepts item registrations and reports each one as a line "registered <bus name> <object path>"
on stdout (and appended to the file given as first argument, if any). It forgets an item whose
bus name vanishes ("unregistered <bus name>"). It claims a registered host, as a panel would."""
import sys

from gi.repository import Gio, GLib

XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
    <signal name="StatusNotifierHostUnregistered"/>
  </interface>
</node>"""

record = sys.argv[1] if len(sys.argv) > 1 and not sys.argv[1].startswith("-") else None
items = {}  # bus name -> (object path, name watch id)


def report(line):
    print(line, flush=True)
    if record:
        with open(record, "a") as out:
            out.write(line + "\n")


def forget(conn, name):
    if name not in items:
        return
    _, watch = items.pop(name)
    Gio.bus_unwatch_name(watch)
    report("unregistered " + name)
    conn.emit_signal(None, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                     "StatusNotifierItemUnregistered", GLib.Variant("(s)", (name,)))


def on_call(conn, sender, path, iface, method, params, invocation):
    (service,) = params.unpack()
    if method == "RegisterStatusNotifierItem":
        # A service is a bus name (the item at the standard path) or a path on the caller's name.
        if service.startswith("/"):
            name, item_path = sender, service
        else:
            name, item_path = service, "/StatusNotifierItem"
        if name not in items:
            watch = Gio.bus_watch_name_on_connection(conn, name, Gio.BusNameWatcherFlags.NONE,
                                                     None, lambda c, n: forget(c, n))
            items[name] = (item_path, watch)
        report("registered %s %s" % (name, item_path))
        conn.emit_signal(None, path, iface, "StatusNotifierItemRegistered", GLib.Variant("(s)", (name + item_path,)))
    invocation.return_value(None)


def on_get(conn, sender, path, iface, prop):
    if prop == "RegisteredStatusNotifierItems":
        return GLib.Variant("as", [name + p for name, (p, _) in items.items()])
    if prop == "IsStatusNotifierHostRegistered":
        return GLib.Variant("b", True)
    if prop == "ProtocolVersion":
        return GLib.Variant("i", 0)
    return None


node = Gio.DBusNodeInfo.new_for_xml(XML)


def on_bus(conn, name):
    conn.register_object("/StatusNotifierWatcher", node.interfaces[0], on_call, on_get, None)


Gio.bus_own_name(Gio.BusType.SESSION, "org.kde.StatusNotifierWatcher", Gio.BusNameOwnerFlags.NONE,
                 on_bus, lambda c, n: report("watching"), lambda c, n: sys.exit(1))
GLib.MainLoop().run()
