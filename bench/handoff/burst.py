#!/usr/bin/python3
"""Burst of hand-offs: N D-Bus Open calls sent at once to a running Quillora, with Activate calls
timed while they arrive, then the host's memory after the burst has been worked off.

Starts its own Xvfb, session bus and the bundle (with the stand-in server) in a fresh home; the send
tool records each call (ORVIK_SEND_LOG) and shows no window. Prints the Activate round trips
(median, max), the time until every file was delivered, how many were delivered (each once), and
the host's RSS before, at the peak and 10 s after the last delivery. Run it in a network namespace
of its own (port 8765):

    unshare --net --mount bash -c 'ip link set lo up; mkdir -p /tmp/.X11-unix;
        mount -t tmpfs tmpfs /tmp/.X11-unix; /usr/bin/python3 bench/handoff/burst.py [BUNDLE] [CALLS]'
"""
import json
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import gi
gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

NAME = "de.orvik.quillora"
PATH = "/de/orvik/quillora"
IFACE = "org.freedesktop.Application"


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def wait_until(condition, seconds, what):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if condition():
            return
        time.sleep(0.05)
    raise SystemExit(f"{what} did not happen within {seconds} s")


def delivered(log):
    try:
        with open(log) as lines:
            return [json.loads(line)["args"][-1] for line in lines if line.strip()]
    except FileNotFoundError:
        return []


def main():
    top = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    bundle = sys.argv[1] if len(sys.argv) > 1 else os.path.join(top, "build", "Quillora.app")
    calls = int(sys.argv[2]) if len(sys.argv) > 2 else 10000
    work = tempfile.mkdtemp(prefix="quillora-burst-")
    started = []
    try:
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                                pass_fds=[write_end], stderr=subprocess.DEVNULL)
        started.append(xvfb)
        os.close(write_end)
        display = os.read(read_end, 32).decode().strip()
        bus = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"],
                             capture_output=True, text=True, check=True).stdout.split()
        address, bus_pid = bus[0], int(bus[1])
        home = os.path.join(work, "home")
        os.makedirs(home)
        log = os.path.join(work, "send.log")
        env = dict(os.environ, DISPLAY=f":{display}", DBUS_SESSION_BUS_ADDRESS=address, HOME=home,
                   XDG_CONFIG_HOME=os.path.join(home, ".config"), XDG_CACHE_HOME=os.path.join(home, ".cache"),
                   XDG_DATA_HOME=os.path.join(home, ".local/share"), ORVIK_SEND_LOG=log, ORVIK_SEND_GUI="0",
                   ORVIK_WEBSITE_BASE="http://127.0.0.1:8765", NO_AT_BRIDGE="1")
        app = subprocess.Popen([os.path.join(bundle, "Contents/MacOS/Quillora")], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        started.append(app)
        connection = Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)

        def owned():
            reply = connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                         "NameHasOwner", GLib.Variant("(s)", (NAME,)), None, 0, 1000)
            return reply.unpack()[0]
        wait_until(owned, 60, "the bus name")
        time.sleep(5)  # the rest of the launch
        files = []
        for i in range(calls):
            path = os.path.join(work, f"Brief {i}.pdf")
            files.append(path)
        with open(files[0], "wb") as first:
            first.write(b"%PDF-1.4\n")
        for path in files[1:]:
            os.link(files[0], path)
        before = rss_kb(app.pid)

        loop = GLib.MainLoop()
        answered = [0]
        begin = time.monotonic()

        def done(source, result, _):
            try:
                source.call_finish(result)
            except GLib.Error:
                pass
            answered[0] += 1

        for path in files:
            connection.call(NAME, PATH, IFACE, "Open",
                            GLib.Variant("(asa{sv})", ([GLib.filename_to_uri(path)], {})),
                            None, Gio.DBusCallFlags.NONE, 600000, None, done, None)
        activations = []
        peak = [before]

        def activate_timed():
            # Timed on a connection of its own, so that it does not queue behind the burst here.
            own = Gio.DBusConnection.new_for_address_sync(
                address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
            for _ in range(20):
                time.sleep(0.25)
                t = time.monotonic()
                own.call_sync(NAME, PATH, IFACE, "Activate", GLib.Variant("(a{sv})", ({},)), None, 0, 60000)
                activations.append(time.monotonic() - t)
                peak[0] = max(peak[0], rss_kb(app.pid))

        timer = threading.Thread(target=activate_timed)
        timer.start()

        def finished():
            if answered[0] >= calls and len(delivered(log)) >= calls:
                loop.quit()
                return False
            peak[0] = max(peak[0], rss_kb(app.pid))
            if time.monotonic() - begin > 600:
                loop.quit()
                return False
            return True
        GLib.timeout_add(50, finished)
        loop.run()
        all_delivered = time.monotonic() - begin
        timer.join()
        time.sleep(10)
        after = rss_kb(app.pid)
        got = delivered(log)
        print(f"calls: {calls}; delivered {len(got)} ({len(set(got))} distinct) in {all_delivered:.2f} s")
        print(f"Activate during the burst (n = {len(activations)}): median {statistics.median(activations) * 1000:.1f} ms, "
              f"max {max(activations) * 1000:.1f} ms")
        print(f"host RSS: before {before / 1024:.1f} MiB, peak {peak[0] / 1024:.1f} MiB, "
              f"10 s after {after / 1024:.1f} MiB (+{(after - before) / 1024:.1f} MiB)")
    finally:
        for process in reversed(started):
            try:
                os.killpg(process.pid, signal.SIGTERM) if process.args[0].endswith("Quillora") else process.terminate()
                process.wait(10)
            except (ProcessLookupError, subprocess.TimeoutExpired):
                process.kill()
        try:
            os.kill(bus_pid, signal.SIGTERM)
        except (NameError, ProcessLookupError):
            pass
        subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    main()
