"""A capsule pushed sideways across a floor rolls the same way whatever shape kind the floor is:
friction at its contact points spins it up until it rolls without slipping (v = w r)."""

import numpy as np
import pytest

import peer
import velorin

SCENE = """
<mujoco>
  <asset><mesh name="slab" vertex="{slab}"/></asset>
  <worldbody>
    {floor}
    <body pos="0 0 0.2" euler="90 0 0"><freejoint/><geom type="capsule" size="0.1 0.3"/></body>
  </worldbody>
  <keyframe><key qpos="0 0 0.2 0.7071068 0.7071068 0 0" qvel="1 0 0 0 0 0"/></keyframe>
</mujoco>
"""
SLAB = " ".join(f"{x} {y} {z}" for x in (-2, 2) for y in (-2, 2) for z in (-0.1, 0.1))
FLOORS = {
    "box": '<geom type="box" size="2 2 0.1"/>',
    "plane": '<geom type="plane" size="2 2 0.1" pos="0 0 0.1"/>',
    "mesh_hull": '<geom type="mesh" mesh="slab"/>',
}
RADIUS, STEPS = 0.1, 150


# After 0.3 s from 1 m/s the peer (same file, default contacts) rolls at 0.674 m/s on the box and
# the plane, 0.668 on the mesh. A capsule-hull contact placed on the capsule's axis instead of its
# surface had no lever arm for friction: the capsule slid to a stop (0.000 m/s, 0.04 rad/s).
@pytest.mark.parametrize("floor", FLOORS)
def test_a_pushed_capsule_rolls_on_every_floor(floor, tmp_path):
    text = SCENE.format(slab=SLAB, floor=FLOORS[floor])
    model = velorin.load_mjcf_str(text)
    data = velorin.SceneData(model)
    data.set_dof_vel(np.array([1, 0, 0, 0, 0, 0], np.float32))
    model.step_n(data, STEPS)
    vel = np.asarray(data.dof_vel, float)
    assert vel[0] == pytest.approx(0.674, abs=0.01)
    # The angular velocity is in the capsule's frame, whose z is its axis (world -y).
    assert -vel[5] * RADIUS == pytest.approx(vel[0], rel=0.01)
    if peer.available():
        path = tmp_path / "capsule.xml"
        path.write_text(text)
        _, peer_vel = peer.step(path, STEPS)
        assert vel[0] == pytest.approx(peer_vel[0], abs=0.01)
