"""Module initialisation, registration order and the root functions."""

import os
import subprocess
import sys

import numpy as np
import pytest

import velorin
from conftest import REPO, SCENES, load

SUBMODULES = ["coacd", "query", "write", "kvr", "render", "ik", "osc", "viewer", "low"]


def run_python(code):
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=os.environ)


@pytest.mark.parametrize("name", SUBMODULES)
def test_submodule_registered_in_sys_modules(name):
    assert sys.modules[f"velorin.{name}"] is getattr(velorin, name)


def test_submodules_import_by_dotted_name():
    import velorin.kvr
    from velorin import low

    assert velorin.kvr is sys.modules["velorin.kvr"]
    assert low.IntegrationType is velorin.low.IntegrationType
    assert not hasattr(velorin, "IntegrationType")


REGISTRATION_ORDER = [
    "_load_model_from_mjcf_urdf_file", "load_mjcf_str", "step", "forward_kinematic", "real_dtype",
    "init_thread_pool", "coacd", "SceneModel", "ReportFlags", "SceneData", "query", "write", "Options", "Body",
    "Link", "Geom", "GeomSphere", "GeomCapsule", "GeomCylinder", "GeomCuboid", "GeomEllipsoid", "GeomPlane",
    "GeomMesh", "GeomSDF", "GeomHField", "GeomInfinitePlane", "HField", "FloatingBase", "Joint", "Keyframe",
    "Actuator", "PositionActuator", "VelocityActuator", "GeneralActuator", "MotorActuator", "AdhesionActuator",
    "ActuatorOverrideError", "ActuatorOverrideInvalidValueError", "ActuatorOverrideUnsupportedTypeError", "Site",
    "SiteShape", "ContactQuery", "Mocap", "Shape", "TerrainScanner", "DisjointIndices", "kvr", "CameraMgr", "Camera",
    "render", "ik", "osc", "viewer", "low",
]


def test_registration_order():
    names = [name for name in vars(velorin) if name in REGISTRATION_ORDER]
    assert names == REGISTRATION_ORDER
    assert set(REGISTRATION_ORDER) <= set(dir(velorin))


@pytest.mark.parametrize("cls", [velorin.SceneModel, velorin.Options, velorin.ReportFlags, velorin.Body,
                                 velorin.Shape, velorin.low.IntegrationType])
def test_classes_without_constructor(cls):
    with pytest.raises(TypeError, match=f"No constructor defined for {cls.__name__}"):
        cls()


def test_docstrings_start_with_text_signature():
    assert velorin.real_dtype.__text_signature__ == "()"
    assert velorin.init_thread_pool.__text_signature__ == "(num_threads=None, core_ids=None)"
    assert velorin.step.__doc__.startswith("Advance the simulation by one step.")


def test_real_dtype_is_float32():
    assert velorin.real_dtype() == "float32"
    assert np.dtype(velorin.real_dtype()) == np.float32


def test_import_owns_logging_without_warning():
    out = subprocess.run([sys.executable, "-W", "error", "-c", "import velorin"], capture_output=True, text=True,
                         env=os.environ)
    assert out.returncode == 0 and "RuntimeWarning" not in out.stderr, out.stderr


def test_import_starts_no_thread():
    out = run_python("import os, velorin; print(len(os.listdir('/proc/self/task')))")
    assert out.stdout.strip() == "1", out.stderr


@pytest.mark.parametrize("kwargs, error, text", [
    ({"core_ids": "012"}, TypeError, "argument 'core_ids': Can't extract `str` to `Vec`"),
    ({"core_ids": [0, "a"]}, TypeError, "argument 'core_ids'"),
    ({"num_threads": -1}, OverflowError, "argument 'num_threads'"),
    ({"num_threads": "2"}, TypeError, "argument 'num_threads'"),
])
def test_init_thread_pool_argument_errors(kwargs, error, text):
    with pytest.raises(error, match=text):
        velorin.init_thread_pool(**kwargs)


def test_init_thread_pool_once_per_process():
    code = (
        "import velorin\n"
        "for arguments in [dict(core_ids=[]), dict(core_ids=[1 << 40]), dict(num_threads=2), dict(num_threads=2)]:\n"
        "    try:\n"
        "        velorin.init_thread_pool(**arguments)\n"
        "        print('built')\n"
        "    except RuntimeError as e:\n"
        "        print(e)\n")
    out = run_python(code)
    assert out.stdout.splitlines() == [
        "CPU affinity core list is empty",
        f"CPU core id {1 << 40} is not available",
        "built",
        "the shared worker pool is already initialized",
    ], out.stderr


def test_init_thread_pool_after_step_raises(free_body):
    velorin.step(free_body, velorin.SceneData(free_body))
    with pytest.raises(RuntimeError, match="already initialized"):
        velorin.init_thread_pool(2)


@pytest.mark.parametrize("path, text", [
    ("/nonexistent/scene.json", "failed to load scene, "),
    ("scene.XML", "failed to load scene, Invalid extension: "),
])
def test_load_failures(path, text):
    with pytest.raises(RuntimeError) as error:
        velorin._load_model_from_mjcf_urdf_file(path)
    assert str(error.value).startswith(text)


def test_load_relative_path_resolves_against_working_directory(monkeypatch):
    monkeypatch.chdir(SCENES)
    assert velorin._load_model_from_mjcf_urdf_file("free_body.kvr.json").num_dof_pos == 7


def test_load_mjcf_str_matches_file():
    text = (REPO / "models" / "pendulum.xml").read_text()
    from_text = velorin.load_mjcf_str(text)
    from_file = load(REPO / "models" / "pendulum.xml")
    assert from_text.link_names == from_file.link_names
    with pytest.raises(RuntimeError, match="^failed to load scene, "):
        velorin.load_mjcf_str("<mujoco><worldbody>")


@pytest.mark.parametrize("joint", ["<freejoint/>", '<joint type="hinge"/>'])
@pytest.mark.parametrize("pos, shown", [("0 nan 0.2", "[0, nan, 0.2]"), ("0 0 1e39", "[0, 0, inf]")])
def test_load_mjcf_str_refuses_non_finite_body_poses(joint, pos, shown):
    text = f'<mujoco><worldbody><body pos="{pos}">{joint}<geom type="sphere" size="0.1"/></body></worldbody></mujoco>'
    with pytest.raises(RuntimeError) as error:
        velorin.load_mjcf_str(text)
    assert str(error.value) == ("failed to load scene, Link '<unnamed>' at body index 0, link index 0: pose "
                                f"[0, 0, 0, 1] {shown} is not finite")


def test_root_step_checks_arguments(free_body):
    with pytest.raises(TypeError, match="argument 'data'"):
        velorin.step(free_body, None)
    with pytest.raises(TypeError, match="argument 'model'"):
        velorin.forward_kinematic(None, velorin.SceneData(free_body))


def test_readme_shows_the_example_setup_runs():
    readme = (REPO / "README.md").read_text()
    example = (REPO / "python" / "examples" / "step_batch.py").read_text()
    assert f"```python\n{example}```" in readme
    assert "python/examples/step_batch.py" in (REPO / "setup.sh").read_text()
