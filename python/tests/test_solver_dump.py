"""The solver dump as a user switches it on: environment variables read once
per process, one JSON file per selected primal Newton island solve."""

import json
import os
import subprocess
import sys

import pytest

import velorin

SCENE = """
<mujoco>
  <custom><text name="solver_type" data="{solver}"/></custom>
  <worldbody>
    <geom type="plane" size="10 10 0.1"/>
    <body pos="0 0 0.09"><freejoint/><geom type="box" size="0.1 0.1 0.1" mass="1"/></body>
    <body pos="1 0 0.09"><freejoint/><geom type="sphere" size="0.1" mass="1"/></body>
  </worldbody>
</mujoco>
"""

STEPS = """
import sys, velorin
model = velorin.load_mjcf_str(sys.stdin.read())
data = velorin.SceneData(model)
for _ in range(3):
    model.step(data)
"""


def run_steps(tmp_path, solver, **variables):
    env = dict(os.environ, **{f"VELORIN_SOLVER_DUMP_{k}": v for k, v in variables.items()})
    # The child runs in tmp_path: it finds the module where this process found it.
    env["PYTHONPATH"] = os.pathsep.join([os.path.dirname(velorin.__file__), env.get("PYTHONPATH", "")])
    done = subprocess.run([sys.executable, "-c", STEPS], input=SCENE.format(solver=solver), env=env, cwd=tmp_path,
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    return done


@pytest.mark.parametrize("solver, variables, written", [
    # Two islands a step: the limit keeps the first two sequence numbers only.
    ("newton", {"LIMIT": "2"}, ["solver_dump_000000_primal_newton.json", "solver_dump_000001_primal_newton.json"]),
    ("newton", {"SEQUENCES": " 3, x, ,5", "SOLVERS": "NEWTON"},
     ["solver_dump_000003_primal_newton.json", "solver_dump_000005_primal_newton.json"]),
    ("newton", {"SOLVERS": "pgs"}, []),
    ("pgs", {}, []),  # projected Gauss-Seidel solves never dump
])
def test_selected_solves_are_written(tmp_path, solver, variables, written):
    run_steps(tmp_path, solver, DIR=str(tmp_path / "dumps"), SCENE="two bodies", **variables)
    found = sorted(os.listdir(tmp_path / "dumps")) if (tmp_path / "dumps").exists() else []
    assert found == written
    for name in found:
        record = json.loads((tmp_path / "dumps" / name).read_text())
        assert list(record)[:5] == ["schema_version", "sequence", "scene", "backend", "solver_type"]
        assert (record["scene"], record["backend"], record["solver_type"]) == ("two bodies", "primal_newton", "Newton")
        assert record["input"]["eq_lambda"] is None and record["input"]["J_eq"]["row_offsets"] == [0]
        assert [label["kind"] for label in record["row_labels"]["unilateral"][:2]] == ["normal", "coulomb_tangent"]


def test_empty_directory_writes_into_the_working_directory(tmp_path):
    done = run_steps(tmp_path, "newton", DIR="", LIMIT="1")
    assert "failed" not in done.stderr
    assert (tmp_path / "solver_dump_000000_primal_newton.json").exists()


INPUT_KEYS = ["v", "inv_h", "J_uni", "J_eq", "lambda", "eq_lambda", "uni_bounciness", "uni_velocity_bias",
              "uni_position_error", "uni_inv_eff_mass_scale", "uni_inv_eff_mass_add", "uni_lambda_lower_bound",
              "uni_lambda_upper_bound", "uni_tangent_friction", "eq_position_error", "eq_inv_eff_mass_scale",
              "eq_inv_eff_mass_add"]


def test_a_dump_holds_exactly_its_documented_keys(tmp_path):
    run_steps(tmp_path, "newton", DIR=str(tmp_path), LIMIT="1")
    record = json.loads((tmp_path / "solver_dump_000000_primal_newton.json").read_text())
    assert list(record) == ["schema_version", "sequence", "scene", "backend", "solver_type", "options", "input",
                            "output", "row_labels"]
    assert list(record["options"]) == ["dt", "max_iterations", "tolerance", "relaxation"]
    assert list(record["input"]) == INPUT_KEYS
    assert list(record["output"]) == ["velocity", "lambda", "eq_lambda", "equality_iter_result",
                                      "unilateral_iter_result"]
    assert list(record["row_labels"]["unilateral"][0]) == ["index", "global_index", "kind", "label",
                                                           "normal_jacobi_index"]
