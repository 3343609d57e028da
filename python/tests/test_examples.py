"""The shipped examples run as users run them, and the scene documents of
models/ hold what their MJCF sources hold."""

import os
import pathlib
import subprocess
import sys

import numpy as np
import pytest

import velorin
from conftest import REPO

EXAMPLES = sorted((REPO / "python" / "examples").glob("*.py"))
# Examples that take a link view (a scanner's frame) run once the module has them.
NEEDS_LINK_VIEWS = {"terrain_scan.py"}


@pytest.mark.parametrize("script", EXAMPLES, ids=lambda p: p.name)
def test_example_runs(script):
    if script.name in NEEDS_LINK_VIEWS and not hasattr(velorin.SceneModel, "get_link"):
        pytest.skip("needs the link views")
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in [str(pathlib.Path(velorin.__file__).parent),
                                                    env.get("PYTHONPATH", "")] if p)
    done = subprocess.run([sys.executable, str(script)], env=env, cwd=REPO, capture_output=True, text=True,
                          timeout=300)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip()


def test_the_examples_are_found():
    assert {p.name for p in EXAMPLES} >= {"step_batch.py", "kvr_attach.py", "terrain_scan.py"}


def test_arm_document_holds_the_sensors_of_its_source():
    document = velorin._load_model_from_mjcf_urdf_file(str(REPO / "models" / "arm7.kvr.json"))
    source = velorin._load_model_from_mjcf_urdf_file(str(REPO / "models" / "arm7.xml"))
    assert document.num_sensors == source.num_sensors == 14
    names = [f"q{i}" for i in range(7)] + [f"dq{i}" for i in range(7)]
    values = []
    for model in (document, source):
        data = velorin.SceneData(model)
        data.set_dof_pos(np.linspace(-0.3, 0.3, model.num_dof_pos).astype(np.float32), model)
        model.step_n(data, 20)
        values.append(model.get_sensor_values(names, data))
    assert np.allclose(values[0], values[1], atol=1e-5)
    assert np.abs(values[0]).max() > 0


def test_arm_document_holds_the_geometry_of_its_source():
    """Every link of the arm is drawn and collides (a drawn-only and a colliding geometry), over a floor."""
    document = velorin._load_model_from_mjcf_urdf_file(str(REPO / "models" / "arm7.kvr.json"))
    source = velorin._load_model_from_mjcf_urdf_file(str(REPO / "models" / "arm7.xml"))

    def geometry(model):
        return [(g.name, g.link.name if g.link else None, g.shape, g.visual_only, g.collision_group,
                 g.collision_affinity, tuple(np.round(g.size, 6)), tuple(np.round(g.local_pose, 6))) for g in model.geoms]

    assert geometry(document) == geometry(source)
    for link in document.link_names:
        kinds = {g.visual_only for g in document.geoms if g.link is not None and g.link.name == link}
        assert kinds == {True, False}, link
    floor = document.get_geom("floor")
    assert floor.link is None and floor.shape == velorin.Shape.Plane and not floor.visual_only


def test_terrain_document_holds_what_its_source_holds():
    source = velorin._load_model_from_mjcf_urdf_file(str(REPO / "models" / "terrain_robot.xml"))
    document = velorin._load_model_from_mjcf_urdf_file(str(REPO / "models" / "terrain_robot.kvr.json"))
    assert document.geom_names == source.geom_names and document.link_names == source.link_names
    np.testing.assert_array_equal(document.get_hfield("hills").height_matrix, source.get_hfield("hills").height_matrix)
    positions = []
    for model in (document, source):
        data = velorin.SceneData(model, [2])
        start = np.tile(model.compute_init_dof_pos(), (2, 1)).astype(np.float32)
        start[1, :2] = [1.0, -0.5]
        data.set_dof_pos(start, model)
        data.actuator_ctrls = np.array([[0.2, -0.2, 0.1, 0.0]] * 2, np.float32)
        model.step_n(data, 300)
        positions.append(data.dof_pos)
    np.testing.assert_array_equal(positions[0], positions[1])
