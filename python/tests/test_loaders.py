"""Robot files through the Python entries: attached models, scene documents
including MJCF and URDF arms, height fields, file names that are not UTF-8,
and refusals that name the file."""
import os
import pathlib
import re

import pytest

import velorin
from velorin import kvr

MODELS = pathlib.Path(__file__).resolve().parents[2] / "src" / "velorin" / "tests" / "loader" / "models"


def test_attached_models_load_from_every_entry():
    path = MODELS / "attach" / "two_arms.xml"
    model = velorin._load_model_from_mjcf_urdf_file(str(path))
    assert model.num_dof_pos == 4
    for world in (kvr._from_mjcf_urdf_file(str(path)), kvr.from_str(path.read_text(), "mjcf", file_path=str(path))):
        names = [b.link.name for b in world.hierarchy.bodies]
        assert names == ["left_mount", "right_mount"]
        assert [k.name for k in world.keyframes] == ["home", "left_bent", "right_bent"]


def test_scene_document_with_robot_includes_loads_and_steps():
    path = MODELS / "includes" / "two_robots.kvrx.json"
    model = velorin._load_model_from_mjcf_urdf_file(str(path))
    assert model.num_dof_pos == 4
    data = velorin.SceneData(model)
    for _ in range(100):
        velorin.step(model, data)
    world = kvr.from_str(path.read_text(), "kvr", file_path=str(path))
    assert len(world.hierarchy.bodies) == 2


def test_inline_ramp_and_two_fields_on_one_image_load():
    for name in ("ramp_inline.xml", "ramp_file.xml", "two_fields_one_png.xml"):
        velorin._load_model_from_mjcf_urdf_file(str(MODELS / "ramp" / name))


@pytest.mark.parametrize("name", ["direct.xml", "in_frame.xml", "in_replicate.xml"])
def test_nested_floating_bodies_are_refused(name):
    with pytest.raises(RuntimeError, match="a nested body can not float"):
        velorin._load_model_from_mjcf_urdf_file(str(MODELS / "nested_free" / name))


JOINT = '<mujoco><worldbody><body><joint name="{}"/><geom size="0.1"/></body></worldbody></mujoco>'


@pytest.mark.parametrize(
    "name, text",
    [
        ("a&#xD800;b", "Invalid UTF-8 in attribute `name` of element `joint` at line: 1"),
        ("a&#x110000;b", "Invalid UTF-8 in attribute `name` of element `joint` at line: 1"),
    ],
    ids=["surrogate", "beyond_u10ffff"],
)
def test_names_python_cannot_decode_are_refused(name, text):
    with pytest.raises(RuntimeError, match=re.escape(text)):
        velorin.load_mjcf_str(JOINT.format(name))


def test_files_that_are_not_utf8_are_refused_with_the_line(tmp_path):
    mjcf = tmp_path / "overlong.xml"
    mjcf.write_bytes(b'<mujoco>\n<worldbody><body><joint name="a\xc0\x80b"/></body></worldbody></mujoco>')
    with pytest.raises(RuntimeError, match=re.escape("failed to load scene, Invalid UTF-8 at line: 2")):
        velorin._load_model_from_mjcf_urdf_file(str(mjcf))
    urdf = tmp_path / "robot.urdf"
    urdf.write_text('<robot name="r"><link name="a&#xDFFF;"/></robot>')
    with pytest.raises(RuntimeError, match="Invalid UTF-8 in attribute `name` of element `link`"):
        velorin._load_model_from_mjcf_urdf_file(str(urdf))


def test_file_names_that_are_not_utf8_reach_both_file_entries(tmp_path):
    # Python holds such a name with surrogate escapes; the loaders see its bytes.
    scene = tmp_path / os.fsdecode(b"sc\xffne.xml")
    scene.write_text(JOINT.format("hinge"))
    assert velorin._load_model_from_mjcf_urdf_file(str(scene)).num_dof_pos == 1
    world = kvr._from_mjcf_urdf_file(str(scene))
    assert len(world.hierarchy.bodies) == 1 and kvr.build(world).num_dof_pos == 1
    assert world.source_path == str(scene)  # read back as Python holds the name
    missing = f"read_to_buf failed: {tmp_path}/m\ufffdssing.xml: No such file or directory"
    for load, text in ((velorin._load_model_from_mjcf_urdf_file, "failed to load scene, " + missing),
                       (kvr._from_mjcf_urdf_file, missing)):
        with pytest.raises(RuntimeError) as raised:
            load(str(tmp_path / os.fsdecode(b"m\xffssing.xml")))
        assert str(raised.value) == text
        assert load(os.fsencode(scene)) is not None  # the name's bytes, as they are
        with pytest.raises(TypeError) as raised:
            load(3)
        assert str(raised.value) == "argument 'path': 'int' object cannot be converted to 'PyString'"


BALL_SPRINGS = """<mujoco><worldbody>
  <body name="upper" pos="0 0 1"><joint name="shoulder" type="ball" damping="{damping}" stiffness="{stiffness}"/>
    <geom size="0.1"/>
    <body name="lower" pos="0 0 -0.3"><joint name="elbow" type="hinge" damping="0.5"/><geom size="0.1"/></body>
  </body>
</worldbody></mujoco>"""


@pytest.mark.parametrize("damping, stiffness, warning", [
    ("0.5", "0", 'ball joint "shoulder" has stiffness 0 and damping 0.5, which are not applied: ball joints have no '
                 "springs or damping"),
    ("0", "2", 'ball joint "shoulder" has stiffness 2 and damping 0, which are not applied'),
    ("0", "0", None),
])
def test_a_ball_joints_spring_and_damping_are_named_once_at_load(capfd, damping, stiffness, warning):
    model = velorin.load_mjcf_str(BALL_SPRINGS.format(damping=damping, stiffness=stiffness))
    data = velorin.SceneData(model)
    model.step_n(data, 5)
    err = capfd.readouterr().err
    if warning is None:
        assert "ball joint" not in err
    else:
        assert err.count("ball joint \"shoulder\"") == 1 and warning in err
    # The hinge keeps its damping: nothing said of it.
    assert "elbow" not in err
