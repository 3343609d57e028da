"""SceneData: batches, views and the state arrays."""

import numpy as np
import pytest

import velorin
from velorin import DisjointIndices, SceneData


@pytest.mark.parametrize("args, shape", [((), ()), (([],), ()), (([4],), (4,)), (((0,),), (0,))])
def test_construction_shapes(free_body, args, shape):
    data = SceneData(free_body, *args)
    assert data.shape == shape and data.ndim == len(shape)
    assert data.dof_pos.shape == shape + (7,)
    assert data.dof_vel.shape == shape + (6,)
    assert data.actuator_ctrls.shape == shape + (0,)
    assert (data.dof_pos == np.float32([0, 0, 1, 0, 0, 0, 1])).all()


@pytest.mark.parametrize("batch, error, text", [
    (4, TypeError, "argument 'batch'"),
    (None, TypeError, "argument 'batch'"),
    ("4", TypeError, "argument 'batch'"),
    ([1.5], TypeError, "argument 'batch'"),
    # Negative: out of the unsigned range and a bad count alike.
    ([-1], OverflowError, "^argument 'batch': can't convert negative int to unsigned$"),
    ([-1], ValueError, "^argument 'batch': can't convert negative int to unsigned$"),
    ([2**64], OverflowError, "^argument 'batch': 18446744073709551616 is too large"),
    ([2, 3], TypeError, r"^currently the dim of batch must be 0 or 1\.$"),
])
def test_construction_errors(free_body, batch, error, text):
    with pytest.raises(error, match=text):
        SceneData(free_body, batch)


def test_a_batch_beyond_the_machine_is_refused_with_its_figure(free_body):
    # Copied worlds until std::bad_alloc (or the out-of-memory killer).
    with pytest.raises(MemoryError, match=r"^a batch of 10000000000 worlds would take about \d+ MiB \(\d+ bytes a "
                                          r"world\), more than the \d+ MiB of memory of this machine$"):
        SceneData(free_body, [10**10])
    with pytest.raises(MemoryError, match=r"^a batch of 18446744073709551615 worlds would take about "):
        SceneData(free_body, [2**64 - 1])
    assert SceneData(free_body, [10000]).shape == (10000,)


def test_construction_needs_a_model():
    with pytest.raises(TypeError, match="argument 'model'"):
        SceneData(None)


def world_ids(data):
    """Each world of the fixture below carries its own index as its vz."""
    return data.dof_vel[..., 2].tolist()


@pytest.fixture
def numbered(free_body):
    data = SceneData(free_body, [4])
    velocities = np.zeros((4, 6), np.float32)
    velocities[:, 2] = np.arange(4)
    data.set_dof_vel(velocities)
    return data


@pytest.mark.parametrize("index, worlds", [
    (1, 1),
    (np.int64(3), 3),
    ([True, False, True], [0, 2]),
    (np.array([False, True, False, True]), [1, 3]),
    ([False], []),
    (DisjointIndices([3, 1, 3]), [3, 1]),
])
def test_indexing(numbered, index, worlds):
    assert world_ids(numbered[index]) == worlds
    assert world_ids(numbered.get(index)) == worlds


@pytest.mark.parametrize("index, error, text", [
    (4, IndexError, "world index out of range"),
    (-1, TypeError, "invalid index type"),
    ([0, 2], TypeError, "invalid index type"),
    (1.0, TypeError, "invalid index type"),
    ("0", TypeError, "invalid index type"),
    (None, TypeError, "invalid index type"),
    (DisjointIndices([0, 4]), IndexError, "world index out of range"),
])
def test_indexing_errors(numbered, index, error, text):
    with pytest.raises(error, match=f"^{text}$"):
        numbered[index]


def test_views_share_worlds(numbered):
    view = numbered[DisjointIndices(np.array([True, False, True]))]
    assert world_ids(view[1]) == 2
    numbered[1].set_dof_vel(np.full(6, 9, np.float32))
    assert world_ids(numbered) == [0, 9, 2, 3]
    with pytest.raises(IndexError, match="^cannot index a non-batched SceneData$"):
        numbered[1][0]
    with pytest.raises(IndexError, match="^not supported in non-batch data$"):
        numbered[1][DisjointIndices([0])]


def test_set_dof_vel_rows_and_broadcast(numbered):
    numbered.set_dof_vel(np.arange(6, dtype=np.float32))
    assert (numbered.dof_vel == np.arange(6)).all()
    numbered[DisjointIndices([2, 0])].set_dof_vel([[0, 0, 5, 0, 0, 0], [0, 0, 7, 0, 0, 0]])
    assert world_ids(numbered) == [7, 2, 5, 2]
    with pytest.raises(ValueError, match=r"Invalid array shape: \[5, 6\]"):
        numbered.set_dof_vel(np.zeros((5, 6), np.float32))
    with pytest.raises(TypeError, match="^The given array is not contiguous$"):
        numbered.set_dof_vel(np.zeros((4, 12), np.float32)[:, ::2])


SET_DOF_POS_REFUSALS = [
    ((6, 2.0), "The dof pos at index 3 is invalid: [0.0, 0.0, 0.0, 2.0], it should be a normalized quaternion."),
    ((4, np.nan), "The dof pos at index 3 is invalid: [0.0, NaN, 0.0, 1.0], it should be a normalized quaternion."),
    ((1, np.nan), "dof_pos[1] is nan, not a finite number"),
    ((2, np.inf), "dof_pos[2] is inf, not a finite number"),
    ((0, -np.inf), "dof_pos[0] is -inf, not a finite number"),
]


@pytest.mark.parametrize("shared", [True, False])
@pytest.mark.parametrize("entry, message", SET_DOF_POS_REFUSALS, ids=lambda case: str(case)[:24])
def test_set_dof_pos_refuses_before_writing(free_body, entry, message, shared):
    data = SceneData(free_body, [2])
    data.set_dof_pos([[0, 0, 2, 0, 0, 0, 1], [0, 0, 4, 0, 0, 0, 1]], free_body)
    before = data.dof_pos.tobytes()
    bad = np.float32([0, 0, 3, 0, 0, 0, 1])
    bad[entry[0]] = entry[1]
    # Per world, the first row is valid and still not written.
    rows = bad if shared else np.stack([np.float32([0, 0, 3, 0, 0, 0, 1]), bad])
    with pytest.raises(ValueError) as error:
        data.set_dof_pos(rows, free_body)
    assert str(error.value) == message
    assert data.dof_pos.tobytes() == before


def test_actuator_ctrls_without_actuators(free_body):
    data = SceneData(free_body, [2])
    assert data.actuator_ctrls.shape == (2, 0)
    with pytest.raises(ValueError, match=r"^assertion failed: chunk_size > 0$"):
        data.actuator_ctrls = [1.0]
    data.actuator_ctrls = []
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        del data.actuator_ctrls


def test_actuator_ctrls(arm):
    if arm.num_actuators == 0:
        pytest.skip("the arm's actuators are not compiled into models yet")
    data = SceneData(arm, [2])
    width = arm.num_actuators
    values = np.arange(2 * width, dtype=np.float32)
    data.actuator_ctrls = values.reshape(2, width)
    assert (data.actuator_ctrls == values.reshape(2, width)).all()
    assert (arm.get_actuator_ctrls(data[1]) == values[width:]).all()
    with pytest.raises(ValueError, match="^ParallelZip: inconsistent length"):
        data.actuator_ctrls = values[:width]
    with pytest.raises(ValueError, match=r"^ data length \d+ is not divisible by chunk size"):
        data.actuator_ctrls = values[:-1]


@pytest.mark.parametrize("value", [
    lambda w: np.asfortranarray(np.arange(2 * w, dtype=np.float32).reshape(2, w)),
    lambda w: np.arange(2 * w, dtype=np.float64),
    lambda w: np.arange(2 * w, dtype=np.int32).reshape(2, w),
    lambda w: np.arange(2 * w, dtype=np.int64),
    lambda w: list(range(2 * w)),
    lambda w: tuple(float(v) for v in range(2 * w)),
])
def test_actuator_ctrls_conversions(arm, value):
    # Every accepted form gives the same values, row-major.
    data = SceneData(arm, [2])
    width = arm.num_actuators
    data.actuator_ctrls = value(width)
    assert data.actuator_ctrls.tolist() == np.arange(2 * width, dtype=np.float32).reshape(2, width).tolist()


@pytest.mark.parametrize("value, text", [
    (lambda w: np.zeros((2, w), np.uint8), "Expected a numpy array of floats. got <class 'numpy.ndarray'>"),
    (lambda w: np.zeros((2, w), np.float16), "Expected a numpy array of floats. got <class 'numpy.ndarray'>"),
    (lambda w: np.float32(1), "Expected a numpy array of floats. got <class 'numpy.float32'>"),
    (lambda w: "1", "Expected a numpy array of floats. got <class 'str'>"),
    (lambda w: np.zeros(4 * w, np.float64)[::2], "The given array is not contiguous"),
    (lambda w: ["a"] * (2 * w), "must be real number, not str"),
])
def test_actuator_ctrls_refusals_write_nothing(arm, value, text):
    data = SceneData(arm, [2])
    data.actuator_ctrls = np.ones((2, arm.num_actuators), np.float32)
    with pytest.raises(TypeError) as error:
        data.actuator_ctrls = value(arm.num_actuators)
    assert str(error.value).endswith(text)
    assert (data.actuator_ctrls == 1).all()


@pytest.mark.parametrize("bad_row, norm, accepted", [(None, 1.0, True), (2, 1.00005, True), (2, 1.001, False)])
def test_set_dof_pos_quaternion_norms_per_world(free_body, bad_row, norm, accepted):
    data = SceneData(free_body, [4])
    rows = np.tile(np.float32([0, 0, 1, 0, 0, 0, 1]), (4, 1))
    rows[:, 0] = np.arange(4)
    if bad_row is not None:
        rows[bad_row, 6] = norm
    before = data.dof_pos.tobytes()
    if accepted:
        data.set_dof_pos(rows, free_body)
        assert (data.dof_pos == rows).all()  # stored as given, not renormalised
        return
    with pytest.raises(ValueError) as error:
        data.set_dof_pos(rows, free_body)
    assert str(error.value) == (
        "The dof pos at index 3 is invalid: [0.0, 0.0, 0.0, 1.001], it should be a normalized quaternion.")
    assert data.dof_pos.tobytes() == before


def test_set_dof_pos_checks_the_model_fits(free_body, arm):
    # Both have seven position coordinates; the arm has seven velocities, the free body six.
    data = SceneData(arm, [2])
    before = data.dof_pos.tobytes()
    with pytest.raises(RuntimeError) as error:
        data.set_dof_pos(np.float32([0, 0, 1, 0, 0, 0, 1]), free_body)
    assert str(error.value) == ("SceneData does not fit this model: its worlds have 7 dof positions, 7 dof velocities "
                                "and 8 links, the model has 7, 6 and 3")
    assert data.dof_pos.tobytes() == before
    with pytest.raises(TypeError, match="^argument 'model'"):
        data.set_dof_pos(np.zeros(7, np.float32), None)
