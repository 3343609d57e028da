"""USD stages through the Python entries: the USDA arm loads, steps and
matches its MJCF twin; broken stages raise with the importer's text."""
import pathlib

import numpy as np
import pytest

import velorin
from velorin import kvr

ARM = pathlib.Path(__file__).resolve().parents[2] / "src" / "usd2kvr" / "tests" / "models" / "arm"


def test_usda_arm_loads_steps_and_matches_its_mjcf_twin():
    model = velorin._load_model_from_mjcf_urdf_file(str(ARM / "arm.usda"))
    twin = velorin._load_model_from_mjcf_urdf_file(str(ARM / "arm.xml"))
    assert model.num_dof_pos == twin.num_dof_pos == 3
    np.testing.assert_allclose(model.joint_limits, twin.joint_limits, rtol=1e-6)
    assert model.options.timestep == pytest.approx(1.0 / 240.0)
    data = velorin.SceneData(model)
    for _ in range(100):
        velorin.step(model, data)
    world = kvr._from_mjcf_urdf_file(str(ARM / "arm.usda"))
    masses = []
    link = world.hierarchy.bodies[0].link
    while True:
        masses.append(link.inertial.mass)
        if not link.children:
            break
        link = link.children[0]
    assert masses == pytest.approx([2.0, 1.5, 0.5])


@pytest.mark.parametrize(
    "name, text, message",
    [
        ("crate.usdc", b"PXR-USDC\x00\x00", "binary USD (crate) layers are not supported yet: "),
        ("broken.usda", b'#usda 1.0\ndef "A" {\n', "expected `}`"),
        (
            "loop.usda",
            b'#usda 1.0\ndef "a" ( prepend apiSchemas = ["PhysicsRigidBodyAPI"] ) {}\n'
            b'def PhysicsRevoluteJoint "j" { rel physics:body0 = </a> rel physics:body1 = </a> }\n',
            "joint /j has identical endpoints /a",
        ),
    ],
)
def test_broken_stages_raise_with_the_importer_text(tmp_path, name, text, message):
    path = tmp_path / name
    path.write_bytes(text)
    with pytest.raises(RuntimeError, match="failed to compile USD") as raised:
        velorin._load_model_from_mjcf_urdf_file(str(path))
    assert message in str(raised.value)


def test_scene_document_includes_a_usd_stage(tmp_path):
    document = tmp_path / "scene.kvrx.json"
    document.write_text('{"includes": [{"path": "%s"}], "kvr": {}}' % (ARM / "arm.usda"))
    model = velorin._load_model_from_mjcf_urdf_file(str(document))
    assert model.num_dof_pos == 3
