"""SceneData.reset: the initial state or given rows written into every
selected world, all arguments checked before the first world changes; the
shapes a reset gives back are drawn at the renderer's next sync."""

import re

import numpy as np
import pytest

from conftest import SCENES, load
import velorin
from velorin import DisjointIndices, SceneData

QUATERNION = "The dof pos at index 3 is invalid: {}, it should be a normalized quaternion."


def state(data):
    return data.dof_pos.tobytes(), data.dof_vel.tobytes(), data.actuator_ctrls.tobytes()


@pytest.fixture
def moved(free_body):
    """Four worlds, each away from the initial state in its own way."""
    data = SceneData(free_body, [4])
    positions = np.tile(np.float32([0, 0, 1, 0, 0, 0, 1]), (4, 1))
    positions[:, 0] = np.arange(4) + 1
    data.set_dof_pos(positions, free_body)
    data.set_dof_vel(np.tile(np.arange(1, 5, dtype=np.float32)[:, None], (1, 6)))
    return data


def per_world_positions(bad_row=None, bad_norm=1.001):
    positions = np.tile(np.float32([0, 0, 2, 0, 0, 0, 1]), (4, 1))
    positions[:, 1] = np.arange(4)
    if bad_row is not None:
        positions[bad_row, 6] = bad_norm
    return positions


REFUSALS = [
    # (arguments after the model, exception, exact message)
    (dict(dof_pos=np.zeros(7, np.float32)), ValueError, "dof_pos and dof_vel must be provided together"),
    (dict(dof_vel=np.zeros(6, np.float32)), ValueError, "dof_pos and dof_vel must be provided together"),
    (dict(dof_pos=per_world_positions(bad_row=2), dof_vel=np.zeros(6, np.float32)), ValueError,
     QUATERNION.format("[0.0, 0.0, 0.0, 1.001]")),
    (dict(dof_pos=per_world_positions(bad_row=2, bad_norm=np.nan), dof_vel=np.zeros(6, np.float32)), ValueError,
     QUATERNION.format("[0.0, 0.0, 0.0, NaN]")),
    (dict(dof_pos=per_world_positions(), dof_vel=np.float32([[0, 0, 0, 0, 0, 0]] * 3 + [[0, 0, np.inf, 0, 0, 0]])),
     ValueError, "reset dof_vel[2] is inf, not a finite number"),
    (dict(dof_pos=np.zeros((5, 7), np.float32), dof_vel=np.zeros(6, np.float32)), ValueError,
     "Invalid array shape: [5, 7]. Expected shape: [4, [7]] or [7]."),
    (dict(dof_pos=per_world_positions(), dof_vel=np.zeros(5, np.float32)), ValueError,
     "Invalid array shape: [5]. Expected shape: [6]."),
    (dict(dof_pos=per_world_positions(), dof_vel=np.zeros((4, 12), np.float32)[:, ::2]), TypeError,
     "The given array is not contiguous"),
    (dict(dof_pos="x", dof_vel=np.zeros(6, np.float32)), ValueError, "could not convert string to float: 'x'"),
    (dict(forward_kinematic=1), TypeError, "argument 'forward_kinematic': Can't extract `int` to `bool`"),
    (dict(reset_overrides=None), TypeError, "argument 'reset_overrides': Can't extract `NoneType` to `bool`"),
]


@pytest.mark.parametrize("arguments, error, message", REFUSALS, ids=range(len(REFUSALS)))
def test_refusals_write_no_world(free_body, moved, arguments, error, message):
    before = state(moved)
    with pytest.raises(error) as raised:
        moved.reset(free_body, **arguments)
    assert str(raised.value) == message
    assert state(moved) == before


def test_model_of_another_uid_is_refused(free_body, moved):
    other = load(SCENES / "free_body.kvr.json")
    before = state(moved)
    with pytest.raises(RuntimeError) as raised:
        moved.reset(other)
    found = re.fullmatch(r"SceneData belongs to model with UID (\d+), but the provided model has UID (\d+)",
                         str(raised.value))
    assert found and found[1] != found[2]
    assert state(moved) == before
    with pytest.raises(TypeError, match="^argument 'model'"):
        moved.reset(None)


def test_reset_to_the_initial_state(free_body, moved):
    fresh = SceneData(free_body, [4])
    moved[DisjointIndices([3, 1])].reset(free_body)
    positions, velocities = moved.dof_pos, moved.dof_vel
    assert (positions[[1, 3]] == fresh.dof_pos[[1, 3]]).all()
    assert (velocities[[1, 3]] == 0).all()
    # The worlds outside the selection keep their state.
    assert positions[[0, 2], 0].tolist() == [1, 3]
    assert velocities[[0, 2], 0].tolist() == [1, 3]


@pytest.mark.parametrize("positions_per_world", [True, False])
@pytest.mark.parametrize("velocities_per_world", [True, False])
def test_given_rows_shared_or_per_world(free_body, moved, positions_per_world, velocities_per_world):
    positions = per_world_positions()
    velocities = np.tile(np.arange(4, dtype=np.float32)[:, None] * 10, (1, 6))
    view = moved[DisjointIndices([2, 0])]
    view.reset(free_body, positions[:2] if positions_per_world else positions[1],
               velocities[:2] if velocities_per_world else velocities[1])
    after_positions, after_velocities = moved.dof_pos, moved.dof_vel
    # Row 0 of a per-world input lands in world 2, row 1 in world 0.
    assert after_positions[[2, 0], 1].tolist() == ([0, 1] if positions_per_world else [1, 1])
    assert after_velocities[[2, 0], 0].tolist() == ([0, 10] if velocities_per_world else [10, 10])
    assert after_positions[[1, 3], 0].tolist() == [2, 4]
    assert after_velocities[[1, 3], 0].tolist() == [2, 4]


def test_quaternion_within_tolerance_is_accepted(free_body, moved):
    positions = per_world_positions(bad_row=2, bad_norm=1.00005)
    moved.reset(free_body, positions, np.zeros(6, np.float32))
    assert (moved.dof_pos == positions).all()  # stored as given, not renormalised


def test_forward_kinematic_updates_poses_at_once(free_body):
    data = SceneData(free_body, [2])
    free_body.forward_kinematic(data)
    before = free_body.get_link_poses(data).copy()
    positions = np.float32([[5, 0, 1, 0, 0, 0, 1], [0, 6, 1, 0, 0, 0, 1]])
    data.reset(free_body, positions, np.zeros(6, np.float32))
    assert (free_body.get_link_poses(data) == before).all()  # stale until a step or forward kinematics
    data.reset(free_body, positions, np.zeros(6, np.float32), forward_kinematic=True)
    assert free_body.get_link_poses(data)[:, 0, :3].tolist() == [[5, 0, 1], [0, 6, 1]]


@pytest.mark.parametrize("reset_overrides", [True, False])
def test_gravity_override_is_kept(free_body, moved, reset_overrides):
    free_body.set_gravity_override(moved, [0, 0, -1])
    moved.reset(free_body, reset_overrides=reset_overrides)
    assert (free_body.get_gravity_override(moved) == np.float32([0, 0, -1])).all()


def test_reset_writes_zero_controls_and_clears_failures(arm):
    data = SceneData(arm, [3])
    data.actuator_ctrls = np.ones((3, arm.num_actuators), np.float32)
    velocities = np.zeros((3, arm.num_dof_vel), np.float32)
    velocities[1, 0] = np.nan
    data.low.dof_velocities = velocities
    arm.step(data)
    assert data.failed_worlds.tolist() == [False, True, False]
    data.reset(arm)
    assert (data.actuator_ctrls == 0).all()
    assert not data.failed_worlds.any()
    assert (data.dof_pos == arm.compute_init_dof_pos()).all()
    arm.step(data)
    assert np.isfinite(data.dof_pos).all()


def test_single_world(free_body):
    data = SceneData(free_body)
    data.reset(free_body, [1, 2, 3, 0, 0, 0, 1], [0, 0, 0, 0, 0, 1])
    assert data.dof_pos.tolist() == [1, 2, 3, 0, 0, 0, 1]
    assert data.dof_vel.tolist() == [0, 0, 0, 0, 0, 1]
    with pytest.raises(ValueError, match=r"^Invalid array shape: \[1, 7\]\. Expected shape: \[7\]\.$"):
        data.reset(free_body, [[1, 2, 3, 0, 0, 0, 1]], [0] * 6)


def test_model_without_coordinates():
    model = velorin.load_mjcf_str('<mujoco><worldbody><geom type="plane" size="1 1 0.1"/></worldbody></mujoco>')
    data = SceneData(model, [2])
    data.reset(model)
    data.reset(model, np.zeros(0, np.float32), np.zeros(0, np.float32))
    # One empty row per world is as good as one for all.
    data.reset(model, np.zeros((2, 0), np.float32), np.zeros(0, np.float32))


def write_reset(model, data):
    """A compiled write that resets the worlds with their overrides, writing the ball where it is."""
    program = model.compile_write({"ball": velorin.write.BodyPosition(["ball"])}, reset=True).allocate(data)
    program.buffer[:] = np.asarray(model.get_body("ball").get_position(data)).reshape(program.buffer.shape)
    program.execute(data)


# After the box of every world has been drawn as a ball, what undoes it and in which worlds.
UNDOING = {
    "reset": (lambda model, data: data.reset(model), [False] * 4),
    "reset of world 2": (lambda model, data: data[DisjointIndices([2])].reset(model), [True, True, False, True]),
    "reset keeping overrides": (lambda model, data: data.reset(model, reset_overrides=False), [True] * 4),
    "write with a reset": (write_reset, [False] * 4),
}


@pytest.mark.parametrize("undoing", UNDOING)
def test_a_reset_redraws_the_shapes_it_gives_back(undoing):
    """A reset that removes a shape override after the renderer has drawn it: the next sync draws each world's
    geometry as the single capture of a world with or without the override."""
    from test_render_worlds import BOX_AND_BALL, batch_tiles, shape_override, single_capture

    model = velorin.load_mjcf_str(BOX_AND_BALL)
    ball = shape_override(velorin.Shape.Sphere, [0.15, 0, 0])
    undo, still_ball = UNDOING[undoing]
    singles = {}
    for overridden in (False, True):
        one = SceneData(model, [1])
        if overridden:
            ball(model, one, [True])
        model.forward_kinematic(one)
        singles[overridden] = single_capture(model, one, 1, [[0.0, 0.0, 0.0]])[..., :3].max(axis=-1) > 0.02 * 255
    data = SceneData(model, [4])
    model.forward_kinematic(data)

    def override_then_undo(app):
        app.sync(data)
        ball(model, data, [True] * 4)
        model.forward_kinematic(data)
        app.sync(data)
        undo(model, data)
        model.forward_kinematic(data)

    tiles = batch_tiles(model, data, 4, [[3.0 * w, 0.0, 0.0] for w in range(4)], override_then_undo)
    assert np.sum(singles[True] != singles[False]) > 50, "the override changes the single capture"
    for world, drawn in enumerate(tiles[..., :3].max(axis=-1) > 0.02):
        expected = singles[still_ball[world]]
        assert np.sum(drawn != expected) <= 0.02 * expected.sum(), f"{undoing}: tile {world}"


# A world reset after it ran steps bit for bit as a new world given the same inputs:
# a filter's activation, contacts and their warm starts and the solvers' starting
# values are not carried from the last episode.
FILTERED_MOTOR = """<mujoco><option timestep="0.001" gravity="0 0 0"/><worldbody>
  <body pos="1 0 0"><joint name="j" type="slide" axis="1 0 0"/><geom type="sphere" size="0.1" mass="1"/></body>
  </worldbody><actuator><position name="p" joint="j" kp="100" timeconst="0.05"/></actuator></mujoco>"""


def box_stack(solver, hard):
    contact = ' _hard="true" _bounciness="0" _erp="0.2"' if hard else ""
    boxes = "".join(
        f'<body pos="{0.005 * (i % 2)} 0 {0.1 + 0.2 * i - 0.0005}"><freejoint/>'
        f'<geom type="box" size="0.1 0.1 0.1"{contact}/></body>'
        for i in range(3)
    )
    return (
        f'<mujoco><custom><text name="solver_type" data="{solver}"/></custom><option timestep="0.005"/>'
        f'<worldbody><geom type="plane" size="5 5 0.1"{contact}/>{boxes}</worldbody></mujoco>'
    )


FRESH_AS_NEW = {
    "filtered actuator": (FILTERED_MOTOR, 1000, 30),
    "pgs contact stack": (box_stack("pgs", hard=False), 150, 60),
    "hard contact stack": (box_stack("pgs_impr", hard=True), 150, 60),
    "newton contact stack": (box_stack("newton", hard=False), 150, 60),
}


@pytest.mark.parametrize("batch", [None, 3], ids=["one world", "batch"])
@pytest.mark.parametrize("scene", FRESH_AS_NEW.values(), ids=FRESH_AS_NEW.keys())
def test_a_reset_world_steps_as_a_new_world(scene, batch):
    xml, before, after = scene
    model = velorin.load_mjcf_str(xml)
    shape = [] if batch is None else [batch]
    controls = np.full((model.num_actuators,), 0.1, np.float32)

    def drive(data, steps):
        if controls.size:
            data.actuator_ctrls = np.broadcast_to(controls, data.actuator_ctrls.shape).copy()
        model.step_n(data, steps)

    used = SceneData(model, shape)
    drive(used, before)
    used.reset(model)
    assert state(used) == state(SceneData(model, shape))
    drive(used, after)
    new = SceneData(model, shape)
    drive(new, after)
    assert state(used) == state(new)
    assert not np.asarray(used.failed_worlds).any()


@pytest.mark.parametrize("reset_overrides", [True, False])
def test_a_reset_keeps_the_worlds_own_settings(reset_overrides):
    """An actuator's gain and the gravity, set on the world, stay: the reset world steps as a new world given them."""
    model = velorin.load_mjcf_str(FILTERED_MOTOR)
    motor = model.get_actuator("p")

    def configured(data):
        motor.set_kp_override(data, 40.0)
        model.set_gravity_override(data, np.float32([[0, 0, -1]] * 2))
        data.actuator_ctrls = np.full((2, 1), 0.1, np.float32)
        return data

    used = configured(SceneData(model, [2]))
    model.step_n(used, 500)
    used.reset(model, reset_overrides=reset_overrides)
    used.actuator_ctrls = np.full((2, 1), 0.1, np.float32)
    np.testing.assert_array_equal(motor.get_kp_override(used), [40.0, 40.0])
    model.step_n(used, 30)
    new = configured(SceneData(model, [2]))
    model.step_n(new, 30)
    assert state(used) == state(new)
