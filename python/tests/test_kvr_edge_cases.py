"""velorin.kvr edge cases, each with its documented example: enumeration
member names, classes that compare as plain objects, the defaults of new
textures and meshes, texture path equality, quaternions' array forms and the
repr of optional fields."""
import re

import numpy as np
import pytest

from velorin import kvr

ADDRESS = r"0x[0-9a-f]+"


# (member, integer, repr): Python names the members as the model does.
LIDAR_EXCLUDE = [
    ("None_", 0, "LidarExclude.None_"),
    ("ParentBody", 1, "LidarExclude.ParentBody"),
    ("ParentSubtree", 2, "LidarExclude.ParentSubtree"),
]


@pytest.mark.parametrize("member, value, text", LIDAR_EXCLUDE)
def test_lidar_exclude_members(member, value, text):
    got = getattr(kvr.LidarExclude, member)
    assert int(got) == value and got == value and repr(got) == text
    assert getattr(kvr.LidarExclude, member) is got
    with pytest.raises(TypeError):
        hash(got)
    # The document spelling is no attribute.
    assert not hasattr(kvr.LidarExclude, member.lower().rstrip("_"))


def test_tone_mapping_defaults():
    # A new ToneMapping asks for ACES; the one of a new Visual (what a scene
    # without tone mapping draws with) asks for none.
    assert kvr.ToneMapping().method == kvr.ToneMappingMethod.Aces
    assert repr(kvr.ToneMapping()) == "PyToneMapping { method: Aces }"
    visual = kvr.Visual()
    assert visual.tonemapping.method == kvr.ToneMappingMethod.None_
    assert repr(visual.tonemapping) == "PyToneMapping { method: None_ }"
    assert kvr.World().visual.tonemapping.method == kvr.ToneMappingMethod.None_
    assert int(kvr.ToneMappingMethod.Aces) == 1 and kvr.ToneMappingMethod.Aces == 1
    with pytest.raises(TypeError, match=r"^\$\.method"):
        kvr.ToneMapping().method = 1
    visual.tonemapping = kvr.ToneMapping()
    assert visual.tonemapping.method == kvr.ToneMappingMethod.Aces


# (sensor class, its list in a SensorSet, reading, value): a new sensor's own
# default, kept when the sensor goes into a world and is converted there.
NEW_SENSOR_DEFAULTS = [
    (kvr.LidarSensor, "lidar", lambda s: s.cutoff, 100.0),
    (kvr.ContactSensor, "contact", lambda s: s.report.found, True),
]


@pytest.mark.parametrize("make, field, read, value", NEW_SENSOR_DEFAULTS)
def test_new_sensors_hold_their_own_defaults(make, field, read, value):
    sensor = make()
    assert read(sensor) == value
    sensors = kvr.World().sensors
    getattr(sensors, field).append(sensor)
    world = kvr.World()
    world.sensors = sensors
    assert read(getattr(world.sensors, field)[0]) == value


def test_a_new_contact_report_asks_whether_contact_is_found():
    assert repr(kvr.ContactSensorReport()) == (
        "PyContactSensorReport { found: true, force: false, torque: false, dist: false, pos: false, normal: false, "
        "tangent: false }")


def test_lidar_exclude_default_and_assignment():
    lidar = kvr.LidarSensor()
    assert lidar.exclude == kvr.LidarExclude.ParentBody
    lidar.exclude = kvr.LidarExclude.ParentSubtree
    assert "exclude: ParentSubtree" in repr(lidar)


# (factory of two objects holding the same value): equal only to itself, hashed by identity.
PLAIN_OBJECTS = [
    ("ContactMatch", lambda: kvr.ContactMatch.geom_pair("a", "b")),
    ("FrameSensorRef", lambda: kvr.FrameSensorRef.world()),
    ("FrameSensorRef object", lambda: kvr.FrameSensorRef.object(kvr.ObjectType.site("s"))),
    ("HFieldSource.source_type", lambda: kvr.HFieldSource().source_type),
    ("MeshSource", lambda: kvr.MeshSource.path("m.obj")),
    ("WeldConstraintType", lambda: kvr.WeldConstraintType.site_pair("a", "b", 1.0)),
    ("EqualityWeld.weld_type", lambda: kvr.EqualityWeld().weld_type),
    ("ConnectConstraintType", lambda: kvr.ConnectConstraintType.link_anchor("a", [0, 0, 0])),
    ("SpringLengthType", lambda: kvr.SpringLengthType.fixed(0.5)),
    ("JointTendon.spring_length", lambda: kvr.JointTendon().spring_length),
]


@pytest.mark.parametrize("name, make", PLAIN_OBJECTS, ids=[p[0] for p in PLAIN_OBJECTS])
def test_plain_objects_compare_by_identity(name, make):
    a, b = make(), make()
    assert a == a and not (a != a)
    assert a != b and not (a == b)
    assert {a: 1}[a] == 1 and hash(a) != hash(b)


def test_value_classes_still_compare_by_value():
    assert kvr.ObjectType.site("s") == kvr.ObjectType.site("s")
    with pytest.raises(TypeError):
        hash(kvr.ObjectType.site("s"))


def test_a_new_texture():
    texture = kvr.Texture()
    assert texture.source.variant == "flat" and texture.gen_mipmaps is False
    assert repr(texture) == (
        "PyTexture { name: None, source: Flat(BuildinAttr { rgb1: [0.0, 0.0, 0.0], rgb2: [0.0, 0.0, 0.0], "
        "width: 0.0, height: 0.0, mark: None_, markrgb: [0.0, 0.0, 0.0] }), type_: D2, color_space: Srgb, "
        "gen_mipmaps: false, compress: false, grid_size: None, grid_layout: None }")


# (path, path, equal): file sources compare their paths by components.
TEXTURE_PATHS = [
    ("a//b/", "a/b", True),
    ("a/./b", "a/b", True),
    ("./a", "a", False),
    ("a/../b", "b", False),
    ("/a", "a", False),
    ("A/b", "a/b", False),
]


@pytest.mark.parametrize("first, second, equal", TEXTURE_PATHS)
def test_texture_file_paths(first, second, equal):
    assert (kvr.TextureSource.file(first) == kvr.TextureSource.file(second)) is equal


def test_a_new_mesh_asset_holds_an_empty_buffer():
    source = kvr.MeshAsset().source
    assert source.variant == "buffer"
    assert repr(source).startswith("Buffer { data: MeshData {")


# (value, expected): a quaternion takes a flat array, or a column item by item;
# a matrix of four numbers is refused.
ORIENTATIONS = [
    (np.array([0, 0, 0, 2], dtype=np.float32), [0, 0, 0, 2]),
    (np.array([[0], [0], [0], [1]]), [0, 0, 0, 1]),
    ([1, 0, 0, 0], [1, 0, 0, 0]),
]


@pytest.mark.parametrize("value, expected", ORIENTATIONS)
def test_splat_orientation_of_four_elements(value, expected):
    splat = kvr.GaussianSplat()
    splat.orientation = value
    assert splat.orientation.shape == (4,) and splat.orientation.tolist() == expected


@pytest.mark.parametrize("value", [np.array([[0, 0], [0, 2]], dtype=np.float32), np.array([[0, 0], [0, 1]])])
def test_splat_orientation_of_a_matrix_is_refused(value):
    splat = kvr.GaussianSplat()
    with pytest.raises(TypeError) as info:
        splat.orientation = value
    assert str(info.value) == "$.orientation: TypeError: 'ndarray' object cannot be converted to 'PyArray1<f32>'"
    assert splat.orientation.tolist() == [0, 0, 0, 1]


def test_splat_orientation_of_three_elements_is_refused():
    splat = kvr.GaussianSplat()
    with pytest.raises(TypeError) as info:
        splat.orientation = [0, 0, 1]
    assert str(info.value) == "$.orientation: ValueError: UnitQuat requires exactly 4 elements, got 3"
    assert splat.orientation.tolist() == [0, 0, 0, 1]


def set_haze(visual):
    visual.haze = [1, 0, 0, 0.5]
    return visual


def set_translation(transform):
    transform.translation = [1, 2, 3]
    return transform


# (make, pattern): an optional field prints None when absent, Some(Py(address)) when present.
OPTIONAL_REPRS = [
    (kvr.Body, rf"PyBody \{{ link: Py\({ADDRESS}\), mocap: false, free: None \}}"),
    (kvr.AffineTransform, r"PyAffineTransform \{ linear: None, translation: None \}"),
    (lambda: set_translation(kvr.AffineTransform()),
     rf"PyAffineTransform \{{ linear: None, translation: Some\(Py\({ADDRESS}\)\) \}}"),
    (kvr.Visual, r", haze: None, "),
    (lambda: set_haze(kvr.Visual()), rf", haze: Some\(Py\({ADDRESS}\)\), "),
]


@pytest.mark.parametrize("make, pattern", OPTIONAL_REPRS)
def test_optional_fields_repr(make, pattern):
    assert re.search(pattern, repr(make()))
