#!/usr/bin/python3
"""Launch, memory and idle benchmark: Quillora against a bare WebKitGTK window of the same size, with
the web sandbox on, on the same desktop (Xvfb, openbox, an XEmbed tray). The page is the stand-in
server's start page, served with a script that reports its load event (bench_server.py).

The bare window runs twice: as it is, and with the environment switch Quillora sets for itself
(WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR=1); both figures are printed.

Launch: time from process start to the window mapped (openbox manages it) and to the page's load
event; cold (a fresh home: no caches) and warm (the same home again), interleaved run by run with
the order of the sides turning by one each run (RUNS a multiple of the number of sides puts each
side in each place equally often). Quillora also launches with nothing listening, so that it starts
the bundle's real server, cold and warm; that page has no load reporter, so these launches and the
same host's with the benchmark's server up are timed by the host's own line that the first page
loaded (QUILLORA_DEBUG), and compared with the bare window's load event and with each other. Memory: PSS of each tree (host, web, network, sandbox
helpers), sampled several times after settling. Idle: the three trees run side by side, and CPU
time and wake-ups (context switches) of every thread are taken over several consecutive windows;
ratios whose anchor is 0 are reported as undefined beside the absolute figures.
Closed window: PSS and web processes before an invoice window is opened and closed CYCLES times and
after. Four windows: main, display, call and invoice against four windows of the benchmark's own
bare program (each view its own sandboxed web process, all shown) and against MiniBrowser showing
the same four pages as tabs (where it is installed); with EARLIER_BUILD_DIR the earlier version too.

Environment: RUNS (5), IDLE_SECONDS (300), IDLE_WINDOWS (6), SETTLE_SECONDS (75: past the update
check a minute after launch), PSS_SAMPLES (5), FOUR_RUNS (3), CYCLES (100), CLOSED_RUNS (2), QUILLORA_BUILD_DIR, SECTIONS (the
sections to run, comma-separated: launch, idle, closed, four; all by default), EARLIER_BUILD_DIR (the
build folder of another version of Quillora, e.g. before a change: its launch runs interleaved with
the others as the side "earlier", and its ratios to the bare window are printed beside Quillora's). It binds
127.0.0.1:8765: run it in a network namespace of its own when anything else may use that port. It
ends only the processes it started."""
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request
from pathlib import Path

HERE = Path(__file__).resolve().parent
TOP = HERE.parent.parent
BUILD = Path(os.environ.get("QUILLORA_BUILD_DIR", TOP / "build"))
BUNDLE = BUILD / "Quillora.app"
BARE = BUILD / "bench" / "launch" / "bench_bare_window"
PAGES = TOP / "tools" / "quillora-server" / "pages"
MINIBROWSER = Path("/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser")
RUNS = int(os.environ.get("RUNS", "5"))
IDLE = float(os.environ.get("IDLE_SECONDS", "300"))
IDLE_WINDOWS = int(os.environ.get("IDLE_WINDOWS", "6"))
SETTLE = float(os.environ.get("SETTLE_SECONDS", "75"))
PSS_SAMPLES = int(os.environ.get("PSS_SAMPLES", "5"))
FOUR_RUNS = int(os.environ.get("FOUR_RUNS", "3"))
CYCLES = int(os.environ.get("CYCLES", "100"))
CLOSED_RUNS = int(os.environ.get("CLOSED_RUNS", "2"))
PYTHON = "/usr/bin/python3"
SWITCH = "WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR"
EARLIER = os.environ.get("EARLIER_BUILD_DIR")
FOUR_PAGES = ("/", "/anzeige", "/test-call", "/rechnung")
ALL_SECTIONS = ("launch", "idle", "closed", "four")
SECTIONS = [name.strip() for name in os.environ.get("SECTIONS", ",".join(ALL_SECTIONS)).split(",") if name.strip()]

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
    try:
        tasks = list(Path(f"/proc/{pid}/task").glob("*"))
    except OSError:
        return found  # the process ended while it was looked at
    for task in tasks:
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


def web_processes(pid):
    return sum(1 for member in tree(pid) if comm(Path(f"/proc/{member}")) == "WebKitWebProces")


class ClientList:
    """The window manager's list of managed windows, followed as it changes (xprop -spy), so that
    the time a window was mapped is seen without polling."""

    def __init__(self, desktop):
        self.changes = []  # (time, set of window ids)
        self.lock = threading.Lock()
        self.process = desktop.spawn(["xprop", "-root", "-spy", "_NET_CLIENT_LIST"], stdout=subprocess.PIPE,
                                     text=True)
        threading.Thread(target=self.follow, daemon=True).start()

    def follow(self):
        for line in self.process.stdout:
            stamp = time.time()
            ids = set(part.strip().rstrip(",") for part in line.split("#", 1)[-1].split(",") if "0x" in part)
            with self.lock:
                self.changes.append((stamp, ids))

    def current(self):
        with self.lock:
            return set(self.changes[-1][1]) if self.changes else set()

    def first_new_after(self, since, known):
        with self.lock:
            for stamp, ids in self.changes:
                if stamp >= since and ids - known:
                    return stamp
        return None


class Desktop:
    """Xvfb, a session bus, openbox and trayer; every process it starts is ended by its id."""

    def __init__(self, folder):
        self.folder = folder
        self.started = []  # (pid, start time)
        self.processes = []
        self.env = dict(os.environ)
        self.env.update(ORVIK_WEBSITE_BASE="http://127.0.0.1:8765", NO_AT_BRIDGE="1", ORVIK_SEND_GUI="0")
        self.env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        self.env.pop(SWITCH, None)
        self.homes = 0
        self.use_home(self.fresh_home())

    def fresh_home(self):
        self.homes += 1
        home = self.folder / f"home{self.homes}"
        home.mkdir()
        return home

    @staticmethod
    def home_env(home):
        return dict(HOME=str(home), XDG_CONFIG_HOME=str(home / ".config"), XDG_DATA_HOME=str(home / ".local/share"),
                    XDG_CACHE_HOME=str(home / ".cache"))

    def use_home(self, home):
        self.env.update(self.home_env(home))

    def spawn(self, args, env=None, **options):
        options.setdefault("stdout", subprocess.DEVNULL)
        process = subprocess.Popen(args, env=env or self.env, stderr=subprocess.DEVNULL, **options)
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
        self.clients = ClientList(self)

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


class Side:
    """One contender: its command line and the environment switch it gets."""

    def __init__(self, name, command, switched):
        self.name, self.command, self.switched = name, command, switched


class Bench:
    def __init__(self, desktop, folder):
        self.desktop = desktop
        self.folder = folder
        self.loaded_log = folder / "loaded.log"
        self.loaded_log.touch()
        self.mode = folder / "mode"
        self.quillora = self.copy(BUNDLE, folder / "Quillora.app")
        self.sandbox = subprocess.run(
            ["bwrap", "--ro-bind", "/", "/", "--dev", "/dev", "--proc", "/proc", "--unshare-pid", "--unshare-ipc",
             "--unshare-uts", "--die-with-parent", "--", "/bin/true"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
        bare = [str(BARE)] + ([] if self.sandbox else ["--no-sandbox"])
        self.sides = [Side("bare", bare, False), Side("bare+switch", bare, True)]
        if EARLIER:
            earlier = self.copy(Path(EARLIER) / "Quillora.app", folder / "earlier" / "Quillora.app")
            self.sides.append(Side("earlier", [str(earlier)], False))
        # Quillora stays last: the sections that run it alone take the last side.
        self.sides.append(Side("Quillora", [str(self.quillora)], False))
        self.spawn_homes = {}
        # For the launch that starts its own server: copies that keep the bundle's real server.
        self.spawning = [Side("Quillora spawning", [str(self.real_copy(BUNDLE, folder / "real" / "Quillora.app"))], False)]
        if EARLIER:
            earlier_real = self.real_copy(Path(EARLIER) / "Quillora.app", folder / "earlier-real" / "Quillora.app")
            self.spawning.insert(0, Side("earlier spawning", [str(earlier_real)], False))

    @staticmethod
    def real_copy(bundle, place):
        """A copy of `bundle` as it is built, its own server included; its executable."""
        shutil.copytree(bundle, place, symlinks=True)
        return place / "Contents/MacOS/Quillora"

    def copy(self, bundle, place):
        """A copy of `bundle` whose own server is the benchmark's; its executable."""
        shutil.copytree(bundle, place, symlinks=True)
        server = place / "Contents/Resources/quillora-server"
        server.unlink()
        server.write_text(f"#!/bin/sh\nexec {PYTHON} '{HERE / 'bench_server.py'}' '{self.loaded_log}' '{PAGES}' "
                          f"'{self.mode}'\n")
        server.chmod(0o755)
        return place / "Contents/MacOS/Quillora"

    def env(self, side, home):
        env = dict(self.desktop.env, **Desktop.home_env(home))
        if side.switched:
            env[SWITCH] = "1"
        return env

    def loads(self):
        return [line.split(" ", 1) for line in self.loaded_log.read_text().splitlines()]

    def set_mode(self, mode):
        self.mode.write_text(mode)

    def server(self):
        process = self.desktop.spawn([PYTHON, str(HERE / "bench_server.py"), str(self.loaded_log), str(PAGES),
                                      str(self.mode)])
        wait_until(answers, 10, "the benchmark server")
        return process

    def stop_server(self, process):
        process.terminate()
        process.wait()

    def launch(self, command, env, pages=("/",)):
        """Starts `command`; returns (process, seconds to a window mapped, seconds to the load event
        of each of `pages`, the last of them)."""
        before = len(self.loads())
        known = self.desktop.clients.current()
        started = time.time()
        process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def loaded():
            seen = {path.split("?")[0]: float(stamp) for stamp, path in self.loads()[before:]}
            return seen if all(page in seen for page in pages) else None

        try:
            wait_until(loaded, 60, f"the load of {', '.join(pages)}")
            wait_until(lambda: self.desktop.clients.first_new_after(started, known), 10, "a mapped window")
        except Failure:
            self.finish(process)
            raise
        mapped = self.desktop.clients.first_new_after(started, known)
        return process, mapped - started, max(loaded().values()) - started

    def launch_by_log(self, command, env):
        """Starts Quillora with its launch steps on standard error; returns (process, seconds to a
        window mapped, seconds to the line that says the first page loaded). The real server has no
        load reporter, so the page's load is the host's own word, stamped as the line arrives."""
        known = self.desktop.clients.current()
        loaded = []
        started = time.time()
        process = subprocess.Popen(command, env=dict(env, QUILLORA_DEBUG="1"), stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE, text=True, errors="replace")

        def follow():
            for line in process.stderr:
                if not loaded and "first page loaded" in line:
                    loaded.append(time.time())
        threading.Thread(target=follow, daemon=True).start()
        try:
            wait_until(lambda: loaded, 60, "the host's line that the first page loaded")
            wait_until(lambda: self.desktop.clients.first_new_after(started, known), 10, "a mapped window")
        except Failure:
            self.finish(process)
            raise
        return process, self.desktop.clients.first_new_after(started, known) - started, loaded[0] - started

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


def pss_by_process_name(pid):
    """PSS of a process tree in MB, summed by process name."""
    result = {}
    for member in tree(pid):
        name = "host" if member == pid else comm(Path(f"/proc/{member}"))
        for line in (read(f"/proc/{member}/smaps_rollup") or "").splitlines():
            field, *value = line.split()
            if field == "Pss:":
                result[name] = result.get(name, 0) + int(value[0]) / 1024
    return result


def settled_memory(pid, settle=3.0):
    """Median PSS and private memory over PSS_SAMPLES samples half a second apart, after settling."""
    time.sleep(settle)
    samples = []
    for index in range(PSS_SAMPLES):
        if index:
            time.sleep(0.5)
        samples.append(memory_mb(pid))
    return statistics.median(s[0] for s in samples), statistics.median(s[1] for s in samples)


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


def spread(values, digits=3):
    if not values:
        return "no values"
    return (f"median {statistics.median(values):.{digits}f}, min {min(values):.{digits}f}, "
            f"max {max(values):.{digits}f} (n={len(values)})")


def ratios(numerators, denominators):
    return [a / b for a, b in zip(numerators, denominators) if b]


def main():
    unknown = [name for name in SECTIONS if name not in ALL_SECTIONS]
    if unknown:
        sys.exit(f"unknown sections {', '.join(unknown)}; choose among {', '.join(ALL_SECTIONS)}")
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
    print(f"page: the stand-in server's start page ({PAGES / 'index.html'}) with a load reporter")
    sections = dict(launch=launches, idle=idle, closed=closed_window, four=four_windows)
    for name in SECTIONS:
        sections[name](bench)


def launches(bench):
    """Cold and warm launches, every side once per temperature per run, interleaved."""
    figures = {}  # (side, temperature) -> dict(mapped=[], loaded=[], pss=[], private=[])
    sizes = {}
    bench.set_mode("")
    for run_index in range(RUNS):
        homes = {side.name: bench.desktop.fresh_home() for side in bench.sides}
        # The order turns by one side each run: a launch is slower right after another one's
        # processes have ended, and no side should always come after the same one.
        turn = run_index % len(bench.sides)
        order = bench.sides[turn:] + bench.sides[:turn]
        for temperature in ("cold", "warm"):
            for side in order:
                server = bench.server()
                process, mapped, loaded = bench.launch(side.command, bench.env(side, homes[side.name]))
                pss, private = settled_memory(process.pid)
                entry = figures.setdefault((side.name, temperature), dict(mapped=[], loaded=[], pss=[], private=[]))
                entry["mapped"].append(mapped)
                entry["loaded"].append(loaded)
                entry["pss"].append(pss)
                entry["private"].append(private)
                sizes.setdefault(side.name, bench.window_size(process.pid))
                bench.finish(process)
                bench.stop_server(server)
        spawning_launches(bench, figures)

    print("window: " + ", ".join(f"{name} {w}x{h}" for name, (w, h) in sizes.items()))
    for temperature in ("cold", "warm"):
        print(f"launch, {temperature} ({'a fresh home' if temperature == 'cold' else 'the same home again'}), "
              f"seconds ({RUNS} interleaved runs)")
        for name in [side.name for side in bench.sides]:
            entry = figures[(name, temperature)]
            print(f"  {name:18s} to window mapped {spread(entry['mapped'])}")
            print(f"  {'':18s} to page loaded   {spread(entry['loaded'])}")
    print(f"memory after load, MB (host + web + network + sandbox helpers; median of {PSS_SAMPLES} samples per run)")
    for temperature in ("cold", "warm"):
        for side in bench.sides:
            entry = figures[(side.name, temperature)]
            print(f"  {side.name:12s} {temperature}  PSS {spread(entry['pss'], 1)}")
            print(f"  {'':12s}       private {spread(entry['private'], 1)}")
    for name in ("earlier", "Quillora") if EARLIER else ("Quillora",):
        print(f"{name} / bare, run by run (each against the bare run of the same round: the load drifts less)")
        for baseline in ("bare", "bare+switch"):
            for temperature in ("cold", "warm"):
                ours, theirs = figures[(name, temperature)], figures[(baseline, temperature)]
                print(f"  vs {baseline:11s} {temperature}: mapped {spread(ratios(ours['mapped'], theirs['mapped']))}")
                print(f"  {'':26s} loaded {spread(ratios(ours['loaded'], theirs['loaded']))}")
                print(f"  {'':26s} PSS    {spread(ratios(ours['pss'], theirs['pss']))}")
    print_spawning(bench, figures)


def spawning_launches(bench, figures):
    """One round of the launches that start the bundle's real server (nothing listens yet), cold and
    warm, and of the same host with the benchmark's server already running, timed the same way (by
    the host's own line): the second isolates what starting the server costs."""
    for temperature in ("cold", "warm"):
        for side in bench.spawning:
            home = spawn_home(bench, side.name, temperature)
            process, mapped, loaded = bench.launch_by_log(side.command, bench.env(side, home))
            entry = figures.setdefault((side.name, temperature), dict(mapped=[], loaded=[]))
            entry["mapped"].append(mapped)
            entry["loaded"].append(loaded)
            bench.finish(process)
        quillora = bench.sides[-1]
        name = "Quillora, server up"
        home = spawn_home(bench, name, temperature)
        server = bench.server()
        process, mapped, loaded = bench.launch_by_log(quillora.command, bench.env(quillora, home))
        entry = figures.setdefault((name, temperature), dict(mapped=[], loaded=[]))
        entry["mapped"].append(mapped)
        entry["loaded"].append(loaded)
        bench.finish(process)
        bench.stop_server(server)


def spawn_home(bench, name, temperature):
    """A fresh home for a cold launch, kept for the warm one after it."""
    if temperature == "cold":
        bench.spawn_homes[name] = bench.desktop.fresh_home()
    return bench.spawn_homes[name]


def print_spawning(bench, figures):
    names = [side.name for side in bench.spawning] + ["Quillora, server up"]
    print(f"launch starting the bundle's own server (nothing listened before), seconds ({RUNS} runs), the page's "
          f"load taken from the host's own line (QUILLORA_DEBUG); 'Quillora, server up' is the same host and the "
          f"same timing with the benchmark's server already running")
    for temperature in ("cold", "warm"):
        for name in names:
            entry = figures[(name, temperature)]
            print(f"  {name:20s} {temperature} to window mapped {spread(entry['mapped'])}")
            print(f"  {'':20s} {temperature} to page loaded   {spread(entry['loaded'])}")
    print("  run by run, against the bare window's load event of the same round and against 'Quillora, server up'")
    for name in names[:-1]:
        for temperature in ("cold", "warm"):
            ours = figures[(name, temperature)]
            for baseline in ("bare", "bare+switch"):
                theirs = figures[(baseline, temperature)]
                print(f"  {name:20s} / {baseline:11s} {temperature}: loaded {spread(ratios(ours['loaded'], theirs['loaded']))}"
                      f"; mapped {spread(ratios(ours['mapped'], theirs['mapped']))}")
            up = figures[("Quillora, server up", temperature)]
            print(f"  {name:20s} / server up   {temperature}: loaded {spread(ratios(ours['loaded'], up['loaded']))}")


def idle(bench):
    """Two versions of Quillora cannot run side by side (the second hands over to the first and
    leaves): with an earlier version, each runs in a round of its own beside the bare windows."""
    ours = [side for side in bench.sides if side.name in ("earlier", "Quillora")]
    bare = [side for side in bench.sides if side not in ours]
    for side in ours:
        idle_round(bench, bare + [side])


def idle_round(bench, sides):
    """The trees side by side, measured over consecutive windows, so every window compares them
    under the same load."""
    server = bench.server()
    bench.set_mode("")
    running = []
    try:
        for side in sides:
            process, _, _ = bench.launch(side.command, bench.env(side, bench.desktop.fresh_home()))
            running.append((side, process))
        time.sleep(SETTLE)
        window = IDLE / IDLE_WINDOWS
        per_window = {side.name: [] for side, _ in running}
        whole_first = {side.name: sample(process.pid) for side, process in running}
        first = dict(whole_first)
        for _ in range(IDLE_WINDOWS):
            time.sleep(window)
            for side, process in running:
                last = sample(process.pid)
                per_window[side.name].append(idle_profile(first[side.name], last, window))
                first[side.name] = last
        whole = {side.name: idle_profile(whole_first[side.name], sample(process.pid), IDLE) for side, process in running}
    finally:
        for _, process in running:
            bench.finish(process)
        bench.stop_server(server)

    print(f"idle, {IDLE_WINDOWS} consecutive windows of {window:.0f} s, {SETTLE:.0f} s after the load, all "
          f"running side by side: CPU % and wake-ups per minute per window")
    for name, windows in per_window.items():
        for roles, label in (({"host"}, "host"), ({"web"}, "web"), ({"network"}, "network"), (None, "tree")):
            cpu = [totals(profile, roles)[0] for profile in windows]
            wakeups = [totals(profile, roles)[1] for profile in windows]
            print(f"  {name:12s} {label:8s} CPU {spread(cpu, 4)} %")
            print(f"  {'':12s} {'':8s} wake-ups {spread(wakeups, 1)} /min")
    for baseline in ("bare", "bare+switch"):
        for roles, label in (({"host"}, "host"), (None, "tree")):
            ours = [totals(profile, roles) for profile in per_window[sides[-1].name]]
            theirs = [totals(profile, roles) for profile in per_window[baseline]]
            for index, (what, digits, unit) in enumerate((("CPU", 4, "%"), ("wake-ups", 1, "/min"))):
                mine, anchor = [o[index] for o in ours], [t[index] for t in theirs]
                print(f"  {sides[-1].name} / {baseline:11s} {label:4s} {what:8s}: median {statistics.median(mine):.{digits}f} "
                      f"against {statistics.median(anchor):.{digits}f} {unit}; ratio {idle_ratios(mine, anchor)}")
    print(f"  busiest threads over the whole {IDLE:.0f} s")
    for name, profile in whole.items():
        busy = sorted((t for t in profile if t["wakeups"] > 0), key=lambda t: -t["wakeups"])
        for t in busy[:8]:
            print(f"    {name:12s} {t['role']:8s} {t['thread']:16s} {t['wakeups']:7.1f} /min  {t['cpu']:.4f} %")


def idle_ratios(ours, theirs):
    """Window by window; a window whose anchor is 0 has no ratio, and is counted, not dropped."""
    defined = [a / b for a, b in zip(ours, theirs) if b]
    undefined = len(theirs) - len(defined)
    text = spread(defined) if defined else "undefined"
    if undefined:
        text += f"; undefined in {undefined} of {len(theirs)} windows (anchor 0)"
    return text


def closed_window(bench):
    """An invoice window opened and closed CYCLES times: the tree's PSS and web processes before and
    after, for each version of Quillora, the runs interleaved."""
    server = bench.server()
    sides = [side for side in bench.sides if side.name in ("earlier", "Quillora")]
    figures = {side.name: dict(before=[], after=[], web_before=[], web_open=[], web_after=[]) for side in sides}
    try:
        for _ in range(CLOSED_RUNS):
            for side in sides:
                f = figures[side.name]
                bench.set_mode("poll")
                process, _, _ = bench.launch(side.command, bench.env(side, bench.desktop.fresh_home()))
                pss, _ = settled_memory(process.pid)
                f["before"].append(pss)
                f["web_before"].append(web_processes(process.pid))
                most = 0
                for cycle in range(CYCLES):
                    count = len(bench.loads())
                    bench.set_mode(f"invoice{cycle}")
                    wait_until(lambda: any(path.startswith("/rechnung") for _, path in bench.loads()[count:]), 30,
                               "the invoice")
                    wait_until(lambda: subprocess.run(["wmctrl", "-c", "Quillora – Rechnung & Beleg"],
                                                      env=bench.desktop.env).returncode == 0, 10, "the invoice window")
                    most = max(most, web_processes(process.pid))
                    wait_until(lambda: web_processes(process.pid) <= f["web_before"][-1], 20,
                               "the invoice's web process to end")
                f["web_open"].append(most)
                pss, _ = settled_memory(process.pid)
                f["after"].append(pss)
                f["web_after"].append(web_processes(process.pid))
                bench.finish(process)
    finally:
        bench.set_mode("")
        bench.stop_server(server)
    print(f"closed invoice window: {CYCLES} open/close cycles, {CLOSED_RUNS} interleaved runs")
    for name, f in figures.items():
        print(f"  {name:10s} web processes before {f['web_before']}, open at most {f['web_open']}, after {f['web_after']}")
        print(f"  {name:10s} PSS before {spread(f['before'], 1)} MB, after {spread(f['after'], 1)} MB, "
              f"after / before {spread(ratios(f['after'], f['before']))}")


def four_windows(bench):
    """Main, display, call and invoice windows against four bare windows and MiniBrowser's tabs of the
    same four pages."""
    server = bench.server()
    addresses = [f"http://127.0.0.1:8765{page}" for page in FOUR_PAGES]
    bare = [str(BARE)] + ([] if bench.sandbox else ["--no-sandbox"]) + addresses
    contenders = [(side.name, side.command, "four") for side in bench.sides if side.name in ("earlier", "Quillora")]
    contenders.append(("bare x4", bare, ""))
    if MINIBROWSER.exists():
        contenders.append(("MiniBrowser", [str(MINIBROWSER)] + addresses, ""))
        if bench.sandbox:
            contenders.append(("MiniBrowser+sandbox", [str(MINIBROWSER), "--enable-sandbox"] + addresses, ""))
    figures = {name: [] for name, _, _ in contenders}
    parts = {name: {} for name, _, _ in contenders}
    processes = {name: [] for name, _, _ in contenders}
    webs = {name: [] for name, _, _ in contenders}
    try:
        for _ in range(FOUR_RUNS):
            for name, command, mode in contenders:
                bench.set_mode(mode)
                env = bench.env(bench.sides[-1], bench.desktop.fresh_home())
                process, _, _ = bench.launch(command, env, pages=FOUR_PAGES)
                pss, _ = settled_memory(process.pid, settle=5)
                figures[name].append(pss)
                processes[name].append(len(tree(process.pid)))
                webs[name].append(web_processes(process.pid))
                for part, mb in pss_by_process_name(process.pid).items():
                    parts[name].setdefault(part, []).append(mb)
                bench.finish(process)
    finally:
        bench.set_mode("")
        bench.stop_server(server)
    print(f"four windows (main, display, call, invoice) with the same four pages, {FOUR_RUNS} interleaved runs")
    for name in figures:
        print(f"  {name:12s} PSS {spread(figures[name], 1)} MB, processes {processes[name]}, web processes {webs[name]}")
        print("  " + " " * 12 + " by process: " + ", ".join(
            f"{part} {statistics.median(values):.1f}" for part, values in sorted(parts[name].items())))
    for ours in [name for name in ("earlier", "Quillora") if name in figures]:
        for other in [name for name in ("bare x4", "MiniBrowser", "MiniBrowser+sandbox") if name in figures]:
            print(f"  {ours} / {other} PSS {spread(ratios(figures[ours], figures[other]))}")


if __name__ == "__main__":
    try:
        main()
    except Failure as failure:
        sys.exit(f"benchmark failed: {failure}")
