"""LowData: the raw generalized state of the worlds a SceneData was made
with, written by the flat rule; and the lifetime of a SceneData with it."""

import gc
import os
import weakref

import numpy as np
import pytest

import velorin
from velorin import DisjointIndices, SceneData


def test_views_share_the_parents_low(free_body):
    data = SceneData(free_body, [4])
    view = data[DisjointIndices([3, 1])]
    assert data.low is data.low
    assert view.low is data.low and view[0].low is data.low
    assert view.low.dof_positions.shape == (4, 7)
    assert SceneData(free_body).low.dof_positions.shape == (7,)
    assert SceneData(free_body, [1]).low.dof_velocities.shape == (1, 6)
    with pytest.raises(TypeError, match="^No constructor defined for LowData$"):
        velorin.low.LowData()


def test_velocities_through_a_views_low_cover_the_parent(free_body):
    data = SceneData(free_body, [3])
    values = np.arange(18, dtype=np.float32)
    data[1].low.dof_velocities = values.reshape(2, 9)  # the shape does not matter, the count does
    assert (data.dof_vel == values.reshape(3, 6)).all()
    assert (data[2].low.dof_velocities == values.reshape(3, 6)).all()


@pytest.mark.parametrize("member, count, message", [
    ("dof_velocities", 6, "ParallelZip: inconsistent length 2 != 1"),
    ("dof_velocities", 18, "ParallelZip: inconsistent length 2 != 3"),
    ("dof_velocities", 5, " data length 5 is not divisible by chunk size 6"),
    ("set_dof_positions_unchecked", 7, "ParallelZip: inconsistent length 2 != 1"),
    ("set_dof_positions_unchecked", 21, "ParallelZip: inconsistent length 2 != 3"),
    ("set_dof_positions_unchecked", 5, " data length 5 is not divisible by chunk size 7"),
])
def test_counts_are_checked_before_any_world(free_body, member, count, message):
    data = SceneData(free_body, [2])
    before = data.low.dof_positions.tobytes(), data.low.dof_velocities.tobytes()
    values = np.ones(count, np.float32)
    with pytest.raises(ValueError) as raised:
        if member == "dof_velocities":
            data.low.dof_velocities = values
        else:
            data.low.set_dof_positions_unchecked(values)
    assert str(raised.value) == message
    assert (data.low.dof_positions.tobytes(), data.low.dof_velocities.tobytes()) == before


def test_positions_unchecked_keep_an_unnormalised_quaternion(free_body):
    data = SceneData(free_body, [2])
    rows = np.float32([[0, 0, 1, 0, 0, 0, 2], [1, 2, 3, 0.5, 0.5, 0.5, 0]])
    data.low.set_dof_positions_unchecked(pos=rows)
    assert (data.dof_pos == rows).all()
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        del data.low.dof_velocities


# (value, the velocities written, or the TypeError's text)
FLAT_INPUTS = [
    ([1, 2.5], [1.0, 2.5]),
    ((3, 4), [3.0, 4.0]),
    (np.float64([0.1, 0.2]), [np.float32(0.1), np.float32(0.2)]),
    (np.int32([[5], [6]]), [5.0, 6.0]),
    (np.asfortranarray(np.float32([[7], [8]])), [7.0, 8.0]),
    ("x", "Expected a numpy array of floats. got <class 'str'>"),
    (np.float32(1), "Expected a numpy array of floats. got <class 'numpy.float32'>"),
    (np.zeros(2, np.uint8), "Expected a numpy array of floats. got <class 'numpy.ndarray'>"),
    (np.zeros(4)[::2], "The given array is not contiguous"),
]


@pytest.mark.parametrize("value, expected", FLAT_INPUTS, ids=range(len(FLAT_INPUTS)))
def test_flat_rule(pendulum, value, expected):
    data = SceneData(pendulum, [2])  # one velocity per world
    if isinstance(expected, str):
        with pytest.raises(TypeError) as raised:
            data.low.dof_velocities = value
        assert str(raised.value).endswith(expected)
        assert not data.dof_vel.any()
    else:
        data.low.dof_velocities = value
        assert data.dof_vel.ravel().tolist() == expected


@pytest.mark.parametrize("value", [True, 3, 1.5])
def test_flat_rule_numbers_on_one_world(pendulum, value):
    data = SceneData(pendulum)
    data.low.dof_velocities = value
    assert data.dof_vel.tolist() == [float(value)]


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def test_dropping_the_data_and_its_views_frees_the_worlds(arm):
    data = SceneData(arm, [1024])
    view = data[DisjointIndices([5])]
    low = data.low
    alive = weakref.ref(data)
    del data
    assert alive() is None
    # The view and the low object keep the worlds, not the dropped object.
    assert view.low is low and low.dof_positions.shape == (1024, 7)
    alive_low = weakref.ref(low)
    del view, low
    gc.collect()
    assert alive_low() is None

    def cycle():
        data = SceneData(arm, [64])
        data[3].low.dof_velocities = np.zeros(64 * 7, np.float32)
        data.reset(arm)

    if "libasan" in os.environ.get("LD_PRELOAD", ""):
        # The address sanitizer holds freed memory back in quarantine: the
        # resident size says nothing there (its leak check covers the C++ side).
        return
    for _ in range(100):
        cycle()
    start = resident_bytes()
    for _ in range(1000):
        cycle()
    # A kept batch of 64 arm worlds is about 300 kB: 1,000 of them would be 300 MB.
    assert resident_bytes() - start < 16 << 20
