#!/usr/bin/env python3
"""Regenerates the expectations of the fixture sets with headless Chromium.

Each fixture is a tree of boxes whose styles are CSS declarations; every box
gets the layout engine's defaults (display flex, border-box sizing, relative
position), and leaves have fixed sizes instead of text, so that the browser
and the engine see the same boxes. The page records every box's border-box
rectangle in pre-order; the test reads the result and never starts a browser.

The sets: fixtures.json (flex and block) into expected.json,
grid_fixtures.json into grid_expected.json, rule_fixtures.json (a few
fixtures per rule that random trees found the engine missing) into
rule_expected.json, flex_baseline_fixtures.json (baseline alignment in
flex layout) into flex_baseline_expected.json, box_rules_fixtures.json
(a few fixtures per rule of box layout, with texts of words: "words":
[[word widths], line height] in a leaf, which the test measures by the
same words) into
box_rules_expected.json (`generate.py box-rules` measures it alone),
ratio_rules_fixtures.json (a few fixtures per rule of aspect-ratio boxes:
limits carried through the ratio, automatic minimum sizes, stretching)
into ratio_rules_expected.json (`generate.py ratio-rules` alone), the
box set of random trees of those rules with its long run
(random_box_*, random_box_long_*; `generate.py box` measures them alone,
see RANDOM_BOX_SEED), and a few hundred small random
block trees and as many random grid trees, each from a fixed seed
(random_fixtures.json, random_grid_fixtures.json) with their rectangles
(random_expected.json, random_grid_expected.json).

The mixed set (random_mixed_fixtures.json, random_mixed_expected.json):
trees of at most twelve boxes and four levels, a quarter each rooted in a
block, a flex and a grid box and a quarter made mostly of absolute boxes,
with every property the engine reads drawn at random: sizes and min and max
sizes (lengths and percentages), box-sizing, aspect-ratio, padding, border,
margins (auto among them), insets, overflow, display none, flex factors,
basis, direction, wrapping and alignment, grid tracks, placement, flow,
gaps and alignment, childless grids and fixed-size leaves (of both sides,
or of one side and a ratio). Left out: what the engine does not implement
(see the README), baseline alignment (the leaves hold no text), scrolling
overflow (the browser's scroll bars take room the engine does not know of)
and wrapping columns (the browser sizes them one column wide). Each tree
comes with twins, measured too: the tree without what can show each known
fault of the engine, and without all of them; the test names a differing
tree's fault by the twin that matches.

The trees that the engine still lays out unlike the browser are listed with
their reasons and the boxes in which they differ (the engine's numbers) in
platform/layout/known_differences.json, which the test reads. After a
change to the engine or to a set, write each set's entries afresh and merge
them into the list, then review the change:
    ORMEL_LAYOUT_DIFFERING_OUT=/tmp/mixed.json \
        build/test/platform/layout/platform_layout_tests --gtest_filter='BrowserOracle.*Mixed*'
    ORMEL_LAYOUT_DIFFERING_OUT=/tmp/wide.json \
        build/test/platform/layout/platform_layout_tests --gtest_filter='BrowserOracle.*Wide*'
(reasons of trees still listed are kept; a new tree whose twins all differ
is marked "unclassified", which the test refuses until it is named by hand).
The box set keeps its own list, platform/layout/box_known_differences.json,
written the same way by the tests of *RandomBox* and (disabled) *LongBox*.

Run by hand after changing a fixture set:
    platform/layout/tests/oracle/generate.py
It installs Debian's chromium when it is missing (a development-only tool,
not a dependency of the build or the tests).
"""

import copy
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
GRID_FIXTURES = os.path.join(HERE, "grid_fixtures.json")
GRID_EXPECTED = os.path.join(HERE, "grid_expected.json")
RANDOM_GRID_FIXTURES = os.path.join(HERE, "random_grid_fixtures.json")
RANDOM_GRID_EXPECTED = os.path.join(HERE, "random_grid_expected.json")
RANDOM_SEED = 20261215
RANDOM_COUNT = 300
RANDOM_GRID_SEED = 20261216
RANDOM_GRID_COUNT = 300
RANDOM_MIXED_FIXTURES = os.path.join(HERE, "random_mixed_fixtures.json")
RANDOM_MIXED_EXPECTED = os.path.join(HERE, "random_mixed_expected.json")
RANDOM_MIXED_SEED = 20261217
RANDOM_MIXED_COUNT = 400
RANDOM_WIDE_FIXTURES = os.path.join(HERE, "random_wide_fixtures.json")
RANDOM_WIDE_EXPECTED = os.path.join(HERE, "random_wide_expected.json")
RANDOM_WIDE_SEED = 20261219
RANDOM_WIDE_COUNT = 300
RULE_FIXTURES = os.path.join(HERE, "rule_fixtures.json")
RULE_EXPECTED = os.path.join(HERE, "rule_expected.json")
FLEX_BASELINE_FIXTURES = os.path.join(HERE, "flex_baseline_fixtures.json")
FLEX_BASELINE_EXPECTED = os.path.join(HERE, "flex_baseline_expected.json")
BOX_RULES_FIXTURES = os.path.join(HERE, "box_rules_fixtures.json")
BOX_RULES_EXPECTED = os.path.join(HERE, "box_rules_expected.json")
RATIO_RULES_FIXTURES = os.path.join(HERE, "ratio_rules_fixtures.json")
RATIO_RULES_EXPECTED = os.path.join(HERE, "ratio_rules_expected.json")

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
    // A text's words are spans, no boxes of the tree.
    for (const c of el.children) if (c.tagName === "DIV") walk(c);
  }};
  walk(fixture.firstElementChild);
  all.push(rects);
}}
document.getElementById("out").textContent = "RECTS" + JSON.stringify(all) + "END";
</script></body></html>
"""

# Fixtures stand one below the other on a single page, each in a container
# of its own, so that one browser run measures them all. A fixture's
# "space" [width, height] sizes its container (a null height leaves it
# auto: no height to fill); its "before" (the layouts and dirty marks the
# engine's tree goes through first) is the test's alone.
FIXTURE = '<div class="fixture" style="top: {top}px{size}">{tree}</div>'


def container_size(fixture):
    if "space" not in fixture:
        return ""
    width, height = fixture["space"]
    return f"; width: {width}px; height: " + ("auto" if height is None else f"{height}px")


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
    if "words" in node:
        children = words_html(node, style)
        style["font-size"] = "0px"
    return f'<div style="{html.escape(css(style))}">{children}</div>'


def words_html(node, style):
    """A leaf's text ("words": [[word widths], line height]): a word is an
    inline block of its width and the line's height, between spaces of no
    width (where lines may break), so that the text wraps and sizes as the
    test's measure of the same words does. In a block box the words stand in
    its lines; in a flex or grid box they stand in a block of their own, as
    text does in the anonymous item the browser makes for it."""
    widths, line = node["words"]
    words = " ".join(f'<span style="display: inline-block; vertical-align: top; width: {w}px; height: {line}px">'
                     '</span>' for w in widths)
    if style.get("display") in ("block", "flow-root"):
        return words
    return f'<span style="display: block">{words}</span>'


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


# The later sets tile their fixtures across a page of their own: the page
# reports rectangles in floats, which lose a part of a layout unit a few
# hundred thousand pixels down (the earlier sets keep the single column
# they were measured in).
TILED_FIXTURE = '<div class="fixture" style="top: {top}px; left: {left}px{size}">{tree}</div>'
TILE_COLUMNS = 40


def measure(chromium, fixtures, workdir, tiled=False):
    page = os.path.join(workdir, "fixtures.html")
    if tiled:
        trees = "".join(TILED_FIXTURE.format(top=700 * (i // TILE_COLUMNS), left=900 * (i % TILE_COLUMNS),
                                             size=container_size(f), tree=render(f["root"], root=True))
                        for i, f in enumerate(fixtures))
    else:
        trees = "".join(FIXTURE.format(top=700 * i, size=container_size(f), tree=render(f["root"], root=True))
                        for i, f in enumerate(fixtures))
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


def random_fixtures(seed=RANDOM_SEED, count=RANDOM_COUNT):
    rng = random.Random(seed)
    return [{"name": f"random block tree {i}", "root": random_tree(rng)} for i in range(count)]


GRID_TRACKS = ["40px", "1fr", "2fr", "auto", "min-content", "max-content", "minmax(30px, 1fr)",
               "minmax(auto, 60px)", "fit-content(50px)", "20%", "0.5fr"]


def random_grid_leaf(rng, depth):
    """A grid item: a fixed box, a text stand-in (a wrapping row of fixed
    boxes), a block box, or (above the deepest level) a nested grid."""
    style = {}
    if rng.random() < 0.5:
        start = rng.choice(["auto", "1", "2", "3", "-1", "-2", "span 2"])
        end = rng.choice(["auto", "auto", "span 2", "3", "-1"])
        if not (start.startswith("span") and end.startswith("span")):
            style["grid-column"] = f"{start} / {end}"
    if rng.random() < 0.3:
        style["grid-row"] = rng.choice(["1", "2", "span 2", "2 / 4", "-1 / -3"])
    if rng.random() < 0.2:
        style["justify-self"] = rng.choice(["start", "end", "center", "stretch"])
    if rng.random() < 0.2:
        style["align-self"] = rng.choice(["start", "end", "center", "stretch"])
    if rng.random() < 0.15:
        style["margin"] = rng.choice(["5px", "0px 10px", "auto", "2px 0px 8px"])
    kind = rng.random()
    if depth < 2 and kind < 0.15:
        node = random_grid_tree(rng, depth + 1)
        node["style"].update(style)
        return node
    if kind < 0.4:
        style["flex-wrap"] = "wrap"
        return {"style": style, "children": [{"style": {"width": px(rng.choice([10, 20, 35, 50])), "height": "10px"}}
                                             for _ in range(rng.randint(1, 3))]}
    if kind < 0.55:
        style["display"] = "block"
        return {"style": style, "children": [{"style": {"height": px(rng.choice([5, 10, 20])),
                                                        "margin-top": px(rng.choice([0, 5]))}}]}
    if rng.random() < 0.7:
        style["width"] = px(rng.choice([10, 25, 40, 70, 120]))
    if rng.random() < 0.7:
        style["height"] = px(rng.choice([5, 10, 20, 35]))
    return {"style": style}


def random_grid_tree(rng, depth=0):
    """A small random grid: random track lists (every kind), gaps, flow and
    content alignment, items placed by line, span or auto-placement."""
    style = {"display": "grid"}
    cols = [rng.choice(GRID_TRACKS) for _ in range(rng.randint(1, 4))]
    if rng.random() < 0.15:
        cols = [f"repeat({rng.choice(['auto-fill', 'auto-fit'])}, {rng.choice(['40px', '70px'])})"]
    style["grid-template-columns"] = " ".join(cols)
    if rng.random() < 0.5:
        style["grid-template-rows"] = " ".join(rng.choice(["20px", "auto", "1fr", "minmax(10px, auto)"])
                                               for _ in range(rng.randint(1, 3)))
    if rng.random() < 0.3:
        style["grid-auto-rows"] = rng.choice(["15px", "auto", "minmax(5px, auto)"])
    if rng.random() < 0.2:
        style["grid-auto-columns"] = rng.choice(["20px", "auto"])
    if rng.random() < 0.4:
        style["gap"] = f"{rng.choice([0, 4, 10])}px {rng.choice([0, 3, 8])}px"
    if rng.random() < 0.2:
        style["grid-auto-flow"] = rng.choice(["row dense", "column", "column dense"])
    if rng.random() < 0.2:
        style["justify-content"] = rng.choice(["start", "end", "center", "space-between", "space-around"])
    if rng.random() < 0.2:
        style["align-content"] = rng.choice(["start", "end", "center", "space-evenly"])
    if rng.random() < 0.15:
        style["justify-items"] = rng.choice(["start", "center", "end"])
    if rng.random() < 0.15:
        style["padding"] = f"{rng.choice([0, 5])}px {rng.choice([0, 3])}px"
    if depth == 0:
        style["width"] = px(rng.choice([200, 300, 450]))
        if rng.random() < 0.3:
            style["height"] = px(rng.choice([100, 200]))
    children = [random_grid_leaf(rng, depth) for _ in range(rng.randint(1, 5))]
    if depth == 0 and rng.random() < 0.15:
        children.append({"style": {"position": "absolute", "grid-column": rng.choice(["1 / 3", "2", "auto / -1"]),
                                   "left": "0px", "right": "0px", "top": "5px", "height": "10px"}})
    return {"style": style, "children": children}


def random_grid_fixtures(seed=RANDOM_GRID_SEED, count=RANDOM_GRID_COUNT):
    rng = random.Random(seed)
    return [{"name": f"random grid tree {i}", "root": random_grid_tree(rng)} for i in range(count)]


# The modes of the mixed trees: the root's display, or a root whose children
# are mostly absolute boxes.
MIXED_MODES = ["block", "flex", "grid", "absolute"]
MIXED_MAX_BOXES = 12
MIXED_MAX_DEPTH = 3  # the root is depth 0: four levels at most


def maybe(rng, p, choices):
    return rng.choice(choices) if rng.random() < p else None


def put(style, key, value):
    if value is not None:
        style[key] = value


def random_lengths(rng, style, parent_display):
    """Sizes, min and max sizes, box sizing, padding, border and aspect
    ratio, each drawn now and then."""
    put(style, "min-width", maybe(rng, 0.08, ["0px", "30px", "120px", "40%"]))
    put(style, "max-width", maybe(rng, 0.08, ["50px", "150px", "60%"]))
    put(style, "min-height", maybe(rng, 0.08, ["0px", "20px", "80px"]))
    put(style, "max-height", maybe(rng, 0.08, ["15px", "40px", "100px"]))
    if rng.random() < 0.15:
        style["box-sizing"] = "content-box"
    if rng.random() < 0.2:
        style["padding"] = " ".join(rng.choice(["0px", "3px", "10px", "5%"]) for _ in range(rng.choice([1, 2, 4])))
    if rng.random() < 0.1:
        style["border-width"] = " ".join(rng.choice(["0px", "2px", "5px"]) for _ in range(rng.choice([1, 4])))
    if rng.random() < 0.22:
        style["aspect-ratio"] = rng.choice(["1", "2", "0.5", "3", "1.5"])
    if rng.random() < 0.06:
        style["overflow"] = rng.choice(["hidden", "clip"])


def random_item_placement(rng, style, parent_display):
    """What the parent reads of its child: flex factors and self alignment,
    grid lines, margins (auto among them)."""
    if parent_display == "flex":
        put(style, "flex-grow", maybe(rng, 0.3, ["0", "1", "2"]))
        put(style, "flex-shrink", maybe(rng, 0.2, ["0", "1", "3"]))
        put(style, "flex-basis", maybe(rng, 0.3, ["auto", "0px", "20px", "60px", "50%"]))
        put(style, "align-self", maybe(rng, 0.15, ["flex-start", "flex-end", "center", "stretch", "start", "end"]))
    elif parent_display == "grid":
        if rng.random() < 0.35:
            style["grid-column"] = rng.choice(["1", "2", "span 2", "1 / 3", "-1", "2 / -1", "auto / span 2"])
        if rng.random() < 0.25:
            style["grid-row"] = rng.choice(["1", "2", "span 2", "2 / 4", "-1 / -3"])
        put(style, "justify-self", maybe(rng, 0.2, ["start", "end", "center", "stretch"]))
        put(style, "align-self", maybe(rng, 0.2, ["start", "end", "center", "stretch"]))
    if rng.random() < 0.2:
        style["margin"] = rng.choice(["5px", "auto", "0px auto", "auto 0px", "10px 5%", "-5px 0px 8px", "2px auto 0px 10px"])
    elif parent_display == "block" and rng.random() < 0.5:
        put(style, "margin-top", rng.choice(["0px", "5px", "20px", "-10px"]))
        put(style, "margin-bottom", maybe(rng, 0.5, ["0px", "10px", "-5px"]))


def random_absolute(rng, style):
    """An absolute box: some insets (lengths or percentages), sizes or none."""
    style["position"] = "absolute"
    for side in ("left", "right", "top", "bottom"):
        put(style, side, maybe(rng, 0.45, ["0px", "10px", "40px", "10%", "-5px"]))


def random_container(rng, style, display):
    """A container's own layout: direction, wrapping, alignment and gaps of
    flex; tracks, flow, alignment and gaps of grid."""
    if display == "flex":
        direction = rng.choice(["row", "row", "column", "row-reverse", "column-reverse"])
        style["flex-direction"] = direction
        # Rows only: the browser sizes a wrapping column as one column wide.
        if direction in ("row", "row-reverse") and rng.random() < 0.3:
            style["flex-wrap"] = rng.choice(["wrap", "wrap-reverse"])
        put(style, "align-items", maybe(rng, 0.3, ["flex-start", "flex-end", "center", "stretch"]))
        put(style, "justify-content", maybe(rng, 0.3, ["flex-start", "flex-end", "center", "space-between",
                                                        "space-around", "space-evenly"]))
        put(style, "align-content", maybe(rng, 0.15, ["flex-start", "center", "space-between", "stretch"]))
    elif display == "grid":
        style["display"] = "grid"
        if rng.random() < 0.85:
            style["grid-template-columns"] = " ".join(rng.choice(GRID_TRACKS) for _ in range(rng.randint(1, 3)))
        if rng.random() < 0.5:
            style["grid-template-rows"] = " ".join(rng.choice(["20px", "auto", "1fr", "30%", "minmax(10px, auto)"])
                                                   for _ in range(rng.randint(1, 3)))
        put(style, "grid-auto-rows", maybe(rng, 0.25, ["15px", "auto", "minmax(5px, auto)"]))
        put(style, "grid-auto-columns", maybe(rng, 0.15, ["20px", "auto"]))
        put(style, "grid-auto-flow", maybe(rng, 0.2, ["row dense", "column", "column dense"]))
        put(style, "justify-content", maybe(rng, 0.15, ["start", "end", "center", "space-between"]))
        put(style, "align-content", maybe(rng, 0.15, ["start", "end", "center", "space-evenly"]))
        put(style, "justify-items", maybe(rng, 0.15, ["start", "center", "end", "stretch"]))
        put(style, "align-items", maybe(rng, 0.15, ["start", "center", "end", "stretch"]))
    else:
        style["display"] = "block"
    if display != "block" and rng.random() < 0.3:
        style["gap"] = f"{rng.choice(['0px', '4px', '10px', '5%'])} {rng.choice(['0px', '3px', '8px'])}"


def random_mixed_box(rng, depth, parent_display, budget, absolute_bias):
    """One box and its subtree; `budget` holds the boxes left to draw."""
    budget[0] -= 1
    style = {}
    if depth > 0:
        random_item_placement(rng, style, parent_display)
        if rng.random() < (0.6 if absolute_bias else 0.08):
            random_absolute(rng, style)
        if rng.random() < 0.03:
            style["display"] = "none"
    random_lengths(rng, style, parent_display)
    can_hold = depth < MIXED_MAX_DEPTH and budget[0] > 0
    childless_grid = rng.random() < 0.06
    if depth > 0 and (not can_hold or childless_grid or rng.random() < 0.45):
        if childless_grid:
            random_container(rng, style, "grid")
            return {"style": style}
        # A leaf of fixed size, of one side and its ratio, or of none.
        shape = rng.random()
        if shape < 0.6 or "aspect-ratio" not in style and shape < 0.85:
            put(style, "width", rng.choice(["10px", "25px", "60px", "150px", "30%"]))
            put(style, "height", rng.choice(["5px", "10px", "20px", "45px"]))
        elif shape < 0.85:
            side = rng.choice(["width", "height"])
            style[side] = rng.choice(["20px", "40px", "50%"] if side == "width" else ["10px", "30px"])
        return {"style": style}
    hidden = style.get("display") == "none"
    random_container(rng, style, rng.choice(["block", "flex", "grid"]))
    if hidden:
        style["display"] = "none"
    put(style, "width", maybe(rng, 0.3, ["100px", "200px", "60%"]))
    put(style, "height", maybe(rng, 0.2, ["40px", "100px", "50%"]))
    shown = style.get("display", "flex")
    children = []
    for _ in range(rng.randint(1, 4)):
        if budget[0] <= 0:
            break
        children.append(random_mixed_box(rng, depth + 1, shown, budget, False))
    return {"style": style, "children": children}


def random_mixed_tree(rng, mode):
    """A tree of at most twelve boxes, four levels deep, whose root lays out
    by `mode`; in the absolute mode most of the root's children are
    absolute boxes."""
    budget = [MIXED_MAX_BOXES - 1]
    style = {"width": px(rng.choice([200, 300, 450]))}
    if rng.random() < 0.4:
        style["height"] = px(rng.choice([100, 200, 300]))
    display = rng.choice(["block", "flex", "grid"]) if mode == "absolute" else mode
    random_container(rng, style, display)
    children = []
    for _ in range(rng.randint(1, 5)):
        if budget[0] <= 0:
            break
        children.append(random_mixed_box(rng, 1, display, budget, mode == "absolute"))
    return {"style": style, "children": children}


# The wide set (random_wide_fixtures.json, random_wide_expected.json): trees
# of at most eighteen boxes and six levels, from a seed of their own, with
# percentages among the choices of every length (sizes, min and max sizes,
# padding, margins, insets, gaps, bases and tracks), min and max sizes drawn
# more often beside an aspect ratio, auto margins on every side, wrapping
# rows under every align-content, and a fifth mode whose root holds a chain
# of an absolute box, a grid and a flex box in turn. Left out as for the
# mixed set.
WIDE_MODES = ["block", "flex", "grid", "absolute", "chain"]
WIDE_MAX_BOXES = 18
WIDE_MAX_DEPTH = 5  # six levels at most
WIDE_TRACKS = GRID_TRACKS + ["25%", "minmax(10%, 1fr)", "fit-content(30%)", "minmax(20px, 40%)"]
WIDE_ALIGN_CONTENT = ["flex-start", "flex-end", "start", "end", "center", "space-between", "space-around",
                      "space-evenly", "stretch"]


def wide_lengths(rng, style):
    ratio = rng.random() < 0.22
    if ratio:
        style["aspect-ratio"] = rng.choice(["1", "2", "0.5", "3", "1.5"])
    limit = 0.25 if ratio else 0.08
    put(style, "min-width", maybe(rng, limit, ["0px", "30px", "120px", "40%", "10%"]))
    put(style, "max-width", maybe(rng, limit, ["12px", "50px", "150px", "60%", "25%"]))
    put(style, "min-height", maybe(rng, limit, ["0px", "20px", "80px", "30%", "140px"]))
    put(style, "max-height", maybe(rng, limit, ["15px", "40px", "100px", "50%"]))
    if rng.random() < 0.15:
        style["box-sizing"] = "content-box"
    if rng.random() < 0.25:
        style["padding"] = " ".join(rng.choice(["0px", "1px", "3px", "9px", "5%", "10%"])
                                    for _ in range(rng.choice([1, 2, 4])))
    if rng.random() < 0.1:
        style["border-width"] = " ".join(rng.choice(["0px", "2px", "5px"]) for _ in range(rng.choice([1, 4])))
    if rng.random() < 0.06:
        style["overflow"] = rng.choice(["hidden", "clip"])


def wide_placement(rng, style, parent_display):
    if parent_display == "flex":
        put(style, "flex-grow", maybe(rng, 0.3, ["0", "1", "2"]))
        put(style, "flex-shrink", maybe(rng, 0.2, ["0", "1", "3"]))
        put(style, "flex-basis", maybe(rng, 0.35, ["auto", "0px", "20px", "60px", "50%", "10%"]))
        put(style, "align-self", maybe(rng, 0.15, ["flex-start", "flex-end", "center", "stretch", "start", "end"]))
    elif parent_display == "grid":
        if rng.random() < 0.35:
            style["grid-column"] = rng.choice(["1", "2", "span 2", "1 / 3", "-1", "2 / -1", "auto / span 2"])
        if rng.random() < 0.25:
            style["grid-row"] = rng.choice(["1", "2", "span 2", "2 / 4", "-1 / -3"])
        put(style, "justify-self", maybe(rng, 0.2, ["start", "end", "center", "stretch"]))
        put(style, "align-self", maybe(rng, 0.2, ["start", "end", "center", "stretch"]))
    elif parent_display == "block":
        put(style, "justify-self", maybe(rng, 0.1, ["start", "end", "center", "stretch"]))
    if rng.random() < 0.3:
        style["margin"] = rng.choice(["5px", "auto", "0px auto", "auto 0px", "10px 5%", "-5px 0px 8px",
                                      "2px auto 0px 10px", "auto 5px 0px", "5% auto", "auto auto 10%",
                                      "0px 0px auto", "-10% 5px"])
    elif parent_display == "block" and rng.random() < 0.5:
        put(style, "margin-top", rng.choice(["0px", "5px", "20px", "-10px", "5%"]))
        put(style, "margin-bottom", maybe(rng, 0.5, ["0px", "10px", "-5px", "10%"]))


def wide_absolute(rng, style):
    style["position"] = "absolute"
    for side in ("left", "right", "top", "bottom"):
        put(style, side, maybe(rng, 0.45, ["0px", "10px", "40px", "10%", "-5px", "50%", "30px"]))


def wide_container(rng, style, display):
    if display == "flex":
        direction = rng.choice(["row", "row", "column", "row-reverse", "column-reverse"])
        style["flex-direction"] = direction
        # Rows only: the browser sizes a wrapping column as one column wide.
        if direction in ("row", "row-reverse") and rng.random() < 0.35:
            style["flex-wrap"] = rng.choice(["wrap", "wrap-reverse"])
            put(style, "align-content", maybe(rng, 0.7, WIDE_ALIGN_CONTENT))
        put(style, "align-items", maybe(rng, 0.3, ["flex-start", "flex-end", "center", "stretch", "start", "end"]))
        put(style, "justify-content", maybe(rng, 0.3, ["flex-start", "flex-end", "center", "space-between",
                                                        "space-around", "space-evenly", "start", "end"]))
    elif display == "grid":
        style["display"] = "grid"
        if rng.random() < 0.85:
            style["grid-template-columns"] = " ".join(rng.choice(WIDE_TRACKS) for _ in range(rng.randint(1, 3)))
        if rng.random() < 0.5:
            style["grid-template-rows"] = " ".join(rng.choice(["20px", "auto", "1fr", "30%", "minmax(10px, auto)",
                                                               "minmax(0px, 25%)"])
                                                   for _ in range(rng.randint(1, 3)))
        put(style, "grid-auto-rows", maybe(rng, 0.25, ["15px", "auto", "minmax(5px, auto)", "10%"]))
        put(style, "grid-auto-columns", maybe(rng, 0.15, ["20px", "auto", "15%"]))
        put(style, "grid-auto-flow", maybe(rng, 0.2, ["row dense", "column", "column dense"]))
        put(style, "justify-content", maybe(rng, 0.15, ["start", "end", "center", "space-between", "space-evenly"]))
        put(style, "align-content", maybe(rng, 0.15, ["start", "end", "center", "space-evenly", "space-around"]))
        put(style, "justify-items", maybe(rng, 0.15, ["start", "center", "end", "stretch"]))
        put(style, "align-items", maybe(rng, 0.15, ["start", "center", "end", "stretch"]))
    else:
        style["display"] = "block"
        put(style, "justify-items", maybe(rng, 0.08, ["start", "center", "end"]))
    if display != "block" and rng.random() < 0.3:
        style["gap"] = f"{rng.choice(['0px', '4px', '10px', '5%'])} {rng.choice(['0px', '3px', '8px', '10%'])}"


def wide_box(rng, depth, parent_display, budget, absolute_bias, chain=None):
    """One box and its subtree; `chain` names the displays a chain still has
    to take, the first one this box's."""
    budget[0] -= 1
    style = {}
    if depth > 0:
        wide_placement(rng, style, parent_display)
        if chain and chain[0] == "absolute" or rng.random() < (0.6 if absolute_bias else 0.08):
            wide_absolute(rng, style)
        if rng.random() < 0.03:
            style["display"] = "none"
    wide_lengths(rng, style)
    can_hold = depth < WIDE_MAX_DEPTH and budget[0] > 0
    childless_grid = not chain and rng.random() < 0.06
    if depth > 0 and not chain and (not can_hold or childless_grid or rng.random() < 0.4):
        if childless_grid:
            wide_container(rng, style, "grid")
            return {"style": style}
        shape = rng.random()
        if shape < 0.6 or "aspect-ratio" not in style and shape < 0.85:
            put(style, "width", rng.choice(["10px", "22px", "25px", "60px", "150px", "30%", "250px"]))
            put(style, "height", rng.choice(["5px", "10px", "20px", "45px", "25%"]))
        elif shape < 0.85:
            side = rng.choice(["width", "height"])
            style[side] = rng.choice(["20px", "40px", "50%"] if side == "width" else ["10px", "30px", "20%"])
        return {"style": style}
    hidden = style.get("display") == "none"
    kind = chain[0] if chain else rng.choice(["block", "flex", "grid"])
    if kind == "absolute":
        kind = rng.choice(["block", "flex", "grid"])
    wide_container(rng, style, kind)
    if hidden:
        style["display"] = "none"
    put(style, "width", maybe(rng, 0.3, ["100px", "200px", "60%", "25%"]))
    put(style, "height", maybe(rng, 0.2, ["40px", "100px", "50%", "120px"]))
    shown = style.get("display", "flex")
    rest = chain[1:] if chain else None
    children = []
    for k in range(rng.randint(1, 4)):
        if budget[0] <= 0:
            break
        children.append(wide_box(rng, depth + 1, shown, budget, False, rest if k == 0 and rest else None))
    return {"style": style, "children": children}


def random_wide_tree(rng, mode):
    budget = [WIDE_MAX_BOXES - 1]
    style = {"width": px(rng.choice([200, 300, 450, 560]))}
    if rng.random() < 0.4:
        style["height"] = px(rng.choice([100, 200, 300]))
    display = rng.choice(["block", "flex", "grid"]) if mode in ("absolute", "chain") else mode
    wide_container(rng, style, display)
    children = []
    for k in range(rng.randint(1, 5)):
        if budget[0] <= 0:
            break
        chain = ["absolute", "grid", "flex", "grid", "flex"][:rng.randint(3, 5)] if mode == "chain" and k == 0 else None
        children.append(wide_box(rng, 1, display, budget, mode == "absolute", chain))
    return {"style": style, "children": children}


def random_wide_fixtures(seed=RANDOM_WIDE_SEED, count=RANDOM_WIDE_COUNT):
    rng = random.Random(seed)
    out = []
    for i in range(count):
        mode = WIDE_MODES[i % len(WIDE_MODES)]
        root = random_wide_tree(rng, mode)
        out.append({"name": f"wide {mode} tree {i}", "mode": mode, "root": root, "twins": twins(root)})
    return out


# The box set (random_box_fixtures.json, random_box_expected.json): trees
# of at most ten boxes, each made mostly of one class of the rules of box
# layout: scroll containers (both bars, 15 px, which the engine is told)
# holding absolute and in-flow boxes; block containers of every
# align-content with collapsing margins inside; grids of flexible tracks
# whose factors may sum below one, beside spanning items; and texts of
# words (see words_html) in ratio boxes, in boxes of no height among
# collapsing margins, and in grid and flex items. A long run of the same
# generator from another seed is kept beside it (random_box_long_*).
RANDOM_BOX_FIXTURES = os.path.join(HERE, "random_box_fixtures.json")
RANDOM_BOX_EXPECTED = os.path.join(HERE, "random_box_expected.json")
RANDOM_BOX_LONG_FIXTURES = os.path.join(HERE, "random_box_long_fixtures.json")
RANDOM_BOX_LONG_EXPECTED = os.path.join(HERE, "random_box_long_expected.json")
RANDOM_BOX_SEED = 20261218
RANDOM_BOX_COUNT = 1200
RANDOM_BOX_LONG_SEED = 20261220
RANDOM_BOX_LONG_COUNT = 4000
BOX_MODES = ["scroll", "align", "fr", "text"]
BOX_MAX_BOXES = 10
BOX_ALIGN = ["start", "end", "center", "flex-start", "flex-end", "space-between", "space-around",
             "space-evenly", "stretch"]


def box_words(rng):
    """A text: up to six words of 5 to 60 px on lines of 0 to 18 px, now and
    then none (an empty text)."""
    count = rng.choice([0, 1, 2, 3, 3, 4, 6])
    return [[rng.choice([5, 10, 20, 25, 40, 60]) for _ in range(count)], rng.choice([0, 7, 10, 10, 18])]


def box_leaf(rng, parent_display, budget):
    """A leaf: a text (in a block box), or a box of fixed or auto sizes."""
    budget[0] -= 1
    style = {}
    if parent_display == "block":
        put(style, "margin-top", maybe(rng, 0.5, ["0px", "5px", "12px", "-6px"]))
        put(style, "margin-bottom", maybe(rng, 0.5, ["0px", "8px", "20px", "-4px"]))
    elif parent_display == "grid" and rng.random() < 0.4:
        style["grid-column"] = rng.choice(["span 2", "1 / -1", "2", "1 / 3", "auto / span 3"])
    if rng.random() < 0.5:
        style["display"] = "block"
        if rng.random() < 0.3:
            style["height"] = "0px"
        if rng.random() < 0.25:
            style["aspect-ratio"] = rng.choice(["1", "2", "3", "0.5"])
            put(style, "max-width", maybe(rng, 0.3, ["40px", "30%"]))
            put(style, "width", maybe(rng, 0.4, ["40px", "60px", "25%"]))
        put(style, "width", maybe(rng, 0.2, ["30px", "50%"]))
        put(style, "padding", maybe(rng, 0.1, ["3px", "5%"]))
        return {"style": style, "words": box_words(rng)}
    put(style, "width", maybe(rng, 0.6, ["10px", "25px", "60px", "30%"]))
    put(style, "height", maybe(rng, 0.7, ["0px", "8px", "20px", "45px"]))
    if parent_display == "block" and rng.random() < 0.3:
        style["display"] = "block"
    return {"style": style}


def box_absolute(rng, budget):
    """An absolute box: insets in lengths and percentages, sizes or none."""
    budget[0] -= 1
    style = {"position": "absolute"}
    for side in ("left", "right", "top", "bottom"):
        put(style, side, maybe(rng, 0.45, ["0px", "5px", "10%", "100%", "50%"]))
    put(style, "width", maybe(rng, 0.5, ["5px", "20px", "50%"]))
    put(style, "height", maybe(rng, 0.5, ["5px", "12px", "30%"]))
    return {"style": style}


def box_scroller(rng, budget, parent_display):
    """A scroll container of any display, fixed or auto in each side, with
    absolute children and in-flow ones."""
    budget[0] -= 1
    display = rng.choice(["block", "flex", "grid"])
    style = {"overflow": "scroll", "scrollbar-width": "15px"}
    if display != "flex":
        style["display"] = display
    put(style, "width", maybe(rng, 0.7, ["2px", "10px", "40px", "50px", "90px", "40%"]))
    put(style, "height", maybe(rng, 0.7, ["4px", "12px", "50px", "80px"]))
    put(style, "padding", maybe(rng, 0.25, ["2px", "6px", "0px 10px"]))
    put(style, "border-width", maybe(rng, 0.2, ["2px", "1px 4px"]))
    if display == "grid":
        put(style, "grid-template-columns", maybe(rng, 0.5, ["20px 20px", "1fr", "auto 10px"]))
    if parent_display == "grid":
        put(style, "align-self", maybe(rng, 0.4, ["start", "center"]))
    children = []
    for _ in range(rng.randint(0, 3)):
        if budget[0] <= 0:
            break
        if rng.random() < 0.6:
            child = box_absolute(rng, budget)
            if display == "grid" and rng.random() < 0.3:
                child["style"]["grid-column"] = rng.choice(["1 / -1", "2", "1"])
            children.append(child)
        else:
            children.append(box_leaf(rng, display, budget))
    node = {"style": style}
    if children:
        node["children"] = children
    return node


def box_aligned_block(rng, budget, depth):
    """A block container of some align-content and height (or min height),
    holding blocks with collapsing margins, texts and an absolute box."""
    budget[0] -= 1
    style = {"display": "block"}
    put(style, "align-content", maybe(rng, 0.85, BOX_ALIGN))
    if rng.random() < 0.7:
        style["height"] = px(rng.choice([0, 20, 60, 120]))
    else:
        put(style, "min-height", maybe(rng, 0.6, ["30px", "90px"]))
    put(style, "padding", maybe(rng, 0.25, ["4px", "0px 5px", "6px 0px 0px"]))
    put(style, "margin-top", maybe(rng, 0.4, ["0px", "7px", "15px"]))
    put(style, "margin-bottom", maybe(rng, 0.3, ["0px", "9px"]))
    put(style, "width", maybe(rng, 0.3, ["60px", "80%"]))
    children = []
    for _ in range(rng.randint(0, 3)):
        if budget[0] <= 0:
            break
        r = rng.random()
        if r < 0.15:
            children.append(box_absolute(rng, budget))
        elif r < 0.35 and depth < 2:
            children.append(box_aligned_block(rng, budget, depth + 1))
        else:
            children.append(box_leaf(rng, "block", budget))
    node = {"style": style}
    if children:
        node["children"] = children
    return node


BOX_FR = ["0.1fr", "0.2fr", "0.3fr", "0.5fr", "0fr", "1fr", "2fr"]


def box_fr_grid(rng, budget):
    """A grid of flexible tracks (factors summing below one among them) and
    a fixed or auto one, with spanning items, sized to its content or of a
    fixed width, its columns now and then distributed."""
    budget[0] -= 1
    cols = [rng.choice(BOX_FR) for _ in range(rng.randint(1, 3))]
    if rng.random() < 0.3:
        cols.append(rng.choice(["20px", "auto", "min-content"]))
    style = {"display": "grid", "grid-template-columns": " ".join(cols)}
    put(style, "width", maybe(rng, 0.4, ["150px", "300px"]))
    put(style, "column-gap", maybe(rng, 0.3, ["4px", "10px"]))
    put(style, "justify-content", maybe(rng, 0.3, ["space-between", "space-around", "end", "center"]))
    put(style, "align-self", maybe(rng, 0.3, ["flex-start"]))
    children = []
    for _ in range(rng.randint(1, 4)):
        if budget[0] <= 0:
            break
        budget[0] -= 1
        child = {"style": {}}
        if rng.random() < 0.5:
            child["style"]["grid-column"] = rng.choice(["span 2", "1 / -1", "span 3", "2 / span 2"])
        if rng.random() < 0.3:
            child["style"]["display"] = "block"
            child["words"] = box_words(rng)
        else:
            put(child["style"], "width", maybe(rng, 0.8, ["30px", "60px", "90px", "200px"]))
            child["style"]["height"] = px(rng.choice([5, 10]))
        children.append(child)
    return {"style": style, "children": children}


def random_box_tree(rng, mode):
    budget = [BOX_MAX_BOXES - 1]
    display = rng.choice(["block", "flex", "grid"])
    style = {"width": px(rng.choice([200, 300, 400]))}
    if display != "flex":
        style["display"] = display
    if rng.random() < 0.3:
        style["height"] = px(rng.choice([150, 300]))
    if display == "flex":
        put(style, "align-items", maybe(rng, 0.5, ["flex-start", "center"]))
        put(style, "flex-direction", maybe(rng, 0.2, ["column"]))
    if display == "grid":
        put(style, "grid-template-columns", maybe(rng, 0.5, ["1fr 1fr", "100px auto", "0.3fr 0.2fr"]))
        put(style, "align-items", maybe(rng, 0.3, ["start"]))
    if display == "block" and mode == "align":
        put(style, "align-content", maybe(rng, 0.5, BOX_ALIGN))
    children = []
    while budget[0] > 0 and len(children) < rng.randint(1, 4):
        r = rng.random()
        if mode == "scroll":
            children.append(box_scroller(rng, budget, display) if r < 0.7 else box_leaf(rng, display, budget))
        elif mode == "align":
            children.append(box_aligned_block(rng, budget, 0) if r < 0.75 else box_leaf(rng, display, budget))
        elif mode == "fr":
            children.append(box_fr_grid(rng, budget) if r < 0.7 else box_leaf(rng, display, budget))
        else:
            children.append(box_aligned_block(rng, budget, 1) if r < 0.3 else box_leaf(rng, display, budget))
    return {"style": style, "children": children}


def without_zero_line_text(node):
    """The tree with every text of lines of no height emptied."""
    out = without(node, lambda *_: None)

    def empty(n):
        if "words" in n and n["words"][1] == 0:
            n["words"] = [[], 0]
        for c in n.get("children", []):
            empty(c)
    empty(out)
    return out


def drop_flexible_tracks(style, node, parent):
    """Flexible tracks made auto ones."""
    for key in ("grid-template-columns", "grid-template-rows"):
        if key in style:
            style[key] = " ".join("auto" if t.endswith("fr") else t for t in style[key].split())


def box_twins(root):
    """The tree without what can show a known fault: its aspect ratios, its
    texts of lines of no height, its flexible tracks."""
    out = {}
    same = without(root, lambda *_: None)
    drops = (("aspect-ratio", lambda n: without(n, drop_ratio)), ("zero-line-text", without_zero_line_text),
             ("flexible-tracks", lambda n: without(n, drop_flexible_tracks)))
    every = root
    for key, drop in drops:
        twin = drop(root)
        if twin != same:
            out[key] = twin
            every = drop(every)
    if len(out) > 1:
        out["all"] = every
    return out


def random_box_fixtures(seed=RANDOM_BOX_SEED, count=RANDOM_BOX_COUNT, kind="random box"):
    rng = random.Random(seed)
    trees = []
    for i in range(count):
        mode = BOX_MODES[i % len(BOX_MODES)]
        root = random_box_tree(rng, mode)
        trees.append({"name": f"{kind} {mode} tree {i}", "mode": mode, "root": root, "twins": box_twins(root)})
    return trees


def measure_random_box(chromium):
    """The box set and its long run, each on a tiled page of its own."""
    for fixtures_path, expected_path, trees in (
            (RANDOM_BOX_FIXTURES, RANDOM_BOX_EXPECTED, random_box_fixtures()),
            (RANDOM_BOX_LONG_FIXTURES, RANDOM_BOX_LONG_EXPECTED,
             random_box_fixtures(RANDOM_BOX_LONG_SEED, RANDOM_BOX_LONG_COUNT, "long box"))):
        measured = with_twins(trees)
        with tempfile.TemporaryDirectory() as workdir:
            rects = measure(chromium, measured, workdir, tiled=True)
        write_fixtures(fixtures_path, trees)
        write_expected(expected_path, {t["name"]: r for t, r in zip(measured, rects)})


def without(node, change, parent_display="block"):
    """A copy of the tree with `change(style, node, parent_display)` applied
    to every box, depth first."""
    style = dict(node.get("style", {}))
    out = {"style": style}
    if "words" in node:
        out["words"] = copy.deepcopy(node["words"])
    if "children" in node:
        shown = node.get("style", {}).get("display", "flex")
        out["children"] = [without(c, change, shown) for c in node["children"]]
    change(style, node, parent_display)
    return out


def drop_ratio(style, node, parent):
    style.pop("aspect-ratio", None)


def drop_childless_grid(style, node, parent):
    if style.get("display") == "grid" and "children" not in node:
        for key in [k for k in style if k.startswith("grid-template") or k.startswith("grid-auto")]:
            del style[key]
        style["display"] = "block"


def drop_auto_size_absolute(style, node, parent):
    if style.get("position") == "absolute" and "children" in node and ("width" not in style or "height" not in style):
        for key in ("position", "left", "right", "top", "bottom"):
            style.pop(key, None)


def drop_grid_auto_margins(style, node, parent):
    if parent == "grid" and "auto" in style.get("margin", ""):
        style["margin"] = style["margin"].replace("auto", "0px")


def drop_basis(style, node, parent):
    if parent == "flex" and style.get("flex-basis", "auto") != "auto":
        del style["flex-basis"]


def drop_percent_rows(style, node, parent):
    if style.get("display") == "grid" and "%" in style.get("grid-template-rows", ""):
        del style["grid-template-rows"]


def drop_clip(style, node, parent):
    if style.get("overflow") == "clip":
        del style["overflow"]


def drop_absolute_alignment(style, node, parent):
    if style.get("position") == "absolute":
        style["align-self"] = "normal"
        style["justify-self"] = "normal"


# What can show each known fault of the engine, and how to take it out of a
# tree: a tree that differs from the browser while its twin without one of
# these matches it is put down to that fault (the test names the faults).
SUSPECTS = {
    "aspect-ratio": drop_ratio,
    "childless-grid": drop_childless_grid,
    "auto-size-absolute": drop_auto_size_absolute,
    "grid-auto-margin": drop_grid_auto_margins,
    "flex-basis": drop_basis,
    "percent-grid-row": drop_percent_rows,
    "overflow-clip": drop_clip,
    "absolute-alignment": drop_absolute_alignment,
}


def twins(root):
    """The tree without each suspect it has, and without all of them."""
    out = {}
    every = root
    for key, change in SUSPECTS.items():
        twin = without(root, change)
        if twin != without(root, lambda *_: None):
            out[key] = twin
            every = without(every, change)
    if len(out) > 1:
        out["all"] = every
    return out


def random_mixed_fixtures(seed=RANDOM_MIXED_SEED, count=RANDOM_MIXED_COUNT):
    rng = random.Random(seed)
    out = []
    for i in range(count):
        mode = MIXED_MODES[i % len(MIXED_MODES)]
        root = random_mixed_tree(rng, mode)
        out.append({"name": f"random {mode} tree {i}", "mode": mode, "root": root, "twins": twins(root)})
    return out


def twin_fixtures(fixtures):
    return [{"name": f"{f['name']} without {key}", "root": twin}
            for f in fixtures for key, twin in f["twins"].items()]


def main():
    with open(FIXTURES, encoding="utf-8") as f:
        fixtures = json.load(f)
    with open(GRID_FIXTURES, encoding="utf-8") as f:
        grid_fixtures = json.load(f)
    with open(RULE_FIXTURES, encoding="utf-8") as f:
        rule_fixtures = json.load(f)
    with open(FLEX_BASELINE_FIXTURES, encoding="utf-8") as f:
        flex_baseline_fixtures = json.load(f)
    randoms = random_fixtures()
    random_grids = random_grid_fixtures()
    random_mixed = random_mixed_fixtures()
    random_wide = random_wide_fixtures()
    # The first sets share one page, where each keeps its place; each later
    # set has a tiled page of its own.
    sets = [fixtures, grid_fixtures, randoms, random_grids, random_mixed + twin_fixtures(random_mixed)]
    tiled_sets = [rule_fixtures, random_wide + twin_fixtures(random_wide), flex_baseline_fixtures]
    chromium = browser()
    with tempfile.TemporaryDirectory() as workdir:
        rects = measure(chromium, [f for s in sets for f in s], workdir)
        tiled_rects = [measure(chromium, s, workdir, tiled=True) for s in tiled_sets]
    print(f"{len(rects)} fixtures, {sum(len(r) for r in rects)} boxes", file=sys.stderr)
    results = []
    for s in sets:
        results.append({f["name"]: r for f, r in zip(s, rects)})
        rects = rects[len(s):]
    for s, r in zip(tiled_sets, tiled_rects):
        results.append({f["name"]: rr for f, rr in zip(s, r)})
    write_expected(EXPECTED, results[0])
    write_expected(GRID_EXPECTED, results[1])
    write_fixtures(RANDOM_FIXTURES, randoms)
    write_expected(RANDOM_EXPECTED, results[2])
    write_fixtures(RANDOM_GRID_FIXTURES, random_grids)
    write_expected(RANDOM_GRID_EXPECTED, results[3])
    write_fixtures(RANDOM_MIXED_FIXTURES, random_mixed)
    write_expected(RANDOM_MIXED_EXPECTED, results[4])
    write_expected(RULE_EXPECTED, results[5])
    write_fixtures(RANDOM_WIDE_FIXTURES, random_wide)
    write_expected(RANDOM_WIDE_EXPECTED, results[6])
    write_expected(FLEX_BASELINE_EXPECTED, results[7])
    measure_box_rules(chromium)
    measure_ratio_rules(chromium)
    measure_random_box(chromium)


def measure_box_rules(chromium):
    """The box rules set alone: box_rules_fixtures.json into
    box_rules_expected.json, on a tiled page of its own."""
    with open(BOX_RULES_FIXTURES, encoding="utf-8") as f:
        fixtures = json.load(f)
    with tempfile.TemporaryDirectory() as workdir:
        rects = measure(chromium, fixtures, workdir, tiled=True)
    write_expected(BOX_RULES_EXPECTED, {f["name"]: r for f, r in zip(fixtures, rects)})


def measure_ratio_rules(chromium):
    """The ratio rules set alone: ratio_rules_fixtures.json into
    ratio_rules_expected.json, on a tiled page of its own."""
    with open(RATIO_RULES_FIXTURES, encoding="utf-8") as f:
        fixtures = json.load(f)
    with tempfile.TemporaryDirectory() as workdir:
        rects = measure(chromium, fixtures, workdir, tiled=True)
    write_expected(RATIO_RULES_EXPECTED, {f["name"]: r for f, r in zip(fixtures, rects)})


def write_fixtures(path, fixtures):
    with open(path, "w", encoding="utf-8") as f:
        f.write("[\n" + ",\n".join("  " + json.dumps(r) for r in fixtures) + "\n]\n")


def write_expected(path, expected):
    # One line per fixture keeps the diffs of a regeneration readable.
    with open(path, "w", encoding="utf-8") as f:
        f.write("{\n")
        lines = [f"  {json.dumps(name)}: {json.dumps(rects)}" for name, rects in expected.items()]
        f.write(",\n".join(lines))
        f.write("\n}\n")


def long_fixtures(seed, count):
    rng = random.Random(seed)
    trees = []
    for i in range(count):
        mode = WIDE_MODES[i % len(WIDE_MODES)]
        trees.append({"name": f"long {mode} tree {i}", "root": random_wide_tree(rng, mode)})
    return trees


# Each generator by the name `generate.py fixtures` takes; the mixed and
# wide sets come with their twins, each a fixture of its own.
GENERATORS = {
    "block": random_fixtures,
    "grid": random_grid_fixtures,
    "mixed": lambda seed, count: with_twins(random_mixed_fixtures(seed, count)),
    "wide": lambda seed, count: with_twins(random_wide_fixtures(seed, count)),
    "long": long_fixtures,
    "box": lambda seed, count: with_twins(random_box_fixtures(seed, count)),
}


def with_twins(fixtures):
    return fixtures + twin_fixtures(fixtures)


def long_run(seed, count, out_dir):
    """Draws `count` wide trees from `seed` and measures them into
    out_dir/long_fixtures.json and out_dir/long_expected.json, for the
    test's disabled probe (BrowserOracle.DISABLED_ProbeFixtureFile), which
    prints each tree that the engine lays out unlike the browser."""
    trees = long_fixtures(seed, count)
    with tempfile.TemporaryDirectory() as workdir:
        rects = measure(browser(), trees, workdir, tiled=True)
    write_fixtures(os.path.join(out_dir, "long_fixtures.json"), trees)
    write_expected(os.path.join(out_dir, "long_expected.json"), {t["name"]: r for t, r in zip(trees, rects)})


if __name__ == "__main__":
    # generate.py long SEED COUNT DIR: a long run of wide trees, kept out of
    # the tree, e.g. then
    #   ORMEL_LAYOUT_PROBE_FIXTURES=DIR/long_fixtures.json ORMEL_LAYOUT_PROBE_EXPECTED=DIR/long_expected.json \
    #     build/test/platform/layout/platform_layout_tests --gtest_also_run_disabled_tests \
    #     --gtest_filter='*ProbeFixtureFile'
    # generate.py fixtures KIND SEED COUNT FILE: `count` trees of one of the
    # GENERATORS from `seed` written to FILE, without a browser (for
    # comparing two builds of the engine, tests/oracle/engine_diff.py).
    # generate.py box-rules: the box rules set alone; generate.py
    # ratio-rules: the ratio rules set alone; generate.py box: the box set
    # and its long run alone.
    if len(sys.argv) == 2 and sys.argv[1] == "box-rules":
        measure_box_rules(browser())
    elif len(sys.argv) == 2 and sys.argv[1] == "ratio-rules":
        measure_ratio_rules(browser())
    elif len(sys.argv) == 2 and sys.argv[1] == "box":
        measure_random_box(browser())
    elif len(sys.argv) == 5 and sys.argv[1] == "long":
        long_run(int(sys.argv[2]), int(sys.argv[3]), sys.argv[4])
    elif len(sys.argv) == 6 and sys.argv[1] == "fixtures" and sys.argv[2] in GENERATORS:
        write_fixtures(sys.argv[5], GENERATORS[sys.argv[2]](int(sys.argv[3]), int(sys.argv[4])))
    else:
        main()
