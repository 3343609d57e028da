"""Link: structure, world kinematics, mass-property overrides and external forces."""

import math

import numpy as np
import pytest

import velorin
from element_scenes import free_box, robot, spinner

DT = 0.002
SPHERE = 0.4 * 1 * 0.1 ** 2  # a solid sphere of mass 1, radius 0.1, about its centre


@pytest.fixture(scope="module")
def model():
    return robot()


def test_structure(model):
    l1, l2 = model.get_link("l1"), model.get_link("l2")
    assert l1.parent is model.links[0] and l1.children == [l2] and l1.body is model.bodies[0]
    assert model.links[0].parent is None and model.links[0].num_joints == 0 and model.links[0].get_joint(0) is None
    assert l1.joint_indices == [0] and l1.joints() == [model.joints[0]] and l1.get_joint(0) is model.joints[0]
    assert l1.get_joint(1) is None
    with pytest.raises(OverflowError):
        l1.get_joint(-1)
    with pytest.raises(TypeError, match="argument 'index'"):
        l1.get_joint("0")
    np.testing.assert_allclose(l1.local_pose, [0.2, 0, 0, 0, 0, 0, 1])
    assert l1.mass == pytest.approx(0.5)
    np.testing.assert_array_equal(l1.center_of_mass, [0, 0, 0])


@pytest.mark.parametrize("quat, rotation, matrix", [
    ([1, 0, 0, 0], [-1, 0, 0, 0], np.diag([1, -1, -1])),
    ([0, 0, math.sqrt(0.5), math.sqrt(0.5)], [0, 0, math.sqrt(0.5), math.sqrt(0.5)],
     [[0, -1, 0], [1, 0, 0], [0, 0, 1]]),
])
def test_turned_link(quat, rotation, matrix):
    model = free_box()
    data = velorin.SceneData(model, [3])
    model.floating_bases[0].set_rotation(data, quat * 3)
    model.forward_kinematic(data)
    link = model.links[0]
    np.testing.assert_allclose(link.get_rotation(data), [rotation] * 3, atol=1e-6)
    np.testing.assert_allclose(link.get_rotation_mat(data), [matrix] * 3, atol=1e-6)
    np.testing.assert_allclose(link.get_pose(data)[:, 3:], link.get_rotation(data))
    np.testing.assert_allclose(link.get_pose(data)[:, :3], link.get_position(data))


def test_merged_link_on_a_spinning_parent():
    model = spinner()
    merged = model.get_link("merged")
    data = velorin.SceneData(model)
    model.joints[0].set_dof_vel(data, [1.0])
    model.forward_kinematic(data)
    np.testing.assert_allclose(merged.get_angular_velocity(data), [0, 0, 1], atol=1e-6)
    np.testing.assert_allclose(merged.get_linear_velocity(data), [0, 1, 0], atol=1e-6)
    model.joints[0].set_dof_pos(data, [math.pi / 2])
    model.forward_kinematic(data)
    np.testing.assert_allclose(merged.get_position(data), [0, 1, 0], atol=1e-6)


def test_mocap_link_has_no_velocity(model):
    data = velorin.SceneData(model, [2])
    model.forward_kinematic(data)
    target = model.get_link("target")
    np.testing.assert_array_equal(target.get_linear_velocity(data), np.zeros((2, 3)))
    np.testing.assert_array_equal(target.get_angular_velocity(data), np.zeros((2, 3)))


def test_mass_overrides_skip_refused_worlds(model):
    link = model.get_link("l1")
    data = velorin.SceneData(model, [4])
    inertia = link.get_inertia_override(data)
    link.set_mass_override(data, [1.0, -1.0, 0.0, 3.0])
    np.testing.assert_allclose(link.get_mass_override(data), [1.0, 0.5, 0.5, 3.0])
    # The centre of mass and the inertia about it stay.
    np.testing.assert_allclose(link.get_inertia_override(data), inertia)
    np.testing.assert_allclose(link.get_center_of_mass_override(data), np.zeros((4, 3)))
    assert link.mass == pytest.approx(0.5)
    assert link.get_mass_override(velorin.SceneData(model)).shape == ()
    data.reset(model)
    np.testing.assert_allclose(link.get_mass_override(data), [0.5] * 4)


@pytest.mark.parametrize("inertia, applied", [
    ([1, 1, 3, 0, 0, 0], False),
    ([1, 1, 2, 0, 0, 0], True),
    ([1, 1, 1, -0.1, 0, 0], True),
    ([-1, 1, 1, 0, 0, 0], False),
    ([1, 1, math.nan, 0, 0, 0], False),
])
def test_inertia_override_checks_the_tensor(model, inertia, applied):
    link = model.get_link("l1")
    data = velorin.SceneData(model)
    before = link.get_inertia_override(data)
    link.set_inertia_override(data, inertia)
    np.testing.assert_allclose(link.get_inertia_override(data), inertia if applied else before, atol=1e-6)


def test_inertia_override_reads_any_strides(model):
    link = model.get_link("l1")
    data = velorin.SceneData(model)
    strided = np.array([1, 9, 1, 9, 2, 9, 0, 9, 0, 9, 0, 9], dtype=np.float32)[::2]
    link.set_inertia_override(data, strided)
    np.testing.assert_allclose(link.get_inertia_override(data), [1, 1, 2, 0, 0, 0])
    with pytest.raises(TypeError, match="The given array is not contiguous"):
        link.set_mass_override(velorin.SceneData(model, [2]), np.ones(4, dtype=np.float32)[::2])


def test_principal_inertia_override(model):
    link = model.get_link("l1")
    data = velorin.SceneData(model, [2])
    s, c = math.sin(math.pi / 8), math.cos(math.pi / 8)
    link.set_principal_inertia_override(data, [1, 2, 3], [0, 0, s, c])
    np.testing.assert_allclose(link.get_inertia_override(data), [[1.5, 1.5, 3, -0.5, 0, 0]] * 2, atol=1e-6)
    # One unusable quaternion for all changes no world; an unusable row skips its world.
    link.set_principal_inertia_override(data, [1, 2, 2.5], [0, 0, 0, 0])
    np.testing.assert_allclose(link.get_inertia_override(data), [[1.5, 1.5, 3, -0.5, 0, 0]] * 2, atol=1e-6)
    link.set_principal_inertia_override(data, [1, 2, 2.5], [[0, 0, 0, 2], [0, 0, 0, 0]])
    np.testing.assert_allclose(link.get_inertia_override(data), [[1, 2, 2.5, 0, 0, 0], [1.5, 1.5, 3, -0.5, 0, 0]],
                               atol=1e-6)
    # Principal axes whose float32 squares overflow are the rotation they point to.
    link.set_principal_inertia_override(data, [1, 2, 3], np.float32([0, 0, 1e30 * s, 1e30 * c]))
    np.testing.assert_allclose(link.get_inertia_override(data), [[1.5, 1.5, 3, -0.5, 0, 0]] * 2, atol=1e-6)


@pytest.mark.parametrize("name", ["target", "static"])
def test_overrides_and_forces_ignore_mocap_and_static_links(model, name):
    link = model.get_link(name)
    data = velorin.SceneData(model)
    mass = link.get_mass_override(data)
    link.set_mass_override(data, 7.0)
    link.set_inertia_override(data, [1, 1, 1, 0, 0, 0])
    assert link.get_mass_override(data) == mass
    link.add_external_force(data, [1, 2, 3])
    model.step(data)


def test_force_at_a_point_in_the_link_frame_acts_during_the_next_step():
    model = free_box()
    base, box = model.floating_bases[0], model.links[0]
    data = velorin.SceneData(model, [2])
    model.forward_kinematic(data)
    box.add_external_force(data, [0, 0, 1], point=[1, 0, 0], local=True)
    # World 1 gets the same force twice: the two add up.
    box.add_external_force(data[1], [0, 0, 1], point=[1, 0, 0], local=True)
    model.step(data)
    # Wrench (moment, force) = ([0, -1, 0], [0, 0, 1]) on unit mass and inertia.
    np.testing.assert_allclose(base.get_global_linear_velocity(data), [[0, 0, DT], [0, 0, 2 * DT]], atol=1e-7)
    np.testing.assert_allclose(base.get_local_angular_velocity(data), [[0, -DT, 0], [0, -2 * DT, 0]], atol=1e-7)
    velocity = base.get_dof_vel(data)
    model.step(data)
    np.testing.assert_allclose(base.get_dof_vel(data), velocity, atol=1e-7)


QUARTER_TURN_Z = [0, 0, math.sqrt(0.5), math.sqrt(0.5)]

# (push, linear, angular velocity after one step): world axes on the box turned a quarter about z,
# whose link frame has x along world y; unit mass and inertia.
WORLD_PUSHES = {
    "force": (lambda box, d: box.add_external_force(d, [1, 0, 0], local=False), [DT, 0, 0], [0, 0, 0]),
    "torque": (lambda box, d: box.add_external_torque(d, [1, 0, 0], local=False), [0, 0, 0], [DT, 0, 0]),
    # The point is in the link frame: [0, 0, 1] there is world z, the moment z × x = y.
    "force at a point": (lambda box, d: box.add_external_force(d, [1, 0, 0], point=[0, 0, 1], local=False),
                         [DT, 0, 0], [0, DT, 0]),
}


# A world force acts in world axes whatever poses the world last computed: with forward kinematics
# run, with none since the world was made or reset, and with the box turned after the call.
@pytest.mark.parametrize("order", ["forward first", "no forward pass", "reset", "turned after the push"])
@pytest.mark.parametrize("push", WORLD_PUSHES)
def test_world_push_on_a_turned_link_acts_in_world_axes(order, push):
    model = free_box()
    base, box = model.floating_bases[0], model.links[0]
    data = velorin.SceneData(model)
    apply, linear, angular = WORLD_PUSHES[push]
    if order == "turned after the push":
        model.forward_kinematic(data)
        apply(box, data)
        base.set_rotation(data, QUARTER_TURN_Z)
    else:
        if order == "reset":
            model.forward_kinematic(data)
            data.reset(model)
        base.set_rotation(data, QUARTER_TURN_Z)
        if order == "forward first":
            model.forward_kinematic(data)
        apply(box, data)
    model.step(data)
    np.testing.assert_allclose(base.get_global_linear_velocity(data), linear, atol=1e-7)
    np.testing.assert_allclose(base.get_global_angular_velocity(data), angular, atol=1e-7)


def test_world_forces_per_world_rows_before_any_forward_pass():
    model = free_box()
    base, box = model.floating_bases[0], model.links[0]
    data = velorin.SceneData(model, [2])
    base.set_rotation(data, np.float32([QUARTER_TURN_Z] * 2))
    box.add_external_force(data, np.float32([[1, 0, 0], [0, 2, 0]]), local=False)
    box.add_external_torque(data[1], [0, 0, 3], local=False)
    model.step(data)
    np.testing.assert_allclose(base.get_global_linear_velocity(data), [[DT, 0, 0], [0, 2 * DT, 0]], atol=1e-7)
    np.testing.assert_allclose(base.get_global_angular_velocity(data), [[0, 0, 0], [0, 0, 3 * DT]], atol=1e-7)
    # Applied for that step only.
    velocity = base.get_dof_vel(data)
    model.step(data)
    np.testing.assert_allclose(base.get_dof_vel(data), velocity, atol=1e-7)


def test_forces_and_mass_of_a_merged_link_reach_its_carrier():
    model = spinner()
    merged = model.get_link("merged")
    data = velorin.SceneData(model, [3])
    model.forward_kinematic(data)
    inertia = merged.get_inertia_override(data)
    merged.set_mass_override(data[1], 3.0)
    # World 2: the centre of mass 1 further out, the inertia about it kept.
    merged.set_center_of_mass_override(data[2], [1, 0, 0])
    np.testing.assert_allclose(merged.get_inertia_override(data), inertia, atol=1e-7)
    np.testing.assert_allclose(merged.get_center_of_mass_override(data)[2], [1, 0, 0])
    # Pushing the merged link's origin along y turns the hinge about z.
    merged.add_external_force(data, [0, 1, 0], local=False)
    model.step(data)
    for world, (mass, radius) in enumerate([(1.0, 1.0), (3.0, 1.0), (1.0, 2.0)]):
        about_axis = 2 * SPHERE + mass * radius ** 2
        assert model.joints[0].get_dof_vel(data)[world, 0] == pytest.approx(DT / about_axis, rel=1e-4)


# A point mass 0.1 from a hinge about z: the hinge's only inertia is the mass's distance from the axis.
POINT_MASS_ON_A_HINGE = """
<mujoco>
  <option timestep="0.002" gravity="0 0 0"/>
  <worldbody>
    <body name="arm"><joint name="hinge" type="hinge" axis="0 0 1"/>
      <inertial pos="0.1 0 0" mass="1" diaginertia="0 0 0"/></body>
  </worldbody>
  <actuator><motor joint="hinge"/></actuator>
</mujoco>
"""


POINT_MASS_ON_AN_AXIS = """<mujoco><option timestep="0.002" gravity="0 0 -9.81"/><worldbody>
  <body name="arm" pos="0 0 1"><joint name="hinge" type="hinge" axis="{axis}"/>
    <inertial pos="0.1 0.05 0.02" mass="1" diaginertia="0 0 0"/></body>
</worldbody><actuator><motor joint="hinge"/></actuator></mujoco>"""


# (axis, centre, taken): every point of the hinge's axis, its origin among them and
# points within rounding of it, leaves the dof no inertia; points off the axis keep some.
AXIS_POINTS = [(axis, center, taken) for axis, unit in [("1 0 0", [1, 0, 0]), ("0 1 0", [0, 1, 0]),
                                                         ("0 0 1", [0, 0, 1])]
               for center, taken in [([0, 0, 0], False), ([1e-9 * u for u in unit], False),
                                     ([0.3 * u for u in unit], False), ([-0.2 * u for u in unit], False),
                                     ([0.1 * u + 0.05 * (1 - u) for u in unit], True)]]


@pytest.mark.parametrize("axis, center, taken", AXIS_POINTS)
def test_one_rule_for_a_centre_of_mass_on_every_point_of_every_hinge_axis(axis, center, taken):
    model = velorin.load_mjcf_str(POINT_MASS_ON_AN_AXIS.format(axis=axis))
    link = model.get_link("arm")
    data = velorin.SceneData(model, [2])
    link.set_center_of_mass_override(data[1], np.float32(center))
    expected = center if taken else [0.1, 0.05, 0.02]
    np.testing.assert_allclose(link.get_center_of_mass_override(data)[1], expected, atol=1e-7)
    data.actuator_ctrls = np.ones((2, 1), np.float32)
    model.step_n(data, 200)
    assert not data.failed_worlds.any()
    # 1 N m on a unit point mass at least 0.05 from the axis, against gravity: far below 1e3 rad/s.
    assert np.all(np.abs(data.dof_vel) < 1e3)


# (joint, inertial): a ball or free joint's body given a centre off (or onto) its pivot.
PIVOT_BODIES = [('type="ball"', 'pos="0.1 0.05 0" mass="1" diaginertia="0 0 0"'),
                ('type="ball"', 'pos="0.1 0 0" mass="1" diaginertia="1e-4 1e-4 1e-4"'),
                ('type="free"', 'pos="0 0 0" mass="1" diaginertia="1e-4 1e-4 1e-4"')]


@pytest.mark.parametrize("joint, inertial", PIVOT_BODIES, ids=["ball-point-mass", "ball-body", "free-body"])
@pytest.mark.parametrize("center", [[0, 0, 0], [1e-9, 0, 0], [0.2, 0, 0], [0, 0, 0.3], [0.1, 0.05, 0.02]])
def test_a_centre_of_mass_off_a_pivot_is_refused_or_flagged_never_stepped_without_inertia(joint, inertial, center):
    model = velorin.load_mjcf_str(f'<mujoco><option timestep="0.002"/><worldbody><body name="arm" pos="0 0 1">'
                                  f'<joint {joint}/><inertial {inertial}/></body></worldbody></mujoco>')
    link = model.get_link("arm")
    data = velorin.SceneData(model, [2])
    link.set_center_of_mass_override(data[1], np.float32(center))
    for _ in range(200):
        link.add_external_torque(data, np.float32([[0, 0, 0], [1, 1, 1]]), False)
        model.step(data)
        if data.failed_worlds[1]:
            break
    assert not data.failed_worlds[0]
    # A world that steps on unflagged has inertia about every axis: 1 N m for 0.4 s stays far below 1e4 rad/s.
    if not data.failed_worlds[1]:
        assert np.all(np.abs(data.dof_vel[1]) < 1e4)


@pytest.mark.parametrize("center, taken", [
    ([0, 0, 0], False),  # on the axis: the hinge would have no inertia
    ([0, 0, 0.3], False),  # elsewhere on the axis
    ([0.2, 0, 0], True),
    ([0, -0.05, 0.3], True),
])
def test_center_of_mass_override_that_leaves_a_dof_without_inertia_is_refused(center, taken):
    model = velorin.load_mjcf_str(POINT_MASS_ON_A_HINGE)
    link = model.get_link("arm")
    data = velorin.SceneData(model, [2])
    link.set_center_of_mass_override(data[1], center)
    expected = center if taken else [0.1, 0, 0]
    np.testing.assert_allclose(link.get_center_of_mass_override(data), [[0.1, 0, 0], expected], atol=1e-7)
    data.actuator_ctrls = np.ones((2, 1), np.float32)
    model.step(data)
    assert not data.failed_worlds.any()
    # 1 N m over the inertia about the axis, for one step.
    about_axis = [0.01, center[0] ** 2 + center[1] ** 2 if taken else 0.01]
    np.testing.assert_allclose(data.dof_vel[:, 0], DT / np.float32(about_axis), rtol=1e-4)
