#!/usr/bin/python3
"""Where an idle host wakes up: Quillora and the bare window with the engine's switch side by side on
the benchmark's desktop (TRAY=xembed: openbox and trayer) or with the tests' StatusNotifierItem
watcher instead of a tray (TRAY=sni). SETTLE_SECONDS (80) after the launch each host is traced with
`strace -f` for TRACE_SECONDS (180); each wake-up of a thread (a blocking call that returns) is
counted, and the main thread's wake-ups, grouped into episodes, are named by what they do.
Environment as bench.py (QUILLORA_BUILD_DIR); run it in a network namespace of its own."""
import collections
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import bench as B  # noqa: E402

TRAY = os.environ.get("TRAY", "xembed")
SETTLE = float(os.environ.get("SETTLE_SECONDS", "80"))
TRACE = float(os.environ.get("TRACE_SECONDS", "180"))
WATCHER = B.TOP / "tests/desktop/support/fake_sni_watcher.py"

# What a main-thread episode does, first match wins.
SOURCES = (
    ("the bundle's version check (Info.plist)", re.compile(r'readlink\("/proc/self/exe"')),
    ("memory pressure: report and relief", re.compile(r"revents=POLLPRI|memory is short")),
    ("the web-process memory bound (statm)", re.compile(r"/statm\"")),
    ("X11 traffic (tray, window manager)", re.compile(r"fd=(3|5), revents=POLLIN")),
)


class SniDesktop(B.Desktop):
    def start(self):
        read_end, write_end = os.pipe()
        self.spawn(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                   pass_fds=(write_end,))
        os.close(write_end)
        with os.fdopen(read_end) as display:
            self.env["DISPLAY"] = f":{display.readline().strip()}"
        bus = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"],
                             env=self.env, capture_output=True, text=True, check=True).stdout.split()
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus[0]
        self.remember(int(bus[1]))
        self.spawn(["openbox"])
        B.wait_until(lambda: self.quiet(["wmctrl", "-m"]), 20, "openbox")
        self.spawn([B.PYTHON, str(WATCHER)])
        B.wait_until(lambda: self.quiet(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                                          "--object-path", "/org/freedesktop/DBus", "--method",
                                          "org.freedesktop.DBus.GetNameOwner", "org.kde.StatusNotifierWatcher"]),
                     10, "the StatusNotifierItem watcher")
        self.clients = B.ClientList(self)


def parse(log):
    calls = collections.defaultdict(list)
    for line in log.read_text(errors="replace").splitlines():
        m = re.match(r"(\d+)\s+(\d+):(\d+):([\d.]+) (.*)", line)
        if m:
            calls[m.group(1)].append((int(m.group(2)) * 3600 + int(m.group(3)) * 60 + float(m.group(4)), m.group(5)))
    return calls


def wakeups(calls):
    """Returns from blocking waits: a poll that timed out or found an fd, a resumed wait."""
    return sum(1 for _, c in calls
               if (re.match(r"(poll|ppoll)\(", c) and ("Timeout" in c or "revents" in c))
               or re.match(r"<\.\.\. (poll|ppoll|restart_syscall|futex|read|recvmsg) resumed>", c))


def episodes(calls):
    groups = []
    for t, c in calls:
        if not groups or t - groups[-1][-1][0] > 0.2:
            groups.append([])
        groups[-1].append((t, c))
    return groups


def name(episode):
    text = "\n".join(c for _, c in episode)
    for label, pattern in SOURCES:
        if pattern.search(text):
            return label
    return "other (the engine's IPC, timers of libraries)"


def report(side, pid, log, threads, launched, started):
    calls = parse(log)
    print(f"{side}: wake-ups per thread over {TRACE:.0f} s from {started - launched:.0f} s after the launch")
    for tid, thread_calls in sorted(calls.items(), key=lambda item: -wakeups(item[1])):
        count = wakeups(thread_calls)
        if count > 1:
            print(f"  {threads.get(tid, '?'):16s} {count:5d}  ({count * 60 / TRACE:.1f} /min)")
    main = episodes(calls.get(str(pid), []))
    counted = collections.Counter(name(e) for e in main)
    print(f"  main thread, {len(main)} episodes:")
    for label, count in counted.most_common():
        print(f"    {count:4d}  ({count * 60 / TRACE:5.1f} /min)  {label}")
    for e in main:
        if name(e).startswith("other") and len(e) > 2:
            print(f"    other at {e[0][0] - launched % 86400:.0f} s: "
                  + " | ".join(c[:50] for _, c in e[:3]))


def main():
    folder = Path(tempfile.mkdtemp(prefix="quillora-wakeups."))
    desktop = (SniDesktop if TRAY == "sni" else B.Desktop)(folder)
    try:
        desktop.start()
        bench = B.Bench(desktop, folder)
        server = bench.server()
        bench.set_mode("")
        running = []
        for side in (s for s in bench.sides if s.name in ("bare+switch", "Quillora")):
            process, _, _ = bench.launch(side.command, bench.env(side, desktop.fresh_home()))
            running.append((side, process, time.time()))
        time.sleep(SETTLE)
        print(f"desktop: {'openbox, trayer (XEmbed)' if TRAY != 'sni' else 'openbox, a StatusNotifierItem watcher'}; "
              f"load {os.getloadavg()[0]:.1f}")
        tracers = []
        for side, process, _ in running:
            log = folder / f"strace-{side.name}.txt"
            tracers.append((subprocess.Popen(["strace", "-f", "-tt", "-o", str(log), "-p", str(process.pid)],
                                             stderr=subprocess.DEVNULL), log))
        time.sleep(1)
        threads = {side.name: {t.name: B.comm(t) for t in Path(f"/proc/{p.pid}/task").glob("*")}
                   for side, p, _ in running}
        started = time.time()
        time.sleep(TRACE)
        for tracer, _ in tracers:
            tracer.send_signal(signal.SIGINT)
            tracer.wait()
        print(f"load at the end {os.getloadavg()[0]:.1f}")
        for (side, process, launched), (_, log) in zip(running, tracers):
            report(side.name, process.pid, log, threads[side.name], launched, started)
        for _, process, _ in running:
            bench.finish(process)
        bench.stop_server(server)
    finally:
        desktop.stop()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
