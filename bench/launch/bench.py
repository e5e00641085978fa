#!/usr/bin/python3
"""Launch benchmark: Quillora against a bare WebKitGTK window of the same size, with the web sandbox
on, on the same desktop (Xvfb, openbox, an XEmbed tray).

Launch: time from process start to the main page loaded, with the server already running and with
the server spawned by the application; runs are interleaved (bare, Quillora, Quillora spawning).
Memory: PSS of the host and all its processes (web, network, sandbox helpers) after the load.
Idle: after the load and a settling time, CPU time and wake-ups (context switches) of every thread
of every process of each tree over a quiet period.

Environment: RUNS (5), IDLE_SECONDS (300), SETTLE_SECONDS (75: past the update check a minute
after launch), QUILLORA_BUILD_DIR. It binds 127.0.0.1:8765: run it in a network namespace of its own
when anything else may use that port. It ends only the processes it started."""
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request
from pathlib import Path

HERE = Path(__file__).resolve().parent
TOP = HERE.parent.parent
BUILD = Path(os.environ.get("QUILLORA_BUILD_DIR", TOP / "build"))
BUNDLE = BUILD / "Quillora.app"
BARE = BUILD / "bench" / "launch" / "bench_bare_window"
RUNS = int(os.environ.get("RUNS", "5"))
IDLE = float(os.environ.get("IDLE_SECONDS", "300"))
SETTLE = float(os.environ.get("SETTLE_SECONDS", "75"))
PYTHON = "/usr/bin/python3"

ROLES = {"WebKitWebProces": "web", "WebKitNetworkPr": "network"}


class Failure(Exception):
    pass


def wait_until(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.02)
    raise Failure(f"timed out waiting for {what}")


def read(path):
    try:
        return Path(path).read_text()
    except OSError:
        return None


def start_time(pid):
    """The kernel's start time of a process: with its id, it names the process uniquely."""
    stat = read(f"/proc/{pid}/stat")
    return stat.rsplit(")", 1)[1].split()[19] if stat else None


def children(pid):
    found = []
    for task in Path(f"/proc/{pid}/task").glob("*"):
        text = read(task / "children")
        if text:
            found += [int(child) for child in text.split()]
    return found


def tree(pid):
    """A process and every process below it (sandboxed web processes sit a few levels down)."""
    result, pending = [], [pid]
    while pending:
        current = pending.pop()
        result.append(current)
        pending += children(current)
    return result


def comm(path):
    return (read(path / "comm") or "?").strip()


class Desktop:
    """Xvfb, a session bus, openbox and trayer; every process it starts is ended by its id."""

    def __init__(self, folder):
        self.folder = folder
        self.started = []  # (pid, start time)
        self.processes = []
        self.env = dict(os.environ)
        home = folder / "home"
        home.mkdir()
        self.env.update(HOME=str(home), XDG_CONFIG_HOME=str(home / ".config"), XDG_DATA_HOME=str(home / ".local/share"),
                        XDG_CACHE_HOME=str(home / ".cache"), ORVIK_WEBSITE_BASE="http://127.0.0.1:8765",
                        NO_AT_BRIDGE="1", ORVIK_SEND_GUI="0")
        self.env.pop("DBUS_SESSION_BUS_ADDRESS", None)

    def spawn(self, args, **options):
        process = subprocess.Popen(args, env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   **options)
        self.processes.append(process)
        self.remember(process.pid)
        return process

    def remember(self, pid):
        self.started.append((pid, start_time(pid)))

    def start(self):
        read_end, write_end = os.pipe()
        self.spawn(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                   pass_fds=(write_end,))
        os.close(write_end)
        with os.fdopen(read_end) as display:
            number = display.readline().strip()
        if not number:
            raise Failure("Xvfb did not start")
        self.env["DISPLAY"] = f":{number}"
        bus = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"],
                             env=self.env, capture_output=True, text=True, check=True).stdout.split()
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus[0]
        self.remember(int(bus[1]))
        self.spawn(["openbox"])
        wait_until(lambda: self.quiet(["wmctrl", "-m"]), 20, "openbox")
        self.spawn(["trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "24",
                    "--height", "24", "--SetDockType", "true"])
        wait_until(lambda: self.quiet(["xdotool", "search", "--classname", "trayer"]), 10, "trayer")

    def quiet(self, args):
        return subprocess.run(args, env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0

    def end(self, pid, stamp, sig=signal.SIGTERM):
        if stamp and start_time(pid) == stamp:
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
        for process in self.processes:
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
        for pid, stamp in self.started:
            self.end(pid, stamp)


class Bench:
    def __init__(self, desktop, folder):
        self.desktop = desktop
        self.folder = folder
        self.loaded_log = folder / "loaded.log"
        self.loaded_log.touch()
        self.app = folder / "Quillora.app"
        shutil.copytree(BUNDLE, self.app, symlinks=True)
        server = self.app / "Contents/Resources/quillora-server"
        server.unlink()
        server.write_text(f"#!/bin/sh\nexec {PYTHON} '{HERE / 'bench_server.py'}' '{self.loaded_log}'\n")
        server.chmod(0o755)
        self.quillora = self.app / "Contents/MacOS/Quillora"
        self.sandbox = subprocess.run(
            ["bwrap", "--ro-bind", "/", "/", "--dev", "/dev", "--proc", "/proc", "--unshare-pid", "--unshare-ipc",
             "--unshare-uts", "--die-with-parent", "--", "/bin/true"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
        self.bare = [str(BARE)] + ([] if self.sandbox else ["--no-sandbox"])

    def loads(self):
        return len(self.loaded_log.read_text().splitlines())

    def server(self):
        process = self.desktop.spawn([PYTHON, str(HERE / "bench_server.py"), str(self.loaded_log)])
        wait_until(answers, 10, "the benchmark server")
        return process

    def launch(self, command):
        """Starts `command`; returns (process, seconds to the page's load event)."""
        before = self.loads()
        started = time.time()
        process = subprocess.Popen(command, env=self.desktop.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_until(lambda: self.loads() > before, 60, "the page load")
        except Failure:
            self.finish(process)
            raise
        loaded = float(self.loaded_log.read_text().splitlines()[before])
        return process, loaded - started

    def finish(self, process):
        """Ends the launched process and every process below it, each by its id."""
        below = [(pid, start_time(pid)) for pid in tree(process.pid)[1:]]
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        for pid, stamp in below:
            self.desktop.end(pid, stamp)
        for pid, stamp in below:
            wait_until(lambda: start_time(pid) != stamp, 10, f"process {pid} to end")

    def window_size(self, pid):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], env=self.desktop.env,
                               capture_output=True, text=True).stdout.split()
        sizes = []
        for window in found:
            shape = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], env=self.desktop.env,
                                   capture_output=True, text=True).stdout
            values = dict(line.split("=", 1) for line in shape.split() if "=" in line)
            sizes.append((int(values.get("WIDTH", 0)), int(values.get("HEIGHT", 0))))
        return max(sizes, default=(0, 0), key=lambda size: size[0] * size[1])


def answers():
    try:
        # No proxy: an inherited http_proxy must not answer for the loopback server.
        opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
        with opener.open("http://127.0.0.1:8765/v1/workstation", timeout=1):
            return True
    except OSError:
        return False


def memory_mb(pid):
    """PSS and private (unshared) memory of a process tree, in MB. PSS splits shared pages among
    all their users, other programs' included, so it moves with what else runs on the machine;
    private memory does not."""
    pss = private = 0
    for member in tree(pid):
        for line in (read(f"/proc/{member}/smaps_rollup") or "").splitlines():
            field, *value = line.split()
            if field == "Pss:":
                pss += int(value[0])
            elif field in ("Private_Clean:", "Private_Dirty:"):
                private += int(value[0])
    return pss / 1024, private / 1024


def sample(root):
    """Per thread of every process of the tree: role, process and thread names, context switches
    and CPU nanoseconds."""
    threads = {}
    for pid in tree(root):
        name = comm(Path(f"/proc/{pid}"))
        role = "host" if pid == root else ROLES.get(name, name)
        for task in Path(f"/proc/{pid}/task").glob("*"):
            status = read(task / "status") or ""
            switches = sum(int(line.split()[1]) for line in status.splitlines()
                           if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")))
            runtime = int((read(task / "schedstat") or "0").split()[0])
            threads[(pid, task.name)] = dict(role=role, process=name, thread=comm(task), switches=switches,
                                             runtime=runtime, stamp=start_time(pid))
    return threads


def idle_profile(first, last, seconds):
    """Per thread over the interval; threads that started in it count from zero."""
    result = []
    for key, end in last.items():
        begin = first.get(key)
        if begin is None or begin["stamp"] != end["stamp"]:
            begin = dict(end, switches=0, runtime=0)
        result.append(dict(end, wakeups=(end["switches"] - begin["switches"]) * 60 / seconds,
                           cpu=(end["runtime"] - begin["runtime"]) / 1e9 / seconds * 100))
    return result


def totals(profile, roles=None):
    chosen = [t for t in profile if roles is None or t["role"] in roles]
    return sum(t["cpu"] for t in chosen), sum(t["wakeups"] for t in chosen)


def spread(values):
    return f"median {statistics.median(values):.3f}, min {min(values):.3f}, max {max(values):.3f}"


def main():
    if not BUNDLE.exists() or not BARE.exists():
        sys.exit(f"build first: {BUNDLE} and {BARE} are needed")
    folder = Path(tempfile.mkdtemp(prefix="quillora-bench."))
    desktop = Desktop(folder)
    try:
        desktop.start()
        bench = Bench(desktop, folder)
        run(bench)
    finally:
        desktop.stop()
        shutil.rmtree(folder, ignore_errors=True)


def run(bench):
    print(f"desktop: Xvfb 1920x1080, openbox, trayer; web sandbox {'on' if bench.sandbox else 'off (bubblewrap fails here)'}")
    times = {"bare": [], "adopted": [], "spawned": []}
    pss = {"bare": [], "adopted": []}
    private = {"bare": [], "adopted": []}
    sizes = {}
    for _ in range(RUNS):
        for name, command, own_server in (("bare", bench.bare, True), ("adopted", [str(bench.quillora)], True),
                                          ("spawned", [str(bench.quillora)], False)):
            server = bench.server() if own_server else None
            process, seconds = bench.launch(command)
            times[name].append(seconds)
            time.sleep(2)
            if name in pss:
                shared_share, own = memory_mb(process.pid)
                pss[name].append(shared_share)
                private[name].append(own)
                sizes.setdefault(name, bench.window_size(process.pid))
            bench.finish(process)
            if server:
                server.terminate()
                server.wait()

    print(f"window: bare {sizes['bare'][0]}x{sizes['bare'][1]}, Quillora {sizes['adopted'][0]}x{sizes['adopted'][1]}")
    print(f"launch to main page loaded, seconds ({RUNS} interleaved runs)")
    for name, label in (("bare", "bare window"), ("adopted", "Quillora, server running"),
                        ("spawned", "Quillora, server spawned")):
        print(f"  {label:26s} {spread(times[name])}")
    print("memory after load, MB (host + web + network + sandbox helpers)")
    for name, label in (("bare", "bare window"), ("adopted", "Quillora")):
        print(f"  {label:26s} PSS {spread(pss[name])}")
        print(f"  {'':26s} private {spread(private[name])}")
    # Each Quillora run against the bare run just before it: the machine's load drifts less
    # between the two than over the whole benchmark.
    print("Quillora / bare, run by run")
    print(f"  launch, server running     {spread([a / b for a, b in zip(times['adopted'], times['bare'])])}")
    print(f"  PSS                        {spread([a / b for a, b in zip(pss['adopted'], pss['bare'])])}")

    server = bench.server()
    profiles = {}
    for name, command in (("bare", bench.bare), ("Quillora", [str(bench.quillora)])):
        process, _ = bench.launch(command)
        time.sleep(SETTLE)
        first = sample(process.pid)
        time.sleep(IDLE)
        profiles[name] = idle_profile(first, sample(process.pid), IDLE)
        bench.finish(process)
    server.terminate()
    server.wait()

    print(f"idle over {IDLE:.0f} s, {SETTLE:.0f} s after the load: CPU % and wake-ups per minute")
    for name, profile in profiles.items():
        for role in ("host", "web", "network"):
            cpu, wakeups = totals(profile, {role})
            print(f"  {name:9s} {role:8s} {cpu:7.4f} %  {wakeups:8.1f} /min")
        cpu, wakeups = totals(profile)
        print(f"  {name:9s} {'tree':8s} {cpu:7.4f} %  {wakeups:8.1f} /min")
        busy = sorted((t for t in profile if t["wakeups"] > 0), key=lambda t: -t["wakeups"])
        for t in busy[:12]:
            print(f"      {t['role']:8s} {t['thread']:16s} {t['wakeups']:7.1f} /min  {t['cpu']:.4f} %")

    adopted, bare = statistics.median(times["adopted"]), statistics.median(times["bare"])
    host_cpu, host_wakeups = totals(profiles["Quillora"], {"host"})
    tree_cpu, bare_cpu = totals(profiles["Quillora"])[0], totals(profiles["bare"])[0]
    goals = [
        ("launch, server running / bare", adopted / bare, "x", 1.05),
        ("PSS / bare", statistics.median(pss["adopted"]) / statistics.median(pss["bare"]), "x", 1.05),
        ("private memory / bare", statistics.median(private["adopted"]) / statistics.median(private["bare"]), "x", None),
        ("idle host CPU", host_cpu, "%", 0.05),
        ("idle host wake-ups", host_wakeups, "/min", 1.0),
        ("idle tree CPU / bare tree CPU", tree_cpu / bare_cpu if bare_cpu else float("inf"), "x", 1 / 3),
    ]
    print("goals")
    for label, value, unit, limit in goals:
        verdict = "(no goal)" if limit is None else f"(goal <= {limit:.3f}) {'met' if value <= limit else 'MISSED'}"
        print(f"  {label:32s} {value:8.3f} {unit:5s} {verdict}")


if __name__ == "__main__":
    try:
        main()
    except Failure as failure:
        sys.exit(f"benchmark failed: {failure}")
