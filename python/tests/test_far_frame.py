"""A free body whose geometry sits far from its frame moves as it does at its frame."""
import numpy as np
import pytest
import velorin

RADIUS = 0.01
STEPS = 20
OFFSETS = [1, 5, 20, 100, 1000]


def sphere(offset, gravity="0 0 0"):
    xml = (f'<mujoco><option gravity="{gravity}"/><worldbody><body name="b"><freejoint/>'
           f'<geom type="sphere" size="{RADIUS}" pos="0 {offset} 0"/></body></worldbody></mujoco>')
    model = velorin.load_mjcf_str(xml)
    return model, velorin.SceneData(model)


def spin_rate(offset):
    model, data = sphere(offset)
    link = model.get_link("b")
    mass = 1000 * 4 / 3 * np.pi * RADIUS ** 3
    # 50 rad/s² about z, across the offset: the origin swings round the centre.
    torque = [0.0, 0.0, 0.4 * mass * RADIUS ** 2 * 50.0]
    for _ in range(STEPS):
        link.add_external_torque(data, torque, local=False)
        model.step(data)
    assert not np.any(data.failed_worlds)
    return float(np.asarray(data.dof_vel).ravel()[5])


@pytest.mark.parametrize("offset", OFFSETS)
def test_body_far_from_its_frame_turns_as_at_its_frame(offset):
    assert spin_rate(offset) == pytest.approx(spin_rate(0), rel=0.01)


@pytest.mark.parametrize("offset", OFFSETS)
def test_falling_body_far_from_its_frame_does_not_turn(offset):
    model, data = sphere(offset, gravity="0 0 -9.81")
    for _ in range(STEPS):
        model.step(data)
    vel = np.asarray(data.dof_vel).ravel()
    np.testing.assert_array_equal(vel[3:], 0.0)
    # The origin moves with the centre: 20 steps of 2 ms under g.
    assert vel[2] == pytest.approx(-9.81 * STEPS * 0.002, rel=1e-4)


def rotation(q):
    x, y, z, w = q
    return np.array([[1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)],
                     [2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)],
                     [2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)]])


def resting_centre(geom, size, offset):
    shape = f'type="box" size="{size} {size} {size}"' if geom == "box" else f'type="sphere" size="{size}"'
    xml = (f'<mujoco><worldbody><geom type="plane" size="2000 2000 0.1"/>'
           f'<body name="b" pos="{-offset} 0 {size + 0.02}"><freejoint/>'
           f'<geom {shape} pos="{offset} 0 0"/></body></worldbody></mujoco>')
    model = velorin.load_mjcf_str(xml)
    data = velorin.SceneData(model)
    for _ in range(1000):
        model.step(data)
    assert not np.any(data.failed_worlds)
    pos = np.asarray(data.dof_pos, dtype=np.float64).ravel()
    return pos[:3] + rotation(pos[3:]) @ np.array([offset, 0.0, 0.0])


# A 1 cm sphere 1,000 m from its frame had lost the floor: rows about the frame hold its
# contact's lever only to a float32 step of 1,000 m.
@pytest.mark.parametrize("geom, size, offset", [("box", 0.1, 5), ("box", 0.1, 20), ("sphere", 0.1, 500),
                                                ("sphere", 0.01, 1000)])
def test_body_far_from_its_frame_rests_on_the_floor(geom, size, offset):
    centre = resting_centre(geom, size, offset)
    at_frame = resting_centre(geom, size, 0)
    assert centre[2] == pytest.approx(at_frame[2], abs=1e-4)
    np.testing.assert_allclose(centre[:2], at_frame[:2], atol=1e-3)
