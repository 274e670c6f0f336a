#!/usr/bin/env python3
"""Regenerates expected.json from fixtures.json with headless Chromium.

Each fixture is a tree of boxes whose styles are CSS declarations; every box
gets the layout engine's defaults (display flex, border-box sizing, relative
position), and leaves have fixed sizes instead of text, so that the browser
and the engine see the same boxes. The page records every box's border-box
rectangle in pre-order; the test reads the result and never starts a browser.

Run by hand after changing fixtures.json:
    platform/layout/tests/oracle/generate.py
It installs Debian's chromium when it is missing (a development-only tool,
not a dependency of the build or the tests).
"""

import html
import json
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "fixtures.json")
EXPECTED = os.path.join(HERE, "expected.json")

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


def main():
    with open(FIXTURES, encoding="utf-8") as f:
        fixtures = json.load(f)
    chromium = browser()
    with tempfile.TemporaryDirectory() as workdir:
        rects = measure(chromium, fixtures, workdir)
    expected = {f["name"]: r for f, r in zip(fixtures, rects)}
    print(f"{len(expected)} fixtures, {sum(len(r) for r in rects)} boxes", file=sys.stderr)
    write_expected(expected)


def write_expected(expected):
    # One line per fixture keeps the diffs of a regeneration readable.
    with open(EXPECTED, "w", encoding="utf-8") as f:
        f.write("{\n")
        lines = [f"  {json.dumps(name)}: {json.dumps(rects)}" for name, rects in expected.items()]
        f.write(",\n".join(lines))
        f.write("\n}\n")


if __name__ == "__main__":
    main()
