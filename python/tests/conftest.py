import pathlib

import pytest

import velorin

REPO = pathlib.Path(__file__).resolve().parents[2]
SCENES = pathlib.Path(__file__).resolve().parent / "scenes"


def load(path):
    return velorin._load_model_from_mjcf_urdf_file(str(path))


@pytest.fixture(scope="module")
def pendulum():
    return load(REPO / "models" / "pendulum.kvr.json")


@pytest.fixture(scope="module")
def free_body():
    return load(SCENES / "free_body.kvr.json")


@pytest.fixture(scope="module")
def arm():
    return load(REPO / "models" / "arm7.kvr.json")


@pytest.fixture(scope="module")
def bulk():
    """Two free bodies, a mocap, a body fixed to the world, a hinge and a ball, four actuator kinds."""
    return load(SCENES / "bulk.xml")
