"""velorin.write: sources with their target checks, plans with their
channels, programs scattering a buffer into worlds."""

import numpy as np
import pytest

import velorin
from velorin import SceneData, query as q, write as w

# bulk.xml: bodies a 0, b 1 (free), m 2 (mocap), post 3 (fixed), arm 4; links in
# the same order then ball_link 5; joints hinge 0, ball 1; actuators p (position),
# mo (motor), g (general), v (velocity); dof positions a 0-6, b 7-13, hinge 14,
# ball 15-18; dof velocities a 0-5, b 6-11, hinge 12, ball 13-15.


def trajectory(model, data, steps=30):
    model.step_n(data, steps)
    return data.dof_pos.copy()


# Sources and their targets.

@pytest.mark.parametrize("source, message", [
    (w.BodyLinearVelocity(["m"]), "body 'm' is a mocap and does not support velocity writes"),
    (w.BodyAngularVelocity([2]), "body index 2 is a mocap and does not support velocity writes"),
    (w.BodyLinearVelocity(["arm"]), "body 'arm' is not a floating body and does not support velocity writes"),
    (w.BodyPosition([3]), "body index 3 is neither a floating body nor a mocap and does not support pose writes"),
    (w.BodyJointPosition(["ball"]), "joint index 1 must have exactly one position and one velocity DoF"),
    (w.JointQuaternion(["hinge"]),
     r"joint index 0 must be a ball joint \(one quaternion position and one local angular velocity DoF block\)"),
    (w.ActuatorKpOverride(["mo"]), "actuator 'mo' does not support kp override"),
    (w.ActuatorKpOverride([2]), "actuator index 2 does not support kp override"),
    (w.ActuatorDampingOverride([3]), "actuator index 3 does not support damping override"),
    (w.LinkMassOverride([3]), "link index 3 is fixed to the world and does not support mass override"),
    (w.LinkCenterOfMassOverride(["m"]), "link index 2 is a mocap and does not support center of mass override"),
    (w.BodyJointPosition(["hinge", "hinge"]), "duplicate joint target in selection: index 0"),
    (w.BodyJointPosition(["ball", "nope"]), "joint 'nope' not found"),  # before the ball's refusal
    (w.ActuatorCtrls([4]), r"actuator index 4 is out of range \(actuator_num = 4\)"),
])
def test_targets_are_checked_when_compiled(bulk, source, message):
    with pytest.raises(ValueError, match=f"^{message}$"):
        bulk.compile_write({"x": source})


@pytest.mark.parametrize("source, shape", [
    (w.BodyPosition(), (3, 3)),  # a, b and the mocap
    (w.BodyRotation(), (3, 4)),
    (w.BodyLinearVelocity(), (2, 3)),
    (w.BodyJointVelocity(), (1,)),
    (w.JointAngularVelocity(), (1, 3)),
    (w.ActuatorCtrls([]), (0,)),
    (w.ActuatorKpOverride(), (1,)),
    (w.ActuatorDampingOverride(), (2,)),
    (w.LinkMassOverride(), (4,)),  # neither the mocap nor the post
    (w.GeomFrictionOverride(), (7, 3)),
])
def test_item_shapes(bulk, source, shape):
    assert bulk.compile_write({"x": source}).fields[0].shape == shape


def test_selection_forms():
    assert w.BodyPosition(np.array([1, 0])).selection == [1, 0]
    assert w.ActuatorCtrls().selection is None
    with pytest.raises(TypeError, match="^selection must be a list of str or a list of int$"):
        w.ActuatorCtrls(0)
    with pytest.raises(TypeError, match="^selection must be a list of str or a list of int, not 'ndarray'$"):
        w.BodyPosition(np.array([[1, 0]]))
    with pytest.raises(TypeError, match="^No constructor defined for WriteSource$"):
        w.WriteSource()


# Plans.

def test_plan_layout_and_channel_conflicts(bulk):
    plan = bulk.compile_write({"a": w.BodyPosition(["a"]), "b": w.BodyRotation(["a"]), "e": w.ActuatorCtrls([]),
                               "c": w.GeomFrictionOverride([0, 1])})
    assert [(f.name, f.offset, f.size, f.shape, f.dtype) for f in plan.fields] == [
        ("a", 0, 3, (1, 3), "float32"), ("b", 3, 4, (1, 4), "float32"), ("e", 7, 0, (0,), "float32"),
        ("c", 7, 6, (2, 3), "float32")]
    assert plan.total_width == 13
    assert (plan.reset, plan.reset_overrides, plan.forward_kinematic) == (False, True, False)
    for fields, message in [
        ({"a": w.BodyPosition(["a"]), "b": w.BodyPosition()}, "fields 'a' and 'b'"),
        ({"k": w.ActuatorKpOverride(), "d": w.ActuatorDampingOverride(), "k2": w.ActuatorKpOverride(["p"])},
         "fields 'k' and 'k2'"),
    ]:
        with pytest.raises(ValueError, match=f"^write channel conflict: {message} write the same underlying channel$"):
            bulk.compile_write(fields)


@pytest.mark.parametrize("fields, error, message", [
    ({"": w.ActuatorCtrls()}, ValueError, "write field name must not be empty"),
    ({"x": q.DofPosition()}, TypeError, "write field 'x' must be a WriteSource"),
    ([("x", w.ActuatorCtrls())], TypeError, "fields must be a mapping of names to WriteSource"),
])
def test_plan_errors(bulk, fields, error, message):
    with pytest.raises(error, match=f"^{message}$"):
        bulk.compile_write(fields)


def test_allocate(bulk, pendulum):
    plan = bulk.compile_write({"c": w.ActuatorCtrls(), "f": w.GeomFrictionOverride([1, 2])})
    program = plan.allocate(SceneData(bulk, [8]))
    assert program.buffer.shape == (8, 10) and program["f"].shape == (8, 2, 3) and program.shape == (8,)
    program["f"][3, 1, 2] = 5.0
    assert program.buffer[3, 9] == 5.0
    assert plan.allocate(SceneData(bulk)).buffer.shape == (10,)
    with pytest.raises(ValueError, match="^WritePlan and SceneData belong to different SceneModel objects$"):
        plan.allocate(SceneData(pendulum))
    with pytest.raises(KeyError):
        program["nope"]


# Programs.

def test_writes_reach_the_worlds(bulk):
    data = SceneData(bulk, [2])
    program = bulk.compile_write({
        "pos": w.BodyPosition(["b", "m"]), "rot": w.BodyRotation(["b"]), "lin": w.BodyLinearVelocity(["a"]),
        "hinge": w.BodyJointPosition(["hinge"]), "hinge_vel": w.BodyJointVelocity(), "ball": w.JointQuaternion(),
        "ball_vel": w.JointAngularVelocity(), "ctrl": w.ActuatorCtrls(["g"]),
    }).allocate(data)
    program["pos"][:] = [[1, 2, 3], [4, 5, 6]]
    program["rot"][:] = [0, 0, 0, 2]  # normalised: the identity
    program["lin"][:] = [0.5, 0, 0]
    program["hinge"][:] = [[0.3], [0.4]]
    program["hinge_vel"][:] = 1.5
    program["ball"][:] = [0, 3, 0, 4]
    program["ball_vel"][:] = [1, 2, 3]
    program["ctrl"][:] = 0.25
    bulk.forward_kinematic(data)
    assert program.execute(data) is program
    np.testing.assert_allclose(data.dof_pos[:, 7:14], [[1, 2, 3, 0, 0, 0, 1]] * 2)
    np.testing.assert_allclose(data.dof_pos[:, 14], [0.3, 0.4])
    np.testing.assert_allclose(data.dof_pos[:, 15:19], [[0, 0.6, 0, 0.8]] * 2, atol=1e-7)
    np.testing.assert_allclose(data.dof_vel[:, 0:3], [[0.5, 0, 0]] * 2)
    np.testing.assert_allclose(data.dof_vel[:, 12:16], [[1.5, 1, 2, 3]] * 2)
    np.testing.assert_allclose(bulk.get_actuator_ctrls(data), [[0, 0, 0.25, 0]] * 2)
    # The mocap's pose is written at once; a floating body's link waits for kinematics.
    poses = bulk.get_link_poses(data)
    np.testing.assert_allclose(poses[:, 2, :3], [[4, 5, 6]] * 2)
    np.testing.assert_allclose(poses[:, 1, :3], [[1, 0, 1]] * 2)
    bulk.forward_kinematic(data)
    np.testing.assert_allclose(bulk.get_link_poses(data)[:, 1, :3], [[1, 2, 3]] * 2)


def test_angular_velocity_uses_the_rotation_in_effect_when_applied(bulk):
    quarter = [0, 0, np.sin(np.pi / 4), np.cos(np.pi / 4)]  # a quarter turn about z
    for fields, expected in [
        ({"rot": w.BodyRotation(["a"]), "ang": w.BodyAngularVelocity(["a"])}, [0, -1, 0]),
        ({"ang": w.BodyAngularVelocity(["a"]), "rot": w.BodyRotation(["a"])}, [1, 0, 0]),
    ]:
        data = SceneData(bulk)
        program = bulk.compile_write(fields).allocate(data)
        program["rot"][:] = quarter
        program["ang"][:] = [1, 0, 0]
        program.execute(data)
        np.testing.assert_allclose(data.dof_vel[3:6], expected, atol=1e-6)


@pytest.mark.parametrize("row", [[0, 0, 0, 0], [0, np.nan, 0, 1], [np.inf, 0, 0, 1], [0, 0, 0, 9e-7]],
                         ids=["zeros", "nan", "inf", "below-norm"])
def test_quaternions_that_are_no_rotation_skip_their_target(bulk, row):
    # Rows left at their zeroed start keep every rotation; the other fields and worlds are written.
    data = SceneData(bulk, [3])
    bulk.forward_kinematic(data)
    quarter = [0, 0, np.sin(np.pi / 4), np.cos(np.pi / 4)]
    program = bulk.compile_write({"h": w.BodyJointPosition(["hinge"]), "body": w.BodyRotation(["b"]),
                                  "mocap": w.BodyRotation(["m"]), "ball": w.JointQuaternion()}).allocate(data)
    program["h"][:] = 1.0
    for name in ("body", "mocap", "ball"):
        program[name][:] = quarter
        program[name][1] = row
    before = data.dof_pos.copy()
    mocap_before = bulk.get_link_poses(data)[1, 2, 3:]
    assert program.execute(data) is program
    np.testing.assert_array_equal(data.dof_pos[:, 14], [1, 1, 1])
    np.testing.assert_array_equal(data.dof_pos[1, 10:14], before[1, 10:14])
    np.testing.assert_array_equal(data.dof_pos[1, 15:19], before[1, 15:19])
    np.testing.assert_array_equal(bulk.get_link_poses(data)[1, 2, 3:], mocap_before)
    for world in (0, 2):
        np.testing.assert_allclose(data.dof_pos[world, 10:14], quarter, atol=1e-6)
        np.testing.assert_allclose(data.dof_pos[world, 15:19], quarter, atol=1e-6)
        np.testing.assert_allclose(np.abs(bulk.get_link_poses(data)[world, 2, 3:]), quarter, atol=1e-6)


@pytest.mark.parametrize("row, direction", [
    ([0, 0, 0, 1e30], [0, 0, 0, 1]),
    ([2e19, 2e19, 2e19, 2e19], [0.5, 0.5, 0.5, 0.5]),
    ([0, 0, -1.9e19, 1.9e19], [0, 0, -np.sqrt(0.5), np.sqrt(0.5)]),
    ([0, 0, 3e38, 3e38], [0, 0, np.sqrt(0.5), np.sqrt(0.5)]),
    ([1e-3, 0, 0, 0], [1, 0, 0, 0]),
], ids=["1e30", "2e19-each", "1.9e19", "3e38", "small"])
def test_quaternions_of_any_length_write_their_direction(bulk, row, direction):
    # Rows whose float32 squares overflow are rotations like any other: the
    # floating body, the mocap and the ball get the direction, and the world steps.
    data = SceneData(bulk, [1])
    bulk.forward_kinematic(data)
    program = bulk.compile_write({"body": w.BodyRotation(["b"]), "mocap": w.BodyRotation(["m"]),
                                  "ball": w.JointQuaternion()}).allocate(data)
    for name in ("body", "mocap", "ball"):
        program[name][:] = np.float32(row)
    program.execute(data)
    np.testing.assert_allclose(data.dof_pos[0, 10:14], direction, atol=1e-6)
    np.testing.assert_allclose(data.dof_pos[0, 15:19], direction, atol=1e-6)
    mocap = bulk.get_link_poses(data)[0, 2, 3:]
    np.testing.assert_allclose(mocap * np.sign(mocap @ np.float32(direction)), direction, atol=1e-6)
    bulk.step(data)
    assert not np.asarray(data.failed_worlds).any()


def test_a_fresh_program_with_rotation_fields_runs(bulk):
    data = SceneData(bulk, [2])
    before = data.dof_pos.copy()
    program = bulk.compile_write({"r": w.BodyRotation(), "p": w.BodyPosition(["b"])}).allocate(data)
    program["p"][:] = [1, 2, 3]
    program.execute(data)
    np.testing.assert_array_equal(data.dof_pos[:, 7:10], [[1, 2, 3]] * 2)
    np.testing.assert_array_equal(data.dof_pos[:, 10:14], before[:, 10:14])


def test_overrides_ignore_values_they_cannot_take(bulk):
    """A skipped value leaves the world as one never written; an accepted one changes its motion."""
    fields = {"kp": w.ActuatorKpOverride(["p"]), "damping": w.ActuatorDampingOverride(["p"]),
              "mass": w.LinkMassOverride(["arm"]), "com": w.LinkCenterOfMassOverride(["arm"]),
              "friction": w.GeomFrictionOverride(["a_geom"])}
    defaults = {"kp": 10.0, "damping": 0.0, "mass": 1.0, "com": [0.25, 0, 0], "friction": [1, 0.005, 0.0001]}
    refused = {"kp": [-1.0], "damping": [np.nan], "mass": [0.0], "com": [0, np.inf, 0], "friction": [0.5, np.nan, 0.1]}
    # friction above the floor's 1, which the contact takes otherwise
    accepted = {"kp": [50.0], "damping": [-0.0], "mass": [3.0], "com": [0.1, 0, 0], "friction": [3.0, 0, 0]}
    start = SceneData(bulk)
    pos = start.dof_pos.copy()
    pos[14] = 0.5
    vel = np.zeros(bulk.num_dof_vel, np.float32)
    vel[0] = 2.0  # a slides along the floor
    for name, source in fields.items():
        data = SceneData(bulk, [3])
        data.reset(bulk, dof_pos=pos, dof_vel=vel, forward_kinematic=True)
        program = bulk.compile_write({name: source}).allocate(data)
        program[name][0] = np.reshape(refused[name], program[name][0].shape)
        program[name][1] = np.reshape(accepted[name], program[name][1].shape)
        program[name][2] = np.reshape(defaults[name], program[name][2].shape)
        program.execute(data, env_ids=[0, 1])
        after = trajectory(bulk, data)
        untouched = after[2]
        np.testing.assert_array_equal(after[0], untouched, err_msg=name)
        if name != "damping":  # −0 is written but moves nothing
            assert not np.array_equal(after[1], untouched), name


def test_reset_then_writes_then_kinematics(bulk):
    data = SceneData(bulk, [4])
    bulk.step_n(data, 20)  # the bodies fall: every world away from the initial state
    moved = data.dof_pos.copy()
    plan = bulk.compile_write({"hinge": w.BodyJointPosition(["hinge"])}, reset=True, forward_kinematic=True)
    program = plan.allocate(data)
    program["hinge"][:] = [[0.1], [0.2], [0.3], [0.4]]
    program.execute(data, env_ids=[3, 1, 3])
    initial = bulk.compute_init_dof_pos()
    for k in (1, 3):
        expected = initial.copy()
        expected[14] = 0.1 * (k + 1)
        np.testing.assert_allclose(data.dof_pos[k], expected, atol=1e-7)
        assert (data.dof_vel[k] == 0).all()
    np.testing.assert_array_equal(data.dof_pos[[0, 2]], moved[[0, 2]])
    # forward kinematics ran: the ball link hangs from the turned arm
    np.testing.assert_allclose(bulk.get_link_poses(data)[3, 5, :3],
                               [0.5 * np.cos(0.4), -2, 1 - 0.5 * np.sin(0.4)], atol=1e-6)
    empty = plan.allocate(data)
    data.reset(bulk, dof_pos=moved, dof_vel=data.dof_vel)
    empty.execute(data, env_ids=[])  # nothing reset, nothing written
    np.testing.assert_array_equal(data.dof_pos, moved)


def test_a_plan_without_fields_still_resets(bulk):
    data = SceneData(bulk, [2])
    bulk.step_n(data, 10)
    program = bulk.compile_write({}, reset=True, forward_kinematic=True).allocate(data)
    assert program.buffer.shape == (2, 0)
    program.execute(data)
    np.testing.assert_allclose(data.dof_pos, [bulk.compute_init_dof_pos()] * 2, atol=1e-7)


def test_overrides_survive_the_reset_that_comes_before_them(bulk):
    data = SceneData(bulk, [2])
    program = bulk.compile_write({"mass": w.LinkMassOverride(["arm"])}, reset=True,
                                 reset_overrides=True).allocate(data)
    program["mass"][:] = [[1.0], [3.0]]
    program.execute(data)
    after = trajectory(bulk, data)
    assert not np.array_equal(after[0], after[1])


@pytest.mark.parametrize("worlds, execute_on, env_ids, message", [
    (8, 4, None, r"WriteProgram batch shape \[8\] does not match SceneData shape \[4\]"),
    (None, None, [0], "env_ids requires a batched SceneData"),
    (None, None, [], "env_ids requires a batched SceneData"),
    (4, 4, [1, 4], r"env_id 4 is out of range \(4 envs\)"),
    (4, 4, [-1], "env_id must be non-negative: -1"),
])
def test_execute_checks(bulk, worlds, execute_on, env_ids, message):
    shape = lambda n: [] if n is None else [n]  # noqa: E731
    program = bulk.compile_write({"h": w.BodyJointPosition()}, reset=True).allocate(SceneData(bulk, shape(worlds)))
    program.buffer[...] = 1.0
    data = SceneData(bulk, shape(execute_on))
    before = data.dof_pos.copy()
    with pytest.raises(ValueError, match=f"^{message}$"):
        program.execute(data, env_ids=env_ids)
    np.testing.assert_array_equal(data.dof_pos, before)


def test_execute_refuses_another_model_and_a_read_only_buffer(bulk, pendulum):
    program = bulk.compile_write({"h": w.BodyJointPosition()}).allocate(SceneData(bulk, [2]))
    with pytest.raises(ValueError, match="^WriteProgram and SceneData belong to different SceneModel objects$"):
        program.execute(SceneData(pendulum, [2]))
    program.buffer.flags.writeable = False
    with pytest.raises(ValueError, match="^write program buffer is currently borrowed$"):
        program.execute(SceneData(bulk, [2]))


@pytest.mark.parametrize("reset_overrides, kept", [(True, False), (False, True)])
def test_a_reset_restores_overrides_only_when_asked(bulk, reset_overrides, kept):
    data = SceneData(bulk, [2])
    heavy = bulk.compile_write({"mass": w.LinkMassOverride(["arm"])}).allocate(data)
    heavy["mass"][:] = [[1.0], [5.0]]  # world 0 keeps the model's mass
    heavy.execute(data)
    bulk.compile_write({}, reset=True, reset_overrides=reset_overrides).allocate(data).execute(data)
    after = trajectory(bulk, data)
    assert np.array_equal(after[0], after[1]) != kept
