"""Bodies on meshes cooked as signed-distance fields (geom type sdf) rest where
they rest on the same meshes cooked as convex hulls, stay put, and get contacts
as deep as they are pressed in."""

import numpy as np
import pytest

import velorin

# A unit cube with its top face at z = 1, and a cube of side 0.2 centred on its origin.
CUBE = "-0.5 -0.5 0  0.5 -0.5 0  -0.5 0.5 0  0.5 0.5 0  -0.5 -0.5 1  0.5 -0.5 1  -0.5 0.5 1  0.5 0.5 1"
SMALL = " ".join(f"{0.2 * (float(c) - (0.5 if i % 3 == 2 else 0.0)):g}" for i, c in enumerate(CUBE.split()))

SCENE = """<mujoco><asset><mesh name="cube" vertex="{cube}"/><mesh name="small" vertex="{small}"/></asset>
<worldbody>{ground}<body pos="0.1 -0.05 {z}"><freejoint/>{body}</body></worldbody></mujoco>"""

# Each body is dropped from 2 cm above the ground it rests on ({kind} is mesh or sdf).
CASES = [
    ("sphere on a cube", '<geom type="{kind}" mesh="cube"/>', '<geom type="sphere" size="0.1"/>', 1.12),
    ("box on a cube", '<geom type="{kind}" mesh="cube"/>', '<geom type="box" size="0.1 0.08 0.06"/>', 1.08),
    ("lying capsule on a cube", '<geom type="{kind}" mesh="cube"/>',
     '<geom type="capsule" size="0.05 0.1" euler="90 0 0"/>', 1.07),
    ("small cube on a box floor", '<geom type="box" size="1 1 0.5"/>', '<geom type="{kind}" mesh="small"/>', 0.62),
    ("small cube on a cube", '<geom type="{kind}" mesh="cube"/>', '<geom type="{kind}" mesh="small"/>', 1.12),
]


def settle(ground, body, z, kind):
    """Steps 3 s: the body's final height and its largest sideways move."""
    model = velorin.load_mjcf_str(SCENE.format(cube=CUBE, small=SMALL, ground=ground.format(kind=kind),
                                               z=z, body=body.format(kind=kind)))
    data = velorin.SceneData(model)
    start = data.dof_pos.ravel()[:2].copy()
    steps = round(3.0 / model.options.timestep)
    drift = 0.0
    for _ in range(steps // 50):
        model.step_n(data, 50)
        drift = max(drift, float(np.linalg.norm(data.dof_pos.ravel()[:2] - start)))
    return float(data.dof_pos.ravel()[2]), drift


@pytest.mark.parametrize("name, ground, body, z", CASES, ids=[c[0] for c in CASES])
def test_bodies_rest_on_a_distance_field_where_they_rest_on_its_hull(name, ground, body, z):
    hull_height, hull_drift = settle(ground, body, z, "mesh")
    height, drift = settle(ground, body, z, "sdf")
    assert hull_drift < 1e-3
    assert height == pytest.approx(hull_height, abs=2e-3)
    assert drift < 1e-3


@pytest.mark.parametrize("pressed", [0.02, 0.05, 0.08])
def test_a_box_pressed_into_a_distance_field_gets_that_depth(pressed):
    model = velorin.load_mjcf_str(SCENE.format(cube=CUBE, small=SMALL, ground='<geom type="sdf" mesh="cube"/>',
                                               z=1.06 - pressed, body='<geom type="box" size="0.1 0.08 0.06"/>'))
    data = velorin.SceneData(model)
    model.step(data)
    contacts = data.low.get_contacts()
    assert len(contacts) == 4  # the corners of the bottom face
    for contact in contacts:
        assert contact.depth == pytest.approx(pressed, abs=1e-3)
        np.testing.assert_allclose(contact.normal, [0, 0, 1], atol=1e-3)  # from the field up into the box
