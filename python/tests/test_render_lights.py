"""Lights that ride on bodies (lavapipe): fixed to the body, tracking its position, or aiming at a target body."""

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
