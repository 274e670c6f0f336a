#!/usr/bin/env python3
"""Compares the layouts of two builds of the engine over many random trees.

A change that must leave every layout as it was (a refactor) is checked
by laying out the same trees with the engine of a base revision (main's,
by default the merge base) and of the changed revision, and comparing the
rectangles exactly, unrounded and rounded: no browser, no tolerance.

    engine_diff.py run BRANCH [--base REV] [--reduce N] [--out FILE]
    engine_diff.py run --branch-dir DIR ...   (a worktree's uncommitted state)
    engine_diff.py fixtures DIR               (only write the trees)
    engine_diff.py reduce FIXTURES NAME       (with the builds of the last run)

Each revision is checked out in a worktree of its own under the work
directory (--work, default /tmp/engine-diff), with this tree's
tests/oracle_test.cpp put in place of its own, so that both builds read
the trees with the same harness and only the engine differs; each is built
in its own build directory (the layout tests only, -j 3), pinned to the CPUs
of --cpus or ORMEL_ENGINE_DIFF_CPUS (a taskset list such as 4-9,12), by
default those this process may run on.
The harness's BrowserOracle.DISABLED_WriteLayouts writes a build's layouts
of a fixture file; the base's layouts are kept per fixture file, base
revision and harness, so later runs against the same base lay out only the
branch.

The trees: every generator of generate.py (block, grid, mixed and wide with
their twins, the long run's wide trees), from seeds of their own, and the
stress set: trees of those generators mutated to press on the aspect
ratio's rules (ratios on boxes of every kind, min and max sizes in both
axes, percentages, box-sizing, stretch and normal alignment, flex bases,
absolute insets, scroll containers, content-sized tracks), laid out in
definite, min-content and max-content space, some after other layouts and
dirty marks; and the text set: stress trees whose leaves hold stand-in
texts (a min-content and a max-content width and a line height; the
harness wraps them), which then often size them; and the restyle set: text
trees laid out, then restyled box by box between further layouts and
dirty marks. A differing tree is printed with its first differences, and
the first few are reduced: boxes, properties and relayouts removed while
the two builds still lay it out differently.
"""

import argparse
import concurrent.futures
import copy
import hashlib
import json
import os
import random
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import generate  # noqa: E402

TOOL_ROOT = os.path.normpath(os.path.join(HERE, "..", "..", "..", ".."))
HARNESS = os.path.join("platform", "layout", "tests", "oracle_test.cpp")
TEST_BINARY = os.path.join("platform", "layout", "platform_layout_tests")
CPUS_VARIABLE = "ORMEL_ENGINE_DIFF_CPUS"
CPUS = None  # the taskset list the builds and runs are pinned to, set by main
JOBS = 3
CHUNK = 2500  # fixtures per file: the files are laid out in parallel

# (set, generator, seed, trees): about 50,000 fixtures in all, twins counted.
SETS = [
    ("block", "block", 55101, 5000),
    ("grid", "grid", 55102, 5000),
    ("mixed", "mixed", 55103, 1200),
    ("wide", "wide", 55104, 1000),
    ("long", "long", 55105, 6000),
    ("stress", "stress", 55106, 22000),
    ("text", "text", 55107, 8000),
    ("restyle", "restyle", 55108, 6000),
]


# --- The stress set -----------------------------------------------------

RATIOS = ["1", "2", "0.5", "3", "1.5", "1 / 3", "4", "0.25", "1 / 0", "0.01", "100"]
LENGTHS = ["0px", "5px", "12px", "30px", "50px", "80px", "120px", "200px", "350px"]
PERCENTS = ["0%", "10%", "25%", "50%", "100%", "150%"]
SELF_ALIGN = ["stretch", "start", "end", "center", "flex-start", "flex-end", "baseline", None]
CONTENT_TRACKS = ["auto", "min-content", "max-content", "fit-content(40px)", "fit-content(20%)",
                  "minmax(auto, 50px)", "minmax(min-content, max-content)", "minmax(0px, auto)",
                  "minmax(auto, 1fr)", "1fr", "30px", "25%"]
SPACES = [None, [800, 600], [300, None], [120, 80], ["min-content", None], ["max-content", None],
          ["max-content", "max-content"], [50, "min-content"], [0, 0]]


def boxes(root):
    """Every box of a tree in pre-order, each with its parent's display."""
    out = []

    def walk(node, parent_display):
        out.append((node, parent_display))
        shown = node.get("style", {}).get("display", "flex")
        for c in node.get("children", []):
            walk(c, shown)

    walk(root, "block")
    return out


def length(rng):
    return rng.choice(LENGTHS + PERCENTS)


def mutate_box(rng, node, parent_display, depth):
    style = node.setdefault("style", {})
    has_children = bool(node.get("children"))
    r = rng.random
    if r() < 0.6:
        style["aspect-ratio"] = rng.choice(RATIOS)
    for key in ("min-width", "max-width", "min-height", "max-height"):
        if r() < 0.3:
            style[key] = length(rng)
        elif key in style and r() < 0.2:
            del style[key]
    for key in ("width", "height"):
        if r() < 0.25:
            style.pop(key, None)  # auto: the ratio may decide this axis
        elif r() < 0.15:
            style[key] = length(rng)
    if r() < 0.2:
        style["box-sizing"] = "content-box"
    if r() < 0.2:
        style["padding"] = " ".join(rng.choice(["0px", "2px", "7px", "5%", "10%"]) for _ in range(rng.choice([1, 2, 4])))
    if r() < 0.1:
        style["border-width"] = " ".join(rng.choice(["0px", "1px", "4px"]) for _ in range(rng.choice([1, 4])))
    if parent_display == "flex":
        if r() < 0.3:
            style["flex-basis"] = rng.choice(["auto", "0px", "0%", "25px", "60px", "50%", "100%"])
        if r() < 0.2:
            style["flex-grow"] = rng.choice(["0", "1", "3"])
        if r() < 0.2:
            style["flex-shrink"] = rng.choice(["0", "1", "5"])
    if parent_display in ("flex", "grid") and r() < 0.3:
        put(style, "align-self", rng.choice(SELF_ALIGN))
    if parent_display in ("grid", "block") and r() < 0.25:
        put(style, "justify-self", rng.choice(SELF_ALIGN))
    if r() < 0.12:
        style["margin"] = rng.choice(["auto", "0px auto", "auto 0px", "5px", "5%", "-4px 3px", "auto 10% 0px"])
    if depth > 0 and r() < 0.1:
        style["position"] = "absolute"
        for side in ("left", "right", "top", "bottom"):
            if r() < 0.5:
                style[side] = rng.choice(["0px", "10px", "-5px", "20%", "50%", "90%"])
    if r() < 0.1:
        style["overflow"] = rng.choice(["hidden", "clip", "scroll"])
        if style["overflow"] == "scroll" and r() < 0.5:
            style["scrollbar-width"] = "6px"
    if has_children:
        display = style.get("display", "flex")
        if r() < 0.1:
            display = rng.choice(["block", "flex", "grid"])
            style["display"] = display
            if display != "grid":
                for k in [k for k in style if k.startswith("grid-template") or k.startswith("grid-auto")]:
                    del style[k]
        if display in ("flex", "grid") and r() < 0.3:
            put(style, "align-items", rng.choice(SELF_ALIGN))
        if display in ("grid", "block") and r() < 0.2:
            put(style, "justify-items", rng.choice(SELF_ALIGN))
        if display == "flex" and r() < 0.2:
            style["flex-direction"] = rng.choice(["row", "column", "row-reverse", "column-reverse"])
        if display == "flex" and r() < 0.1:
            style["flex-wrap"] = rng.choice(["wrap", "nowrap"])
        if display == "grid" and r() < 0.5:
            style["grid-template-columns"] = " ".join(rng.choice(CONTENT_TRACKS) for _ in range(rng.randint(1, 3)))
        if display == "grid" and r() < 0.4:
            style["grid-template-rows"] = " ".join(rng.choice(CONTENT_TRACKS) for _ in range(rng.randint(1, 3)))
        if display == "grid" and r() < 0.2:
            style["grid-auto-rows"] = rng.choice(CONTENT_TRACKS)
    if depth > 0 and r() < 0.02:
        style["display"] = "none"


def put(style, key, value):
    if value is None:
        style.pop(key, None)  # absent: CSS's normal
    else:
        style[key] = value


def stress_tree(rng):
    kind = rng.random()
    if kind < 0.35:
        root = generate.random_wide_tree(rng, rng.choice(generate.WIDE_MODES))
    elif kind < 0.7:
        root = generate.random_mixed_tree(rng, rng.choice(generate.MIXED_MODES))
    elif kind < 0.85:
        root = generate.random_grid_tree(rng)
    else:
        root = generate.random_tree(rng)
    every = boxes(root)
    share = rng.choice([0.3, 0.6, 1.0])
    depth_of = {}

    def depths(node, d):
        depth_of[id(node)] = d
        for c in node.get("children", []):
            depths(c, d + 1)

    depths(root, 0)
    for node, parent_display in every:
        if rng.random() < share:
            mutate_box(rng, node, parent_display, depth_of[id(node)])
    # The root stays in flow and shown: the layout is the tree's.
    root["style"].pop("position", None)
    if root["style"].get("display") == "none":
        del root["style"]["display"]
    return root, len(every)


def give_texts(rng, root):
    """Stand-in texts in most leaves, whose sizes they then often decide:
    a width that wraps them, a height that follows."""
    for node, _ in boxes(root):
        style = node.setdefault("style", {})
        if node.get("children") or style.get("display") == "grid" or rng.random() < 0.3:
            continue
        low = rng.choice([0, 5, 10, 20, 40])
        node["text"] = [low, low + rng.choice([0, 15, 60, 150, 400]), rng.choice([5, 10, 18])]
        for key in ("width", "height"):
            if key in style and rng.random() < 0.6:
                del style[key]


def restyled(rng, root, index):
    """A box's style mutated as the stress set mutates it, for a relayout."""
    node, parent_display = boxes(root)[index]
    clone = copy.deepcopy(node)
    mutate_box(rng, clone, parent_display, 1 if index else 0)
    return clone["style"]


def stress_fixtures(seed, count, texts=False, restyle=False):
    rng = random.Random(seed)
    out = []
    kind = "restyle" if restyle else "text" if texts else "stress"
    for i in range(count):
        root, n = stress_tree(rng)
        if texts or restyle:
            give_texts(rng, root)
        fixture = {"name": f"{kind} tree {i}", "root": root}
        if restyle:
            # Laid out, then some boxes restyled (and others marked dirty)
            # between further layouts: what the caches kept must not show.
            before = [rng.choice([s for s in SPACES if s is not None])]
            for _ in range(rng.randint(1, 3)):
                k = rng.randrange(n)
                before.append({"box": k, "style": restyled(rng, root, k)})
                if rng.random() < 0.3:
                    before.append(rng.randrange(n))
                if rng.random() < 0.5:
                    before.append(rng.choice([s for s in SPACES if s is not None]))
            fixture["before"] = before
            space = rng.choice(SPACES)
            if space is not None:
                fixture["space"] = space
            out.append(fixture)
            continue
        space = rng.choice(SPACES)
        if space is not None:
            fixture["space"] = space
        if rng.random() < 0.15:
            # Layouts in other spaces and dirty marks first: the caches they
            # leave must not show.
            before = []
            for _ in range(rng.randint(1, 3)):
                before.append(rng.choice([s for s in SPACES if s is not None]))
                if rng.random() < 0.6:
                    before.append(rng.randrange(n))
            fixture["before"] = before
        out.append(fixture)
    return out


def make_fixtures(generator, seed, count):
    if generator in ("stress", "text", "restyle"):
        return stress_fixtures(seed, count, texts=generator == "text", restyle=generator == "restyle")
    return generate.GENERATORS[generator](seed, count)


def write_sets(directory, shift=0):
    """The fixture files of every set, each seed moved by 1000 × `shift`,
    written once per directory; returns their paths."""
    os.makedirs(directory, exist_ok=True)
    paths = []
    for name, generator, seed, count in SETS:
        first = os.path.join(directory, f"{name}-0.json")
        if not os.path.exists(first):
            fixtures = make_fixtures(generator, seed + 1000 * shift, count)
            for k in range(0, len(fixtures), CHUNK):
                generate.write_fixtures(os.path.join(directory, f"{name}-{k // CHUNK}.json"), fixtures[k:k + CHUNK])
        k = 0
        while os.path.exists(os.path.join(directory, f"{name}-{k}.json")):
            paths.append(os.path.join(directory, f"{name}-{k}.json"))
            k += 1
    return paths


# --- Builds ----------------------------------------------------------------

def git(*args, cwd=TOOL_ROOT):
    return subprocess.run(["git", "-C", cwd, *args], check=True, capture_output=True, text=True).stdout.strip()


def checkout(work, role, rev, harness, patch=None):
    """A worktree of `rev` under the work directory, with `harness` (this
    tree's, read once per run) in place of its own (and `patch` applied, if
    any)."""
    src = os.path.join(work, f"src-{role}")
    if not os.path.exists(os.path.join(src, ".git")):
        git("worktree", "add", "--detach", src, rev)
    git("checkout", "--detach", "-f", rev, cwd=src)
    git("clean", "-fdq", "-e", "build", cwd=src)
    if patch:
        subprocess.run(["git", "-C", src, "apply", "--binary", "-"], input=patch, text=True, check=True)
    with open(os.path.join(src, HARNESS), "wb") as f:
        f.write(harness)
    return src


def build(src, log):
    out = os.path.join(src, "build", "engine-diff")
    env = dict(os.environ, CCACHE_BASEDIR=src, CCACHE_NOHASHDIR="true")
    env.setdefault("CCACHE_MAXSIZE", "8G")
    pin = ["taskset", "-c", CPUS]
    with open(log, "a") as logf:
        if not os.path.exists(os.path.join(out, "build.ninja")):
            subprocess.run(pin + ["cmake", "-S", src, "-B", out, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Debug",
                                  "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1", "-DCMAKE_C_FLAGS_DEBUG=-O1 -g1",
                                  "-DORMEL_SANITIZE=ON"], check=True, env=env, stdout=logf, stderr=logf)
        subprocess.run(pin + ["cmake", "--build", out, "-j", str(JOBS), "--target", "platform_layout_tests"],
                       check=True, env=env, stdout=logf, stderr=logf)
    return os.path.join(out, TEST_BINARY)


def write_layouts(binary, fixtures, out):
    env = dict(os.environ, ORMEL_LAYOUT_WRITE_FIXTURES=os.path.abspath(fixtures),
               ORMEL_LAYOUT_WRITE_OUT=os.path.abspath(out) + ".part", ASAN_OPTIONS="detect_leaks=0")
    run = subprocess.run(["taskset", "-c", CPUS, binary, "--gtest_also_run_disabled_tests",
                          "--gtest_filter=BrowserOracle.DISABLED_WriteLayouts"],
                         env=env, capture_output=True, text=True)
    if run.returncode != 0:
        raise RuntimeError(f"{binary} on {fixtures} failed:\n{run.stdout[-3000:]}\n{run.stderr[-3000:]}")
    os.replace(out + ".part", out)
    return out


def layouts_of(binary, fixture_paths, directory):
    """Each fixture file's layouts by this build, kept in `directory`."""
    os.makedirs(directory, exist_ok=True)
    outs = [os.path.join(directory, os.path.basename(p)) for p in fixture_paths]
    todo = [(p, o) for p, o in zip(fixture_paths, outs) if not os.path.exists(o)]
    with concurrent.futures.ThreadPoolExecutor(JOBS) as pool:
        for f in [pool.submit(write_layouts, binary, p, o) for p, o in todo]:
            f.result()
    return outs


# --- Comparison ------------------------------------------------------------

def read_json(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def first_differences(a, b, limit=4):
    """The first boxes and fields in which two layouts of a tree differ."""
    if a == "failed" or b == "failed" or len(a) != len(b):
        return [f"base {a if isinstance(a, str) else str(len(a)) + ' boxes'}, "
                f"branch {b if isinstance(b, str) else str(len(b)) + ' boxes'}"]
    out = []
    for i, (ra, rb) in enumerate(zip(a, b)):
        for k in range(4):
            if ra[k] != rb[k]:
                out.append(f"box {i} {'xywh'[k]}: base {ra[k]}, branch {rb[k]}")
                if len(out) == limit:
                    return out
    return out


def compare(fixture_path, base_path, branch_path):
    """The differing fixtures of one file: (name, fixture, differences)."""
    fixtures, base, branch = read_json(fixture_path), read_json(base_path), read_json(branch_path)
    out = []
    for fixture in fixtures:
        name = fixture["name"]
        diffs = []
        for key, what in ((name, ""), (name + " rounded", "rounded ")):
            if base[key] != branch[key]:
                diffs += [what + d for d in first_differences(base[key], branch[key])]
        if diffs:
            out.append((name, fixture, diffs))
    return out, len(fixtures)


# --- Reduction -------------------------------------------------------------

def node_at(root, index):
    """The box at a pre-order index, with its parent and its place there."""
    found = []

    def walk(node, parent, slot):
        if len(found) > index:
            return
        found.append((node, parent, slot))
        for k, c in enumerate(node.get("children", [])):
            walk(c, node, k)

    walk(root, None, None)
    return found[index]


def count_boxes(node):
    return 1 + sum(count_boxes(c) for c in node.get("children", []))


def shift_before(fixture, start, removed, kept_children=False):
    """Dirty marks renumbered after `removed` boxes from pre-order index
    `start` went (a mark on a removed box goes too)."""
    if "before" not in fixture:
        return
    out = []
    for step in fixture["before"]:
        index = step if isinstance(step, int) else step.get("box") if isinstance(step, dict) else None
        if index is not None:
            if start <= index < start + removed:
                continue
            if index >= start + removed:
                index -= removed
            step = index if isinstance(step, int) else dict(step, box=index)
        out.append(step)
    fixture["before"] = out


def candidates(fixture):
    """Smaller fixtures, the largest cuts first."""
    out = []
    if "before" in fixture:
        c = copy.deepcopy(fixture)
        del c["before"]
        out.append(c)
        for k in range(len(fixture["before"])):
            c = copy.deepcopy(fixture)
            del c["before"][k]
            out.append(c)
    if "space" in fixture:
        c = copy.deepcopy(fixture)
        del c["space"]
        out.append(c)
    n = count_boxes(fixture["root"])
    for i in range(1, n):  # a box and its subtree removed
        c = copy.deepcopy(fixture)
        node, parent, slot = node_at(c["root"], i)
        removed = count_boxes(node)
        del parent["children"][slot]
        if not parent["children"]:
            del parent["children"]
        shift_before(c, i, removed)
        out.append(c)
    for i in range(n):  # a box replaced by its children
        c = copy.deepcopy(fixture)
        node, parent, slot = node_at(c["root"], i)
        kids = node.get("children", [])
        if not kids:
            continue
        if parent is None:
            if len(kids) != 1:
                continue
            c["root"] = kids[0]
        else:
            parent["children"][slot:slot + 1] = kids
        shift_before(c, i, 1)
        out.append(c)
    for i in range(n):  # a stand-in text removed
        if "text" in node_at(fixture["root"], i)[0]:
            c = copy.deepcopy(fixture)
            del node_at(c["root"], i)[0]["text"]
            out.append(c)
    for i in range(n):  # a property removed
        node = node_at(fixture["root"], i)[0]
        for key in list(node.get("style", {})):
            c = copy.deepcopy(fixture)
            del node_at(c["root"], i)[0]["style"][key]
            out.append(c)
    return out


class Reducer:
    def __init__(self, base_binary, branch_binary, workdir):
        self.binaries = (base_binary, branch_binary)
        self.workdir = workdir

    def differing(self, fixtures):
        """The index of the first fixture the two builds lay out
        differently, or None."""
        for k, f in enumerate(fixtures):
            f["name"] = f"candidate {k}"
        path = os.path.join(self.workdir, "candidates.json")
        generate.write_fixtures(path, fixtures)
        with concurrent.futures.ThreadPoolExecutor(2) as pool:
            outs = list(pool.map(lambda b: write_layouts(b[1], path, os.path.join(self.workdir, f"out-{b[0]}.json")),
                                 enumerate(self.binaries)))
        a, b = read_json(outs[0]), read_json(outs[1])
        for k in range(len(fixtures)):
            name = f"candidate {k}"
            if a[name] != b[name] or a[name + " rounded"] != b[name + " rounded"]:
                return k
        return None

    def reduce(self, fixture):
        current = copy.deepcopy(fixture)
        if self.differing([copy.deepcopy(current)]) is None:
            return None
        while True:
            cands = candidates(current)
            if not cands:
                break
            k = self.differing(cands)
            if k is None:
                break
            current = cands[k]
        current["name"] = fixture["name"] + ", reduced"
        return current

    def layouts(self, fixture):
        path = os.path.join(self.workdir, "one.json")
        generate.write_fixtures(path, [fixture])
        outs = [write_layouts(b, path, os.path.join(self.workdir, f"one-{k}.json")) for k, b in enumerate(self.binaries)]
        return [read_json(o) for o in outs]


def describe_reduction(reducer, fixture):
    reduced = reducer.reduce(fixture)
    if reduced is None:
        return ["  (does not differ when laid out alone)"]
    base, branch = reducer.layouts(reduced)
    name = reduced["name"]
    lines = ["  reduced: " + json.dumps({k: v for k, v in reduced.items() if k != "name"})]
    for key, what in ((name, ""), (name + " rounded", "rounded ")):
        if base[key] != branch[key]:
            lines += ["    " + what + d for d in first_differences(base[key], branch[key], limit=8)]
    lines.append("  every box and property left is needed: without any one of them the builds agree")
    return lines


# --- Commands --------------------------------------------------------------

def run(args):
    work = os.path.abspath(args.work)
    os.makedirs(work, exist_ok=True)
    log = os.path.join(work, "build.log")
    patch = None
    if args.branch_dir:
        branch_rev = git("rev-parse", "HEAD", cwd=args.branch_dir)
        patch = subprocess.run(["git", "-C", args.branch_dir, "diff", "HEAD", "--binary"], check=True,
                               capture_output=True, text=True).stdout
    else:
        branch_rev = git("rev-parse", args.branch)
    base_rev = git("rev-parse", args.base) if args.base else git("merge-base", "main", branch_rev)
    label = branch_rev[:7] + (" with the worktree's changes" if patch else "")
    print(f"base {base_rev[:7]}, branch {label}", file=sys.stderr)
    sets = "fixtures" if not args.shift else f"fixtures-{args.shift}"
    fixture_paths = write_sets(os.path.join(work, sets), args.shift)
    with open(os.path.join(TOOL_ROOT, HARNESS), "rb") as f:
        harness = f.read()
    digest = hashlib.sha1(harness).hexdigest()[:10]
    base_binary = build(checkout(work, "base", base_rev, harness), log)
    base_outs = layouts_of(base_binary, fixture_paths, os.path.join(work, "layouts", f"{base_rev[:12]}-{digest}-{sets}"))
    branch_binary = build(checkout(work, "branch", branch_rev, harness, patch), log)
    with tempfile.TemporaryDirectory(dir=work) as tmp:
        branch_outs = layouts_of(branch_binary, fixture_paths, tmp)
        differing = []
        total = 0
        by_set = {}
        for p, a, b in zip(fixture_paths, base_outs, branch_outs):
            d, n = compare(p, a, b)
            differing += d
            total += n
            name = os.path.basename(p).rsplit("-", 1)[0]
            counts = by_set.setdefault(name, [0, 0])
            counts[0] += len(d)
            counts[1] += n
    lines = [f"base {base_rev[:7]} against branch {label}: "
             + (f"no differences over {total} trees" if not differing
                else f"{len(differing)} of {total} trees differ"),
             "  by set: " + ", ".join(f"{k} {d} of {n}" for k, (d, n) in by_set.items())]
    for name, _, diffs in differing:
        lines.append(f"{name}: " + "; ".join(diffs[:4]))
    if differing and args.reduce:
        reducer = Reducer(base_binary, branch_binary, tempfile.mkdtemp(dir=work))
        for name, fixture, _ in differing[:args.reduce]:
            lines.append(f"\n{name}:")
            lines += describe_reduction(reducer, fixture)
    text = "\n".join(lines) + "\n"
    sys.stdout.write(text)
    if args.out:
        with open(args.out, "w", encoding="utf-8") as f:
            f.write(text)
    return 1 if differing else 0


def reduce_command(args):
    work = os.path.abspath(args.work)
    fixture = next(x for x in read_json(args.fixtures) if x["name"] == args.name)
    binaries = [os.path.join(work, f"src-{role}", "build", "engine-diff", TEST_BINARY) for role in ("base", "branch")]
    reducer = Reducer(*binaries, tempfile.mkdtemp(dir=work))
    print("\n".join(describe_reduction(reducer, fixture)))


def own_cpus():
    """This process's CPUs as a taskset list, runs of consecutive ones joined."""
    runs = []
    for cpu in sorted(os.sched_getaffinity(0)):
        if runs and runs[-1][1] == cpu - 1:
            runs[-1][1] = cpu
        else:
            runs.append([cpu, cpu])
    return ",".join(str(a) if a == b else f"{a}-{b}" for a, b in runs)


def main():
    global CPUS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("run", help="build both revisions and compare their layouts")
    p.add_argument("branch", nargs="?", help="the changed revision")
    p.add_argument("--branch-dir", help="a worktree whose HEAD and uncommitted changes are the branch")
    p.add_argument("--base", help="the base revision (default: the merge base with main)")
    p.add_argument("--reduce", type=int, default=3, help="how many differing trees to reduce")
    p.add_argument("--out", help="also write the report to this file")
    p.add_argument("--shift", type=int, default=0, help="other trees: every seed moved by 1000 times this")
    p.add_argument("--work", default="/tmp/engine-diff")
    p = sub.add_parser("fixtures", help="write the fixture files only")
    p.add_argument("dir")
    p.add_argument("--shift", type=int, default=0)
    p = sub.add_parser("reduce", help="reduce one tree with the builds of the last run")
    p.add_argument("fixtures")
    p.add_argument("name")
    p.add_argument("--work", default="/tmp/engine-diff")
    for p in sub.choices.values():
        p.add_argument("--cpus", help=f"CPUs to build and lay out on, as taskset takes them (default: ${CPUS_VARIABLE}, "
                                      "else those this process may use)")
    args = parser.parse_args()
    CPUS = args.cpus or os.environ.get(CPUS_VARIABLE) or own_cpus()
    if args.command == "run":
        if bool(args.branch) == bool(args.branch_dir):
            parser.error("give a branch revision or --branch-dir")
        sys.exit(run(args))
    if args.command == "fixtures":
        print("\n".join(write_sets(args.dir, args.shift)))
    else:
        reduce_command(args)


if __name__ == "__main__":
    main()
