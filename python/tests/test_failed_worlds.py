"""A world whose state stops being finite is contained and reported: the
other worlds of its batch step on bit for bit, and SceneData.failed_worlds
names it until its state is written."""

import numpy as np
import pytest

import velorin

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
