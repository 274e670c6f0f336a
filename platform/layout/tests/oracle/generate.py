#!/usr/bin/env python3
"""Regenerates expected.json from fixtures.json with headless Chromium.

Each fixture is a tree of boxes whose styles are CSS declarations; every box
gets the layout engine's defaults (display flex, border-box sizing, relative
position), and leaves have fixed sizes instead of text, so that the browser
and the engine see the same boxes. The page records every box's border-box
rectangle in pre-order; the test reads the result and never starts a browser.

It also writes a few hundred small random block trees from a fixed seed
(random_fixtures.json) with their rectangles (random_expected.json).

Run by hand after changing fixtures.json:
    platform/layout/tests/oracle/generate.py
It installs Debian's chromium when it is missing (a development-only tool,
not a dependency of the build or the tests).
"""

import html
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "fixtures.json")
EXPECTED = os.path.join(HERE, "expected.json")
RANDOM_FIXTURES = os.path.join(HERE, "random_fixtures.json")
RANDOM_EXPECTED = os.path.join(HERE, "random_expected.json")
RANDOM_SEED = 20261215
RANDOM_COUNT = 300

PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><style>
html, body {{ margin: 0; padding: 0; }}
div {{ display: flex; box-sizing: border-box; position: relative; border: 0 solid transparent;
       min-width: auto; min-height: auto; flex-shrink: 1; }}
.fixture {{ position: absolute; left: 0; width: 800px; height: 600px; display: block; }}
</style></head><body>{fixtures}
<pre id="out"></pre>
<script>
const all = [];
for (const fixture of document.querySelectorAll(".fixture")) {{
  const base = fixture.getBoundingClientRect();
  const rects = [];
  const walk = (el) => {{
    // A box that is not rendered (display none) reports the page origin.
    const r = el.getBoundingClientRect();
    rects.push(el.getClientRects().length ? [r.x - base.x, r.y - base.y, r.width, r.height] : [0, 0, 0, 0]);
    for (const c of el.children) walk(c);
  }};
  walk(fixture.firstElementChild);
  all.push(rects);
}}
document.getElementById("out").textContent = "RECTS" + JSON.stringify(all) + "END";
</script></body></html>
"""

# Fixtures stand one below the other on a single page, each in a container
# of its own, so that one browser run measures them all.
FIXTURE = '<div class="fixture" style="top: {top}px">{tree}</div>'


def css(style):
    decls = []
    for key, value in style.items():
        decls.append(f"{key}: {value}")
        if key == "border-width":
            decls.append("border-style: solid")
    return "; ".join(decls)


def render(node, root=False):
    style = dict(node.get("style", {}))
    # The engine's compute root is a formatting-context root: a block root
    # keeps its children's margins inside, as a flow-root does.
    if root and style.get("display") == "block":
        style["display"] = "flow-root"
    children = "".join(render(c) for c in node.get("children", []))
    return f'<div style="{html.escape(css(style))}">{children}</div>'


def browser():
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    print("chromium missing: installing Debian's package (development only)", file=sys.stderr)
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    prefix = [] if os.geteuid() == 0 else ["sudo"]
    subprocess.run(prefix + ["apt-get", "install", "-y", "chromium"], check=True, env=env)
    return shutil.which("chromium")


def measure(chromium, fixtures, workdir):
    page = os.path.join(workdir, "fixtures.html")
    trees = "".join(FIXTURE.format(top=700 * i, tree=render(f["root"], root=True)) for i, f in enumerate(fixtures))
    with open(page, "w", encoding="utf-8") as f:
        f.write(PAGE.format(fixtures=trees))
    out = subprocess.run(
        [chromium, "--headless", "--no-sandbox", "--disable-gpu", "--window-size=800,600",
         "--dump-dom", "file://" + page],
        check=True, capture_output=True, text=True, timeout=600).stdout
    start = out.index("RECTS") + len("RECTS")
    return json.loads(html.unescape(out[start:out.index("END", start)]))


def px(v):
    return f"{v}px"


def random_tree(rng, depth=0):
    """A small random block tree: block boxes with collapsing margins, flex
    boxes among them, fixed-size leaves, now and then an absolute child."""
    style = {}
    if depth > 0 and rng.random() < 0.08:
        style["position"] = "absolute"
        for side in ("left", "right", "top", "bottom"):
            if rng.random() < 0.3:
                style[side] = px(rng.choice([0, 5, 10]))
    for side in ("margin-top", "margin-bottom"):
        if rng.random() < 0.6:
            style[side] = px(rng.choice([0, 5, 10, 20, 30, -5, -10]))
    if rng.random() < 0.2:
        style["margin-left"] = rng.choice(["auto", "10px", "20px"])
    if rng.random() < 0.15:
        style["margin-right"] = rng.choice(["auto", "15px"])
    leaf = depth >= 3 or (depth > 0 and rng.random() < 0.4)
    if leaf:
        if rng.random() < 0.3:
            style["display"] = "block"  # an empty block, collapsing through unless sized
        if rng.random() < 0.8:
            style["height"] = px(rng.choice([0, 5, 10, 20, 30]))
        if rng.random() < 0.5:
            style["width"] = rng.choice(["20px", "60px", "150px", "50%"])
        return {"style": style}
    flex = depth > 0 and rng.random() < 0.3
    if flex:
        style["flex-direction"] = rng.choice(["row", "column"])
        # Rows only: the browser sizes a wrapping column as one column wide.
        if style["flex-direction"] == "row" and rng.random() < 0.3:
            style["flex-wrap"] = "wrap"
    else:
        style["display"] = "block"
    if rng.random() < 0.25:
        style["padding"] = f"{rng.choice([0, 5])}px {rng.choice([0, 4])}px {rng.choice([0, 5])}px 0px"
    if rng.random() < 0.1:
        style["border-width"] = f"{rng.choice([0, 2])}px 0px {rng.choice([0, 3])}px 0px"
    if rng.random() < 0.15:
        style["height"] = px(rng.choice([0, 20, 60]))
    if rng.random() < 0.1:
        style["min-height"] = px(rng.choice([10, 40]))
    if rng.random() < 0.1:
        style["overflow"] = "hidden"
    if rng.random() < 0.2:
        style["width"] = rng.choice(["120px", "200px", "80%"])
    if rng.random() < 0.1:
        style["max-width"] = "150px"
    if depth == 0:
        style = {"display": "block", "width": px(rng.choice([300, 420, 500]))}
    children = [random_tree(rng, depth + 1) for _ in range(rng.randint(0 if depth else 1, 4))]
    node = {"style": style}
    if children:
        node["children"] = children
    return node


def random_fixtures():
    rng = random.Random(RANDOM_SEED)
    return [{"name": f"random block tree {i}", "root": random_tree(rng)} for i in range(RANDOM_COUNT)]


def main():
    with open(FIXTURES, encoding="utf-8") as f:
        fixtures = json.load(f)
    randoms = random_fixtures()
    chromium = browser()
    with tempfile.TemporaryDirectory() as workdir:
        rects = measure(chromium, fixtures + randoms, workdir)
    expected = {f["name"]: r for f, r in zip(fixtures, rects)}
    random_expected = {f["name"]: r for f, r in zip(randoms, rects[len(fixtures):])}
    print(f"{len(rects)} fixtures, {sum(len(r) for r in rects)} boxes", file=sys.stderr)
    write_expected(EXPECTED, expected)
    with open(RANDOM_FIXTURES, "w", encoding="utf-8") as f:
        f.write("[\n" + ",\n".join("  " + json.dumps(r) for r in randoms) + "\n]\n")
    write_expected(RANDOM_EXPECTED, random_expected)


def write_expected(path, expected):
    # One line per fixture keeps the diffs of a regeneration readable.
    with open(path, "w", encoding="utf-8") as f:
        f.write("{\n")
        lines = [f"  {json.dumps(name)}: {json.dumps(rects)}" for name, rects in expected.items()]
        f.write(",\n".join(lines))
        f.write("\n}\n")


if __name__ == "__main__":
    main()
