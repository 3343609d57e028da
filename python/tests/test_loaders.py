"""Robot files through the Python entries: attached models, scene documents
including MJCF and URDF arms, height fields, file names that are not UTF-8,
and refusals that name the file."""
import base64
import json
import os
import pathlib
import re
import struct
import zlib

import numpy as np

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


def test_included_names_take_the_composed_include_name_as_suffix(tmp_path):
    # The composed name of a top-level include is "/" and its name, and the
    # suffix is "/" and the composed name: link r of an include named r1 is
    # r//r1, one named hand inside it r//r1/hand. An include without a name
    # takes the included world's name (here the MJCF model's).
    (tmp_path / "sub").mkdir()
    (tmp_path / "sub" / "robot.xml").write_text('<mujoco model="bot"><worldbody><body name="r">'
                                                '<joint name="j"/><geom size="0.1"/></body></worldbody></mujoco>')
    (tmp_path / "sub" / "arm.kvrx.json").write_text(json.dumps(
        {"includes": [{"path": "robot.xml", "name": "hand", "position": [0, 1, 0]}], "kvr": {}}))
    (tmp_path / "scene.kvrx.json").write_text(json.dumps({"includes": [
        {"path": "sub/robot.xml", "name": "r1"}, {"path": "sub/robot.xml", "position": [2, 0, 0]},
        {"path": "sub/arm.kvrx.json", "name": "r1", "position": [4, 0, 0]}], "kvr": {}}))
    model = velorin._load_model_from_mjcf_urdf_file(str(tmp_path / "scene.kvrx.json"))
    assert model.link_names == ["r//r1", "r//bot", "r//r1/hand"]
    assert model.joint_names == ["j//r1", "j//bot", "j//r1/hand"]
    data = velorin.SceneData(model)
    model.forward_kinematic(data)
    np.testing.assert_allclose(model.get_link("r//r1/hand").get_pose(data)[:3], [4, 1, 0], atol=1e-6)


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


# Bytes are checked up to each element as it is read, file by file, and
# named by the line and file they stand in; an include is expanded before
# the bytes in front of it are checked.
@pytest.mark.parametrize("main, part, message", [
    (b"<mujoco>\n<!-- \xff -->\n<worldbody/></mujoco>", None, "Invalid UTF-8 at line: 2 in: {}/main.xml"),
    (b'<mujoco>\n<worldbody><body><joint name="a\xc0\x80b"/></body></worldbody></mujoco>', None,
     "Invalid UTF-8 at line: 2 in: {}/main.xml"),
    (b'<mujoco>\n<worldbody>\n<body name="a\xffb"/></worldbody></mujoco>', None,
     "Invalid UTF-8 at line: 3 in: {}/main.xml"),
    (b'<mujoco><include file="p\xffrt.xml"/></mujoco>', None, "Invalid UTF-8 in include file path"),
    (b'<mujoco><include file="part.xml"/></mujoco>', b"<mujoco>\n<!-- \xff -->\n<worldbody/></mujoco>",
     "Invalid UTF-8 at line: 2 in: {}/part.xml"),
    (b'<mujoco><!-- \xff --><include file="gone.xml"/><worldbody/></mujoco>', None,
     "I/O error: read_to_buf failed: {}/gone.xml: No such file or directory"),
    (b"<mujoco><worldbody/>\xff</mujoco>", None, "Invalid UTF-8 in the text of element `mujoco` at line: 1"),
    (b"<mujoco><worldbody/><!-- \xff --></mujoco>", None, None),
], ids=["comment", "overlong", "name_byte", "include_path", "included_file", "include_first", "trailing_text",
        "trailing_comment"])
def test_mjcf_files_that_are_not_utf8_are_refused_where_read(tmp_path, main, part, message):
    (tmp_path / "main.xml").write_bytes(main)
    if part is not None:
        (tmp_path / "part.xml").write_bytes(part)
    for load, prefix in ((kvr._from_mjcf_urdf_file, ""), (velorin._load_model_from_mjcf_urdf_file,
                                                          "failed to load scene, ")):
        if message is None:
            assert load(str(tmp_path / "main.xml")) is not None
            continue
        with pytest.raises(RuntimeError) as raised:
            load(str(tmp_path / "main.xml"))
        assert str(raised.value) == prefix + message.format(tmp_path)


def test_urdf_names_that_are_not_utf8_are_refused(tmp_path):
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


def png(width=1, height=1):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + b"\x80\x40\x20" * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


# A tetrahedron whose effect samples textures/skin.png, written as exporters
# write textured materials: the sampler names its surface in a text <source>.
TEXTURED_COLLADA = """<?xml version="1.0"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
 <library_images><image id="skin-image"><init_from>textures/skin.png</init_from></image></library_images>
 <library_effects><effect id="foot-effect"><profile_COMMON>
  <newparam sid="skin-surface"><surface type="2D"><init_from>skin-image</init_from></surface></newparam>
  <newparam sid="skin-sampler"><sampler2D><source>skin-surface</source></sampler2D></newparam>
  <technique sid="common"><lambert><diffuse><texture texture="skin-sampler" texcoord="UVMap"/></diffuse></lambert>
  </technique></profile_COMMON></effect></library_effects>
 <library_materials><material id="foot-material"><instance_effect url="#foot-effect"/></material></library_materials>
 <library_geometries><geometry id="foot"><mesh>
  <source id="p"><float_array id="pa" count="12">0 0 0 0.1 0 0 0 0.1 0 0 0 0.1</float_array>
   <technique_common><accessor source="#pa" count="4" stride="3"><param name="X" type="float"/>
   <param name="Y" type="float"/><param name="Z" type="float"/></accessor></technique_common></source>
  <source id="t"><float_array id="ta" count="8">0 0 1 0 0 1 1 1</float_array>
   <technique_common><accessor source="#ta" count="4" stride="2"><param name="S" type="float"/>
   <param name="T" type="float"/></accessor></technique_common></source>
  <vertices id="v"><input semantic="POSITION" source="#p"/></vertices>
  <triangles material="skin" count="4"><input semantic="VERTEX" source="#v" offset="0"/>
   <input semantic="TEXCOORD" source="#t" offset="0" set="0"/><p>0 2 1 0 1 3 0 3 2 1 2 3</p></triangles>
 </mesh></geometry></library_geometries>
 <library_visual_scenes><visual_scene id="s"><node id="n"><instance_geometry url="#foot"><bind_material>
  <technique_common><instance_material symbol="skin" target="#foot-material"/></technique_common>
 </bind_material></instance_geometry></node></visual_scene></library_visual_scenes>
 <scene><instance_visual_scene url="#s"/></scene>
</COLLADA>
"""


def test_collada_meshes_with_textured_effects_load_through_mjcf_and_urdf(tmp_path):
    # The sampler's <source> was taken for a data source without an id:
    # '<source> in "foot-effect" has no id'.
    (tmp_path / "meshes" / "textures").mkdir(parents=True)
    (tmp_path / "meshes" / "foot.dae").write_text(TEXTURED_COLLADA)
    (tmp_path / "meshes" / "textures" / "skin.png").write_bytes(png())
    mjcf = tmp_path / "foot.xml"
    mjcf.write_text('<mujoco><asset><mesh name="foot" file="meshes/foot.dae"/></asset><worldbody><body name="b">'
                    '<freejoint/><geom type="mesh" mesh="foot"/></body></worldbody></mujoco>')
    urdf = tmp_path / "foot.urdf"
    urdf.write_text('<robot name="r"><link name="foot"><visual><geometry><mesh filename="meshes/foot.dae"/></geometry>'
                    '</visual><collision><geometry><mesh filename="meshes/foot.dae"/></geometry></collision>'
                    '<inertial><mass value="1"/><inertia ixx="1" iyy="1" izz="1" ixy="0" ixz="0" iyz="0"/></inertial>'
                    '</link></robot>')
    for path in (mjcf, urdf):
        model = velorin._load_model_from_mjcf_urdf_file(str(path))
        assert model.num_dof_pos == 7
        velorin.step(model, velorin.SceneData(model))


# A closed tetrahedron of legs 0.1 (volume 1/6000); its author's name holds
# a letter outside ASCII and one outside the Basic Multilingual Plane.
TETRAHEDRON_COLLADA = """<?xml version="1.0" encoding="{encoding}"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
 <asset><contributor><author>Zo\u00eb \U0001F600</author></contributor></asset>
 <library_geometries><geometry id="tet"><mesh>
  <source id="p"><float_array id="pa" count="12">0 0 0 0.1 0 0 0 0.1 0 0 0 0.1</float_array>
   <technique_common><accessor source="#pa" count="4" stride="3"><param name="X" type="float"/>
   <param name="Y" type="float"/><param name="Z" type="float"/></accessor></technique_common></source>
  <vertices id="v"><input semantic="POSITION" source="#p"/></vertices>
  <triangles count="4"><input semantic="VERTEX" source="#v" offset="0"/><p>0 2 1 0 1 3 0 3 2 1 2 3</p></triangles>
 </mesh></geometry></library_geometries>
 <library_visual_scenes><visual_scene id="s"><node id="n"><instance_geometry url="#tet"/></node></visual_scene>
 </library_visual_scenes><scene><instance_visual_scene url="#s"/></scene>
</COLLADA>
"""


@pytest.mark.parametrize("encoding", ["utf-8", "utf-8-sig", "utf-16-le", "utf-16-be", "utf-16"])
def test_collada_files_in_utf8_and_utf16_load_through_mjcf_and_urdf(tmp_path, encoding):
    # A UTF-16 file failed with "XML Could not determine tag type at byte 2".
    text = TETRAHEDRON_COLLADA.format(encoding="UTF-16" if "16" in encoding else "UTF-8")
    mark = {"utf-16-le": "\ufeff", "utf-16-be": "\ufeff"}.get(encoding, "")
    mesh = tmp_path / "tet.dae"
    mesh.write_bytes((mark + text).encode(encoding))
    model = velorin.load_mjcf_str(f'<mujoco><asset><mesh name="tet" file="{mesh}"/></asset><worldbody><body name="b">'
                                  '<freejoint/><geom type="mesh" mesh="tet" density="6000"/></body></worldbody>'
                                  '</mujoco>')
    assert model.get_link("b").mass == pytest.approx(1.0, rel=1e-4)
    urdf = tmp_path / "tet.urdf"
    urdf.write_text('<robot name="r"><link name="b"><collision><geometry><mesh filename="tet.dae"/></geometry>'
                    '</collision><inertial><mass value="1"/><inertia ixx="1" iyy="1" izz="1" ixy="0" ixz="0" iyz="0"/>'
                    '</inertial></link></robot>')
    model = velorin._load_model_from_mjcf_urdf_file(str(urdf))
    velorin.step(model, velorin.SceneData(model))


URDF_ARM = ('<robot name="arm"><link name="a"><visual><geometry><mesh filename="package://arm/a.stl"/></geometry>'
            '</visual></link></robot>')


@pytest.mark.parametrize(
    "manifest, reason",
    [
        (None, "failed to read package manifest: read_to_buf failed: "),
        (b"<package><name>a\xffm</name></package>", "failed to parse package manifest as UTF-8: invalid utf-8 sequence of "
                                                    "1 bytes from index 16"),
        (b"<package><name>arm</name>", "failed to parse package manifest: "),
        (b"<manifest><name>arm</name></manifest>", "failed to parse package manifest: root element must be <package>"),
        (b"<package><name>  </name><name>arm</name></package>",
         "package manifest has no non-empty direct <name> element"),
    ],
    ids=["unreadable", "not_utf8", "unclosed", "manifest_root", "empty_name"],
)
def test_package_manifests_that_name_no_package_fail_the_load_with_their_own_error(tmp_path, manifest, reason):
    # They were passed over, and the load then failed with "No such file" for the mesh.
    (tmp_path / "urdf").mkdir()
    (tmp_path / "urdf" / "arm.urdf").write_text(URDF_ARM)
    if manifest is None:
        (tmp_path / "package.xml").mkdir()
    else:
        (tmp_path / "package.xml").write_bytes(manifest)
    text = f"failed to load scene, Invalid path `{tmp_path / 'package.xml'}`: {reason}"
    with pytest.raises(RuntimeError, match="^" + re.escape(text)):
        velorin._load_model_from_mjcf_urdf_file(str(tmp_path / "urdf" / "arm.urdf"))


GEOM = '<mujoco><worldbody><body><freejoint/><geom name="{}" size="0.1" {}/></body></worldbody></mujoco>'


@pytest.mark.parametrize(
    "name, extra, reference, attribute, included",
    [
        ("a&bogus;b", "", "&bogus;", "name", False),
        ("&#xZZ;", "", "&#xZZ;", "name", False),
        ("g", 'foo="&#xZZ;"', "&#xZZ;", "foo", False),
        ("a & b", "", "&", "name", False),
        ("g", 'foo="&#xZZ;"', "&#xZZ;", "foo", True),
    ],
    ids=["unknown_entity", "bad_hex_reference", "undeclared_attribute", "bare_ampersand", "included_file"],
)
def test_malformed_references_in_mjcf_attributes_are_refused(tmp_path, name, extra, reference, attribute, included):
    # The document loaded, and the geom took the literal name a&bogus;b.
    geom = f'<geom name="{name}" size="0.1" {extra}/>'
    main = tmp_path / "main.xml"
    where = f"at line: 1 in: {main}"
    if included:
        (tmp_path / "part.xml").write_text(f"<mujoco>\n{geom}</mujoco>")
        geom = '<include file="part.xml"/>'
        where = f"at line: 2 in: {tmp_path / 'part.xml'}"
    main.write_text(f"<mujoco><worldbody><body><freejoint/>{geom}</body></worldbody></mujoco>")
    text = f"geom@{attribute}: malformed character or entity reference `{reference}` {where}"
    with pytest.raises(RuntimeError) as refused:
        velorin._load_model_from_mjcf_urdf_file(str(main))
    assert str(refused.value).endswith(text)


def test_well_formed_references_in_mjcf_attributes_are_expanded():
    model = velorin.load_mjcf_str(GEOM.format("a&amp;b&#65;&#x42;&lt;", ""))
    assert model.geoms[0].name == "a&bAB<"


@pytest.mark.parametrize(
    "content, message",
    [
        ("hello", "$value: unknown variant `hello`, expected one of `body`, `replicate`, `frame`, `geom`, `site`, "
                  "`gsplat`, `light`, `camera`, `attach` at line: 1"),
        ("geom site", "geom: invalid type: unit value, expected struct Geom at line: 1"),
        ('hello<geom size="1"/>', "$value: unknown variant `$text`, expected one of `body`, `replicate`"),
    ],
    ids=["unknown_word", "word_naming_a_child", "text_among_children"],
)
def test_text_inside_a_body_is_refused_with_what_it_names(content, message):
    with pytest.raises(RuntimeError, match=re.escape(message)):
        velorin.load_mjcf_str(f"<mujoco><worldbody><body>{content}</body></worldbody></mujoco>")


ACTUATOR_NAMES = "expected one of `general`, `motor`, `position`, `velocity`, `adhesion` at line: 1"


@pytest.mark.parametrize("mjcf, message", [
    ("<actuator>motor</actuator>", "$value: unknown variant `$text`, " + ACTUATOR_NAMES),
    ('<actuator><motor joint="j"/>hello</actuator>', "$value: unknown variant `$text`, " + ACTUATOR_NAMES),
    ("<worldbody><body quat='0 0 0 0'/></worldbody>", "orientation quat has a zero norm at line: 1"),
    ("<worldbody><body axisangle='0 0 0 1'/></worldbody>", "orientation axisangle has a zero axis at line: 1"),
    ("<worldbody><geom size='1' xyaxes='0 0 0 0 1 0'/></worldbody>", "orientation xyaxes has a zero x axis at line: 1"),
    ("<worldbody><site xyaxes='1 0 0 2 0 0'/></worldbody>", "orientation xyaxes has a zero y axis at line: 1"),
], ids=["actuator_text", "actuator_text_among_children", "quat", "axisangle", "xyaxes_x", "xyaxes_y"])
def test_mjcf_text_and_orientation_refusals_read_as_written(mjcf, message):
    with pytest.raises(RuntimeError) as refused:
        velorin.load_mjcf_str(f"<mujoco>{mjcf}</mujoco>")
    assert str(refused.value).endswith(message)


URDF_INERTIA = ("<robot name='r'><link name='l'><inertial><mass value='1'/>"
                "<inertia ixx='{}' ixy='{}' ixz='{}' iyy='{}' iyz='{}' izz='{}'/></inertial></link></robot>")
MJCF_INERTIA = "<mujoco><worldbody><body><inertial pos='0 0 0' mass='1' fullinertia='{0} {3} {5} {1} {2} {4}'/>" \
               "</body></worldbody></mujoco>"


@pytest.mark.parametrize("text, form", [(URDF_INERTIA, "urdf"), (MJCF_INERTIA, "mjcf")])
def test_a_full_inertia_is_diagonalised_keeping_the_order_of_a_diagonal(text, form):
    diagonal = kvr.from_str(text.format(3, 0, 0, 1, 0, 2), form).hierarchy.bodies[0].link.inertial
    assert list(diagonal.diag_inertia) == [3, 1, 2]
    assert list(diagonal.orientation) == [0, 0, 0, 1]
    # Off the diagonal the principal frame gives the tensor back.
    tensor = np.array([[2, 1, 0], [1, 2, 0], [0, 0, 2]], float)
    full = kvr.from_str(text.format(2, 1, 0, 2, 0, 2), form).hierarchy.bodies[0].link.inertial
    x, y, z, w = full.orientation
    r = np.array([[1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)],
                  [2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)],
                  [2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)]])
    np.testing.assert_allclose(r @ np.diag(full.diag_inertia) @ r.T, tensor, atol=1e-5)


NIL_SCENE = ('<mujoco xmlns:x="http://www.w3.org/2001/XMLSchema-instance"><worldbody><body{}>'
             '<inertial{}/><geom size="0.1"/></body></worldbody></mujoco>')


@pytest.mark.parametrize("body_mark, child_mark, absent", [
    ("", "true", True),
    ("", "1", True),
    ("", "false", False),
    ("", "0", False),
    ("true", "", True),
    ("1", "", True),
    ("false", "", False),
], ids=["child_true", "child_1", "child_false", "child_0", "body_true", "body_1", "body_false"])
def test_nil_children_are_absent_under_any_prefix_bound_to_the_schema_instance_namespace(body_mark, child_mark,
                                                                                        absent):
    # The inertial lacks its position: read at all, it fails the load.
    mark = lambda value: f' x:nil="{value}"' if value else ""
    mjcf = NIL_SCENE.format(mark(body_mark), mark(child_mark))
    if absent:
        assert velorin.load_mjcf_str(mjcf).num_geoms == 1
    else:
        with pytest.raises(RuntimeError, match=re.escape("inertial: missing field `@pos`")):
            velorin.load_mjcf_str(mjcf)


PENDULUM = """<robot name="pendulum">
  <link name="world"/>
  <link name="arm"><inertial><origin xyz="1 0 0"/><mass value="1"/>
    <inertia ixx="0.01" iyy="0.01" izz="0.01" ixy="0" ixz="0" iyz="0"/></inertial></link>
  <joint name="hinge" type="revolute"><parent link="world"/><child link="arm"/><axis xyz="0 1 0"/>
    <limit lower="-0.5" upper="0.5" effort="0" velocity="0"/></joint>
</robot>
"""


def test_a_urdf_pendulum_rests_on_its_joint_limit(tmp_path):
    # Gravity swings the arm onto the upper limit. The acceleration-spring
    # limit model let it sag to 0.5066 rad; the impedance model holds it.
    path = tmp_path / "pendulum.urdf"
    path.write_text(PENDULUM)
    model = velorin._load_model_from_mjcf_urdf_file(str(path))
    data = velorin.SceneData(model)
    for _ in range(1500):
        velorin.step(model, data)
    assert float(np.asarray(data.dof_pos).ravel()[0]) == pytest.approx(0.5, abs=0.001)


def cube_primitives_gltf(edges):
    """A glTF of one mesh whose primitive i is a closed cube of edge edges[i]."""
    corners = [(x, y, z) for x in (0, 1) for y in (0, 1) for z in (0, 1)]
    faces = [(0, 2, 3), (0, 3, 1), (4, 5, 7), (4, 7, 6), (0, 1, 5), (0, 5, 4),
             (2, 6, 7), (2, 7, 3), (0, 4, 6), (0, 6, 2), (1, 3, 7), (1, 7, 5)]
    data, views, accessors, primitives = b"", [], [], []
    for edge in edges:
        positions = b"".join(struct.pack("<3f", *(edge * c for c in corner)) for corner in corners)
        indices = b"".join(struct.pack("<3H", *face) for face in faces)
        for chunk, accessor in ((positions, {"componentType": 5126, "count": 8, "type": "VEC3",
                                             "min": [0, 0, 0], "max": [edge] * 3}),
                                (indices, {"componentType": 5123, "count": 36, "type": "SCALAR"})):
            views.append({"buffer": 0, "byteOffset": len(data), "byteLength": len(chunk)})
            accessors.append(dict(accessor, bufferView=len(views) - 1))
            data += chunk + b"\0" * (-len(chunk) % 4)
        primitives.append({"attributes": {"POSITION": len(accessors) - 2}, "indices": len(accessors) - 1})
    return json.dumps({
        "asset": {"version": "2.0"},
        "buffers": [{"byteLength": len(data), "uri": "data:application/octet-stream;base64,"
                     + base64.b64encode(data).decode()}],
        "bufferViews": views, "accessors": accessors, "meshes": [{"primitives": primitives}],
    })


@pytest.mark.parametrize("using, mass", [(set(), 9000.0), ({"0/0"}, 1000.0), ({"0/1"}, 8000.0)])
def test_gltf_primitives_are_picked_by_using_meshes(tmp_path, using, mass):
    # Primitives are named by their key; "0/0" used to fail with "references
    # missing in-file meshes", matched against the primitive's empty name.
    (tmp_path / "cubes.gltf").write_text(cube_primitives_gltf([1.0, 2.0]))
    scene = tmp_path / "scene.xml"
    scene.write_text('<mujoco><asset><mesh name="cubes" file="cubes.gltf"/></asset><worldbody><body name="b">'
                     '<freejoint/><geom type="mesh" mesh="cubes" density="1000"/></body></worldbody></mujoco>')
    world = kvr._from_mjcf_urdf_file(str(scene))
    meshes = world.assets.meshes
    meshes["cubes"].source = kvr.MeshSource.path(str(tmp_path / "cubes.gltf"), using)
    world.assets.meshes = meshes
    model = kvr.build(world)
    assert model.get_link("b").mass == pytest.approx(mass, rel=1e-4)


def test_using_meshes_naming_a_primitive_the_file_lacks_still_fails(tmp_path):
    (tmp_path / "cubes.gltf").write_text(cube_primitives_gltf([1.0]))
    scene = tmp_path / "scene.xml"
    scene.write_text('<mujoco><asset><mesh name="cubes" file="cubes.gltf"/></asset><worldbody><body name="b">'
                     '<freejoint/><geom type="mesh" mesh="cubes"/></body></worldbody></mujoco>')
    world = kvr._from_mjcf_urdf_file(str(scene))
    meshes = world.assets.meshes
    meshes["cubes"].source = kvr.MeshSource.path(str(tmp_path / "cubes.gltf"), {"0/1"})
    world.assets.meshes = meshes
    with pytest.raises(RuntimeError, match=re.escape('references missing in-file meshes: {"0/1"}')):
        kvr.build(world)


def test_a_mesh_file_without_triangles_is_named_as_such():
    # A glTF of line primitives only gave 'mesh source "m" was not registered'.
    scene = pathlib.Path(__file__).resolve().parent / "scenes" / "lines_only.xml"
    with pytest.raises(RuntimeError, match=r'mesh asset "m" in .*lines_only\.gltf: the file holds no triangles'):
        velorin._load_model_from_mjcf_urdf_file(str(scene))


BALL_SPRINGS = """<mujoco><worldbody>
  <body name="upper" pos="0 0 1"><joint name="shoulder" type="ball" damping="{damping}" stiffness="{stiffness}"/>
    <geom size="0.1"/>
    <body name="lower" pos="0 0 -0.3"><joint name="elbow" type="hinge" damping="0.5"/><geom size="0.1"/></body>
  </body>
</worldbody></mujoco>"""


@pytest.mark.parametrize("damping, stiffness, warning", [
    ("0.5", "0", None),
    ("0", "2", 'ball joint "shoulder" has stiffness 2, which is not applied: ball joints have no springs'),
    ("0.5", "2", 'ball joint "shoulder" has stiffness 2, which is not applied'),
    ("0", "0", None),
])
def test_a_ball_joints_spring_is_named_once_at_load(capfd, damping, stiffness, warning):
    model = velorin.load_mjcf_str(BALL_SPRINGS.format(damping=damping, stiffness=stiffness))
    data = velorin.SceneData(model)
    model.step_n(data, 5)
    err = capfd.readouterr().err
    if warning is None:
        assert "ball joint" not in err
    else:
        assert err.count("ball joint \"shoulder\"") == 1 and warning in err
    # Its damping reaches each of its three dofs, as the hinge's reaches its one.
    assert model.low.dof_force_dampings == [float(damping)] * 3 + [0.5]
    # The hinge keeps its damping: nothing said of it.
    assert "elbow" not in err


def test_a_free_joints_damping_is_named_once_at_load(capfd):
    # A free joint takes its armature and friction loss; damping and stiffness
    # have no place in it, and the load says so instead of dropping them unsaid.
    model = velorin.load_mjcf_str('<mujoco><worldbody><body name="b"><joint name="float" type="free" damping="0.5" '
                                  'armature="0.1"/><geom size="0.1"/></body></worldbody></mujoco>')
    err = capfd.readouterr().err
    assert err.count('free joint "float" has stiffness 0 and damping 0.5, which are not applied: free joints have no '
                     'springs or damping') == 1
    assert model.low.dof_force_dampings == [0.0] * 6
    velorin.load_mjcf_str('<mujoco><worldbody><body><freejoint/><geom size="0.1"/></body></worldbody></mujoco>')
    assert "free joint" not in capfd.readouterr().err


@pytest.mark.parametrize("cloud", [{}, [], {"source": {"path": ""}}])
def test_a_scene_documents_cloud_without_a_path_is_named_as_such(tmp_path, cloud):
    # The empty path used to be joined to the document's folder first and
    # refused for its extension.
    world = {"assets": {"gaussian_clouds": {"c": cloud}}}
    (tmp_path / "scene.kvr.json").write_text(json.dumps(world))
    (tmp_path / "included.kvr.json").write_text(json.dumps(world))
    (tmp_path / "scene.kvrx.json").write_text(json.dumps({"includes": [{"path": "included.kvr.json"}], "kvr": {}}))
    roads = [lambda: velorin._load_model_from_mjcf_urdf_file(str(tmp_path / "scene.kvr.json")),
             lambda: velorin._load_model_from_mjcf_urdf_file(str(tmp_path / "scene.kvrx.json")),
             lambda: kvr.build(kvr.from_str(json.dumps(world), "kvr", str(tmp_path / "scene.kvr.json")))]
    for road in roads:
        with pytest.raises(RuntimeError) as raised:
            road()
        assert str(raised.value).endswith("Gaussian cloud path must not be empty."), str(raised.value)
