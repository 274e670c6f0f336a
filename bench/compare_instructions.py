#!/usr/bin/env python3
"""The instructions of named benches in two builds, side by side, and their ratio.

    bench/compare_instructions.py BASE NEW BENCH... [--toggle-collect GLOB]...
                                  [--last-call GLOB] [--min-time S] [--runs N] [--jobs N]
                                  [--build-jobs N] [--cache DIR]

BASE and NEW are each a git revision or a build directory (one holding a
CMakeCache.txt). A revision is checked out in a worktree of its own under
the cache directory (default $XDG_CACHE_HOME/ormel-compare, kept between
runs so a second comparison only builds what changed) and configured there
as the release build is (RelWithDebInfo, Ninja), with ccache keyed as
scripts/lib/ccache.sh keys it (CCACHE_BASEDIR at the worktree's root,
CCACHE_NOHASHDIR), so a revision's objects are shared with every other
tree's. Only the bench executables named are built, in a revision's
worktree or in a given build directory alike, so that a build directory of
the working tree measures its uncommitted sources.

A BENCH is an executable of bench/ with an optional Google Benchmark filter:
`layout_bench` (all of its benchmarks), `layout_bench:BM_Cold10k` or
`app_bench:BM_ChainPanFrame/movements:(100|5000)$`. The filter is listed in
each build, and every benchmark it matches in either build runs alone, under
`valgrind --tool=callgrind --trace-children=no`, for one iteration
(--benchmark_min_time=0 runs exactly one on Google Benchmark 1.7, whose flag
is a number of seconds; a benchmark with its own MinTime or Iterations keeps
them, and the table shows its count). The figure is callgrind's total of
instructions for the whole process, its setup included, or with
--toggle-collect (callgrind's own option, repeatable) only those executed
inside the functions matching the glob, e.g.
`--toggle-collect='*pantalla_cadena*'`. The glob takes every function
whose name holds it, a lambda's within the function too, and callgrind
turns counting off again inside a nested one: a function that recurses,
or calls a lambda of its own, is not counted whole this way, and one that
is inlined is not counted at all (the tool says so when nothing was).

A bench runs its setup and often a warming frame before its one
iteration, and they can outweigh it: --last-call GLOB counts only what
ran after the one but last call of a function matching GLOB up to the
end of the last one (callgrind's --dump-after), e.g. the iteration's frame
of the application's frame benches with
`--last-call='*Frames::componer*' --toggle-collect='*pantalla_cadena*'`.
Given the same function for both, callgrind dumps nothing; alone,
--last-call='*pan_frame*' counts that frame and the bench's loop around it.
The iteration's frame can be unlike the next ones (the chain screen's
first pan fits the camera once); --min-time SECONDS runs the bench for
that long (Google Benchmark's --benchmark_min_time, timed under callgrind)
and so for some iterations, of which --last-call counts the last: the
count of iterations then varies and the figure does not.

Callgrind counts the same instructions from run to run of one binary on one
machine when the run is the same: both builds run from paths of the same
length, in the same directory, with the same environment, with address space
randomisation off (setarch -R) and one thread where the bench lets them
choose (OMP_NUM_THREADS; each run is pinned to one CPU of its own, so the
rasteriser, which sizes its workers by the CPUs it may use, draws every part
on one thread and the same instructions from run to run). So a ratio moved by a change is the
change's, whatever the machine's load, and a revision compared with itself
gives 1.000 for every bench.

Some benches draw what they run on afresh each time: the application's
fixtures sign with new keys, whose bytes reach hashes, labels and sort
orders, and their counts move by up to about 1 % from run to run.
--runs N runs every bench N times in each build; the table then gives the
median and the spread (largest minus smallest over the median, the larger
of both builds'), which says how far a ratio can be read. A whole-process
count moves by some hundred instructions with the timings the library
prints; a --toggle-collect count of a deterministic bench does not move.

The table gives each benchmark's instructions in BASE and NEW, NEW / BASE,
the spread, and the iterations each ran when they were not both one; a row
whose iterations differ is not comparable and is marked so. The exit status is 1
when a run failed (the table shows "failed"), 2 on a wrong argument.

Worktrees made here are git's: `git worktree list` shows them and
`git worktree remove --force DIR` removes one.
"""

import argparse
import json
import os
import queue
import re
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

ERE_SPECIALS = set(".[]()*+?{}|^$\\")


def ere_exact(name):
    """A POSIX extended regex (Google Benchmark's filter) matching exactly `name`."""
    return "^" + "".join("\\" + c if c in ERE_SPECIALS else c for c in name) + "$"


def parse_bench(spec):
    """'binary[:filter]' -> (binary, filter); the filter defaults to all."""
    binary, sep, filt = spec.partition(":")
    if not binary or "/" in binary or binary.startswith("."):
        raise ValueError(f"not a bench executable name: {spec!r}")
    return binary, (filt if sep and filt else ".")


def callgrind_total(text):
    """The first event's total (instructions) of a callgrind output file.

    The file's `totals:` line sums every cost line; `summary:` is what older
    versions wrote instead. Either may carry more events after the first."""
    found = None
    for line in text.splitlines():
        key, _, rest = line.partition(":")
        if key in ("totals", "summary"):
            fields = rest.split()
            if not fields or not fields[0].isdigit():
                raise ValueError(f"callgrind {key} line without a count: {line!r}")
            if key == "totals" or found is None:
                found = int(fields[0])
    if found is None:
        raise ValueError("no totals or summary line in the callgrind output")
    return found


def last_part(files, out):
    """The last of callgrind's dumps of `out` among `files` (out.1, out.2,
    ...; `out` itself holds what came after the last one), or None."""
    parts = []
    for f in files:
        head, dot, num = f.rpartition(".")
        if head == out and dot and num.isdigit():
            parts.append((int(num), f))
    return max(parts)[1] if parts else None


def benchmark_runs(report, name):
    """(iterations, error) of `name` in Google Benchmark's JSON report."""
    for b in report.get("benchmarks", []):
        if b.get("name") == name or b.get("run_name") == name:
            if b.get("error_occurred"):
                return b.get("iterations", 0), b.get("error_message", "error")
            return int(b.get("iterations", 0)), None
    return 0, "not in the report"


def merged_names(base, new):
    """Names of both builds' lists: NEW's order, then what only BASE has."""
    seen = set(new)
    return list(new) + [n for n in base if n not in seen]


def summary(totals):
    """(median, spread) of one build's runs of a bench: the spread is
    (largest - smallest) / median, 0 for a bench that counts the same every
    run, None when there is no median to divide by."""
    ordered = sorted(totals)
    median = ordered[(len(ordered) - 1) // 2]
    spread = (ordered[-1] - ordered[0]) / median if median > 0 else None
    return median, spread


def format_table(rows, per_call=False):
    """rows: (name, base, new, base_iters, new_iters[, spread]); counts or
    None/str, the spread the larger of both builds' (see summary). With
    `per_call` (one call counted) other iteration counts stay comparable."""
    def cell(v):
        if v is None:
            return "-"
        return f"{v:,}" if isinstance(v, int) else str(v)

    out = [("bench", "base Ir", "new Ir", "new/base", "spread", "iterations")]
    for name, b, n, bi, ni, *rest in rows:
        ratio = f"{n / b:.3f}" if isinstance(b, int) and isinstance(n, int) and b > 0 else "-"
        spread = rest[0] if rest else None
        iters = ""
        if bi != ni and bi is not None and ni is not None:
            iters = f"{bi} / {ni}" + ("" if per_call else " (not comparable)")
        elif bi not in (None, 1):
            iters = str(bi)
        out.append((name, cell(b), cell(n), ratio, "-" if spread is None else f"{100 * spread:.2f}%", iters))
    widths = [max(len(r[i]) for r in out) for i in range(6)]
    lines = []
    for r in out:
        left = r[0].ljust(widths[0])
        nums = "  ".join(r[i].rjust(widths[i]) for i in (1, 2, 3, 4))
        lines.append(f"{left}  {nums}  {r[5]}".rstrip())
    return "\n".join(lines)


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, **kw)


class Side:
    """One of the two builds: its build directory, and for a revision its worktree."""

    def __init__(self, arg, repo, cache):
        self.arg = arg
        if os.path.isfile(os.path.join(arg, "CMakeCache.txt")):
            self.build = os.path.abspath(arg)
            self.root = None
            self.label = self.build
            return
        try:
            rev = subprocess.run(["git", "-C", repo, "rev-parse", "--verify", arg + "^{commit}"], check=True,
                                 capture_output=True, text=True).stdout.strip()
        except subprocess.CalledProcessError:
            raise ValueError(f"{arg!r} is neither a build directory nor a revision")
        self.root = os.path.join(cache, "rev-" + rev[:12])
        self.build = os.path.join(self.root, "build", "release")
        self.label = f"{arg} ({rev[:12]})"
        self.rev = rev
        self.repo = repo

    def prepare(self, targets, jobs):
        env = dict(os.environ)
        if self.root is not None:
            if not os.path.isdir(self.root):
                os.makedirs(os.path.dirname(self.root), exist_ok=True)
                run(["git", "-C", self.repo, "worktree", "add", "--detach", self.root, self.rev],
                    stdout=subprocess.DEVNULL)
            env.update(CCACHE_BASEDIR=self.root, CCACHE_NOHASHDIR="true",
                       CCACHE_MAXSIZE=env.get("CCACHE_MAXSIZE", "8G"))
            if not os.path.isfile(os.path.join(self.build, "CMakeCache.txt")):
                run(["cmake", "-S", self.root, "-B", self.build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=RelWithDebInfo"],
                    env=env, stdout=subprocess.DEVNULL)
        else:
            home = cmake_home(self.build)
            if home:
                env.update(CCACHE_BASEDIR=home, CCACHE_NOHASHDIR="true",
                           CCACHE_MAXSIZE=env.get("CCACHE_MAXSIZE", "8G"))
        print(f"building {' '.join(targets)} in {self.build}", file=sys.stderr)
        run(["cmake", "--build", self.build, "--target", *targets, "-j", str(jobs)], env=env,
            stdout=subprocess.DEVNULL)

    def executable(self, binary):
        return os.path.join(self.build, "bench", binary)


def cmake_home(build):
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8", errors="replace") as f:
        for line in f:
            if line.startswith("CMAKE_HOME_DIRECTORY:"):
                return line.split("=", 1)[1].strip()
    return None


def run_env():
    env = {k: v for k, v in os.environ.items() if not k.startswith(("VALGRIND", "LD_PRELOAD"))}
    env.update(OMP_NUM_THREADS="1", LC_ALL="C.UTF-8")
    return env


def list_benchmarks(exe, filt, env):
    out = subprocess.run([exe, "--benchmark_list_tests=true", f"--benchmark_filter={filt}"], check=True,
                         capture_output=True, text=True, env=env).stdout
    return [line.strip() for line in out.splitlines() if line.strip()]


# The CPUs this process may use, one per callgrind run at a time.
FREE_CPUS = queue.Queue()
for _cpu in sorted(os.sched_getaffinity(0)):
    FREE_CPUS.put(_cpu)


def measure(link, name, work, tag, toggles, last_call, min_time, env):
    """(instructions, iterations, error) of one benchmark alone under callgrind."""
    cpu = FREE_CPUS.get()
    try:
        return measure_on(cpu, link, name, work, tag, toggles, last_call, min_time, env)
    finally:
        FREE_CPUS.put(cpu)


def measure_on(cpu, link, name, work, tag, toggles, last_call, min_time, env):
    out = os.path.join(work, f"{tag}.callgrind")
    report = os.path.join(work, f"{tag}.json")
    cmd = ["taskset", "-c", str(cpu), "setarch", os.uname().machine, "-R",
           "valgrind", "--tool=callgrind", "--trace-children=no", f"--callgrind-out-file={out}",
           *[f"--toggle-collect={g}" for g in toggles],
           *([f"--dump-after={last_call}"] if last_call else []),
           link, f"--benchmark_filter={ere_exact(name)}", f"--benchmark_min_time={min_time}",
           "--benchmark_repetitions=1", f"--benchmark_out={report}", "--benchmark_out_format=json"]
    p = subprocess.run(cmd, cwd=work, env=env, capture_output=True, text=True)
    if p.returncode != 0:
        tail = (p.stderr.strip().splitlines() or ["?"])[-1]
        return None, None, f"exit {p.returncode}: {tail}"
    try:
        with open(report, encoding="utf-8") as f:
            text = f.read()
        if not text.strip():
            # The bench stopped before its report (no display for a window bench, say).
            tail = (p.stderr.strip().splitlines() or ["no report"])[-1]
            return None, None, f"no report: {tail}"
        iters, err = benchmark_runs(json.loads(text), name)
        counted = out
        if last_call:
            counted = last_part([os.path.join(work, f) for f in os.listdir(work)], out)
            if counted is None:
                raise ValueError(f"no function matching --last-call {last_call} was called")
        with open(counted, encoding="utf-8", errors="replace") as f:
            total = callgrind_total(f.read())
    except (OSError, ValueError) as e:
        return None, None, str(e)
    if not err and toggles and total == 0:
        err = "nothing counted: no function matched --toggle-collect (inlined?)"
    return (None if err else total), iters, err


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("base", help="a git revision or a build directory")
    ap.add_argument("new", help="a git revision or a build directory")
    ap.add_argument("benches", nargs="+", metavar="BENCH", help="executable[:filter]")
    ap.add_argument("--toggle-collect", action="append", default=[], metavar="GLOB",
                    help="count only inside functions matching GLOB (callgrind's option)")
    ap.add_argument("--last-call", metavar="GLOB",
                    help="count only from the end of the one but last call of a function matching GLOB to the "
                         "end of the last (callgrind's --dump-after): one frame of a bench that runs frames")
    ap.add_argument("--min-time", type=float, default=0.0, metavar="SECONDS",
                    help="Google Benchmark's --benchmark_min_time (default 0: one iteration); with --last-call "
                         "more iterations let the counted frame be one after the first")
    ap.add_argument("--runs", type=int, default=1,
                    help="runs of each bench in each build: the table gives the median and the spread")
    ap.add_argument("--jobs", type=int, default=2, help="callgrind runs at once (default 2)")
    ap.add_argument("--build-jobs", type=int, default=6, help="build parallelism (default 6)")
    ap.add_argument("--cache", default=os.path.join(os.environ.get("XDG_CACHE_HOME") or
                                                    os.path.expanduser("~/.cache"), "ormel-compare"))
    args = ap.parse_args(argv)
    if args.runs < 1:
        print("compare_instructions: --runs takes a count of at least 1", file=sys.stderr)
        return 2

    repo = subprocess.run(["git", "rev-parse", "--show-toplevel"], check=True, capture_output=True, text=True,
                          cwd=os.path.dirname(os.path.abspath(__file__))).stdout.strip()
    try:
        specs = [parse_bench(s) for s in args.benches]
        sides = [Side(args.base, repo, args.cache), Side(args.new, repo, args.cache)]
    except ValueError as e:
        print(f"compare_instructions: {e}", file=sys.stderr)
        return 2
    targets = sorted({b for b, _ in specs})
    for s in sides:
        s.prepare(targets, args.build_jobs)

    env = run_env()
    with tempfile.TemporaryDirectory(prefix="compare-instructions-") as work:
        # Both builds' executables run from paths of one length ("a/x", "b/x"):
        # argv[0] and so the initial stack are the same size in both.
        links = []
        for letter, s in zip("ab", sides):
            os.makedirs(os.path.join(work, letter))
            links.append({b: os.path.join(work, letter, b) for b in targets})
            for b in targets:
                exe = s.executable(b)
                if not os.access(exe, os.X_OK):
                    print(f"compare_instructions: {exe} was not built", file=sys.stderr)
                    return 1
                os.symlink(exe, links[-1][b])

        names = []
        present = ({}, {})
        for binary, filt in specs:
            listed = [list_benchmarks(links[i][binary], filt, env) for i in range(2)]
            for i in range(2):
                present[i].update(dict.fromkeys((binary, n) for n in listed[i]))
            for n in merged_names(*listed):
                if (binary, n) not in names:
                    names.append((binary, n))

        jobs = []
        for k, (binary, name) in enumerate(names):
            for i in range(2):
                if (binary, name) in present[i]:
                    jobs.extend((k, i, r, binary, name) for r in range(args.runs))
        results = {}
        with ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            futures = {pool.submit(measure, links[i][binary], name, work, f"{k}-{i}-{r}", args.toggle_collect,
                                   args.last_call, args.min_time, env):
                       (k, i) for k, i, r, binary, name in jobs}
            for f, key in futures.items():
                results.setdefault(key, []).append(f.result())

    failed = False
    rows = []
    for k, (binary, name) in enumerate(names):
        row = [f"{binary} {name}"]
        iters = []
        spreads = []
        for i in range(2):
            if (k, i) not in results:
                row.append(None)
                iters.append(None)
                continue
            runs = results[(k, i)]
            errors = [err for _, _, err in runs if err]
            if errors:
                failed = True
                print(f"{sides[i].label}: {binary} {name}: {errors[0]}", file=sys.stderr)
                row.append("failed")
            else:
                total, spread = summary([t for t, _, _ in runs])
                row.append(total)
                spreads.append(spread)
            counts = {it for _, it, _ in runs}
            iters.append(counts.pop() if len(counts) == 1 else "varies")
        spread = None if args.runs < 2 or not spreads or None in spreads else max(spreads)
        rows.append((row[0], row[1], row[2], iters[0], iters[1], spread))

    print(f"base: {sides[0].label}")
    print(f"new:  {sides[1].label}")
    if args.toggle_collect:
        print("counted inside: " + ", ".join(args.toggle_collect))
    if args.last_call:
        print(f"counted over the last call of: {args.last_call}")
    print(f"load: {os.getloadavg()[0]:.2f} (instructions do not depend on it)")
    print(format_table(rows, per_call=bool(args.last_call)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
