"""What a user reads when a scene document is malformed: the JSON scene
reader's texts with their line and column, the MessagePack reader's texts,
the root chosen by the file name, and the MJCF reader's texts for values of
the wrong shape."""
import json
import pathlib
import re

import msgpack
import numpy as np
import pytest

import velorin

kvr = velorin.kvr


def reader_text(raised, path):
    """The reader's text of a failed read, which ends by naming the document's file."""
    text = str(raised.value)
    named = " in: %s" % path
    assert text.endswith(named), text
    return text[:-len(named)]


def json_error(document, path="scene.kvr.json"):
    with pytest.raises(RuntimeError) as raised:
        kvr.from_str(document, "kvr", path)
    return reader_text(raised, pathlib.Path(path).absolute())


def mjcf_error(document):
    with pytest.raises(RuntimeError) as raised:
        kvr.from_str(document, "mjcf")
    return str(raised.value)


def geom(text):
    return '{"hierarchy": {"bodies": [{"link": {"geoms": [%s]}}]}}' % text


def sensors(**lists):
    keys = ["subtree", "frame", "joint", "touch", "contact", "lidar"]
    return '{"sensors": {%s}}' % ", ".join('"%s": %s' % (key, lists.get(key, "[]")) for key in keys)


ACTUATOR = ('{"actuators": [{"name": null, "actuator_type": %s, "target": {"Joint": "j"}, "ctrlrange": null, '
            '"forcerange": null, "gear": [1, 0, 0, 0, 0, 0]}]}')


def mesh_data(data):
    return '{"assets": {"meshes": {"m": {"source": {"Buffer": {"data": %s}}}}}}' % data


# Columns count bytes and point at the byte that ends the failing value.
JSON_CASES = [
    # Reading rules: numbers, literals, nesting.
    (geom('{"margin": +1}'), "expected value at line 1 column 58"),
    (geom('{"margin": -Infinity}'), "invalid number at line 1 column 59"),
    (geom('{"margin": "1.5"}'), 'invalid type: string "1.5", expected f32 at line 1 column 62'),
    ('{"simulate_option": {"constraint_solver_iterations": -0}}',
     "invalid type: floating point `-0.0`, expected usize at line 1 column 56"),
    ('{"hierarchy": {"bodies": [{"mocap": True}]}}', "expected value at line 1 column 37"),
    ('{"name": "\u00e9"x}', "expected `,` or `}` at line 1 column 14"),
    ('{\n"name": "a",\n!}', "key must be a string at line 3 column 1"),
    ('{"unknown": [1,]}', "expected value at line 1 column 16"),
    ("true", "invalid type: boolean `true`, expected struct World at line 1 column 4"),
    ("{} {}", "trailing characters at line 1 column 4"),
    # Enumeration tags.
    (geom('{"shape": "box"}'), "unknown variant `box`, expected one of `Plane`, `Sphere`, `Capsule`, `Cylinder`, "
     "`Box`, `Ellipsoid`, `Mesh`, `HField`, `InfinitePlane`, `Sdf` at line 1 column 61"),
    (geom('{"shape": null}'), "expected value at line 1 column 57"),
    (geom('{"shape": {"Box": null, "Sphere": null}}'), "expected value at line 1 column 69"),
    (geom('{"shape": {"Box": {}}}'), "invalid type: map, expected unit at line 1 column 65"),
    ('{"equality_constraint_set": {"connects": [{"active": true, "connect_type": "SitePair"}], '
     '"welds": [], "joints": []}}',
     "invalid type: unit variant, expected struct variant at line 1 column 85"),
    (sensors(contact='[{"match_": {"LinkPair": ["a"]}}]'),
     "invalid length 1, expected tuple variant ContactMatch::LinkPair with 2 elements at line 1 column 108"),
    # Arrays, vectors and lists.
    (geom('{"size": [1, 2, 3, "x"]}'), "trailing characters at line 1 column 66"),
    (geom('{"position": [1, 2, 3, "x"]}'), 'invalid type: string "x", expected f32 at line 1 column 72'),
    (geom('{"position": null}'), "invalid type: null, expected a matrix array at line 1 column 63"),
    (geom('{"mesh_transform": [1e39, 1]}'), "linear transform values must be finite at line 1 column 74"),
    ('{"keyframes": [{"dof_pos": [1 2]}]}', "expected `,` or `]` at line 1 column 31"),
    ('{"assets": {"textures": []}}', "invalid type: sequence, expected a map at line 1 column 25"),
    # Records: required keys, array forms, defaults only for absent keys.
    ('{"free_camera": {}}', "missing field `orthographic` at line 1 column 18"),
    ('{"statistic": null}', "invalid type: null, expected struct SceneStatistic at line 1 column 18"),
    ('{"hierarchy": {"bodies": [{"link": {"joints": [{"type_": "Ball", "type_": "Slide"}]}}]}}',
     "duplicate field `type_` at line 1 column 73"),
    ('{"hierarchy": {"sites": [{}]}}', "missing field `position` at line 1 column 27"),
    ('{"hierarchy": {"bodies": [{"link": {"inertial": [null, null, 2.5]}}]}}',
     "invalid length 3, expected struct Inertia with 4 elements at line 1 column 65"),
    (sensors(joint='[{"joint": "j1", "type": "JointPos"}]'), "missing field `type_` at line 1 column 86"),
    ('{"actuators": [[null, "Motor", {"Joint": "j"}, null, null]]}',
     "invalid length 5, expected struct Actuator with 6 elements at line 1 column 58"),
    ('{"tendon_set": []}', "invalid length 0, expected struct TendonSet with 1 element at line 1 column 17"),
    ('{"hierarchy": {"lights": [{"type_": {"Spot": {"range": null}}}]}}',
     "invalid type: null, expected f32 at line 1 column 59"),
    ('{"assets": {"gaussian_clouds": {"c": {"source": {"path": 5}}}}}',
     "invalid type: integer `5`, expected path string at line 1 column 59"),
    (mesh_data('{"vertices": [], "triangles": [], "texcoord": null, "tangents": null, "name": "m"}'),
     "missing field `normal` at line 1 column 141"),
    (mesh_data('[[1, 2, 3], null, null, null, null, "p"]'),
     "invalid type: integer `1`, expected a matrix array at line 1 column 63"),
    ('{"assets": {"meshes": {"m": {"source": {"Buffer": []}}}}}',
     "invalid length 0, expected struct variant MeshSource::Buffer with 1 element at line 1 column 52"),
    # Sensor and actuator records, their tags and their array forms.
    ('{"sensors": {"subtree": [], "frame": [], "joint": [], "touch": [], "contact": []}}',
     "missing field `lidar` at line 1 column 81"),
    ('{"sensors": {"subtree": [], "joint": [], "touch": [], "contact": []}}', "missing field `frame` at line 1 column 68"),
    (sensors(lidar='[[null, "s"]]'), "invalid length 2, expected struct LidarSensor with 7 elements at line 1 column 103"),
    (sensors(touch='[["s"]]'), "invalid length 1, expected struct TouchSensor with 2 elements at line 1 column 69"),
    (sensors(lidar='[{"site": "s", "cutoff": 1, "exclude": "ParentBody"}]'),
     "unknown variant `ParentBody`, expected one of `none`, `parentbody`, `parentsubtree` at line 1 column 142"),
    (sensors(contact='[{"match_": {"GeomPair": ["a", "b"]}, "reduce": "None"}]'),
     "unknown variant `None`, expected one of `None_`, `MinDist`, `MaxForce`, `NetForce` at line 1 column 132"),
    (sensors(joint='[{"joint": "j", "type_": "jointpos"}]'),
     "unknown variant `jointpos`, expected `JointPos` or `JointVel` at line 1 column 85"),
    (ACTUATOR % '{"Position": [1, 0, "Kv"]}',
     "invalid length 3, expected struct PositionParam with 5 elements at line 1 column 72"),
    (ACTUATOR % '{"motor": null}', "unknown variant `motor`, expected one of `General`, `Motor`, `Position`, "
     "`Velocity`, `Adhesion` at line 1 column 55"),
    (ACTUATOR % '{"Position": {"kp": 1, "damping_value": 0, "damping_type": "kv", "timeconst": 0}}',
     "unknown variant `kv`, expected `Kv` or `Dampratio` at line 1 column 110"),
]


@pytest.mark.parametrize("document,text", JSON_CASES)
def test_json_scene_documents_fail_with_the_readers_text_and_position(document, text):
    assert json_error(document) == text


def msgpack_error(document):
    packed = document if isinstance(document, bytes) else msgpack.packb(document)
    with pytest.raises(RuntimeError) as raised:
        kvr.from_msgpack(packed, "scene.kvrb")
    return reader_text(raised, "scene.kvrb")


def packed_mesh(tangents):
    data = {"vertices": [], "triangles": None, "texcoord": None, "normal": None, "tangents": b"\0\0\0", "name": "m"}
    packed = msgpack.packb({"assets": {"meshes": {"m": {"source": {"Buffer": {"data": data}}}}}})
    return packed.replace(b"\xc4\x03\0\0\0", tangents)


def contact_match(match):
    report = [True] * 7
    return {"sensors": {"subtree": [], "frame": [], "joint": [], "touch": [], "lidar": [],
                        "contact": [{"match_": match, "max_num": 1, "report": report, "reduce": "None_"}]}}


def texture(*fields):
    return {"assets": {"textures": {"t": list(fields)}}}


# A short record array: its defaulted fields count when the first field left
# out that has no default is named.
TEXTURE = [None, {"File": "a.png"}, "D2", "Srgb", True]
DYNAMIC = texture(None, {"Dynamic": [64]}, "D2", "Srgb", True, False, None, None)
def include(*fields):
    return {"includes": [list(fields)], "kvr": {}}


# The column is where the short array closes in the compact JSON text.
SHORT_ARRAYS = [
    (include(), "invalid length 0, expected struct Include with 8 elements", 15),
    (include("a.json"), "invalid length 3, expected struct Include with 8 elements", 23),
    (include("a.json", [1, 2, 3]), "invalid length 3, expected struct Include with 8 elements", 31),
    (include("a.json", [1, 2, 3], [0, 0, 0, 1]), "invalid length 3, expected struct Include with 8 elements", 41),
    (texture(*TEXTURE[:4]), "invalid length 4, expected struct Texture with 8 elements", 62),
    (texture(*TEXTURE), "invalid length 6, expected struct Texture with 8 elements", 67),
    (texture(*TEXTURE, False), "invalid length 6, expected struct Texture with 8 elements", 73),
    (texture(*TEXTURE, False, None), "invalid length 7, expected struct Texture with 8 elements", 78),
    (DYNAMIC, "invalid length 1, expected struct DynamicTextureDesc with 4 elements", 48),
]


SPRING = {"spring": {"k": 1, "d": 1},
          "impedance": {"d0": 0.9, "dmax": 0.95, "width": 0.001, "middle": 0.5, "power": 2}}

MSGPACK_CASES = [
    pytest.param({"includes": [{"path": 5}], "kvr": {}}, "invalid type: integer `5`, expected path string",
                 id="include-path"),
    # A variant map of other than one entry: its entry count.
    pytest.param({"hierarchy": {"geoms": [{"shape": {"Box": None, "Sphere": None}}]}},
                 "array had incorrect length, expected 2", id="enum-map-of-two"),
    pytest.param({"hierarchy": {"geoms": [{"shape": {}}]}}, "array had incorrect length, expected 0",
                 id="enum-empty-map"),
    pytest.param({"equality_constraint_set": {"connects": [], "joints": [], "welds": [
        {"active": True, "spring": SPRING, "weld_type": {"LinkAnchor": ["a", None, [0, 0, 0], None, 1],
                                                         "SitePair": ["a", "b", 1]}}]}},
                 "array had incorrect length, expected 2", id="variant-map-of-two"),
    pytest.param(contact_match({"LinkPair": {}}), "invalid type: map, expected tuple variant ContactMatch::LinkPair",
                 id="tuple-payload-map"),
    pytest.param(contact_match({"LinkPair": ["a"]}),
                 "invalid length 1, expected tuple variant ContactMatch::LinkPair with 2 elements", id="tuple-short"),
    pytest.param({"assets": {"textures": {"t": {"source": {"File": "a.png"}, "type_": "D2", "color_space": "Srgb",
                                                "gen_mipmaps": True, "grid_layout": b"\x03"}}}},
                 "invalid type: integer `3`, expected enum SkyboxLayout", id="tag-list-bytes"),
    # Text that is not UTF-8 counts as packed data only when it splits into whole elements.
    # A string is never packed data, whether or not its bytes are UTF-8.
    pytest.param(packed_mesh(b"\xb0" + b"\xff" * 16),
                 'invalid type: string "%s", expected null, array of Vec4, or binary bytes' % ("\\xff" * 16),
                 id="mesh-array-not-utf8"),
    pytest.param(packed_mesh(b"\xa3abc"), 'invalid type: string "abc", expected null, array of Vec4, or binary bytes',
                 id="mesh-array-text"),
    # Bytes after the root value were ignored; a document with includes is read as one.
    pytest.param(msgpack.packb({"includes": [], "kvr": {}}) + b"\xc0",
                 "trailing bytes: 1 after the root value, which ends at byte 16", id="trailing-after-document"),
] + [pytest.param(document, text, id="short-array-%d" % i) for i, (document, text, _) in enumerate(SHORT_ARRAYS)]


@pytest.mark.parametrize("document,text", MSGPACK_CASES)
def test_msgpack_scene_documents_fail_with_the_readers_text(document, text):
    assert msgpack_error(document) == text


SCENES = pathlib.Path(__file__).resolve().parent / "scenes"


def test_a_scene_file_whose_body_list_counts_too_few_is_refused():
    # Two bodies of two hinges each; counted as none, they loaded as an empty scene.
    assert velorin._load_model_from_mjcf_urdf_file(str(SCENES / "two_bodies.kvrb")).num_dof_pos == 4
    with pytest.raises(RuntimeError, match="trailing bytes: 250 after the root value, which ends at byte 36"):
        velorin._load_model_from_mjcf_urdf_file(str(SCENES / "two_bodies_counted_as_none.kvrb"))


def weld(weld_type):
    return {"equality_constraint_set": {"connects": [], "joints": [],
                                        "welds": [{"active": True, "spring": SPRING, "weld_type": weld_type}]}}


def connect(connect_type):
    return {"equality_constraint_set": {"welds": [], "joints": [],
                                        "connects": [{"active": True, "spring": SPRING,
                                                      "connect_type": connect_type}]}}


# An array that leaves a field without a default out fails by its length, not
# by an element read as the field after the one it holds.
SHORT_VARIANT_ARRAYS = [
    (weld({"LinkAnchor": ["a", [0, 0, 0], 1]}),
     "invalid length 3, expected struct variant WeldConstraintType::LinkAnchor with 5 elements"),
    (weld({"LinkAnchor": ["a", [0, 0, 0], None, 1]}),
     "invalid length 4, expected struct variant WeldConstraintType::LinkAnchor with 5 elements"),
    (weld({"SitePair": [1, "b"]}),
     "invalid length 2, expected struct variant WeldConstraintType::SitePair with 3 elements"),
    (connect({"LinkAnchor": ["a", [0, 0, 0]]}),
     "invalid length 2, expected struct variant ConnectConstraintType::LinkAnchor with 3 elements"),
]


@pytest.mark.parametrize("document, text", SHORT_VARIANT_ARRAYS, ids=range(len(SHORT_VARIANT_ARRAYS)))
def test_short_variant_arrays_fail_by_their_length(document, text):
    assert msgpack_error(document) == text
    assert re.fullmatch(re.escape(text) + r" at line 1 column \d+", json_error(json.dumps(document)))


def test_short_record_arrays_name_the_first_field_without_a_default_in_json():
    for document, text, column in SHORT_ARRAYS:
        compact = json.dumps(document, separators=(",", ":"))
        assert json_error(compact, "scene.json") == "%s at line 1 column %d" % (text, column)


def test_the_file_name_chooses_the_root_record():
    with_includes = '{"kvr": {"name": "inner"}, "includes": []}'
    assert kvr.from_str(with_includes, "kvr", "scene.json").name == "inner"
    # A bare World skips the document keys as unknown.
    assert kvr.from_str(with_includes, "kvr", "scene.kvr.json").name == ""
    assert json_error('{"name": "a"}', "scene.kvrx.json") == "missing field `includes` at line 1 column 13"
    assert json_error("[{}, []]", "scene.kvrx.json") == "invalid type: map, expected a sequence at line 1 column 2"
    assert kvr.from_str('{"name": "a"}', "kvr", "scene.json").name == "a"


@pytest.mark.parametrize("content,text", [
    (b'{"name": "\xff"}', "invalid unicode code point at line 1 column 12"),
    (b'{"name": "a\tb"}', "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 12"),
])
def test_scene_files_carry_the_reader_text_inside_the_load_error(tmp_path, content, text):
    path = tmp_path / "scene.kvr.json"
    path.write_bytes(content)
    with pytest.raises(RuntimeError) as raised:
        velorin._load_model_from_mjcf_urdf_file(str(path))
    assert str(raised.value) == "failed to load scene, %s in: %s" % (text, path)


MESH = ('<mujoco><asset><mesh name="m" vertex="0 0 0 1 0 0 0 1 0 0 0 1" face="{}"/></asset>'
        '<worldbody><geom type="mesh" mesh="m"/></worldbody></mujoco>')
KEY = ('<mujoco><worldbody><body><joint type="slide"/><geom size="1"/></body></worldbody>'
       '<keyframe><key qpos="{}"/></keyframe></mujoco>')


@pytest.mark.parametrize("document,text", [
    (" x <mujoco/>", 'invalid type: string " x ", expected struct Mujoco'),
    ('<mujoco><option timestep=" x "/></mujoco>', 'option@timestep: invalid type: string " x ", expected f64 at line: 1'),
    ('<mujoco><option timestep=""/></mujoco>', 'option@timestep: invalid type: string "", expected f64 at line: 1'),
    ('<mujoco><worldbody><geom size="1" group="-1"/></worldbody></mujoco>',
     'geom@group: invalid type: string "-1", expected u8 at line: 1'),
    ('<mujoco><worldbody><geom size="1" group="a&quot;b"/></worldbody></mujoco>',
     'geom@group: invalid type: string "a\\"b", expected u8 at line: 1'),
    ('<mujoco><worldbody><geom size="1" pos="1 2&#9;3"/></worldbody></mujoco>',
     'geom@pos: invalid type: string "2\\t3", expected f32 at line: 1'),
    ('<mujoco><worldbody><geom size="1" pos="1 2 &#10; 3"/></worldbody></mujoco>',
     'geom@pos: invalid type: string "\\n", expected f32 at line: 1'),
    (MESH.format("0 1 -2"), "Parse array failed at line: 1"),
    (MESH.format("0 1 4294967296"), "Parse array failed at line: 1"),
    (KEY.format("1,5"), "Parse array failed at line: 1"),
])
def test_mjcf_values_of_the_wrong_shape_name_the_value_and_the_expected_kind(document, text):
    assert mjcf_error(document) == text


@pytest.mark.parametrize("document", [
    '<mujoco><worldbody><geom size=" 1 " group="+7"/></worldbody></mujoco>',
    '<mujoco><option timestep=" .5 "/><compiler autolimits=" 1 "/></mujoco>',
    MESH.format("+1 2\t3 0  1 2"),
    KEY.format("-inf"),
])
def test_mjcf_values_that_parse_after_trimming_load(document):
    kvr.from_str(document, "mjcf")


def sized_geometry(shape, size):
    inertial = {"pos": None, "orientation": None, "mass": 1, "diag_inertia": [0.01, 0.01, 0.01]}
    return {"hierarchy": {"bodies": [{"link": {"name": "b", "local_translation": [0, 0, 1], "geoms": [
        {"name": "g", "shape": shape, "size": size, "inertial": inertial}]},
        "free": {"name": "f", "friction_loss": 0, "armature": 0}}]}}


def load_on_every_road(world, folder):
    """The model of one World through the JSON file, the MessagePack file and
    the draft's build; each road's error text when it refuses."""
    (folder / "scene.kvr.json").write_text(json.dumps(world))
    (folder / "scene.kvrb").write_bytes(msgpack.packb(world))
    roads = [lambda: velorin._load_model_from_mjcf_urdf_file(str(folder / "scene.kvr.json")),
             lambda: velorin._load_model_from_mjcf_urdf_file(str(folder / "scene.kvrb")),
             lambda: kvr.build(kvr.from_str(json.dumps(world), "kvr", str(folder / "scene.kvr.json")))]
    for road in roads:
        try:
            yield road()
        except RuntimeError as error:
            yield str(error)


# Sizes as a scene document stores them: cylinder and capsule [radius, half
# height, 0], box half extents, ellipsoid semi-axes.
@pytest.mark.parametrize("shape, size, text", [
    ("Cylinder", [0.1, 0, 0], 'Geometry "g" (Cylinder { half_height: 0.0, radius: 0.1 }): half_height > 0.0'),
    ("Cylinder", [0, 0.2, 0], 'Geometry "g" (Cylinder { half_height: 0.2, radius: 0.0 }): radius > 0.0'),
    ("Box", [0.1, 0, 0.1], 'Geometry "g" (Cuboid { half_extents: [0.1, 0.0, 0.1] }): length[1] > 0.0'),
    ("Ellipsoid", [0.1, 0.1, 0],
     'Geometry "g" (Ellipsoid { half_extents: [0.1, 0.1, 0.0] }): Ellipsoid semi-axes must be positive'),
])
def test_scene_documents_with_a_degenerate_primitive_are_refused(tmp_path, shape, size, text):
    for result in load_on_every_road(sized_geometry(shape, size), tmp_path):
        assert isinstance(result, str) and result.endswith("Invalid size for " + text), result


def test_scene_documents_with_a_capsule_of_half_height_zero_load(tmp_path):
    for model in load_on_every_road(sized_geometry("Capsule", [0.1, 0, 0]), tmp_path):
        data = velorin.SceneData(model)
        model.step(data)
        [bound] = model.low.collider_local_aabbs
        np.testing.assert_allclose([bound.min, bound.max], [[-0.1] * 3, [0.1] * 3], atol=1e-7)
