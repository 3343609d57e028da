"""Lights that ride on bodies (lavapipe): fixed to the body, tracking its position, or aiming at a target body;
lights of several worlds shared or each world's own."""

import numpy as np
import pytest

import velorin
from velorin import render

# A spot light on a free body 1.5 m above a plane, shining down, seen from straight above.
LAMP = """<mujoco><worldbody>
  <camera name="top" pos="0 0 6" resolution="96 96"/>
  <geom type="plane" size="5 5 0.1" rgba="0.8 0.8 0.8 1"/>
  <body name="mark" pos="1 0 0.05"><geom type="sphere" size="0.01" rgba="0 0 0 1"/></body>
  <body name="lamp" pos="0 0 1.5"><freejoint/>
    <geom type="sphere" size="0.01" rgba="0 0 0 1"/>
    <light mode="{mode}" target="mark" pos="0 0 0" dir="0 0 -1" cutoff="25" castshadow="false"/>
  </body>
</worldbody></mujoco>"""
CENTRE = 47.5  # the image's middle, under the lamp at rest
STILL = [0.0, 0.0, 1.5, 0.0, 0.0, 0.0, 1.0]
MOVED = [1.0, 0.0, 1.5, 0.0, 0.0, 0.0, 1.0]
# Moved, and turned 45 degrees about x.
TURNED = [1.0, 0.0, 1.5, np.sin(np.pi / 8), 0.0, 0.0, np.cos(np.pi / 8)]


def spot_centre(mode, poses):
    """The lit patch's centre (x, y pixels) in a capture at each lamp pose, from one launch."""
    model = velorin.load_mjcf_str(LAMP.replace("{mode}", mode))
    data = velorin.SceneData(model)
    lamp = next(b for b in model.bodies if b.name == "lamp")
    centres = []
    with render.RenderApp(headless=True) as app:
        app.launch(model)
        for pose in poses:
            lamp.set_dof_pos(data, pose)
            model.step(data)
            app.sync(data)
            task = app.get_camera(0).capture()
            app.sync(data, wait=True)
            brightness = task.take_image().pixels[..., :3].astype(float).sum(axis=2)
            ys, xs = np.nonzero(brightness > 0.5 * brightness.max())
            centres.append((xs.mean(), ys.mean()))
    return np.array(centres)


@pytest.mark.parametrize(
    "mode, expected_turned_y",
    [("fixed", "off centre"), ("track", "centre")],
)
def test_a_body_light_follows_its_body(mode, expected_turned_y):
    still, moved, turned = spot_centre(mode, [STILL, MOVED, TURNED])
    np.testing.assert_allclose(still, [CENTRE, CENTRE], atol=1.0)
    assert moved[0] > CENTRE + 10 and abs(moved[1] - CENTRE) < 1.0, "moved with the body"
    if expected_turned_y == "centre":
        np.testing.assert_allclose(turned, moved, atol=1.0, err_msg="kept its own direction")
    else:
        assert abs(turned[1] - CENTRE) > 10, "turned with the body"


def test_a_target_body_light_aims_at_its_target():
    (aimed,) = spot_centre("targetbody", [STILL])
    assert aimed[0] > CENTRE + 10 and abs(aimed[1] - CENTRE) < 1.0, "towards the mark at +x"


# One box per world under its own spot light, which casts the box's shadow towards -x.
SHADOWED_BOX = """<mujoco>
<visual><headlight active="1" diffuse="0 0 0" ambient="0.1 0.1 0.1" specular="0 0 0"/></visual>
<worldbody>
  <geom type="plane" size="1.2 1.2 0.1" rgba="0.8 0.8 0.8 1"/>
  <geom type="box" pos="0 0 0.2" size="0.2 0.2 0.2" rgba="0.2 0.4 0.9 1"/>
  <light pos="0.8 0 1.6" dir="-0.45 0 -0.9" cutoff="40" castshadow="true"/>
</worldbody></mujoco>"""


def test_sixty_four_worlds_each_with_a_spot_light_all_cast_their_shadows():
    """A spot light's shadow takes one layer of the shadow map: the system camera's view of 64 worlds needs 64,
    and world 63's box casts the shadow world 0's does."""
    model = velorin.load_mjcf_str(SHADOWED_BOX)
    worlds = 64
    offsets = [[3.0 * (w % 8), 3.0 * (w // 8), 0.0] for w in range(worlds)]
    data = velorin.SceneData(model, [worlds])
    model.step(data)
    views = []
    with render.RenderApp(headless=True) as app:
        app.launch(model, batch=worlds, render_offset=offsets,
                   render_settings=render.RenderSettings(False, True, False, False, False))
        app.sync(data)
        camera = app.system_camera
        for w in (0, worlds - 1):
            camera.set_view(offsets[w], distance=2.5, elevation=-60.0, azimuth=90.0)
            app.sync(data)
            task = camera.capture()
            app.sync(data, wait=True)
            views.append(task.take_image().pixels[..., :3].astype(float))
    first, last = views
    # The floor beside the box, where its shadow falls (-x, left in the image) and where it does not (+y, up).
    h, w = first.shape[:2]
    shadow = first[h // 2 - 10:h // 2 + 10, w // 2 - 120:w // 2 - 90].sum(axis=2).mean()
    lit = first[h // 2 - 10:h // 2 + 10, w // 2 + 90:w // 2 + 120].sum(axis=2).mean()
    assert shadow < 0.6 * lit, (shadow, lit)
    assert np.abs(first - last).mean() < 2.0


# Each world's box under its own spot light (no shadows): world 1 4 m beside world 0, out of its light's cone,
# world 2 3 m below it, inside the cone.
LAMPS = """<mujoco>
<visual><headlight active="1" diffuse="0 0 0" ambient="0.05 0.05 0.05" specular="0 0 0"/></visual>
<worldbody>
  <geom type="box" pos="0 0 0.2" size="0.3 0.3 0.2" rgba="0.8 0.8 0.8 1"/>
  <light pos="0 0 2" dir="0 0 -1" cutoff="30" castshadow="false"/>
</worldbody></mujoco>"""
LAMP_OFFSETS = [[0.0, 0.0, 0.0], [4.0, 0.0, 0.0], [0.0, 0.0, -3.0]]


def box_tops(settings):
    """The mean brightness of each world's box top, seen from above, launched with these settings (None: the launch's defaults)."""
    model = velorin.load_mjcf_str(LAMPS)
    data = velorin.SceneData(model, [len(LAMP_OFFSETS)])
    model.step(data)
    tops = []
    with render.RenderApp(headless=True) as app:
        app.launch(model, batch=len(LAMP_OFFSETS), render_offset=LAMP_OFFSETS, render_settings=settings)
        app.sync(data)
        camera = app.system_camera
        for offset in LAMP_OFFSETS:
            camera.set_view([offset[0], offset[1], 0.4], distance=1.5, elevation=-89.0, azimuth=90.0)
            app.sync(data)
            task = camera.capture()
            app.sync(data, wait=True)
            pixels = task.take_image().pixels[..., :3].astype(float)
            h, w = pixels.shape[:2]
            tops.append(pixels[h // 2 - 20:h // 2 + 20, w // 2 - 20:w // 2 + 20].sum(axis=2).mean())
    return tops


def test_shared_lights_are_world_zeros_and_unshared_ones_light_each_world():
    # The launch's default settings share them; the same settings without sharing do not.
    shared, unshared = box_tops(None), box_tops(render.RenderSettings(False, True, True, True, False))
    assert unshared[0] > 150, unshared
    assert all(abs(top - unshared[0]) < 0.05 * unshared[0] for top in unshared), "each world under its own light"
    assert abs(shared[0] - unshared[0]) < 0.05 * unshared[0], "world 0's light where world 0's is"
    assert shared[1] < 0.3 * shared[0], "no light of its own in world 1, and world 0's cone ends short of it"
    assert shared[2] > 3.0 * shared[1], "world 0's light lights the other worlds' boxes in its cone"


# Two worlds share each directional light; with debug logs on, the ones that cast shadows say so.
SUNS = """<mujoco><worldbody>
  <geom type="plane" size="5 5 0.1"/>
  <light name="sun" directional="true" dir="0 0 -1" castshadow="true"/>
  <light directional="true" dir="0 1 -1" castshadow="true"/>
  <light name="dim" directional="true" dir="1 0 -1" castshadow="false"/>
</worldbody></mujoco>"""
SHARE_SUNS = """
import sys, velorin
from velorin import render
model = velorin.load_mjcf_str(sys.argv[1])
data = velorin.SceneData(model, [2])
model.step(data)
with render.RenderApp(headless=True) as app:
    app.launch(model, batch=2)
    app.sync(data, wait=True)
"""


def test_shared_directional_lights_with_shadows_are_logged_at_debug_level():
    import os
    import subprocess
    import sys
    env = dict(os.environ, VELORIN_LOG="debug", NO_COLOR="1")
    run = subprocess.run([sys.executable, "-c", SHARE_SUNS, SUNS], env=env, capture_output=True, text=True,
                         timeout=300)
    assert run.returncode == 0, run.stderr[-2000:]
    logged = [line for line in run.stderr.splitlines() if "spawned with shadow configuration" in line]
    assert len(logged) == 2, logged
    assert "DirectionalLight 'sun' spawned with shadow configuration" in logged[0]
    assert "DirectionalLight 'unnamed' spawned with shadow configuration" in logged[1]
