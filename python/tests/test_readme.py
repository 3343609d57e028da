"""The top-level README as a newcomer reads it: its sizes, a Layout line for
every library folder, links that lead somewhere, and every Python recipe run.

Each fenced python block runs as a script of its own, headless, from a scratch
folder that mirrors the repository's top level (so `models/...` resolves and
what a recipe writes stays out of the checkout). A marker comment on the line
just above a block's fence changes that:

    <!-- readme-test: file python/examples/x.py -->   the block is that file's text; the file runs
    <!-- readme-test: xvfb -->                        the block runs under a virtual X server
    <!-- readme-test: skip <reason> -->               the block is not run; the test says why

New recipes need no new test: they are found by their fence.
"""

import os
import re
import shutil
import subprocess
import sys

import numpy as np
import pytest

import velorin
from conftest import REPO, read_png

README = REPO / "README.md"
TEXT = README.read_text()
MARKER = re.compile(r"<!-- readme-test: (file|xvfb|skip)\s*(.*?)\s*-->")


def python_blocks():
    """(line number, marker kind, marker argument, code) of every fenced python block."""
    blocks = []
    lines = TEXT.split("\n")
    i = 0
    while i < len(lines):
        if lines[i].strip() == "```python":
            start = i + 1
            end = next(j for j in range(start, len(lines)) if lines[j].strip() == "```")
            marker = MARKER.fullmatch(lines[i - 1].strip()) if i > 0 else None
            kind, argument = (marker.group(1), marker.group(2)) if marker else ("run", "")
            blocks.append((start, kind, argument, "\n".join(lines[start:end]) + "\n"))
            i = end
        i += 1
    return blocks


BLOCKS = python_blocks()


def test_sizes():
    lines = TEXT.split("\n")
    assert len(lines) <= 400
    long = [n + 1 for n, line in enumerate(lines) if len(line) > 1000]
    assert not long, f"lines over 1,000 characters: {long}"
    # The benchmarks' page stays their latest figures; what investigations found lives in docs/performance.md.
    assert len((REPO / "bench" / "README.md").read_text().splitlines()) <= 400


def test_every_library_folder_has_a_layout_line():
    layout = TEXT[TEXT.index("\n## Layout\n"):]
    layout = layout[:layout.find("\n## ", 1)]
    rows = re.findall(r"^\| `([^`]+)` \|", layout, re.M)
    assert len(rows) == len(set(rows))
    folders = {f"src/{p.name}/" for p in (REPO / "src").iterdir() if (p / "CMakeLists.txt").exists()}
    folders |= {f"src/collision/{p.name}/" for p in (REPO / "src" / "collision").iterdir() if p.is_dir()}
    assert folders - set(rows) == set()
    assert [r for r in rows if not (REPO / r).is_dir()] == []


def test_links_lead_to_files():
    targets = re.findall(r"\]\(([^)#]+)(?:#[^)]*)?\)", TEXT)
    assert targets
    assert [t for t in targets if "://" not in t and not (REPO / t).exists()] == []
    for target in ("docs/libraries.md", "bench/README.md"):
        assert target in targets


def test_the_recipes_are_found():
    assert len(BLOCKS) >= 6
    assert ("file", "python/examples/step_batch.py") in {(kind, argument) for _, kind, argument, _ in BLOCKS}


@pytest.mark.parametrize("line, kind, argument, code", BLOCKS, ids=[f"line{b[0]}" for b in BLOCKS])
def test_recipe_runs(tmp_path, line, kind, argument, code):
    if kind == "skip":
        pytest.skip(f"README line {line}: {argument or 'marked skip'}")
    run_recipe(tmp_path, line, kind, argument, code)


def test_the_rendering_recipe_draws_a_picture_a_user_can_read(tmp_path):
    """The arms of the Rendering recipe, as it is written: the floor grey, below saturation; the middle arm's
    links apart from the floor behind them (none drawn in the floor's colour); its orange links shaded across."""
    line, kind, argument, code = next(b for b in BLOCKS if 'save_to_disk("arms.png")' in b[3])
    run_recipe(tmp_path, line, kind, argument, code)
    pixels = np.rint(read_png(tmp_path / "arms.png") * 255).astype(int)
    h, w, _ = pixels.shape
    floor = np.median(pixels[-20:, w // 2 - 40:w // 2 + 40].reshape(-1, 3), axis=0)
    assert 40 < floor.min() and floor.max() < 200, floor
    r, g, b = pixels[..., 0], pixels[..., 1], pixels[..., 2]
    orange = (r > g + 25) & (g > b + 25)
    columns = np.nonzero(orange.any(axis=0))[0]
    x = columns[np.argmin(np.abs(columns - w // 2))]
    x = int(np.median(columns[np.abs(columns - x) < 15]))  # the middle of the arm nearest the picture's middle
    rows = np.nonzero(orange[:, x])[0]
    assert len(rows) > 20, "orange links down the arm"
    arm = pixels[rows.min():rows.max() + 1, x]
    like_floor = np.all(np.abs(arm - floor) <= 6, axis=1)
    assert like_floor.sum() <= 0.05 * len(arm), f"{like_floor.sum()} of {len(arm)} arm pixels in the floor's colour"
    lowest = rows[np.nonzero(np.diff(rows) > 1)[0][-1] + 1:] if np.any(np.diff(rows) > 1) else rows
    y = int(np.median(lowest))
    across = r[y, x - 20:x + 20][orange[y, x - 20:x + 20]]
    assert across.max() - across.min() > 15, across


def run_recipe(tmp_path, line, kind, argument, code):
    """A README block run as its marker says, from a scratch folder that mirrors the repository's top level."""
    for entry in REPO.iterdir():
        if not entry.name.startswith(".") and not entry.name.startswith("build"):
            (tmp_path / entry.name).symlink_to(entry)
    if kind == "file":
        assert code == (REPO / argument).read_text(), f"README line {line} differs from {argument}"
        script = REPO / argument
    else:
        script = tmp_path / f"readme_line{line}.py"
        script.write_text(code)
    command = [sys.executable, str(script)]
    if kind == "xvfb":
        if shutil.which("xvfb-run") is None:
            pytest.fail("xvfb-run is not installed (scripts/install-deps.sh installs it)")
        command = ["xvfb-run", "-a", "-s", "-screen 0 1280x800x24", *command]
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in [os.path.dirname(velorin.__file__), env.get("PYTHONPATH", "")] if p)
    done = subprocess.run(command, cwd=tmp_path, env=env, capture_output=True, text=True, timeout=180)
    assert done.returncode == 0, f"README line {line}:\n{done.stderr[-3000:]}"
