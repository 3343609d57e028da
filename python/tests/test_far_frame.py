"""A free body whose geometry sits far from its frame moves as it does at its frame."""
import functools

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


# A 1 cm sphere 1,000 m from its frame had lost the floor. Hundreds of metres off, float32
# holds the frame's place and the contact's lever to a few tens of µm: a sphere, free to roll,
# takes a kick from its landing and rolls on it (3 mm in 2 s for a 10 cm sphere 500 m off, 3 cm
# for a 1 cm one 1,000 m off), and sits up to 0.1 mm high.
@pytest.mark.parametrize("geom, size, offset, height, drift", [("box", 0.1, 5, 1e-4, 1e-3), ("box", 0.1, 20, 1e-4, 1e-3),
                                                               ("sphere", 0.1, 500, 1e-3, 5e-3),
                                                               ("sphere", 0.01, 1000, 1e-3, 5e-2)])
def test_body_far_from_its_frame_rests_on_the_floor(geom, size, offset, height, drift):
    centre = resting_centre(geom, size, offset)
    at_frame = resting_centre(geom, size, 0)
    assert centre[2] == pytest.approx(at_frame[2], abs=height)
    np.testing.assert_allclose(centre[:2], at_frame[:2], atol=drift)


HARD = ' _hard="true" _bounciness="0" _erp="0.2"'
FLOOR_STEPS = 1000
# (geometry, size, push along x through the centre in m/s² or 0)
FLOOR_BODIES = [("box", 0.1, 0.0), ("sphere", 0.1, 0.0), ("sphere", 0.01, 0.0), ("sphere", 0.1, 0.5)]


@functools.lru_cache(maxsize=None)
def on_the_floor(geom, size, push, offset, solver, hard):
    """A body dropped 2 cm onto a floor, pushed or not, after 2 s: its centre's height and its
    largest speed over the last 0.4 s, both from the joint's coordinates and velocities."""
    shape = f'type="box" size="{size} {size} {size}"' if geom == "box" else f'type="sphere" size="{size}"'
    contact = HARD if hard else ""
    xml = (f'<mujoco><custom><text name="solver_type" data="{solver}"/></custom><worldbody>'
           f'<geom type="plane" size="20000 20000 0.1"{contact}/><body name="b" pos="{-offset} 0 {size + 0.02}">'
           f'<freejoint/><geom {shape} pos="{offset} 0 0"{contact}/></body></worldbody></mujoco>')
    model = velorin.load_mjcf_str(xml)
    data = velorin.SceneData(model)
    link = model.get_link("b")
    lever = np.array([offset, 0.0, 0.0])
    fastest = 0.0
    for step in range(FLOOR_STEPS):
        if push:
            link.add_external_force(data, [push * link.mass, 0.0, 0.0], point=lever, local=False)
        model.step(data)
        if step >= FLOOR_STEPS - 200:
            pos = np.asarray(data.dof_pos, dtype=np.float64).ravel()
            vel = np.asarray(data.dof_vel, dtype=np.float64).ravel()
            turn = rotation(pos[3:])
            fastest = max(fastest, float(np.linalg.norm(vel[:3] + np.cross(turn @ vel[3:], turn @ lever))))
    assert not np.any(data.failed_worlds)
    return float((pos[:3] + turn @ lever)[2]), fastest


# Its dynamics do not depend on where its frame is: resting, it rests at the height it rests at
# at its frame, and pushed, a sphere rolls to the speed it reaches there (0.714 m/s). With the
# frame 1 m off a pushed sphere rolled to 0.67 m/s, 100 m off it was thrown about, and under
# newton a resting sphere 1 m off rolled away and a box 1,000 m off fell through the floor.
@pytest.mark.parametrize("offset", [1, 100, 1000])
@pytest.mark.parametrize("hard", [False, True], ids=["soft", "hard"])
@pytest.mark.parametrize("solver", ["pgs", "pgs_impr", "newton"])
def test_body_off_its_frame_moves_on_the_floor_as_at_its_frame(solver, hard, offset):
    for geom, size, push in FLOOR_BODIES:
        case = f"{geom} {size}, push {push}"
        height, speed = on_the_floor(geom, size, push, offset, solver, hard)
        at_frame_height, at_frame_speed = on_the_floor(geom, size, push, 0, solver, hard)
        assert height == pytest.approx(at_frame_height, abs=1e-3), case
        if push:
            assert speed == pytest.approx(at_frame_speed, rel=0.01), case
        else:
            # 1,000 m off, float32 holds the frame's place to 61 µm: the rounding stirs the
            # resting body by about 0.02 m/s.
            assert speed < 0.03, case


# Spinning in flight, its centre stays where it is: the origin's velocity, turning with the body,
# took explicit steps and swung the centre 10 cm away in 2 s with the frame 1 m off.
@pytest.mark.parametrize("offset", [1, 10, 100])
def test_spinning_body_off_its_frame_keeps_its_centre(offset):
    model, data = sphere(offset)
    spin = 7.0
    # The origin circles the centre: v = −ω × r.
    data.set_dof_vel(np.array([spin * offset, 0.0, 0.0, 0.0, 0.0, spin], dtype=np.float32))
    for _ in range(1000):
        model.step(data)
    pos = np.asarray(data.dof_pos, dtype=np.float64).ravel()
    centre = pos[:3] + rotation(pos[3:]) @ np.array([0.0, offset, 0.0])
    np.testing.assert_allclose(centre, [0.0, offset, 0.0], atol=2e-3)
