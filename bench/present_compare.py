#!/usr/bin/env python3
"""The present of two builds side by side, in one run, with the load.

    bench/present_compare.py BEFORE_BUILD AFTER_BUILD [--pin CPUS] [--rounds N]

Each build directory is a release build holding bench/gpu_bench,
ormel-app-sorvane/ormel, tools/ormel-fixture/ormel-fixture and
tools/wm-close/wm-close. On an X server of its own (Xvfb, as scripts/test
starts it), at 960 x 540 and 1920 x 1080, the two builds take turns:

1. gpu_bench: the bare present (BM_PresentOnly: an acquire and a present
   of the window surface, nothing drawn) beside the floors of the minimal
   Vulkan program in the same process run (clear, copy and blit into the
   swap chain, FIFO and MAILBOX), each back to back and at the program's
   pace (the ...Paced benchmarks: a frame every 16 ms, idle in between,
   where the driver's own present costs more). A build whose gpu_bench has
   no minimal program or no paced runs (one from before them) is read
   against the other build's, measured in the same turns.
2. The program itself with SORVANE_PERF on, driven through xdotool: wheel
   steps 16 ms apart over a commons list of 300 objects, and a diagonal
   drag 16 ms a step over the chain screen of an object with 120
   movements. Its report lines give the acquire, the present and the
   frame's other phases; its present is read against the paced bare
   present and the paced blit floors, which present at its pace.

Every figure is a median (of the benchmark's repetitions, of the report
lines) and comes with the one-minute load average taken when it was
measured. --pin runs the X server, the benchmarks and the program on the
given CPUs (taskset -c), so that other work on the machine moves them less.
--callgrind adds the instructions of a bare present and of its floors,
every thread's (the driver's too) over the measured frames, which the load
does not move; a gpu_bench that does not count them under callgrind shows
"-".
"""

import argparse
import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

FLOORS = ["MinimalClearFifo", "MinimalCopyFifo", "MinimalBlitFifo",
          "MinimalClearMailbox", "MinimalCopyMailbox", "MinimalBlitMailbox"]
PACED = [f + "Paced" for f in ["PresentOnly"] + FLOORS]
COUNTED = ["PresentOnly", "MinimalBlitMailbox", "MinimalBlitFifo",
           "PresentOnlyPaced", "MinimalBlitMailboxPaced", "MinimalBlitFifoPaced"]
REPORT_PERIOD = 30  # frames per report line
WHEEL_STEPS = 150   # per direction
DRAG_STEPS = 150    # per direction


def load():
    return os.getloadavg()[0]


class Runner:
    def __init__(self, pin):
        self.pin = pin

    def prefix(self):
        return ["taskset", "-c", self.pin] if self.pin else []


# ---- the X server ------------------------------------------------------------------


def start_xvfb(runner):
    for d in range(90, 141):
        if os.path.exists(f"/tmp/.X11-unix/X{d}") or os.path.exists(f"/tmp/.X{d}-lock"):
            continue
        env = dict(os.environ)
        # As scripts/lib/xvfb.sh: the server keeps its request buffers on its
        # heap instead of mapping one for every frame the driver sends.
        env["GLIBC_TUNABLES"] = "glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=67108864"
        proc = subprocess.Popen(runner.prefix() + ["Xvfb", f":{d}", "-screen", "0", "1920x1080x24",
                                                   "-nolisten", "tcp", "-noreset"],
                                env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if os.path.exists(f"/tmp/.X11-unix/X{d}"):
                return proc, f":{d}"
            time.sleep(0.05)
        proc.kill()
        proc.wait()
    sys.exit("present_compare: no free X display")


# ---- the benchmarks ------------------------------------------------------------------


def gpu_bench(build, runner, size, env):
    w, h = size
    names = "|".join(["PresentOnly"] + FLOORS + PACED)
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        cmd = runner.prefix() + [os.path.join(build, "bench", "gpu_bench"),
                                 f"--benchmark_filter=^BM_({names})/{w}/{h}/",
                                 # Only where the benchmark sets none itself (a build from
                                 # before the window runs had repetitions): medians either way.
                                 "--benchmark_repetitions=3",
                                 "--benchmark_report_aggregates_only=true",
                                 f"--benchmark_out={out.name}", "--benchmark_out_format=json"]
        before = load()
        subprocess.run(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        after = load()
        try:
            data = json.load(open(out.name))
        except (OSError, ValueError):
            return {}
    figures = {}
    for b in data.get("benchmarks", []):
        if b.get("aggregate_name") != "median":
            continue
        name = b["run_name"].split("/")[0][len("BM_"):]
        unit = {"ms": 1.0, "us": 1e-3, "ns": 1e-6}[b.get("time_unit", "ms")]
        figures[name] = {"frame_ms": b["real_time"] * unit, "acquire_ms": b.get("acquire_ms"),
                         "load": (before + after) / 2}
    return figures


def instructions(build, runner, size, name, env):
    """Instructions a frame of BM_<name> at `size`, every thread's, counted
    by callgrind over the measured frames alone; None when the benchmark
    does not count them."""
    w, h = size
    with tempfile.TemporaryDirectory() as d:
        cmd = runner.prefix() + ["valgrind", "--tool=callgrind", "--instr-atstart=no",
                                 f"--callgrind-out-file={d}/cg.out", os.path.join(build, "bench", "gpu_bench"),
                                 f"--benchmark_filter=^BM_{name}/{w}/{h}/"]
        out = subprocess.run(cmd, env=env, capture_output=True, text=True, check=False)
    collected = re.search(r"Collected : ([\d,]+)", out.stderr)
    frames = re.search(r"/iterations:(\d+)/", out.stdout)
    if not collected or not frames:
        return None
    ir = int(collected.group(1).replace(",", ""))
    return ir / int(frames.group(1)) if ir > 0 else None


# ---- the program ------------------------------------------------------------------


def fixture_json():
    objetos = [{"nombre": "A cadena larga", "creador": "beto", "origen": "Biblioteca", "hace": 900000,
                "movimientos": [{"accion": "tomo" if i % 2 == 0 else "devolvio",
                                 "actor": "ana" if (i // 2) % 2 == 0 else "carla",
                                 "hace": 800000 - i * 600} for i in range(120)]}]
    objetos += [{"nombre": f"Objeto {i:03d}", "creador": "beto", "origen": "Biblioteca", "hace": 700000 - i}
                for i in range(300)]
    return json.dumps({"identidades": ["ana", "beto", "carla"], "activa": "ana",
                       "puntos": [{"nombre": "Biblioteca", "anfitrion": "beto", "miembros": ["ana", "beto", "carla"]}],
                       "objetos": objetos})


def write_store(build, where):
    desc = os.path.join(where, "store.json")
    with open(desc, "w") as f:
        f.write(fixture_json())
    store = os.path.join(where, "store")
    subprocess.run([os.path.join(build, "tools", "ormel-fixture", "ormel-fixture"), desc, store],
                   check=True, stdout=subprocess.DEVNULL)
    return store


def xdotool(env, *args):
    return subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True, check=False).stdout


class Program:
    def __init__(self, build, runner, env, store, log):
        self.build = build
        self.log = log
        env = dict(env)
        env.update({"ORMEL_HOME": store, "SORVANE_PERF": str(REPORT_PERIOD), "SORVANE_TIMING": "1"})
        # No accessibility bus: its bridge is not what is measured.
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        env.pop("AT_SPI_BUS_ADDRESS", None)
        self.env = env
        self.err = open(log, "w")
        self.proc = subprocess.Popen(runner.prefix() + [os.path.join(build, "ormel-app-sorvane", "ormel")],
                                     env=env, stdout=subprocess.DEVNULL, stderr=self.err)
        self.window = None

    def text(self):
        with open(self.log, encoding="utf-8", errors="replace") as f:
            return f.read()

    def wait_shown(self):
        for _ in range(600):
            if "primer-present" in self.text():
                break
            if self.proc.poll() is not None:
                return False
            time.sleep(0.05)
        ids = xdotool(self.env, "search", "--sync", "--onlyvisible", "--pid", str(self.proc.pid)).split()
        if not ids:
            return False
        self.window = ids[0]
        time.sleep(0.5)
        return True

    def resize(self, w, h):
        # At the screen's origin, so that the whole window is on the screen.
        xdotool(self.env, "windowmove", "--sync", self.window, "0", "0")
        xdotool(self.env, "windowsize", "--sync", self.window, str(w), str(h))
        time.sleep(0.5)

    def click(self, x, y):
        xdotool(self.env, "mousemove", "--window", self.window, str(x), str(y), "click", "1")

    def wheel(self, x, y, steps):
        xdotool(self.env, "mousemove", "--window", self.window, str(x), str(y))
        for button in ("5", "4"):
            xdotool(self.env, "click", "--repeat", str(steps), "--delay", "16", button)

    def drag(self, x, y, steps):
        args = ["mousemove", "--window", self.window, str(x), str(y), "mousedown", "1"]
        for dx, dy in ((3, 2), (-3, -2)):
            for _ in range(steps):
                args += ["mousemove_relative", "--", str(dx), str(dy), "sleep", "0.016"]
        args += ["mouseup", "1"]
        xdotool(self.env, *args)

    def close(self):
        if self.window:
            subprocess.run([os.path.join(self.build, "tools", "wm-close", "wm-close"), self.window], env=self.env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.send_signal(signal.SIGKILL)
            self.proc.wait()
        self.err.close()


LINE = re.compile(r"\[sorvane-perf\] n=(\d+) .*? \| total (\d+)/(\d+) \| .*?raster (\d+)/(\d+) gpu (\d+)/(\d+) "
                  r"present (\d+)/(\d+) .*?acquire (\d+)/(\d+)")


def report_lines(text):
    out = []
    for m in LINE.finditer(text):
        g = [int(x) for x in m.groups()]
        out.append({"total": g[1], "raster": g[3], "gpu": g[5], "present": g[7], "acquire": g[9]})
    return out


def gesture(build, runner, env, store, size, kind, where):
    """Medians over the report lines of one gesture, in ms; the first line
    of the gesture is left out (it holds the frames before it)."""
    w, h = size
    program = Program(build, runner, env, store, os.path.join(where, f"program-{kind}-{w}.stderr"))
    try:
        if not program.wait_shown():
            return None
        if kind == "drag":
            program.click(868, 104)  # the first card's "Cadena", at 960 x 540
            time.sleep(1.5)
        if (w, h) != (960, 540):
            program.resize(w, h)
        before = len(report_lines(program.text()))
        start = load()
        if kind == "wheel":
            program.wheel(w // 4, 300, WHEEL_STEPS)  # over the list at either size
        else:
            program.drag(w // 3, h // 3, DRAG_STEPS)
        time.sleep(0.5)
        end = load()
        lines = report_lines(program.text())[before + 1:]
    finally:
        program.close()
    if not lines:
        return None
    fig = {k: statistics.median(l[k] for l in lines) / 1000 for k in lines[0]}
    fig["lines"] = len(lines)
    fig["load"] = (start + end) / 2
    return fig


# ---- the comparison ------------------------------------------------------------------


def fmt(v, digits=2):
    return "-" if v is None else f"{v:.{digits}f}"


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("before")
    ap.add_argument("after")
    ap.add_argument("--pin", help="CPUs for the X server, the benchmarks and the program (taskset -c)")
    ap.add_argument("--rounds", type=int, default=2, help="turns of each build (default 2)")
    ap.add_argument("--keep", help="directory for the program's logs (default: a temporary one)")
    ap.add_argument("--callgrind", action="store_true", help="also count a frame's instructions under callgrind")
    ap.add_argument("--sizes", default="960x540,1920x1080", help="window sizes (default 960x540,1920x1080)")
    args = ap.parse_args()
    builds = {"before": os.path.abspath(args.before), "after": os.path.abspath(args.after)}
    sizes = [tuple(int(v) for v in sz.split("x")) for sz in args.sizes.split(",")]
    runner = Runner(args.pin)
    where = args.keep or tempfile.mkdtemp(prefix="present-compare.")
    os.makedirs(where, exist_ok=True)
    runtime = tempfile.mkdtemp(prefix="ormel-runtime.")
    os.chmod(runtime, 0o700)
    xvfb, display = start_xvfb(runner)
    env = dict(os.environ, DISPLAY=display, XDG_RUNTIME_DIR=runtime)
    results = {}
    try:
        stores = {}
        for name, build in builds.items():
            os.makedirs(os.path.join(where, name), exist_ok=True)
            stores[name] = write_store(build, os.path.join(where, name))
        print(f"present_compare: display {display}, pin {args.pin or 'none'}, start load {load():.1f}", flush=True)
        for size in sizes:
            for r in range(args.rounds):
                for name, build in builds.items():
                    results.setdefault((size, name, "bench"), []).append(gpu_bench(build, runner, size, env))
                    for kind in ("wheel", "drag"):
                        results.setdefault((size, name, kind), []).append(
                            gesture(build, runner, env, stores[name], size, kind, os.path.join(where, name)))
                print(f"  {size[0]}x{size[1]} round {r + 1} done, load {load():.1f}", flush=True)
            if args.callgrind:
                for name, build in builds.items():
                    for key in COUNTED:
                        results[(size, name, "ir", key)] = instructions(build, runner, size, key, env)
                print(f"  {size[0]}x{size[1]} instructions counted, load {load():.1f}", flush=True)
    finally:
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(runtime, ignore_errors=True)

    def median_of(runs, key, field):
        vals = [run[key][field] for run in runs if run and key in run and run[key].get(field) is not None]
        return statistics.median(vals) if vals else None

    def median_fig(runs, field):
        vals = [run[field] for run in runs if run and run.get(field) is not None]
        return statistics.median(vals) if vals else None

    def spread(vals, digits):
        vals = [v for v in vals if v is not None]
        return f"{min(vals):.{digits}f}-{max(vals):.{digits}f}" if len(vals) > 1 else ""

    def floors_for(size, name, paced):
        """The runs holding the blit floors for `name` (back to back, or
        paced): its own, or, for a build without them, the other's measured
        in the same turns."""
        runs = results[(size, name, "bench")]
        if median_of(runs, f"MinimalBlitMailbox{paced}", "frame_ms") is not None:
            return runs, ""
        for other in builds:
            theirs = results[(size, other, "bench")]
            if other != name and median_of(theirs, f"MinimalBlitMailbox{paced}", "frame_ms"):
                return theirs, f" (the {other} build's)"
        return runs, ""

    print()
    for size in sizes:
        w, h = size
        print(f"== {w} x {h}: bare present (gpu_bench, ms a frame; medians of 3 repetitions, then of {args.rounds} turns)")
        print(f"   {'':28} {'frame':>7} {'acquire':>8} {'load':>6}   (frame: least-most of the turns)")
        for name in builds:
            runs = results[(size, name, "bench")]
            rows = ([("PresentOnly", "bare present")] + [(f, f) for f in FLOORS] +
                    [("PresentOnlyPaced", "bare present paced")] + [(f + "Paced", f + " paced") for f in FLOORS])
            for key, label in rows:
                frames = [run[key]["frame_ms"] for run in runs if run and key in run]
                print(f"   {name + ' ' + label:28} {fmt(median_of(runs, key, 'frame_ms')):>7} "
                      f"{fmt(median_of(runs, key, 'acquire_ms'), 3):>8} {fmt(median_of(runs, key, 'load'), 1):>6}"
                      f"   turns {spread(frames, 2)}")
            for paced in ("", "Paced"):
                p = median_of(runs, "PresentOnly" + paced, "frame_ms")
                floors, whose = floors_for(size, name, paced)
                for mode in ("Mailbox", "Fifo"):
                    fb = median_of(floors, f"MinimalBlit{mode}{paced}", "frame_ms")
                    fa = median_of(floors, f"MinimalBlit{mode}{paced}", "acquire_ms")
                    a = median_of(runs, "PresentOnly" + paced, "acquire_ms")
                    if p and fb and a and fa:
                        print(f"   {name}: bare present / blit floor {mode}{' paced' if paced else ''}{whose}: "
                              f"{p / fb:.2f}x, acquire / its acquire: {a / fa:.2f}x")
        if args.callgrind:
            print(f"== {w} x {h}: instructions a frame (callgrind, every thread)")
            for name in builds:
                for paced in ("", "Paced"):
                    keys = [k for k in COUNTED if k.endswith("Paced") == bool(paced)]
                    ir = {k: results.get((size, name, "ir", k)) for k in keys}
                    line = "   " + f"{name:8}" + "".join(f" {k} {fmt(v / 1e6 if v else None)}M" for k, v in ir.items())
                    bare, floor = ir["PresentOnly" + paced], ir["MinimalBlitMailbox" + paced]
                    if bare and floor:
                        line += f"  ratio {bare / floor:.3f}"
                    print(line)
        print(f"== {w} x {h}: through the program (SORVANE_PERF, ms; medians of the report means over {REPORT_PERIOD}-frame lines)")
        print(f"   {'':16} {'acquire':>8} {'present':>8} {'gpu':>6} {'raster':>7} {'total':>6} {'lines':>6} {'load':>6}")
        for kind in ("wheel", "drag"):
            for name in builds:
                runs = results[(size, name, kind)]
                print(f"   {name + ' ' + kind:16} {fmt(median_fig(runs, 'acquire'), 3):>8} "
                      f"{fmt(median_fig(runs, 'present'), 3):>8} {fmt(median_fig(runs, 'gpu'), 3):>6} "
                      f"{fmt(median_fig(runs, 'raster'), 3):>7} {fmt(median_fig(runs, 'total'), 3):>6} "
                      f"{fmt(median_fig(runs, 'lines'), 0):>6} {fmt(median_fig(runs, 'load'), 1):>6}"
                      f"   turns: present {spread([r['present'] for r in runs if r], 2)}"
                      f" acquire {spread([r['acquire'] for r in runs if r], 3)}")
        # The program presents once per step, idle in between: its present
        # is read against the bare present and the floors at that pace.
        for kind in ("wheel", "drag"):
            for name in builds:
                present = median_fig(results[(size, name, kind)], "present")
                bare = median_of(results[(size, name, "bench")], "PresentOnlyPaced", "frame_ms")
                floors, whose = floors_for(size, name, "Paced")
                parts = []
                if present and bare:
                    parts.append(f"/ bare present paced {present / bare:.2f}x")
                for mode in ("Mailbox", "Fifo"):
                    fb = median_of(floors, f"MinimalBlit{mode}Paced", "frame_ms")
                    if present and fb:
                        parts.append(f"/ blit floor {mode} paced{whose} {present / fb:.2f}x")
                if parts:
                    print(f"   {name} {kind} present " + ", ".join(parts))
        print()
    print(f"logs: {where}")


if __name__ == "__main__":
    main()
