"""Inertias and joint axes as an MJCF text gives them, through the Python
loader: what can be simulated loads and moves as a body should, and what
cannot is refused naming the element and the value."""

import numpy as np
import pytest

import velorin

GRAVITY, TIMESTEP = 9.81, 0.002


def scene(body):
    return (f'<mujoco><option timestep="{TIMESTEP}" gravity="0 0 -{GRAVITY}"><flag contact="disable"/></option>'
            f'<worldbody>{body}</worldbody></mujoco>')


def fallen(steps):
    """Semi-implicit Euler free fall from rest."""
    return GRAVITY * TIMESTEP ** 2 * steps * (steps + 1) / 2


def run(model, steps):
    data = velorin.SceneData(model)
    for _ in range(steps):
        velorin.step(model, data)
    return np.array(data.dof_pos, dtype=np.float64)


def test_tiny_moments_far_from_the_origin_load_and_fall():
    model = velorin.load_mjcf_str(scene(
        '<body pos="0 0 1"><freejoint/><inertial pos="1 0 0" mass="1" diaginertia="1e-8 2e-8 3e-8"/></body>'))
    q = run(model, 500)
    x, y, z, w = q[3:7]
    # the centre of mass, the body frame's x axis from its origin
    com = q[:3] + np.array([1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w)])
    assert com == pytest.approx([1, 0, 1 - fallen(500)], abs=1e-3)


def moments_about_centre(model, name):
    data = velorin.SceneData(model)
    i = np.asarray(model.get_link(name).get_inertia_override(data), dtype=np.float64).ravel()
    tensor = np.array([[i[0], i[3], i[4]], [i[3], i[1], i[5]], [i[4], i[5], i[2]]])
    return np.sort(np.linalg.eigvalsh(tensor))


def cube_mesh(half, centre):
    corners = [[centre[0] + sx * half, centre[1] + sy * half, centre[2] + sz * half]
               for sx in (-1, 1) for sy in (-1, 1) for sz in (-1, 1)]
    faces = [0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4, 2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5]
    return (f'<asset><mesh name="cube" vertex="{" ".join(str(c) for p in corners for c in p)}" '
            f'face="{" ".join(map(str, faces))}"/></asset>')


# (distance, the body): its moments about its centre of mass are 2/5 m r² (spheres)
# or m s²/6 (a cube of side s) wherever the geometry sits from the body's origin.
FAR_GEOMETRY = [(y, body, moment) for y in (1, 5, 20, 50, 1000) for body, moment in [
    (f'<geom type="sphere" size="0.01" pos="0 {y} 0"/>', 0.4 * (1000 * 4 / 3 * np.pi * 0.01 ** 3) * 0.01 ** 2),
    # two spheres side by side: each's own moment and its 0.01 m from their common centre
    (f'<geom type="sphere" size="0.01" pos="-0.01 {y} 0"/><geom type="sphere" size="0.01" pos="0.01 {y} 0"/>',
     None),
    (f'<geom type="mesh" mesh="cube" pos="0 0 0"/>', 1000 * 0.015625 ** 3 * 0.015625 ** 2 / 6),
]]


@pytest.mark.parametrize("y, body, moment", FAR_GEOMETRY,
                         ids=[f"{y}m-{kind}" for y in (1, 5, 20, 50, 1000) for kind in ("sphere", "two", "mesh")])
def test_moments_about_the_centre_keep_their_precision_wherever_the_geometry_sits(y, body, moment):
    assets = cube_mesh(0.0078125, [0, y, 0]) if "mesh" in body else ""
    model = velorin.load_mjcf_str(f'<mujoco>{assets}<worldbody><body name="b"><freejoint/>{body}</body></worldbody>'
                                  '</mujoco>')
    got = moments_about_centre(model, "b")
    if moment is None:
        # two spheres of mass m at ±0.01 along x: x keeps 2 (2/5 m r²), y and z add 2 m 0.01²
        m = 1000 * 4 / 3 * np.pi * 0.01 ** 3
        expected = np.sort([0.8 * m * 0.01 ** 2, 0.8 * m * 0.01 ** 2 + 2 * m * 0.01 ** 2,
                            0.8 * m * 0.01 ** 2 + 2 * m * 0.01 ** 2])
    else:
        expected = np.full(3, moment)
    np.testing.assert_allclose(got, expected, rtol=1e-4)
    com = np.asarray(model.get_link("b").center_of_mass, dtype=np.float64)
    assert com == pytest.approx([0, y, 0], abs=1e-6 * y)


def test_a_centre_of_mass_override_keeps_the_moments_about_the_centre():
    # Moving the centre 1 m from the origin, then back, keeps the moments a tensor about the origin rounds away.
    model = velorin.load_mjcf_str('<mujoco><worldbody><body name="b"><freejoint/><geom type="sphere" size="0.01"/>'
                                  '</body></worldbody></mujoco>')
    link, data = model.get_link("b"), velorin.SceneData(model)
    before = np.asarray(link.get_inertia_override(data)).copy()
    link.set_center_of_mass_override(data, np.float32([0, 1, 0]))
    np.testing.assert_array_equal(link.get_center_of_mass_override(data), [0, 1, 0])
    np.testing.assert_allclose(link.get_inertia_override(data), before, rtol=1e-5, atol=1e-12)
    link.set_center_of_mass_override(data, np.float32([0, 0, 0]))
    np.testing.assert_allclose(link.get_inertia_override(data), before, rtol=1e-5, atol=1e-12)


def test_a_slide_reference_is_a_distance_along_the_unit_axis():
    """At its reference the body is where the file puts it, as in the peer."""
    model = velorin.load_mjcf_str(scene(
        '<body pos="0 0 1"><joint type="slide" axis="0 0 2" ref="0.5"/><geom size="0.1" mass="1"/></body>'))
    data = velorin.SceneData(model)
    assert data.dof_pos.tolist() == [0.5]
    model.forward_kinematic(data)
    np.testing.assert_allclose(model.get_link_poses(data)[0], [0, 0, 1, 0, 0, 0, 1], atol=1e-6)
    for _ in range(100):
        model.step(data)
    model.forward_kinematic(data)
    assert data.dof_pos[0] == pytest.approx(0.5 - fallen(100), abs=1e-4)
    assert model.get_link_poses(data)[0][2] == pytest.approx(1 - fallen(100), abs=1e-4)


@pytest.mark.parametrize("body, text", [
    ('<body name="b"><freejoint/><inertial pos="1e20 0 0" mass="1" diaginertia="1 1 1"/></body>',
     r'Invalid inertia for Link at link index 0 \("b"\): inertia about the link origin overflows float32: '
     r'mass 1 at centre of mass \[1e20, 0.0, 0.0\]'),
    ('<body name="b"><freejoint/><inertial pos="0 0 0" mass="1" fullinertia="1 1 1 2 0 0"/></body>',
     r'the inertia has non-positive eigenvalues:\[3.0000005, -1.0000001, 1.0000002\]'),
    ('<body name="b"><joint name="j" type="slide" axis="0 0 1e-30"/><geom size="0.1"/></body>',
     r'axis too small in joint: Some\("j"\)'),
])
def test_what_cannot_be_simulated_is_refused_naming_it(body, text):
    with pytest.raises(RuntimeError, match="^failed to load scene, .*" + text):
        velorin.load_mjcf_str(scene(body))


@pytest.mark.parametrize("joint", ['type="ball" damping="0.3"', 'type="hinge" axis="0.267 0.535 0.802" damping="0.3"'])
def test_a_damped_joint_slows_a_spinning_sphere_as_its_damping_says(joint):
    # A sphere of moment I about its centre, spun about a tilted axis there with
    # no gravity: I dω/dt = -c ω, taken implicitly, gives ω_n = ω_0 / (1 + c h / I)^n
    # on every axis of a ball, as on the hinge's one.
    model = velorin.load_mjcf_str(
        '<mujoco><option timestep="0.002" gravity="0 0 0"/><worldbody><body pos="0 0 1">'
        f'<joint {joint}/><geom type="sphere" size="0.1" mass="10"/></body></worldbody></mujoco>')
    moment, damping, steps = 0.4 * 10 * 0.1 ** 2, 0.3, 250
    data = velorin.SceneData(model)
    start = np.float32([1, 2, 3]) if "ball" in joint else np.float32([3.742])
    data.set_dof_vel(start)
    model.step_n(data, steps)
    expected = start / (1 + damping * TIMESTEP / moment) ** steps
    np.testing.assert_allclose(data.dof_vel, expected, rtol=1e-3)
