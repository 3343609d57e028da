"""A world whose state stops being finite or blows up, or whose island cannot
be solved, is contained and reported in the step that fails it: it stays where
it was, the other worlds of its batch step on bit for bit, and
SceneData.failed_worlds names it until its state is written."""

import numpy as np
import pytest

import velorin
from conftest import REPO, SCENES, public_robot_path

WORLDS = 1024
BAD = 517


def stepped(model, velocities, steps):
    data = velorin.SceneData(model, [WORLDS])
    # The low level writes raw values, NaN included, which the setters refuse.
    data.low.dof_velocities = velocities
    history = []
    for _ in range(steps):
        model.step(data)
        history.append(data.dof_pos.copy())
    return data, history


@pytest.mark.parametrize("bad_speed", [np.nan, 1e30], ids=["nan", "1e30"])
def test_one_diverging_world_among_many(arm, bad_speed, capfd):
    rng = np.random.default_rng(0)
    velocities = rng.uniform(-0.5, 0.5, size=(WORLDS, arm.num_dof_vel)).astype(np.float32)
    reference, reference_history = stepped(arm, velocities, 5)
    assert not reference.failed_worlds.any()

    velocities[BAD, 0] = bad_speed
    data, history = stepped(arm, velocities, 5)
    good = np.arange(WORLDS) != BAD
    for step, (ours, theirs) in enumerate(zip(history, reference_history)):
        assert np.array_equal(ours[good], theirs[good]), f"step {step}"
        assert not np.array_equal(ours[good], history[step - 1][good]) or step == 0
    assert data.failed_worlds.shape == (WORLDS,)
    assert data.failed_worlds.dtype == np.bool_
    assert np.flatnonzero(data.failed_worlds).tolist() == [BAD]
    # One warning, naming the world, the first time it fails.
    assert capfd.readouterr().err.count(f"world {BAD} failed its step") == 1

    # Writing a finite state clears it with the next step.
    data.set_dof_vel(np.zeros((WORLDS, arm.num_dof_vel), np.float32))
    data.set_dof_pos(np.zeros((WORLDS, arm.num_dof_pos), np.float32), arm)
    arm.step(data)
    assert not data.failed_worlds.any()


def test_failed_worlds_of_one_world_and_of_views(arm):
    single = velorin.SceneData(arm)
    assert single.failed_worlds.shape == ()
    assert not single.failed_worlds

    data = velorin.SceneData(arm, [4])
    velocities = np.zeros((4, arm.num_dof_vel), np.float32)
    velocities[2, 0] = np.nan
    data.low.dof_velocities = velocities
    arm.step_n(data, 3)
    assert data.failed_worlds.tolist() == [False, False, True, False]
    assert bool(data[2].failed_worlds)
    assert not data[1].failed_worlds
    with pytest.raises(AttributeError):
        data.failed_worlds = np.zeros(4, bool)


STANDING = np.float32([0, 0.8, -1.6] * 2 + [0, -0.8, 1.6] * 2)
DIVERGED = "its velocity or acceleration is beyond 1e10"


def solo_on_floor():
    path = public_robot_path("solo_description/robots/solo12.urdf")
    world = velorin.kvr.from_str(path.read_text(), "urdf", str(path))
    world.add_ground_plane(0.0)
    model = velorin.kvr.build(world)
    data = velorin.SceneData(model, [2])
    q = model.compute_init_dof_pos()
    q[2], q[7:] = 0.35, STANDING
    data.set_dof_pos(np.tile(q, (2, 1)), model)

    def control():
        # Torque PD toward the standing pose; too stiff for the time step, so it blows up.
        data.actuator_ctrls = 5 * (STANDING - data.dof_pos[:, 7:]) - 0.2 * data.dof_vel[:, 6:]
    return model, data, control


def public_robot(relative):
    model = velorin._load_model_from_mjcf_urdf_file(str(public_robot_path(relative)))
    return model, velorin.SceneData(model, [2]), None


def control_of_world_one(path, actuators, value):
    model = velorin._load_model_from_mjcf_urdf_file(str(path))
    data = velorin.SceneData(model, [2])
    ctrls = np.zeros((2, model.num_actuators), np.float32)
    ctrls[1, actuators] = value
    data.actuator_ctrls = ctrls
    return model, data, None


ARM = REPO / "models" / "arm7.kvr.json"
POSITION_ARM = REPO / "bench" / "models" / "arm7_position_actuators.kvr.json"
EVERY_ACTUATOR = slice(None)

# (scene, the worlds that fail, within so many steps, the cause the warning names)
FAILING_WORLDS = {
    # The state turns NaN within one step of passing 1e10.
    "solo12_pd_on_floor": (solo_on_floor, [0, 1], 20, DIVERGED),
    # Passive, at the URDF default time step: velocities reach 6e21.
    "bravo7_gripper": (lambda: public_robot("bravo7_description/urdf/bravo7_gripper.urdf"), [0, 1], 40, DIVERGED),
    # A control of 1e30 on the hinges of an arm, and on a scene with free bodies.
    "arm_1e30_control": (lambda: control_of_world_one(ARM, EVERY_ACTUATOR, 1e30), [1], 3, DIVERGED),
    "free_bodies_1e30_control": (lambda: control_of_world_one(SCENES / "bulk.xml", EVERY_ACTUATOR, 1e30), [1], 3,
                                 DIVERGED),
    # A position actuator whose control makes the arm's mass matrix not positive definite.
    "skipped_island": (lambda: control_of_world_one(POSITION_ARM, 0, 1e36), [1], 3,
                       "the mass matrix of an island is not positive definite"),
}


@pytest.mark.parametrize("case", FAILING_WORLDS.values(), ids=FAILING_WORLDS.keys())
def test_a_world_is_flagged_in_the_step_that_fails_it_and_stays_where_it_was(case, capfd):
    make, failing, within, cause = case
    model, data, control = make()
    failed_at = None
    for step in range(within + 5):
        if control is not None and not data.failed_worlds.any():
            control()
        before = data.dof_pos
        model.step(data)
        failed = data.failed_worlds
        # A world whose state is not finite or has blown up is flagged in the same step.
        sound = np.isfinite(data.dof_pos).all(axis=1) & (np.abs(data.dof_vel) <= 1e10).all(axis=1)
        assert (failed | sound).all(), f"step {step}: {failed} {np.abs(data.dof_vel).max(axis=1)}"
        assert np.isfinite(data.dof_pos).all(), f"step {step}"
        if failed.any() and failed_at is None:
            failed_at = step
        if failed_at is not None:
            # Flagged, it stays where its last whole step left it, and stays flagged.
            assert np.flatnonzero(failed).tolist() == failing, f"step {step}"
            np.testing.assert_array_equal(data.dof_pos[failing], before[failing], err_msg=f"step {step}")
    assert failed_at is not None and failed_at < within
    assert f"world {failing[0]} failed its step: {cause}, so it keeps" in capfd.readouterr().err


# One hinge about z; {bodies} and {actuators} complete the scene.
HINGE_SCENE = """
<mujoco>
  <custom><text name="solver_type" data="{solver}"/></custom>
  <option timestep="0.002" gravity="{gravity}"/>
  <worldbody>
    {bodies}
    <body name="arm"><joint name="hinge" type="hinge" axis="0 0 1" damping="{damping}"/>
      <inertial pos="0.1 0 0" mass="1" diaginertia="1e-6 1e-6 1e-6"/></body>
  </worldbody>
  <actuator>{actuators}</actuator>
</mujoco>
"""
FREE_BOX = '<body pos="0 0 1"><freejoint/><geom type="box" size="0.1 0.1 0.1" mass="1"/></body>'
MOTOR = '<motor joint="hinge"/>'
SOLVERS = ["pgs", "pgs_impr", "newton"]


def hinge_model(solver, bodies="", damping=0, gravity="0 0 -9.81", actuators=MOTOR):
    return velorin.load_mjcf_str(HINGE_SCENE.format(solver=solver, bodies=bodies, damping=damping,
                                                    gravity=gravity, actuators=actuators))


def with_control(value):
    def spoil(model, data, bad):
        # The healthy worlds move too.
        ctrls = np.ones((data.shape[0], model.num_actuators), np.float32)
        ctrls[bad] = value
        data.actuator_ctrls = ctrls
    return spoil


def with_hinge_speed(speed):
    def spoil(model, data, bad):
        velocities = np.ones((data.shape[0], model.num_dof_vel), np.float32)
        velocities[bad, -1] = speed
        data.set_dof_vel(velocities)
    return spoil


# (scene, how the bad world is spoilt, steps taken, the last step by which it fails)
FROZEN_CASES = {
    # The hinge's island is skipped; the free box beside it would fall on.
    "skipped_island_beside_a_falling_box": (lambda s: hinge_model(s, bodies=FREE_BOX), with_control(3.4e38), 6, 0),
    # Damping would slow the hinge down while it is flagged.
    "damped_hinge_at_9e9": (lambda s: hinge_model(s, damping=1), with_hinge_speed(9e9), 6, 0),
    # An acceleration of about 1e10 whose float32 rounding passes the bound in some steps, not in others.
    "motor_at_1e10": (lambda s: hinge_model(s, gravity="0 0 0"), with_control(1e8), 70, 60),
}


def state_of(data):
    return data.dof_pos.copy(), data.dof_vel.copy()


@pytest.mark.parametrize("worlds", [2, 4096])
@pytest.mark.parametrize("solver", SOLVERS)
@pytest.mark.parametrize("case", FROZEN_CASES.values(), ids=FROZEN_CASES.keys())
def test_a_failed_world_keeps_its_whole_state_and_its_flag(case, solver, worlds):
    make, spoil, steps, fails_by = case
    model = make(solver)
    bad = worlds // 2 + 1 if worlds > 2 else 1
    data = velorin.SceneData(model, [worlds])
    spoil(model, data, bad)
    start = state_of(data)
    frozen = None
    for step in range(steps):
        before = state_of(data)
        model.step(data)
        if frozen is None and data.failed_worlds[bad]:
            frozen = before
        if frozen is not None:
            # Flagged until written, and left as the failing step found it.
            assert data.failed_worlds[bad], f"step {step}"
            for now, then in zip(state_of(data), frozen):
                np.testing.assert_array_equal(now[bad], then[bad], err_msg=f"step {step}")
        assert frozen is not None or step < fails_by
    # The healthy worlds went on.
    assert not data.failed_worlds[0] and not np.array_equal(data.dof_pos[0], start[0][0])

    # step_n takes the same steps, in one call, to the same state.
    again = velorin.SceneData(model, [worlds])
    spoil(model, again, bad)
    model.step_n(again, steps)
    assert np.flatnonzero(again.failed_worlds).tolist() == [bad]
    for ours, theirs in zip(state_of(again), state_of(data)):
        np.testing.assert_array_equal(ours, theirs)


# A first-order filter with a long time constant: its activation is far from the control for many steps.
FILTER = '<general joint="hinge" dyntype="filter" dynprm="0.05" gainprm="1" actearly="{early}"/>'


@pytest.mark.parametrize("early", ["false", "true"])
@pytest.mark.parametrize("stepping", ["step", "step_n"])
def test_a_failed_world_keeps_its_activations(early, stepping):
    model = hinge_model("pgs", gravity="0 0 0", actuators=FILTER.format(early=early))
    data = velorin.SceneData(model, [2])
    data.actuator_ctrls = np.ones((2, 1), np.float32)
    data.low.dof_velocities = np.float32([[0.0], [np.nan]])

    def take(target, steps):
        if stepping == "step":
            for _ in range(steps):
                model.step(target)
        else:
            model.step_n(target, steps)

    take(data, 10)
    assert data.failed_worlds.tolist() == [False, True]
    # Written, world 1 steps on from where it failed, with its activation as it was then.
    data.set_dof_vel(np.zeros((2, 1), np.float32))
    take(data, 10)
    fresh = velorin.SceneData(model, [1])
    fresh.actuator_ctrls = np.ones((1, 1), np.float32)
    take(fresh, 10)
    assert not data.failed_worlds.any()
    np.testing.assert_array_equal(data.dof_pos[1], fresh.dof_pos[0])
    np.testing.assert_array_equal(data.dof_vel[1], fresh.dof_vel[0])


# A box resting on the floor (its own island) beside a motor hinge whose control of 3.4e38 makes
# its island's mass matrix not positive definite: the world fails and keeps its state.
WARM_START_SCENE = """
<mujoco>
  <custom><text name="solver_type" data="{solver}"/></custom>
  <option timestep="0.002"/>
  <worldbody>
    <geom type="plane" size="5 5 0.1"/>
    <body pos="0 0 0.1"><freejoint/><geom type="box" size="0.1 0.1 0.1"/></body>
    <body pos="1.2 0 0.5"><joint name="h" type="hinge" axis="0 1 0"/>
      <geom type="capsule" fromto="0 0 0 0 0 -0.25" size="0.04"/></body>
  </worldbody>
  <actuator><motor joint="h"/></actuator>
</mujoco>
"""


@pytest.mark.parametrize("failed_steps", [1, 5])
@pytest.mark.parametrize("solver", SOLVERS)
def test_a_failed_step_keeps_the_contacts_warm_start(solver, failed_steps):
    # A world that failed and is then written steps as the same world that never failed and
    # got the same write: the failed step's contact impulses are not the next step's start.
    model = velorin.load_mjcf_str(WARM_START_SCENE.format(solver=solver))
    failed, kept = velorin.SceneData(model, [1]), velorin.SceneData(model, [1])
    sliding = np.zeros((1, model.num_dof_vel), np.float32)
    sliding[0, 0] = 0.3
    for data in (failed, kept):
        data.set_dof_vel(sliding)
        model.step_n(data, 20)
    failed.actuator_ctrls = np.float32([[3.4e38]])
    for _ in range(failed_steps):
        model.step(failed)
    assert failed.failed_worlds.all()
    written = kept.dof_vel.copy()
    written[0, -1] = 0.1
    for data in (failed, kept):
        data.actuator_ctrls = np.float32([[0.0]])
        data.set_dof_vel(written)
        model.step_n(data, 5)
    np.testing.assert_array_equal(failed.dof_pos, kept.dof_pos)
    np.testing.assert_array_equal(failed.dof_vel, kept.dof_vel)
