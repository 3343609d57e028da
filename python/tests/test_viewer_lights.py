"""Lights and materials in the viewer a user opens (velorin.viewer.launch), read off the X screen (lavapipe)."""

import subprocess
import sys
import time

import numpy as np
import pytest

from x_screen import XScreen, mask

TITLE = "Velor Sim"
VIEWPORT = (slice(110, 376), slice(60, 666))  # rows, columns below the viewport's toolbar

LAUNCH = """
import sys, velorin
from velorin import viewer
viewer.launch(velorin._load_model_from_mjcf_urdf_file(sys.argv[1]), play=True)
"""

# A glowing magenta box dropped from 2.5 m, carrying a lamp 0.6 m above it that shines down; no head light or
# ambient light, so that the floor shows only what the lamp lights.
FALLING_LAMP = """<mujoco>
<visual><headlight active="1" diffuse="0 0 0" ambient="0 0 0" specular="0 0 0"/></visual>
<asset><material name="glow" rgba="1 0 1 1" emission="1 0 1 1"/></asset>
<worldbody>
  <geom type="plane" size="1.5 1.5 0.1" rgba="0.8 0.8 0.8 1"/>
  <body name="lamp" pos="0 0 2.5"><freejoint/>
    <geom type="box" size="0.15 0.15 0.15" material="glow"/>
    <light pos="0 0 0.6" dir="0 0 -1" cutoff="30" castshadow="false"/>
  </body>
</worldbody></mujoco>"""


@pytest.fixture()
def screen():
    s = XScreen()
    yield s
    s.close()


def open_viewer(screen, path):
    process = subprocess.Popen([sys.executable, "-c", LAUNCH, str(path)], env=screen.env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        screen.wait_for_window(TITLE, process=process)
    except TimeoutError:
        process.kill()
        pytest.fail(process.communicate()[1] + screen.server_log())
    return process


def close(process):
    process.kill()
    process.wait()


def extent(m):
    """Width and height in pixels of a mask's set pixels, and their centre."""
    ys, xs = np.nonzero(m)
    return xs.max() - xs.min() + 1, ys.max() - ys.min() + 1, (xs.mean(), ys.mean())


def test_a_lamp_on_a_falling_body_lights_the_floor_where_the_body_lands(screen, tmp_path):
    """Landed, the lamp stands 0.6 m over the floor: its cone (30 degrees) lights a patch about three times as
    wide as the box, about the box. Lit from where it was spawned, 3.1 m up, the patch would cover the floor."""
    path = tmp_path / "lamp.xml"
    path.write_text(FALLING_LAMP)
    process = open_viewer(screen, path)
    try:
        time.sleep(3.0)  # the box has landed after 0.7 s of simulated time
        view = screen.wait_for(lambda shot: mask(shot[VIEWPORT], lambda r, g, b: (r > 120) & (b > 120) &
                                                 (g < 60)).sum() > 50, timeout=60)[VIEWPORT]
    finally:
        close(process)
    box = mask(view, lambda r, g, b: (r > 120) & (b > 120) & (g < 60))
    lit = mask(view, lambda r, g, b: (g > 60) & (abs(r - g) < 40) & (abs(b - g) < 40)) & ~box
    assert lit.sum() > 200, "the lamp lights the floor"
    box_w, box_h, box_at = extent(box)
    lit_w, lit_h, lit_at = extent(lit)
    assert 1.8 * box_w < lit_w < 4.5 * box_w, (box_w, lit_w)
    assert abs(lit_at[0] - box_at[0]) < 0.25 * box_w, (lit_at, box_at)
