"""Module initialisation, registration order and the root functions that load nothing."""

import subprocess
import sys

import numpy as np
import pytest

import velorin

SUBMODULES = ["coacd", "query", "write", "kvr", "render", "ik", "osc", "viewer", "low"]


@pytest.mark.parametrize("name", SUBMODULES)
def test_submodule_registered_in_sys_modules(name):
    assert sys.modules[f"velorin.{name}"] is getattr(velorin, name)


def test_submodules_import_by_dotted_name():
    import velorin.kvr
    from velorin import low

    assert velorin.kvr is sys.modules["velorin.kvr"]
    assert low.IntegrationType is velorin.low.IntegrationType
    assert not hasattr(velorin, "IntegrationType")


def test_dir_lists_registered_names():
    names = set(dir(velorin))
    expected = {"real_dtype", "init_thread_pool", "SceneModel", "SceneData", "Options", "ReportFlags", "Shape",
                "DisjointIndices", "Body", "GeomHField", "AdhesionActuator", "CameraMgr", "Camera", *SUBMODULES}
    assert expected <= names


def test_real_dtype_is_float32():
    assert velorin.real_dtype() == "float32"
    assert np.dtype(velorin.real_dtype()) == np.float32
    assert velorin.real_dtype.__text_signature__ == "()"


def test_init_thread_pool_refuses_str_core_ids():
    with pytest.raises(TypeError, match="Can't extract `str` to `Vec`"):
        velorin.init_thread_pool(core_ids="012")


def test_import_starts_no_thread():
    code = "import os, velorin; print(len(os.listdir('/proc/self/task')))"
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    assert out.stdout.strip() == "1"
