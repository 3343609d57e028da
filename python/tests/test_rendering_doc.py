"""docs/rendering.md's recipes run as written (lavapipe), and their pictures are what the page says."""

import os
import re
import subprocess
import sys

import numpy as np

from conftest import REPO, read_png

DOC = (REPO / "docs" / "rendering.md").read_text()


def block(name):
    """The python block right below the marker `<!-- rendering-doc: name -->`."""
    match = re.search(r"<!-- rendering-doc: " + name + r" -->\n```python\n(.*?)\n```", DOC, re.S)
    assert match, name
    return match.group(1) + "\n"


def run(code, directory):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    done = subprocess.run([sys.executable, "-c", code], cwd=directory, env=env, capture_output=True, text=True,
                          timeout=600)
    assert done.returncode == 0, done.stderr[-3000:]


def pixels(path):
    """The PNG's RGB bytes as ints."""
    return np.round(read_png(path) * 255).astype(int)


def white_share(image):
    """The share of pixels above 245 in every channel."""
    return float((image.min(axis=2) > 245).mean())


def test_a_close_light_with_an_intensity_draws_the_mug_and_its_table(tmp_path):
    code = block("mug")
    run(code, tmp_path)
    mug, through_kvr = pixels(tmp_path / "mug.png"), pixels(tmp_path / "mug_kvr.png")
    np.testing.assert_array_equal(mug, through_kvr)
    assert white_share(mug) == 0.0
    rgb = mug
    blue = (rgb[..., 2] > rgb[..., 0] + 60).sum()  # the mug
    brown = ((rgb[..., 0] > rgb[..., 1] + 20) & (rgb[..., 1] > rgb[..., 2] + 10)).sum()  # the table
    assert blue > 300 and brown > 5000, (blue, brown)
    # Without its intensity the light is MJCF's default, and the page's count of white pixels holds.
    plain = code.replace(' intensity="2000"', "").split("# The same light")[0]
    run(plain, tmp_path)
    assert 0.2 < white_share(pixels(tmp_path / "mug.png")) < 0.35


def test_screen_space_gi_draws_only_with_both_switches(tmp_path):
    """The app's enable_ssgi and the model's <ssgi active="true"/>: both on, the floor beside the red wall
    changes; either alone, or neither, draws the same picture."""
    code = block("ssgi")
    run(code, tmp_path)
    variants = {
        "settings_only": code.replace('<visual><ssgi active="true"/></visual>', ""),
        "model_only": code.replace("enable_ssgi=True", "enable_ssgi=False"),
        "neither": code.replace('<visual><ssgi active="true"/></visual>', "").replace("enable_ssgi=True",
                                                                                     "enable_ssgi=False"),
    }
    for name, variant in variants.items():
        assert variant != code, name
        run(variant.replace('"ssgi.png"', f'"{name}.png"'), tmp_path)
    lit = pixels(tmp_path / "ssgi.png")
    plain = pixels(tmp_path / "neither.png")
    assert (np.abs(lit - plain).sum(axis=2) > 0).sum() > 1000
    for name in ("settings_only", "model_only"):
        np.testing.assert_array_equal(pixels(tmp_path / f"{name}.png"), plain, err_msg=name)
