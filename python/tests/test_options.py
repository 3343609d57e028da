"""Options and ReportFlags: live views of a model's settings."""

import numpy as np
import pytest

import velorin
from conftest import SCENES, load


@pytest.fixture
def model():
    return load(SCENES / "free_body.kvr.json")


def test_each_access_is_a_new_view_of_one_model(model):
    first, second = model.options, model.options
    assert first is not second
    first.timestep = 0.005
    assert second.timestep == np.float32(0.005)
    data = velorin.SceneData(model)
    model.step(data)
    assert data.dof_vel[2] == pytest.approx(-9.81 * 0.005, rel=1e-6)


@pytest.mark.parametrize("name, value, error, text", [
    ("timestep", 0, ValueError, "^Timestep must be positive.$"),
    ("timestep", -0.5, ValueError, "^Timestep must be positive.$"),
    ("timestep", "fast", TypeError, "argument 'value'"),
    ("solver_tolerance", -1.0, ValueError, "^Solver tolerance must be positive.$"),
    ("max_iterations", 0, ValueError, "^Max iterations must be greater than zero.$"),
    ("max_iterations", -3, OverflowError, "argument 'value'"),
    ("max_iterations", 2**64, OverflowError,
     "^argument 'value': 18446744073709551616 is too large, the largest accepted is 18446744073709551615$"),
    ("timestep", float("inf"), ValueError, "^Timestep must be finite, got inf.$"),
    ("timestep", float("nan"), ValueError, "^Timestep must be finite, got NaN.$"),
    ("timestep", 1e39, ValueError, "^Timestep must be finite, got inf.$"),
    ("gravity", [0, float("nan"), -9.81], ValueError, r"^Gravity must be finite, got \[0.0, NaN, -9.81\].$"),
    ("gravity", np.float32([0, 0, -np.inf]), ValueError, r"^Gravity must be finite, got \[0.0, 0.0, -inf\].$"),
    ("disable_gravity", 1, TypeError, "argument 'value'"),
    ("gravity", {"x": 0}, TypeError, r"^Gravity must be a numpy array of shape \(3,\) or a list of three floats.$"),
    ("gravity", [0, -1], TypeError, r"^Gravity must be a numpy array"),
    ("gravity", np.zeros(2, np.float32), TypeError, r"^Gravity must be a numpy array"),
    ("gravity", np.zeros(6, np.float32)[::2], TypeError, "^The given array is not contiguous$"),
])
def test_refused_values_keep_the_old_one(model, name, value, error, text):
    before = getattr(model.options, name)
    with pytest.raises(error, match=text):
        setattr(model.options, name, value)
    assert np.array_equal(getattr(model.options, name), before)
    # The model still steps to finite worlds.
    data = velorin.SceneData(model)
    model.step(data)
    assert np.isfinite(data.dof_pos).all()


@pytest.mark.parametrize("name, value, expected", [
    ("timestep", 0.005, np.float32(0.005)),
    ("max_iterations", 7, 7),
    ("solver_tolerance", 1e-6, np.float32(1e-6)),
    ("disable_gravity", True, True),
    ("disable_contacts", True, True),
    ("gravity", [0, 0, -1], [0, 0, -1]),
    ("gravity", np.float32([0, 0, -1, 5]), [0, 0, -1]),
])
def test_written_values_read_back(model, name, value, expected):
    setattr(model.options, name, value)
    assert np.array_equal(getattr(model.options, name), expected)


def test_gravity_reads_are_copies(model):
    gravity = model.options.gravity
    gravity[2] = 100
    assert model.options.gravity[2] == np.float32(-9.81)


@pytest.mark.parametrize("name", ["timestep", "gravity", "max_iterations", "solver_tolerance", "disable_gravity",
                                  "disable_contacts"])
def test_options_cannot_be_deleted(model, name):
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        delattr(model.options, name)


def test_options_text():
    model = load(SCENES / "no_gravity_option.kvr.json")
    model.options.timestep = 1.0
    assert str(model.options) == (
        "Options(\n"
        "                    timestep=1,\n"
        "                    gravity=[[-0.0, -0.0, -9.81]],\n"
        "                    max_iterations=100,\n"
        "                    solver_tolerance=0.001,\n"
        "                    disable_gravity=false,\n"
        "                    disable_contacts=false,\n"
        "                )")


def test_property_docstrings():
    assert velorin.Options.timestep.__doc__ == "float: The delta time for each simulation step."
    assert velorin.ReportFlags.contact_forces.__doc__ == "bool: Whether the contact-force report is enabled."
