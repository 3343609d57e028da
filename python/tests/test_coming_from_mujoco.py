"""docs/coming-from-mujoco.md as a newcomer from the peer reads it: its recipe runs, every MJCF it lists as
dropped loads with the warning it quotes, every MJCF it lists as refused fails with the refusal it quotes, and
the README links it. (The reader's table on the page is checked by the reader's own test.)"""

import re
import subprocess
import sys

import pytest

import velorin
from conftest import REPO

PAGE = REPO / "docs" / "coming-from-mujoco.md"
TEXT = PAGE.read_text()
# Elements that stand inside a body; every other example is a section after the world body.
BODY_CHILDREN = {"site", "geom", "joint", "camera", "light"}


def table_under(heading):
    """(MJCF, quoted text) of each row of the table that follows the heading."""
    section = TEXT.split(f"## {heading}\n", 1)[1].split("\n## ", 1)[0]
    rows = [line for line in section.splitlines() if line.startswith("| `<")]
    return [tuple(cell.strip() for cell in row.strip("|").split(" | ", 1)) for row in rows]


def scene(example):
    snippet = example.strip("`")
    inside = re.match(r"<(\w+)", snippet).group(1) in BODY_CHILDREN
    return ('<mujoco><worldbody><body name="b"><joint name="j"/><geom name="g" size="0.1"/><site name="s"/>'
            f'{snippet if inside else ""}</body></worldbody>{"" if inside else snippet}</mujoco>')


DROPPED = table_under("What the MJCF reader drops, with a warning")
REFUSED = table_under("What the MJCF reader refuses")


def test_the_page_lists_what_is_dropped_and_refused_and_the_readme_links_it():
    assert len(DROPPED) >= 10 and len(REFUSED) >= 5
    assert "](docs/coming-from-mujoco.md)" in (REPO / "README.md").read_text()
    assert "<!-- mjcf-reader-table:begin -->" in TEXT and "| `geom` |" in TEXT


@pytest.mark.parametrize("example, warning", DROPPED, ids=[row[0] for row in DROPPED])
def test_dropped_input_loads_with_the_warning_the_page_quotes(capfd, example, warning):
    velorin.load_mjcf_str(scene(example))
    assert warning in capfd.readouterr().err


@pytest.mark.parametrize("example, refusal", REFUSED, ids=[row[0] for row in REFUSED])
def test_refused_input_fails_with_the_refusal_the_page_quotes(example, refusal):
    with pytest.raises(RuntimeError) as raised:
        velorin.load_mjcf_str(scene(example))
    assert str(raised.value).startswith("failed to load scene, " + refusal)


def test_the_recipe_runs(tmp_path):
    blocks = re.findall(r"^```python\n(.*?)^```$", TEXT, re.S | re.M)
    assert len(blocks) == 1
    script = tmp_path / "recipe.py"
    script.write_text(blocks[0])
    ran = subprocess.run([sys.executable, str(script)], capture_output=True, text=True, timeout=120, check=False)
    assert ran.returncode == 0, ran.stderr
    assert ran.stdout.strip().endswith("(16, 2, 7)")
