"""Joint, the actuator classes and their per-world parameter overrides."""

import math

import numpy as np
import pytest

import velorin
from element_scenes import robot, servos


@pytest.fixture(scope="module")
def model():
    return robot()


def test_joint_description(model):
    hinge, ball, slide = model.joints[0:3]
    assert (hinge.num_dof_pos, hinge.num_dof_vel, ball.num_dof_pos, ball.num_dof_vel) == (1, 1, 4, 3)
    assert (ball.dof_pos_index, ball.dof_vel_index) == (8, 7)
    assert hinge.link is model.links[hinge.link_index] is model.get_link("l1")
    np.testing.assert_array_equal(hinge.range, [[-np.inf, np.inf]])
    np.testing.assert_array_equal(slide.axis, [1, 0, 0])
    data = velorin.SceneData(model, [2])
    assert hinge.get_dof_pos(data).shape == (2, 1) and hinge.get_dof_pos(velorin.SceneData(model)).shape == (1,)
    np.testing.assert_array_equal(ball.get_dof_pos(data), [[0, 0, 0, 1]] * 2)


@pytest.mark.parametrize("quat, accepted", [
    ((0, 0, 0, 1), True),
    ((0, 0, math.sqrt(0.5), math.sqrt(0.5)), True),
    ((0, 0, 0, 0.5), False),
    ((0, 0, 0, 2), False),
    ((0, 0, 0, 0), False),
    ((0, 0, 0, math.nan), False),
])
def test_ball_positions_are_checked_on_both_sides(model, quat, accepted):
    ball = model.joints[1]
    data = velorin.SceneData(model, [2])
    given = [0, 0, 0, 1, *quat]
    if accepted:
        ball.set_dof_pos(data, given)
        np.testing.assert_array_equal(ball.get_dof_pos(data), np.float32([given[0:4], given[4:]]))
        return
    before = data.dof_pos.copy()
    with pytest.raises(ValueError, match=r"^assertion failed: \(q.magnitude_squared\(\) - 1.0\).abs\(\) < 1e-6$"):
        ball.set_dof_pos(data, given)
    np.testing.assert_array_equal(data.dof_pos, before)


def test_joint_flat_rule(model):
    ball = model.joints[1]
    data = velorin.SceneData(model, [2])
    with pytest.raises(ValueError, match="data length 6 is not divisible by chunk size 4"):
        ball.set_dof_pos(data, [0, 0, 0, 1, 0, 0])
    model.joints[0].set_dof_vel(data, [1.5, 2.5])
    np.testing.assert_array_equal(model.joints[0].get_dof_vel(data), [[1.5], [2.5]])


@pytest.mark.parametrize("getter, setter, model_value", [
    ("get_armature_override", "set_armature_override", lambda j: j.armature),
    ("get_frictionloss_override", "set_frictionloss_override", lambda j: j.frictionloss),
])
def test_joint_overrides(model, getter, setter, model_value):
    a, b = model.joints[3], model.joints[4]
    data = velorin.SceneData(model, [3])
    np.testing.assert_allclose(getattr(a, getter)(data), [model_value(a)] * 3)
    getattr(a, setter)(data, np.array([0.1, -1.0, 0.3], dtype=np.float32))
    np.testing.assert_allclose(getattr(a, getter)(data), [0.1, model_value(a), 0.3])
    np.testing.assert_allclose(getattr(b, getter)(data), [model_value(b)] * 3)
    getattr(a, setter)(data, -0.0)
    assert all(math.copysign(1, v) < 0 for v in getattr(a, getter)(data))
    with pytest.raises(ValueError, match=r"Invalid array shape: \[2\]. Expected shape: \[\]."):
        getattr(a, setter)(velorin.SceneData(model), [1.0, 2.0])


def test_actuator_description(model):
    g, m, p, v = model.actuators
    assert [a.typ for a in model.actuators] == ["general", "motor", "position", "velocity"]
    assert [a.target_type for a in model.actuators] == ["joint"] * 4
    assert [a.target_name for a in model.actuators] == ["a1", "a2", "a3", "hinge"]
    assert m.ctrl_range == (-1.0, 1.0) and g.ctrl_range is None and g.force_range is None
    assert p.kp == 10.0 and p.kd == 2.0 and [a.index for a in model.actuators] == [0, 1, 2, 3]
    assert model.get_actuator("p") is p


def test_adhesion_drives_a_link():
    model = velorin.load_mjcf_str(
        '<mujoco><worldbody><body name="b"><freejoint/><geom type="box" size=".1 .1 .1"/></body></worldbody>'
        '<actuator><adhesion name="ad" body="b" gain="3" ctrlrange="0 1"/></actuator></mujoco>')
    adhesion, = model.actuators
    assert type(adhesion) is velorin.AdhesionActuator and adhesion.typ == "adhesion"
    assert (adhesion.target_type, adhesion.target_name, adhesion.ctrl_range) == ("link", "b", (0.0, 1.0))
    assert not hasattr(adhesion, "set_gain_override")


def test_controls_are_stored_unchanged(model):
    motor = model.actuators[1]
    data = velorin.SceneData(model, [3])
    motor.set_ctrl(data, 5.0)
    np.testing.assert_array_equal(motor.get_ctrl(data), [5.0] * 3)
    with pytest.raises(ValueError, match=r"^ctrl\[1\] is nan, not a finite number$"):
        motor.set_ctrl(data, [1.0, math.nan, 3.0])
    motor.set_ctrl(data, [1.0, -2.0, 3.0])
    motor.set_ctrl(data.get(np.array([True, False, True])), [7.0, 8.0])
    assert list(motor.get_ctrl(data)) == [7.0, -2.0, 8.0]
    assert motor.get_ctrl(velorin.SceneData(model)).shape == ()
    four = velorin.SceneData(model, [4])
    with pytest.raises(ValueError) as error:
        motor.set_ctrl(four, [1, 2, 3])
    assert str(error.value) == "Invalid array shape: [3]. Expected shape: [4, []] or []."
    assert list(motor.get_ctrl(four)) == [0.0] * 4
    with pytest.raises(ValueError, match=r"Invalid array shape: \[4, 1\]. Expected shape: \[N, \[\]\]."):
        motor.set_ctrl(velorin.SceneData(model, [4]), np.zeros((4, 1)))
    with pytest.raises(TypeError, match="The given array is not contiguous"):
        motor.set_ctrl(velorin.SceneData(model, [4]), np.zeros(8, dtype=np.float32)[::2])


def step_velocity(model, data, joint):
    model.step(data)
    return model.get_joint(joint).get_dof_vel(data)[:, 0]


def test_kp_override_writes_gain_and_stiffness():
    model = servos()
    position = model.get_actuator("pos")
    data = velorin.SceneData(model, [4])
    position.set_kp_override(data, [1, 2, math.nan, 4])
    np.testing.assert_array_equal(position.get_kp_override(data), [1, 2, 10, 4])
    assert position.kp == 10.0
    # At q = 1 with control 1: gain·1 − stiffness·1 is zero only when both hold kp.
    model.get_joint("jp").set_dof_pos(data, [1.0] * 4)
    position.set_ctrl(data, 1.0)
    np.testing.assert_allclose(step_velocity(model, data, "jp"), [0] * 4, atol=1e-6)


def test_kv_override_writes_gain_and_damping():
    model = servos()
    velocity = model.get_actuator("vel")
    data = velorin.SceneData(model, [2])
    velocity.set_kv_override(data[0], 3)
    np.testing.assert_array_equal(velocity.get_kv_override(data), [3, 5])
    # At velocity 1 with control 1: gain·1 − damping·1 holds the velocity.
    model.get_joint("jv").set_dof_vel(data, [1.0, 1.0])
    velocity.set_ctrl(data, 1.0)
    np.testing.assert_allclose(step_velocity(model, data, "jv"), [1.0, 1.0], atol=1e-6)


def test_general_overrides_domains():
    model = servos()
    general = model.get_actuator("gen")
    data = velorin.SceneData(model, [3])
    np.testing.assert_array_equal(general.get_gain_override(data), [2] * 3)
    np.testing.assert_array_equal(general.get_stiffness_override(data), [3] * 3)
    general.set_stiffness_override(data, -2)
    np.testing.assert_array_equal(general.get_stiffness_override(data), [3] * 3)
    general.set_stiffness_override(data, -0.0)
    assert all(math.copysign(1, s) < 0 for s in general.get_stiffness_override(data))
    general.set_stiffness_override(data, [1.0, math.nan, 2.0])
    np.testing.assert_array_equal(general.get_stiffness_override(data), [1.0, -0.0, 2.0])
    general.set_gain_override(data, -2.0)
    np.testing.assert_array_equal(general.get_gain_override(data), [-2] * 3)
    general.set_bias_override(data, math.inf)
    np.testing.assert_array_equal(general.get_bias_override(data), [0] * 3)
    general.set_damping_override(data, np.array([9, 0, 8, 0, 7, 0], dtype=np.float32)[::2])
    np.testing.assert_array_equal(general.get_damping_override(data), [9, 8, 7])
    # Another actuator in the same worlds keeps the model's values.
    np.testing.assert_array_equal(model.get_actuator("vel").get_kv_override(data), [5] * 3)
    # The overrides survive a reset.
    data.reset(model)
    np.testing.assert_array_equal(general.get_damping_override(data), [9, 8, 7])


@pytest.mark.parametrize("actuator, setter, getter", [
    ("gen", "set_gain_override", "get_gain_override"),
    ("gen", "set_stiffness_override", "get_stiffness_override"),
    ("gen", "set_damping_override", "get_damping_override"),
    ("gen", "set_bias_override", "get_bias_override"),
    ("pos", "set_kp_override", "get_kp_override"),
    ("pos", "set_damping_override", "get_kd_override"),
    ("vel", "set_kv_override", "get_kv_override"),
])
def test_override_of_another_world_count_changes_no_world(actuator, setter, getter):
    model = servos()
    view = model.get_actuator(actuator)
    data = velorin.SceneData(model, [4])
    before = getattr(view, getter)(data).tolist()
    with pytest.raises(ValueError) as error:
        getattr(view, setter)(data, [1.0, 2.0, 3.0])
    assert str(error.value) == "Invalid array shape: [3]. Expected shape: [4, []] or []."
    assert getattr(view, getter)(data).tolist() == before


def test_override_receivers_and_exceptions():
    model = servos()
    with pytest.raises(TypeError):
        velorin.GeneralActuator.get_gain_override(model.get_actuator("pos"), velorin.SceneData(model))
    assert not hasattr(model.get_actuator("pos"), "set_kd_override")
    assert issubclass(velorin.ActuatorOverrideError, ValueError)
    for name in ("ActuatorOverrideInvalidValueError", "ActuatorOverrideUnsupportedTypeError"):
        assert issubclass(getattr(velorin, name), velorin.ActuatorOverrideError)
        assert getattr(velorin, name).__module__ == "velorin"
    assert velorin.ActuatorOverrideError.__doc__ == "Base class for actuator parameter override errors"


# An arm on a hinge with a motor and a position actuator; {} = the option element.
SWITCHED_ARM = ('<mujoco>{}<worldbody><body><joint name="h" axis="0 1 0" damping="0.1"/>'
                '<geom type="capsule" size="0.05" fromto="0 0 0 0.5 0 0"/></body></worldbody>{}</mujoco>')
SWITCHED_ACTUATORS = '<actuator><motor joint="h"/><position joint="h" kp="20"/></actuator>'


def swing(world, ctrls):
    model = velorin.kvr.build(world)
    data = velorin.SceneData(model)
    if model.num_actuators:
        data.actuator_ctrls = np.float32(ctrls)
    model.step_n(data, 200)
    return data.dof_pos


@pytest.mark.parametrize("switch", ["mjcf_flag", "simulate_option"])
def test_disabled_actuators_drive_nothing(switch):
    kvr = velorin.kvr
    unactuated = swing(kvr.from_str(SWITCHED_ARM.format("", ""), "mjcf"), [])
    driven = swing(kvr.from_str(SWITCHED_ARM.format("", SWITCHED_ACTUATORS), "mjcf"), [2.0, 1.0])
    assert np.abs(driven - unactuated).max() > 0.1
    if switch == "mjcf_flag":
        world = kvr.from_str(SWITCHED_ARM.format('<option><flag actuation="disable"/></option>', SWITCHED_ACTUATORS),
                             "mjcf")
        assert world.simulate_option.disable_actuators
    else:
        world = kvr.from_str(SWITCHED_ARM.format("", SWITCHED_ACTUATORS), "mjcf")
        option = world.simulate_option
        option.disable_actuators = True
        world.simulate_option = option
    np.testing.assert_array_equal(swing(world, [2.0, 1.0]), unactuated)


FORCE_LIMITED = """<mujoco><option gravity="0 0 0"/><worldbody><body>
<joint name="j" type="{kind}" axis="0 0 1" {limit}/><geom type="box" size=".3 .05 .05" pos=".3 0 0"/>
</body></worldbody><actuator>{actuator}</actuator></mujoco>"""


def spin_rate(kind, limit, actuator, ctrl):
    model = velorin.load_mjcf_str(FORCE_LIMITED.format(kind=kind, limit=limit, actuator=actuator))
    data = velorin.SceneData(model)
    model.get_actuator("m").set_ctrl(data, ctrl)
    model.step_n(data, 50)
    return np.array(data.dof_vel)


# (joint kind, actuator, its control under the joint's limit of 1, the actuator it then acts as on an unlimited
# joint, that actuator's control): the joint's actuator force range bounds the force its actuator applies through
# the gear; an actuator's own tighter range stays, one wholly outside takes the limit's nearer bound.
JOINT_FORCE_LIMITS = [
    ("hinge", '<motor name="m" joint="j"/>', 10.0, '<motor name="m" joint="j"/>', 1.0),
    ("hinge", '<motor name="m" joint="j" gear="2"/>', 10.0, '<motor name="m" joint="j" gear="2"/>', 0.5),
    ("hinge", '<motor name="m" joint="j" gear="-2"/>', -10.0, '<motor name="m" joint="j" gear="-2"/>', -0.5),
    ("hinge", '<motor name="m" joint="j" forcerange="-0.5 0.5"/>', 10.0, '<motor name="m" joint="j"/>', 0.5),
    ("hinge", '<motor name="m" joint="j" forcerange="2 3"/>', 10.0, '<motor name="m" joint="j"/>', 1.0),
    ("hinge", '<velocity name="m" joint="j" kv="5"/>', 10.0,
     '<velocity name="m" joint="j" kv="5" forcerange="-1 1"/>', 10.0),
    ("slide", '<motor name="m" joint="j"/>', -10.0, '<motor name="m" joint="j"/>', -1.0),
]


@pytest.mark.parametrize("kind, actuator, ctrl, unlimited, same_force", JOINT_FORCE_LIMITS)
def test_a_joints_actuator_force_range_bounds_its_actuators(kind, actuator, ctrl, unlimited, same_force):
    limited = spin_rate(kind, 'actuatorfrcrange="-1 1"', actuator, ctrl)
    np.testing.assert_array_equal(limited, spin_rate(kind, "", unlimited, same_force))
    if "-0.5 0.5" not in actuator:
        assert not np.array_equal(limited, spin_rate(kind, "", actuator, ctrl))
