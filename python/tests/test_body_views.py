"""Element lists and lookups, the view conventions, Body, Mocap and FloatingBase."""

import gc
import math
import weakref

import numpy as np
import pytest

import velorin
from element_scenes import robot




@pytest.fixture(scope="module")
def model():
    return robot()


def test_lists_hand_out_the_same_objects(model):
    assert model.bodies[0] is model.get_body(0) is model.get_body("base")
    assert model.links[2] is model.get_link("l2")
    body = model.get_body("base")
    assert [l for l in body.links] == model.links[0:4]
    assert all(a is b for a, b in zip(body.links, model.links[0:4]))
    assert body.base_link is model.links[0] and body.get_link(0) is body.base_link
    assert body.get_joint(0) is model.joints[0]
    assert model.joints[0].link is model.links[1]
    # The body's floating base is its own object, with the same index.
    assert body.floatingbase is not model.floating_bases[0]
    assert body.floatingbase.index == model.floating_bases[0].index == 0
    assert model.get_site("tip") is model.sites[1] and model.sites[1].parent_link is model.get_link("arm3")
    assert [type(a).__name__ for a in model.actuators] == [
        "GeneralActuator", "MotorActuator", "PositionActuator", "VelocityActuator"]
    assert all(isinstance(a, velorin.Actuator) for a in model.actuators)


@pytest.mark.parametrize("arg, error", [
    (-1, "Invalid argument type: <class 'int'>"),
    (1.0, "Invalid argument type: <class 'float'>"),
    ([0], "Invalid argument type: <class 'list'>"),
])
def test_lookups_refuse_other_arguments(model, arg, error):
    for lookup in (model.get_link, model.get_body, model.get_joint, model.get_site, model.get_actuator,
                   model.bodies[0].get_link, model.bodies[0].get_joint):
        with pytest.raises(RuntimeError) as raised:
            lookup(arg)
        assert str(raised.value) == error


def test_lookups_miss_with_none(model):
    assert model.get_link(model.num_links) is None and model.get_link("nowhere") is None
    assert model.get_link(True) is model.links[1]
    base = model.get_body("base")
    assert base.get_link(base.num_links) is None
    # A name that exists, on another body.
    assert base.get_link("arm2") is None and base.get_joint("a1") is None


@pytest.mark.parametrize("name", ["Body", "Link", "Joint", "FloatingBase", "Keyframe", "Site", "Mocap", "Actuator",
                                  "PositionActuator", "SiteShape"])
def test_views_have_no_constructor(name):
    with pytest.raises(TypeError, match=f"No constructor defined for {name}"):
        getattr(velorin, name)()


def test_a_model_and_its_views_are_freed_together():
    model = robot()
    link = model.links[0]
    gone = weakref.ref(model)
    del model
    gc.collect()
    assert gone() is not None  # the link keeps it
    del link
    gc.collect()
    assert gone() is None


def test_every_per_world_call_refuses_data_of_another_model(model):
    other = robot()
    data = velorin.SceneData(other, [2])
    before = data.dof_pos.copy()
    calls = [
        lambda: model.bodies[0].get_pose(data),
        lambda: model.bodies[0].set_dof_pos(data, np.zeros(26)),
        lambda: model.links[0].get_pose(data),
        lambda: model.links[1].set_mass_override(data, 2.0),
        lambda: model.joints[0].set_dof_pos(data, [0.5, 0.5]),
        lambda: model.actuators[0].set_ctrl(data, 1.0),
        lambda: model.floating_bases[0].set_translation(data, np.zeros(6)),
        lambda: model.sites[1].get_jacobian(data),
    ]
    for call in calls:
        with pytest.raises(RuntimeError, match="SceneData belongs to model with UID .*, but the current model has UID"):
            call()
    np.testing.assert_array_equal(data.dof_pos, before)


def test_batch_shapes_of_getters(model):
    base = model.get_body("base")
    assert base.get_pose(velorin.SceneData(model)).shape == (7,)
    data = velorin.SceneData(model, [4])
    assert base.get_pose(data).shape == (4, 7)
    assert base.get_rotation_mat(data).shape == (4, 3, 3)
    assert base.get_pose(data[np.array([True, False, True, False])]).shape == (2, 7)
    target = model.get_body("target")
    assert target.get_joint_dof_pos(data).shape == (4, 0)


def test_joint_values_into_a_given_array(model):
    base = model.get_body("base")
    data = velorin.SceneData(model, [2])
    base.set_dof_pos(data, np.tile(np.float32([0.5, 0, 0, 0, 1, 0.25]), 2), include_floatingbase=False)
    out = np.full((2, 6), -1, dtype=np.float32)
    assert base.get_joint_dof_pos(data, out=out) is out
    np.testing.assert_array_equal(out, [[0.5, 0, 0, 0, 1, 0.25]] * 2)
    with pytest.raises(TypeError, match="output array dtype float64 does not match expected dtype float32"):
        base.get_joint_dof_pos(data, out=np.zeros((2, 6)))
    with pytest.raises(ValueError, match=r"output array shape \[2, 5\] does not match expected shape \[2, 6\]"):
        base.get_joint_dof_pos(data, out=np.zeros((2, 5), dtype=np.float32))
    np.testing.assert_array_equal(base.get_joint_dof_vel(data), np.zeros((2, 5)))


def test_dof_ranges_of_a_free_body_with_hinge_ball_and_slide(model):
    base = model.get_body("base")
    assert len(base.get_dof_pos_indices()) == 13 and len(base.get_dof_pos_indices(False)) == 6
    assert len(base.get_dof_vel_indices()) == 11 and len(base.get_dof_vel_indices(False)) == 5
    assert base.get_dof_pos_indices().dtype == np.uint32
    assert base.dof_pos_range() == slice(0, 13) and base.dof_vel_range(False) == slice(6, 11)
    assert base.num_joint_dof_pos == 6 and base.num_joint_dof_vel == 5
    target = model.get_body("target")
    assert target.dof_pos_range() == slice(0, 0) and len(target.get_dof_pos_indices()) == 0
    with pytest.raises(TypeError, match="argument 'include_floatingbase'"):
        base.get_dof_pos_indices(1)


def test_body_actuators(model):
    arm = model.get_body("arm")
    assert arm.actuators == model.actuators[0:3] and model.get_body("base").actuators == [model.actuators[3]]
    data = velorin.SceneData(model, [2])
    arm.set_actuator_ctrls(data, [1, 2, 3, 4, 5, 6])
    np.testing.assert_array_equal(data.actuator_ctrls[:, 0:3], [[1, 2, 3], [4, 5, 6]])
    assert model.get_body("target").num_actuators == 0
    model.get_body("target").set_actuator_ctrls(data, [])
    with pytest.raises(ValueError, match=r"^assertion failed: chunk_size > 0$"):
        model.get_body("target").set_actuator_ctrls(data, [1])


@pytest.mark.parametrize("quat, refused", [
    ((0, 0, 0, 2), True),
    ((0, 0, 0, 0), True),
    ((0, 0, 0, math.nan), True),
    ((0, 0, 0, 1.0000005), False),
    ((0, 0, math.sqrt(0.5), math.sqrt(0.5)), False),
])
def test_body_set_dof_pos_checks_the_base_quaternion(model, quat, refused):
    base = model.get_body("base")
    data = velorin.SceneData(model, [2])
    good = [0, 0, 1, 0, 0, 0, 1, 0.1, 0, 0, 0, 1, 0.2]
    given = good + [1, 2, 3, *quat, 0.3, 0, 0, 0, 1, 0.4]
    before = data.dof_pos.copy()
    if refused:
        with pytest.raises(ValueError) as raised:
            base.set_dof_pos(data, given)
        assert "invalid dof pos format for body " in str(raised.value)
        assert "The floating base quaternion is invalid." in str(raised.value)
        # The first world's good group is not written either.
        np.testing.assert_array_equal(data.dof_pos, before)
    else:
        base.set_dof_pos(data, given)
        np.testing.assert_array_equal(data.dof_pos[1, 0:13], np.float32(given[13:]))


def test_body_set_dof_pos_checks_the_ball_at_its_own_offset(model):
    base = model.get_body("base")
    data = velorin.SceneData(model)
    # Without the floating base: hinge at 0, the ball at 1 to 4, slide at 5.
    base.set_dof_pos(data, [0.5, 0, 0, 0, 1, 0.25], include_floatingbase=False)
    np.testing.assert_array_equal(data.dof_pos[7:13], [0.5, 0, 0, 0, 1, 0.25])
    # (0, 0, 0, 1) at 0 to 3 would pass; the ball's (0, 0, 1, 0.5) at 1 to 4 does not.
    with pytest.raises(ValueError, match="The quaternion of joint 'ball' is invalid."):
        base.set_dof_pos(data, [0, 0, 0, 1, 0.5, 0.25], include_floatingbase=False)


def test_body_flat_rule_lengths(model):
    base = model.get_body("base")
    data = velorin.SceneData(model, [2])
    with pytest.raises(ValueError, match="ParallelZip: inconsistent length 2 != 1"):
        base.set_dof_vel(data, np.zeros(11))
    with pytest.raises(ValueError, match="data length 12 is not divisible by chunk size 11"):
        base.set_dof_vel(data, np.zeros(12))
    base.set_dof_vel(data, np.arange(22, dtype=np.float32).reshape(2, 11))
    np.testing.assert_array_equal(data.dof_vel[1, 0:11], np.arange(11, 22))
    with pytest.raises(TypeError):
        base.set_dof_vel(data, [[0] * 11, [0] * 11])


def test_poses_follow_positions_at_forward_kinematics(model):
    base = model.get_body("base")
    data = velorin.SceneData(model)
    model.forward_kinematic(data)
    before = base.get_pose(data)
    base.floatingbase.set_translation(data, [5, 6, 7])
    np.testing.assert_array_equal(base.get_pose(data), before)
    model.forward_kinematic(data)
    np.testing.assert_allclose(base.get_position(data), [5, 6, 7])
    np.testing.assert_allclose(base.get_pose(data)[3:], base.get_rotation(data))


def test_mocap_pose_is_normalised_and_read_at_once(model):
    target = model.get_body("target")
    assert target.is_mocap and not model.get_body("base").is_mocap and model.get_body("base").mocap is None
    assert target.mocap is not target.mocap and target.mocap.body is target
    data = velorin.SceneData(model, [2])
    target.mocap.set_pose(data, [1, 2, 3, 0, 0, 0, 2, 4, 5, 6, 0, 0, 0, 1])
    np.testing.assert_allclose(target.get_pose(data), [[1, 2, 3, 0, 0, 0, 1], [4, 5, 6, 0, 0, 0, 1]])


@pytest.mark.parametrize("quat", [(0, 0, 0, 0), (0, 0, math.inf, 1), (math.nan, 0, 0, 1)])
def test_rotations_that_are_not_rotations_are_refused(model, quat):
    data = velorin.SceneData(model, [2])
    target = model.get_body("target")
    target.mocap.set_pose(data, [1, 2, 3, 0, 0, 0, 1] * 2)
    before = target.get_pose(data)
    dof_before = data.dof_pos.copy()
    with pytest.raises(ValueError, match="is not a rotation: it must be finite and not zero"):
        target.mocap.set_pose(data, [7, 7, 7, 0, 0, 0, 1, 8, 8, 8, *quat])
    with pytest.raises(ValueError, match="is not a rotation"):
        model.floating_bases[0].set_rotation(data, [0, 0, 0, 1, *quat])
    np.testing.assert_array_equal(target.get_pose(data), before)
    np.testing.assert_array_equal(data.dof_pos, dof_before)


def test_floating_base_layout_and_rotation(model):
    base = model.floating_bases[0]
    assert base.name == "root" and base.dof_pos_indices == list(range(7)) and base.dof_vel_indices == list(range(6))
    data = velorin.SceneData(model)
    base.set_rotation(data, [0, 0, 0, 2])
    np.testing.assert_array_equal(base.get_dof_pos(data)[3:], [0, 0, 0, 1])
    np.testing.assert_array_equal(base.get_dof_pos(data), data.dof_pos[0:7])
    # A row whose float32 squares overflow keeps its direction, on the base and on a mocap.
    base.set_rotation(data, np.float32([0, 0, 3e38, 3e38]))
    np.testing.assert_allclose(base.get_dof_pos(data)[3:], [0, 0, math.sqrt(0.5), math.sqrt(0.5)], atol=1e-7)
    # So does one whose squares fall below float32's normal range.
    base.set_rotation(data, np.float32([0, 0, 1e-30, 1e-30]))
    np.testing.assert_allclose(base.get_dof_pos(data)[3:], [0, 0, math.sqrt(0.5), math.sqrt(0.5)], atol=1e-7)
    target = model.get_body("target")
    target.mocap.set_pose(data, np.float32([1, 2, 3, 2e19, 2e19, 2e19, 2e19]))
    np.testing.assert_allclose(np.abs(target.get_pose(data)[3:]), [0.5] * 4, atol=1e-6)


def test_floating_base_angular_velocity_frames(model):
    base = model.floating_bases[0]
    data = velorin.SceneData(model)
    base.set_rotation(data, [0, 0, math.sqrt(0.5), math.sqrt(0.5)])
    base.set_local_angular_velocity(data, [1, 0, 0])
    np.testing.assert_allclose(base.get_global_angular_velocity(data), [0, 1, 0], atol=1e-6)
    np.testing.assert_allclose(base.get_local_angular_velocity(data), [1, 0, 0])
    base.set_local_angular_velocity(data, [0, 0, 0])
    base.set_global_angular_velocity(data, [0, 1, 0])
    np.testing.assert_allclose(base.get_local_angular_velocity(data), [1, 0, 0], atol=1e-6)
    base.set_global_linear_velocity(data, [1, 2, 3])
    np.testing.assert_array_equal(base.get_dof_vel(data)[0:3], [1, 2, 3])


def test_floating_base_translation_takes_one_group_per_world(model):
    base = model.floating_bases[0]
    data = velorin.SceneData(model, [2])
    base.set_translation(data, np.array([[1, 2, 3], [4, 5, 6]], dtype=np.float32))
    np.testing.assert_array_equal(base.get_translation(data), [[1, 2, 3], [4, 5, 6]])
    with pytest.raises(ValueError, match="ParallelZip: inconsistent length"):
        base.set_translation(data, [1, 2, 3])


def test_global_angular_velocity_needs_a_stored_rotation(model):
    base = model.floating_bases[0]
    data = velorin.SceneData(model, [2])
    # World 1's quaternion zeroed by the unchecked writer.
    positions = data.dof_pos.copy()
    positions[1, 3:7] = 0
    data.low.set_dof_positions_unchecked(positions)
    with pytest.raises(ValueError, match="is not a rotation"):
        base.set_global_angular_velocity(data, [0, 1, 0, 0, 1, 0])
    np.testing.assert_array_equal(data.dof_vel, np.zeros((2, model.num_dof_vel)))
    base.set_local_angular_velocity(data, [0, 1, 0, 0, 1, 0])
    assert np.isnan(base.get_rotation(data)[1]).all()
