"""velorin.kvr: draft classes, their field conversions and error paths, the
enumeration and enum wrapper classes, World editing and the load functions."""
import copy
import itertools
import json
import math
import pathlib
import re

import msgpack
import numpy as np
import pytest

import velorin
from velorin import kvr

MODELS = pathlib.Path(__file__).resolve().parents[2] / "models"


def raises(exc, fn):
    with pytest.raises(exc) as info:
        fn()
    return str(info.value)


# --- the draft protocol -------------------------------------------------------


def test_registration_order_and_module():
    names = [n for n in vars(kvr) if not n.startswith("__")]
    assert names[:5] == ["_from_mjcf_urdf_file", "from_str", "from_msgpack", "build", "World"]
    assert names[-5:] == ["HFieldSource", "TendonSet", "SsgiSettings", "ImpedanceDamping", "Segmentation"]
    assert kvr.World.__module__ == "velorin.kvr"
    for name in names[4:]:
        assert getattr(kvr, name).__module__ == "velorin.kvr"


def test_every_draft_class_constructs_reads_and_copies_itself():
    # Each property read back and assigned again unchanged: the setters accept
    # what the getters hand out, for every field of every record.
    for name in dir(kvr):
        cls = getattr(kvr, name)
        if not isinstance(cls, type) or not name[0].isupper():
            continue
        try:
            draft = cls()
        except TypeError:
            continue  # enumeration and wrapper classes have no constructor
        for prop, value in vars(cls).items():
            if isinstance(value, property) and value.fset is not None:
                setattr(draft, prop, getattr(draft, prop))
        assert repr(draft).startswith("Py" + name + " {")


def test_object_fields_are_stored_objects_and_setters_copy():
    w = kvr.World()
    assert w.hierarchy is w.hierarchy
    w.hierarchy.bodies.append(kvr.Body())
    assert len(w.deepcopy().hierarchy.bodies) == 1

    h = w.hierarchy
    w.hierarchy = kvr.Hierarchy()
    h.bodies.append(kvr.Body())
    assert len(w.hierarchy.bodies) == 0

    v = kvr.Visual()
    w.visual = v
    assert w.visual is not v
    v.ssao = not w.visual.ssao
    assert v.ssao != w.visual.ssao


class Unshowable:
    def __repr__(self):
        raise ValueError("no text")


@pytest.mark.parametrize(
    "make, prop, value, message",
    [
        (kvr.World, "name", 5, "$.name: TypeError: 'int' object cannot be converted to 'PyString'"),
        (kvr.Light, "color", [1, 2], "$.color: Expected array of length 3, got 2"),
        (kvr.Light, "color", 5, "$.color: TypeError: 'int' object is not iterable"),
        (kvr.Light, "color", (1 / x for x in [1, 0]), "$.color: ZeroDivisionError: division by zero"),
        (kvr.Material, "color", [1, 0, 0, 2], "Color must be in the range 0.0..=1.0:[1.0, 0.0, 0.0, 2.0]"),
        (kvr.Material, "color", [1, 1, 1], "$.color: ValueError: expected a sequence of length 4 (got 3)"),
        (kvr.Material, "color", 3, "$.color: TypeError: 'int' object cannot be converted to 'Sequence'"),
        (kvr.GeomVisualAttrs, "color", [1, 2, 0, 1], "Color must be in the range 0.0..=1.0:[1.0, 2.0, 0.0, 1.0]"),
        (kvr.Joint, "axis", [0, 1], "$.axis: ValueError: Expected 3 elements, got 2"),
        (kvr.Site, "orientation", [1, 2], "$.orientation: ValueError: UnitQuat requires exactly 4 elements, got 2"),
        (kvr.Hierarchy, "geoms", [kvr.Geometry(), kvr.Geometry(), 1],
         "$.geoms[2]: TypeError: 'int' object cannot be converted to 'Geometry'"),
        (kvr.AssetSpecs, "textures", {1: kvr.Texture()},
         "$.textures[1].<key>: TypeError: 'int' object cannot be converted to 'PyString'"),
        (kvr.AssetSpecs, "textures", {"a": 5}, "$.textures['a']: TypeError: 'int' object cannot be converted to 'Texture'"),
        (kvr.AssetSpecs, "textures", {Unshowable(): 5},
         "$.textures[<key>].<key>: TypeError: 'Unshowable' object cannot be converted to 'PyString'"),
        (kvr.AssetSpecs, "textures", [("a", 5)], "$.textures: TypeError: 'list' object cannot be converted to 'PyDict'"),
        (kvr.ContactPair, "geoms", b"ab", "$.geoms[0]: TypeError: 'int' object cannot be converted to 'PyString'"),
        (kvr.ContactPair, "geoms", ("a", "b", "c"), "$.geoms: Expected array of length 2, got 3"),
        (kvr.ContactPair, "geoms", ["a", 1], "$.geoms[1]: TypeError: 'int' object cannot be converted to 'PyString'"),
        (kvr.ContactPair, "geoms", "abc", "$.geoms: Expected array of length 2, got 3"),
        (kvr.Texture, "grid_size", [2, -1], "$.grid_size[1]: OverflowError"),
        (kvr.Texture, "grid_size", [2.0, 3], "$.grid_size[0]: TypeError"),
        (kvr.Texture, "grid_size", "ab", "$.grid_size[0]: TypeError"),
        (kvr.Light, "color", "abc", "$.color[0]: TypeError"),
        (kvr.ContactPair, "geoms", ["a"], "$.geoms: Expected array of length 2, got 1"),
        (kvr.World, "hierarchy", None, "$.hierarchy: TypeError: 'NoneType' object cannot be converted to 'Hierarchy'"),
        # A draft of another class is named as users write it, without its module.
        (kvr.SensorSet, "frame", [kvr.FrameSensor(), kvr.JointSensor()],
         "$.frame[1]: TypeError: 'JointSensor' object cannot be converted to 'FrameSensor'"),
        (kvr.Camera, "resolution_x", -1, "$.resolution_x: OverflowError"),
    ],
)
def test_setter_errors_name_the_path_and_change_nothing(make, prop, value, message):
    draft = make()
    before = repr(getattr(draft, prop))
    text = raises((TypeError, ValueError), lambda: setattr(draft, prop, value))
    assert text.startswith(message)
    assert repr(getattr(draft, prop)) == before


@pytest.mark.parametrize("make, prop, value, got", [
    (kvr.Material, "color", 5, "int"),
    (kvr.Material, "color", None, "NoneType"),
    (kvr.Material, "emissive", {}, "dict"),
    (kvr.Material, "specular_color", 0.5, "float"),
    (kvr.Site, "rgba", 5, "int"),
    (kvr.GeomVisualAttrs, "color", {"r": 1}, "dict"),
])
def test_a_colour_that_is_no_sequence_is_refused_under_its_path(make, prop, value, got):
    draft = make()
    before = repr(getattr(draft, prop))
    with pytest.raises(TypeError) as raised:
        setattr(draft, prop, value)
    assert str(raised.value) == f"$.{prop}: TypeError: '{got}' object cannot be converted to 'Sequence'"
    assert repr(getattr(draft, prop)) == before


@pytest.mark.parametrize(
    "make, prop, value, stored",
    [
        # A text iterates as its characters and bytes as their values, in
        # every list and fixed-length field alike.
        (kvr.ContactPair, "geoms", "ab", ["a", "b"]),
        (kvr.Texture, "grid_size", bytes([2, 3]), [2, 3]),
        (kvr.Texture, "grid_size", bytearray([4, 5]), [4, 5]),
        (kvr.Light, "color", b"\x01\x00\x02", [1.0, 0.0, 2.0]),
        (kvr.GeometryMeshVariantSet, "meshes", "ab", ["a", "b"]),
        (kvr.GeometryMeshVariantSet, "meshes", "", []),
        (kvr.CollisionIgnores, "link_pairs", ["ab", ("c", "d")], [["a", "b"], ["c", "d"]]),
    ],
)
def test_text_and_bytes_are_sequences(make, prop, value, stored):
    draft = make()
    setattr(draft, prop, value)
    assert getattr(draft, prop) == stored
    assert [type(item) for item in getattr(draft, prop)] == [type(item) for item in stored]


def test_endless_iterable_stops_past_the_length():
    light = kvr.Light()
    text = raises(ValueError, lambda: setattr(light, "color", itertools.count()))
    assert text == "$.color: Expected array of length 3, got 4"


def test_item_errors_come_before_the_length_error():
    text = raises(TypeError, lambda: setattr(kvr.Light(), "color", [1, "x"]))
    assert text.startswith("$.color[1]: TypeError")


def test_borrow_and_cycles():
    link = kvr.Link()
    text = raises(TypeError, lambda: setattr(link, "children", [link]))
    assert text.startswith("$.children[0]: RuntimeError: Already mutably borrowed")
    assert link.children == []

    # A draft that holds itself has no model form: refused, not recursed.
    link.children.append(link)
    body = kvr.Body()
    text = raises(TypeError, lambda: setattr(body, "link", link))
    assert "contains itself" in text

    w = kvr.World()
    w.hierarchy.geoms.append(1)
    assert raises(TypeError, w.deepcopy) == "'int' object cannot be converted to 'Geometry'"


class ChangingKey(str):
    """A key whose repr() (taken for the entry's path) runs `change` on the dict being assigned."""

    def __new__(cls, text, change):
        key = super().__new__(cls, text)
        key.change = change
        return key

    def __repr__(self):
        change, self.change = self.change, lambda: None
        change()
        return super().__repr__()


def test_a_dict_changed_while_it_is_assigned_is_refused():
    def grow():
        entries["more"] = kvr.Texture()
    entries = {ChangingKey("a", grow): kvr.Texture()}
    assets = kvr.AssetSpecs()
    with pytest.raises(RuntimeError, match="^dictionary changed size during iteration$"):
        assets.textures = entries

    # The same size with other keys: more entries visited than it held.
    def swap(old, new, then):
        def change():
            del entries[old]
            entries[ChangingKey(new, then)] = kvr.Texture()
        return change
    first = ChangingKey("a", lambda: None)
    first.change = swap("b", "c", swap(first, "d", lambda: None))
    entries = {first: kvr.Texture(), "b": kvr.Texture()}
    with pytest.raises(RuntimeError, match="^dictionary keys changed during iteration$"):
        assets.textures = entries
    assert assets.textures == {}


@pytest.mark.parametrize("make, prop, value_class", [
    (kvr.AssetSpecs, "meshes", kvr.MeshAsset),
    (kvr.AssetSpecs, "materials", kvr.Material),
    (kvr.AssetSpecs, "textures", kvr.Texture),
    (kvr.AssetSpecs, "hfields", kvr.HFieldSource),
    (kvr.AssetSpecs, "gaussian_clouds", kvr.GaussianCloudSpec),
    (kvr.World, "mesh_variant_sets", kvr.GeometryMeshVariantSet),
])
def test_an_assigned_dict_keeps_its_order_and_stores_new_drafts(make, prop, value_class):
    draft = make()
    given = {name: value_class() for name in ["zeta", "alpha", "mid"]}
    setattr(draft, prop, given)
    stored = getattr(draft, prop)
    assert list(stored) == ["zeta", "alpha", "mid"]
    assert stored is not given and all(stored[name] is not given[name] for name in given)
    assert [type(value) for value in stored.values()] == [value_class] * 3


class Reentering:
    """A number whose float conversion first runs `action` (on the draft being set)."""

    def __init__(self, action):
        self.action = action

    def __float__(self):
        self.action()
        return 1.0


@pytest.mark.parametrize("make, prop, action, message", [
    (kvr.Actuator, "gear", lambda d: setattr(d, "name", "again"), "$.gear[0]: RuntimeError: Already borrowed"),
    (kvr.Actuator, "gear", lambda d: setattr(d, "gear", [0] * 6), "$.gear[0]: RuntimeError: Already borrowed"),
    (kvr.Actuator, "gear", lambda d: d.name, "$.gear[0]: RuntimeError: Already mutably borrowed"),
    (kvr.GeneralParam, "dynprm", lambda d: setattr(d, "actearly", True), "$.dynprm: RuntimeError: Already borrowed"),
    (kvr.GeneralParam, "dynprm", lambda d: d.gainprm, "$.dynprm: RuntimeError: Already mutably borrowed"),
])
def test_a_draft_reached_again_from_its_own_setter_is_borrowed(make, prop, action, message):
    draft = make()
    before = repr(draft)
    values = [Reentering(lambda: action(draft))] + [0.0] * 5
    assert raises(TypeError, lambda: setattr(draft, prop, values)) == message
    # Nothing changed: neither the field being set nor the one the re-entry tried.
    assert repr(draft) == before


def test_protocol_refusals():
    w = kvr.World()
    assert raises(AttributeError, lambda: delattr(w, "name")) == "can't delete attribute"
    raises(TypeError, lambda: kvr.World(1))
    raises(TypeError, lambda: kvr.Link(name="x"))
    assert kvr.World() != kvr.World() and w == w
    raises(TypeError, lambda: copy.deepcopy(w))


@pytest.mark.parametrize("cls", [kvr.Material, kvr.World, kvr.JointType, kvr.LightType, kvr.LinearTransform, kvr.Range])
def test_classes_are_final_and_take_no_new_attributes(cls):
    # Every kind: draft, enumeration, enum wrapper, LinearTransform, and a class with its own constructor.
    with pytest.raises(TypeError, match="is not an acceptable base type"):
        type("Sub", (cls,), {})
    with pytest.raises(TypeError):
        class Sub(cls):  # noqa: F841
            pass
    every = [value for name in dir(kvr) if isinstance(value := getattr(kvr, name), type)]
    assert all(not value.__flags__ & (1 << 10) for value in every)  # Py_TPFLAGS_BASETYPE
    objects = [kvr.Material(), kvr.JointType.Ball, kvr.LightType.point(kvr.PointLightDesc()), kvr.Range(0, 1)]
    for value in objects:
        with pytest.raises(AttributeError):
            value.colour = 1
        assert not hasattr(value, "__dict__")


def test_plain_values_and_optionals():
    j = kvr.Joint()
    j.actuator_force_limit = kvr.Range(-1, 1)
    assert repr(j.actuator_force_limit) == "PyRange { lower: -1.0, upper: 1.0 }"
    j.actuator_force_limit = None
    assert j.actuator_force_limit is None
    attrs = kvr.GeomVisualAttrs()
    attrs.color = [1, 0.5, 0, 1]
    assert attrs.color == [1.0, 0.5, 0.0, 1.0] and attrs.color is not attrs.color
    attrs.color = None
    assert attrs.color is None
    m = kvr.Material()
    m.color = np.array([1, 0.5, 0, 1], dtype=np.float32)
    first, second = m.color, m.color
    assert first == [1.0, 0.5, 0.0, 1.0] and first is not second
    light = kvr.Light()
    light.color = [0.1, 0.2, 0.3]
    assert light.color == [0.10000000149011612, 0.20000000298023224, 0.30000001192092896]


RANGES_XML = """<mujoco><compiler angle="radian"/>
<worldbody><body name="b"><joint name="h" range="-1 2" limited="true"/><geom size="0.1"/></body></worldbody>
<tendon><fixed name="t" limited="true" range="0.1 0.3"><joint joint="h" coef="1"/></fixed></tendon>
<actuator><motor name="m" joint="h" forcelimited="true" forcerange="-5 5"/></actuator></mujoco>"""

RANGE_FIELDS = [
    (lambda w: w.hierarchy.bodies[0].link.joints[0].pos_limit, (-1.0, 2.0)),
    (lambda w: w.actuators[0].forcerange, (-5.0, 5.0)),
    (lambda w: w.tendon_set.joint_tendons[0].limit, (0.1, 0.3)),
]


@pytest.mark.parametrize("field, bounds", RANGE_FIELDS, ids=["joint", "actuator", "tendon"])
def test_range_bounds_read_back_and_change_in_place(field, bounds):
    w = kvr.from_str(RANGES_XML)
    r = field(w)
    assert (r.lower, r.upper) == tuple(float(np.float32(b)) for b in bounds)
    # The object read from the field is the field: a change reaches the record.
    r.lower, r.upper = -0.25, 0.75
    copied = field(w.deepcopy())
    assert (copied.lower, copied.upper) == (-0.25, 0.75)
    assert repr(field(w)) == "PyRange { lower: -0.25, upper: 0.75 }"
    assert raises(TypeError, lambda: setattr(r, "upper", "x")).startswith("$.upper: TypeError: ")
    assert r.upper == 0.75
    assert raises(AttributeError, lambda: delattr(r, "lower")) == "can't delete attribute"


def test_a_range_assigned_to_a_joint_is_copied():
    j = kvr.Joint()
    assert (j.pos_limit.lower, j.pos_limit.upper) == (-math.inf, math.inf)
    j.pos_limit.lower = -1.0
    assert repr(j.pos_limit) == "PyRange { lower: -1.0, upper: inf }"
    r = kvr.Range(0.0, 1.0)
    j.pos_limit = r
    r.upper = 3.0
    assert (j.pos_limit.lower, j.pos_limit.upper) == (0.0, 1.0)


def test_a_new_probe_has_a_unit_box():
    probe = kvr.Probe()
    assert (probe.texture, probe.position, probe.scale) == (None, [0.0, 0.0, 0.0], [1.0, 1.0, 1.0])
    visual = kvr.Visual()
    visual.probes = [probe]
    assert visual.probes[0].scale == [1.0, 1.0, 1.0]


def test_repr_uses_debug_floats():
    assert repr(kvr.Range(0, 1)) == "PyRange { lower: 0.0, upper: 1.0 }"
    assert repr(kvr.Range()) == "PyRange { lower: -inf, upper: inf }"
    assert repr(kvr.World()).startswith('PyWorld { name: "", assets: Py(0x')
    # The plug-in declarations, which no property shows, print as their map.
    assert re.search(r", keyframes: Py\(0x[0-9a-f]+\), extension: \{\}, compile_options: Py\(0x", repr(kvr.World()))
    document = {"extension": {"plugins": {"mujoco.elasticity.cable": {
        "name": "cable", "instances": [{"name": "c1", "config": {"twist": "1e6"}}]}}}}
    world = kvr.from_str(json.dumps(document), "kvr", "plugins.kvr.json")
    assert (', extension: {"mujoco.elasticity.cable": Plugin { name: "cable", instances: [PluginInstance { '
            'name: "c1", config: {"twist": "1e6"} }] }}, compile_options: Py(0x') in repr(world)


# --- numeric arrays -----------------------------------------------------------


def test_quaternions_are_kept_as_given_and_normalised_on_conversion():
    site = kvr.Site()
    site.orientation = [0, 0, 0, 2]
    assert list(site.orientation) == [0, 0, 0, 2]
    link = kvr.Link()
    link.sites = [site]
    assert list(link.sites[0].orientation) == [0, 0, 0, 1]
    # One whose float32 squares overflow keeps its direction.
    site.orientation = [0, 0, 3e38, 3e38]
    link.sites = [site]
    np.testing.assert_allclose(list(link.sites[0].orientation), [0, 0, math.sqrt(0.5), math.sqrt(0.5)], atol=1e-7)

    site.orientation = [0, 0, 0, 0]
    text = raises(TypeError, lambda: setattr(link, "sites", [site]))
    assert "ValueError: Quaternion must have a finite, non-zero norm" in text
    site.orientation = [0, 0, math.nan, 1]
    raises(TypeError, lambda: setattr(link, "sites", [site]))


def test_arrays_changed_in_place_are_checked_on_conversion():
    mesh = kvr.MeshData()
    assert (mesh.vertex_count, mesh.triangle_count) == (0, 0)
    mesh.vertices = [[0, 0, 0], [1, 0, 0], [0, 1, 0]]
    assert mesh.vertex_count == 3 and mesh.vertices.dtype == np.float32
    mesh.vertices.shape = (9,)
    assert raises(ValueError, lambda: kvr.MeshSource.buffer(mesh)) == "Expected (M, 3) array, got shape [9]"

    j = kvr.Joint()
    raises(TypeError, lambda: setattr(j, "pos", np.zeros(6, dtype=np.float32)[::2]))
    j.pos = (1, 2, 3)
    j.pos[0] = 7
    assert list(kvr.Link().joints) == [] and j.pos[0] == 7


def test_vectors_and_quaternions_reshaped_in_place_convert_by_their_element_count():
    site = kvr.Site()
    site.name = "tip"
    site.position = [1, 2, 3]
    site.orientation = [0, 0, 0, 2]
    body = kvr.Body()
    body.link = kvr.Link()
    body.link.local_translation = [0, 0, 1]
    body.link.sites = [site]
    world = kvr.World()
    world.hierarchy.bodies.append(body)
    # Reshaped through the getters' objects after the draft holds them.
    stored = world.hierarchy.bodies[0].link
    stored.local_translation.shape = (3, 1)
    stored.sites[0].position.shape = (1, 3)
    stored.sites[0].orientation.shape = (2, 2)
    model = kvr.build(world)
    np.testing.assert_array_equal(model.get_site("tip").local_pos, [1, 2, 3])
    np.testing.assert_array_equal(model.get_site("tip").local_quat, [0, 0, 0, 1])
    data = velorin.SceneData(model, [1])
    model.forward_kinematic(data)
    np.testing.assert_allclose(model.get_link_poses(data)[0, -1, :3], [0, 0, 1])


ROWS = np.arange(24, dtype=np.float32).reshape(8, 3)
INDICES = np.arange(24, dtype=np.uint32).reshape(8, 3)


@pytest.mark.parametrize("value", [
    ROWS[::2], ROWS[::-1], np.asfortranarray(ROWS), ROWS[:, ::-1], ROWS.T.copy().T, ROWS[1:5],
    np.arange(48, dtype=np.float32).reshape(8, 6)[:, ::2], np.arange(48, dtype=np.float32).reshape(8, 6)[:, 3:],
], ids=["every other row", "rows reversed", "Fortran order", "columns reversed", "transposed twice", "a slice",
        "every other column", "the last columns"])
def test_row_fields_take_any_view_of_their_element_type(value):
    # Read by logical index into a new C-ordered array, as the same values given as a list would be.
    mesh = kvr.MeshData()
    mesh.vertices = value
    assert mesh.vertices.flags.c_contiguous and mesh.vertices is not value
    np.testing.assert_array_equal(mesh.vertices, value.tolist())
    mesh.triangles = INDICES[::-2]
    np.testing.assert_array_equal(mesh.triangles, INDICES[::-2].tolist())
    transform = kvr.LinearTransform.linear(np.eye(3, dtype=np.float32)[::-1])
    np.testing.assert_array_equal(transform.value, np.eye(3)[::-1])
    assert kvr.LinearTransform.linear(np.asfortranarray(ROWS[:3])).value.tolist() == ROWS[:3].tolist()


def test_row_fields_still_check_their_shape_and_flat_fields_their_contiguity():
    mesh = kvr.MeshData()
    text = raises(TypeError, lambda: setattr(mesh, "vertices", np.zeros((4, 2), np.float32)[::2]))
    assert text == "$.vertices: ValueError: Expected (M, 3) array, got shape [2, 2]"
    assert raises(ValueError, lambda: kvr.LinearTransform.linear(ROWS[::2])) == "Expected (3, 3) array, got shape [4, 3]"
    keyframe = kvr.Keyframe()
    assert "not contiguous" in raises(TypeError, lambda: setattr(keyframe, "ctrl", np.zeros(6, np.float32)[::2]))
    assert "not contiguous" in raises(TypeError, lambda: setattr(kvr.Joint(), "pos", ROWS[:, 0]))


@pytest.mark.parametrize("value, stored", [
    (np.arange(6, dtype=np.float32), [0, 1, 2, 3, 4, 5]),
    (np.arange(3, dtype=np.float64).reshape(3, 1), [0, 1, 2]),  # a column gives its items one by one
    (np.array([1, 2]), [1, 2]),
    (np.zeros(0, np.float32), []),
    ([0.5, 1.5], [0.5, 1.5]),
])
def test_keyframe_controls_take_a_flat_array_or_its_items(value, stored):
    keyframe = kvr.Keyframe()
    keyframe.ctrl = value
    assert keyframe.ctrl.dtype == np.float32 and keyframe.ctrl.shape == (len(stored),)
    assert keyframe.ctrl.tolist() == stored
    world = kvr.World()
    world.keyframes = [keyframe]
    assert world.keyframes[0].ctrl.tolist() == stored


def test_a_lone_number_is_no_list_of_floats():
    keyframe = kvr.Keyframe()
    keyframe.dof_pos = [1, 2]
    assert raises(TypeError, lambda: setattr(keyframe, "dof_pos", 3.0)).startswith("$.dof_pos: ")
    assert keyframe.dof_pos.tolist() == [1, 2]


# Vectors given as one-dimensional arrays refuse a scalar or a matrix, which
# used to be stored flattened (np.zeros((2, 2)) as four parameters; a batch's
# (worlds, dofs) rows as one key frame of worlds x dofs numbers).
def set_general(field):
    return lambda value: setattr(kvr.GeneralParam(), field, value)


def set_keyframe(field):
    return lambda value: setattr(kvr.Keyframe(), field, value)


ONE_DIMENSIONAL = [
    ("$.dof_pos: TypeError: ", set_keyframe("dof_pos")),
    ("$.dof_vel: TypeError: ", set_keyframe("dof_vel")),
    ("$.ctrl: TypeError: ", set_keyframe("ctrl")),
    ("$.dynprm: TypeError: ", set_general("dynprm")),
    ("$.gainprm: TypeError: ", set_general("gainprm")),
    ("$.biasprm: TypeError: ", set_general("biasprm")),
    ("argument 'elevations': ", lambda value: kvr.LidarPattern.rings(value, [-180, 180], None)),
    ("argument 'hfield': ", lambda value: kvr.HFieldSourceType.buffer(value, "h")),
]


@pytest.mark.parametrize("prefix, assign", ONE_DIMENSIONAL, ids=[row[0].split(":")[0] for row in ONE_DIMENSIONAL])
@pytest.mark.parametrize("value", [np.zeros((2, 2), np.float32), np.zeros((2, 2)), np.zeros((1, 3), np.float32),
                                   np.float32(1), np.array(1.0, np.float32), 1.0],
                         ids=["float32_matrix", "float64_matrix", "row", "numpy_scalar", "zero_dimensional", "float"])
def test_vector_fields_refuse_other_dimension_counts(prefix, assign, value):
    text = raises(TypeError, lambda: assign(value))
    assert text == prefix + "'ndarray' object cannot be converted to 'PyArray1<f32>'"
    assign(np.zeros(4, np.float32))
    assign([0.5, 1.5])


def set_vector(field, draft):
    return lambda value: setattr(draft(), field, value)


# A 3-vector or quaternion takes a flat array, or a column item by item; a row
# or a matrix of the right element count is refused as a nested list is.
FIXED_LENGTH = [
    ("$.pos: TypeError: ", set_vector("pos", kvr.Joint), 3),
    ("$.position: TypeError: ", set_vector("position", kvr.Site), 3),
    ("$.orientation: TypeError: ", set_vector("orientation", kvr.GaussianSplat), 4),
    ("$.local_rotation: TypeError: ", set_vector("local_rotation", kvr.Link), 4),
]


@pytest.mark.parametrize("prefix, assign, count", FIXED_LENGTH, ids=[row[0].split(":")[0] for row in FIXED_LENGTH])
@pytest.mark.parametrize("shape", ["row", "matrix", "zero_dimensional"])
@pytest.mark.parametrize("dtype", [np.float32, np.float64])
def test_fixed_length_vectors_refuse_other_dimension_counts(prefix, assign, count, shape, dtype):
    value = {"row": np.ones((1, count), dtype), "matrix": np.ones((2, 2) if count == 4 else (3, 3), dtype),
             "zero_dimensional": np.array(1.0, dtype)}[shape]
    text = raises(TypeError, lambda: assign(value))
    assert text == prefix + "'ndarray' object cannot be converted to 'PyArray1<f32>'"
    assign(np.ones(count, dtype))
    assign(np.ones((count, 1), dtype))
    assign([1.0] * count)


# --- enumerations and enum wrappers ------------------------------------------


@pytest.mark.parametrize(
    "left, right, equal",
    [
        (kvr.JointType.Ball, 2, True),
        (kvr.JointType.Ball, kvr.JointType.Ball, True),
        (kvr.JointType.Slide, True, True),
        (kvr.JointType.Ball, kvr.JointType.Slide, False),
        (kvr.JointType.Ball, "Ball", False),
    ],
)
def test_enumeration_equality(left, right, equal):
    assert (left == right) is equal and (left != right) is not equal


def test_enumeration_members():
    # Multibody kinds hand out a new member on every access; the other enumerations cache theirs.
    for member in (lambda: kvr.JointType.Ball, lambda: kvr.ShapeType.Plane, lambda: kvr.SiteShape.Box):
        assert member() is not member() and member() == member()
    assert kvr.ShapeFit.Aabb is kvr.ShapeFit.Aabb
    assert int(kvr.JointType.Ball) == 2 and repr(kvr.ShapeType.Sphere) == "ShapeType.Sphere"
    raises(TypeError, lambda: kvr.JointType.Ball < kvr.JointType.Slide)
    raises(TypeError, lambda: hash(kvr.JointType.Ball))
    g = kvr.Geometry()
    assert g.shape is not g.shape and g.shape == kvr.ShapeType.Sphere
    text = raises(TypeError, lambda: setattr(g, "shape", 1))
    assert text == "$.shape: TypeError: 'int' object cannot be converted to 'ShapeType'"


def test_wrapper_constructors_and_payloads():
    hard = kvr.ConstraintForceModel.hard(0, 0.2)
    assert hard.variant == "hard" and hard.value["erp"] == 0.20000000298023224
    assert kvr.ConstraintForceModel.hard(0, 0.2) == hard
    assert kvr.TrackMode.fixed().value is None
    assert kvr.ContactMatch.geom_pair("a", "b").value == ("a", "b")
    assert kvr.LidarPattern.explicit([]).value == {"beams": []}
    assert raises(ValueError, lambda: kvr.LidarPattern.explicit([[10, 5], [20, 5, 1]])) == \
        "Expected array of length 2, got 3"
    assert kvr.MeshSource.path("m.obj").value["using_meshes"] == set()
    # A member's own conversion error, unwrapped; only the set itself is the argument's error.
    assert raises(TypeError, lambda: kvr.MeshSource.path("m.obj", {"a", 2})) == \
        "'int' object cannot be converted to 'PyString'"
    for not_a_set in (["a"], frozenset({"a"})):
        assert raises(TypeError, lambda: kvr.MeshSource.path("m.obj", not_a_set)) == \
            f"argument 'using_meshes': '{type(not_a_set).__name__}' object cannot be converted to 'PySet'"
    assert raises(ValueError, lambda: kvr.WeldConstraintType.link_anchor("a", [0, 0, 0], 1, None, [0] * 6)) == \
        "Expected array of length 7, got 6"
    scale = kvr.LinearTransform.scale([1, 2, 3])
    assert scale.variant == "scale" and list(scale.value) == [1, 2, 3]
    assert kvr.LinearTransform.linear(np.eye(3)).value.shape == (3, 3)


# --- element constructors ------------------------------------------------------


def test_camera_and_range_constructors():
    c = kvr.Camera()
    assert list(c.position) == [0, 0, 1] and c.fovy == 45.0
    assert (c.resolution_x, c.resolution_y, c.auto_batch_render) == (1, 1, False)
    assert list(kvr.Camera(orientation=[0, 0, 0, 2]).orientation) == [0, 0, 0, 1]
    # A wrong count or a zero quaternion is an error of the field, under its path.
    assert raises(TypeError, lambda: kvr.Camera(position=[0, 0])) == "$.position: ValueError: Expected 3 elements, got 2"
    assert raises(TypeError, lambda: kvr.Camera(orientation=[0, 0, 0, 0])).startswith("$.orientation: ValueError: ")
    assert raises(TypeError, lambda: kvr.Camera(position=object())).startswith("argument 'position': ")
    raises(OverflowError, lambda: kvr.Camera(resolution_x=-1))
    assert list(kvr.Camera(position=(1, 2, 3)).position) == [1, 2, 3]
    c = kvr.Camera("cam", None, None, kvr.PositionTrack.FixedWorld, fovy=60)
    assert (c.name, c.position_track, c.fovy) == ("cam", kvr.PositionTrack.FixedWorld, 60.0)
    # None stands only for the arguments whose default is None.
    for name in ["position_track", "fovy", "segmentation", "resolution_x", "auto_batch_render"]:
        assert f"argument '{name}'" in raises(TypeError, lambda: kvr.Camera(**{name: None}))
    for lower, upper in [(2, 1), (math.nan, 1)]:
        assert raises(ValueError, lambda: kvr.Range(lower, upper)) == \
            "Range lower bound must be less than or equal to upper bound"
    assert repr(kvr.Range(1, 1)) == "PyRange { lower: 1.0, upper: 1.0 }"
    assert kvr.Range.__text_signature__ == "(lower=..., upper=...)"
    assert kvr.World.__text_signature__ == "()"
    raises(TypeError, lambda: kvr.Range("a"))


def test_collision_masks():
    assert (kvr.CollisionMask().collide_group, kvr.CollisionMask().collide_with) == (1, 1)
    everything = kvr.CollisionMask.collide_with_all()
    assert (everything.collide_group, everything.collide_with) == (4294967295, 4294967295)
    nothing = kvr.CollisionMask.non_collidable()
    assert (nothing.collide_group, nothing.collide_with) == (0, 0)


# --- World editing -------------------------------------------------------------


def world_with_body(name, position=(0, 0, 0), free=False):
    w = kvr.World()
    body = kvr.Body()
    body.link.name = name
    body.link.local_translation = position
    if free:
        body.free = kvr.FreeJoint()
    w.hierarchy.bodies.append(body)
    return w


def test_ground_plane():
    w = kvr.World()
    w.hierarchy.geoms = [kvr.Geometry(), kvr.Geometry()]
    assert w.add_ground_plane(0.5) is None
    plane = w.hierarchy.geoms[2]
    assert plane.name == "ground_2" and plane.shape == kvr.ShapeType.InfinitePlane
    assert list(plane.position) == [0, 0, 0.5]
    w.add_ground_plane(0)
    assert w.hierarchy.geoms[3].name == "ground_3"


@pytest.mark.parametrize("rotation", [[0, 0, 0.7071068, 0.7071068], [0, 0, 2, 2]])
def test_attach_transforms_root_bodies(rotation):
    host = kvr.World()
    other = world_with_body("b", position=(1, 0, 0))
    assert host.attach(other, other_translation=[1, 0, 0], other_rotation=rotation) is host
    moved = host.hierarchy.bodies[0].link
    assert np.allclose(moved.local_translation, [1, 1, 0], atol=1e-6)
    assert np.allclose(moved.local_rotation, [0, 0, math.sqrt(0.5), math.sqrt(0.5)], atol=1e-6)
    assert list(other.hierarchy.bodies[0].link.local_translation) == [1, 0, 0]


def test_attach_errors_leave_both_worlds_unchanged():
    host = world_with_body("base")
    other = world_with_body("b", free=True)
    before = (repr(host.hierarchy.bodies[0].link.name), len(host.hierarchy.bodies))
    cases = [
        (RuntimeError, dict(self_link_name="base"), "Body 'Some(\"b\")' is free and cannot be attached to a link"),
        (RuntimeError, dict(self_link_name="missing"), "Link 'missing' not found in the world"),
        (ValueError, dict(other_rotation=[0, 0, 0, 0]), "other_rotation must have a finite, non-zero length"),
        (ValueError, dict(other_translation=[1, 0]), "expected a sequence of length 3 (got 2)"),
        (TypeError, dict(other_prefix=3), "argument 'other_prefix'"),
    ]
    for exc, kwargs, message in cases:
        assert raises(exc, lambda: host.attach(other, **kwargs)).startswith(message)
        assert (repr(host.hierarchy.bodies[0].link.name), len(host.hierarchy.bodies)) == before
        assert len(other.hierarchy.bodies) == 1


def test_attach_to_itself_needs_a_prefix():
    w = world_with_body("arm")
    raises(RuntimeError, lambda: w.attach(w))
    assert len(w.hierarchy.bodies) == 1
    old_hierarchy = w.hierarchy
    w.attach(w, other_prefix="copy_")
    assert [b.link.name for b in w.hierarchy.bodies] == ["arm", "copy_arm"]
    assert w.hierarchy is not old_hierarchy


def test_deepcopy_shares_nothing():
    w = world_with_body("a")
    c = w.deepcopy()
    c.hierarchy.bodies.append(kvr.Body())
    assert len(w.hierarchy.bodies) == 1 and len(c.hierarchy.bodies) == 2


# --- load functions --------------------------------------------------------------


def test_load_function_errors():
    assert raises(RuntimeError, lambda: kvr.from_str("", "xml")) == \
        "Invalid input format:xml, only `mjcf`,`urdf`,`kvr` are allowed"
    raises(TypeError, lambda: kvr.from_msgpack(bytearray(b"\x80"), "scene.kvrb"))
    raises(TypeError, lambda: kvr.from_msgpack(b"\x80", None))


def test_scene_documents_load_and_keep_their_content():
    for path in sorted(MODELS.glob("*.kvr.json")):
        w = kvr.from_str(path.read_text(), "kvr", str(path))
        assert w.hierarchy.bodies, path.name
        assert repr(w.deepcopy()) != repr(w)  # new objects throughout
        same = kvr.from_str(path.read_text(), "KVR", str(path))
        assert len(same.hierarchy.bodies) == len(w.hierarchy.bodies)
    packed = msgpack.packb(json.loads((MODELS / "pendulum.kvr.json").read_text()))
    assert kvr.from_msgpack(packed, str(MODELS / "pendulum.kvrb")).name == "pendulum"
    mjcf = MODELS / "pendulum.xml"
    assert kvr.from_str(mjcf.read_text(), "MJCF", str(mjcf)).hierarchy.bodies
    assert kvr._from_mjcf_urdf_file(str(mjcf)).hierarchy.bodies


def test_built_drafts_step_like_the_loaded_scenes():
    for path in sorted(MODELS.glob("*.kvr.json")):
        loaded = velorin._load_model_from_mjcf_urdf_file(str(path))
        built = kvr.build(kvr.from_str(path.read_text(), "kvr", str(path)).deepcopy())
        poses = []
        for model in (loaded, built):
            data = velorin.SceneData(model, [2])
            model.step_n(data, 50)
            model.forward_kinematic(data)
            poses.append(model.get_link_poses(data))
        np.testing.assert_array_equal(poses[0], poses[1], err_msg=path.name)


def test_build_refuses_what_is_not_a_world():
    raises(TypeError, lambda: kvr.build(kvr.Link()))


# (draft, property, value, exception, message): a flat field reads a nested list through NumPy and refuses
# what comes out with two dimensions; a field of rows refuses what comes out with one.
ARRAY_EXTRACTION_ERRORS = [
    (kvr.Joint, "axis", [[1, 2, 3]], TypeError, "$.axis: TypeError: 'ndarray' object cannot be converted to 'PyArray1<f32>'"),
    (kvr.Site, "orientation", [[0, 0], [0, 1]], TypeError,
     "$.orientation: TypeError: 'ndarray' object cannot be converted to 'PyArray1<f32>'"),
    (kvr.Keyframe, "ctrl", [[1, 2], [3, 4]], TypeError,
     "$.ctrl: TypeError: 'ndarray' object cannot be converted to 'PyArray1<f32>'"),
    (kvr.Keyframe, "ctrl", 3.0, TypeError, "$.ctrl: TypeError: 'ndarray' object cannot be converted to 'PyArray1<f32>'"),
    (kvr.Joint, "axis", [1, 2], TypeError, "$.axis: ValueError: Expected 3 elements, got 2"),
    (kvr.MeshData, "vertices", [], TypeError,
     "$.vertices: TypeError: 'ndarray' object cannot be converted to 'PyArray2<f32>'"),
    (kvr.MeshData, "vertices", np.zeros(9, np.float32), TypeError,
     "$.vertices: TypeError: 'ndarray' object cannot be converted to 'PyArray2<f32>'"),
    (kvr.MeshData, "triangles", [0, 1, 2], TypeError,
     "$.triangles: TypeError: 'ndarray' object cannot be converted to 'PyArray2<u32>'"),
    (kvr.MeshData, "texcoord", np.zeros((4, 3), np.float32), TypeError,
     "$.texcoord: ValueError: Expected (M, 2) array, got shape [4, 3]"),
]


@pytest.mark.parametrize("make, prop, value, kind, message", ARRAY_EXTRACTION_ERRORS)
def test_array_extraction_errors_keep_the_old_value(make, prop, value, kind, message):
    draft = make()
    before = getattr(draft, prop)
    assert raises(kind, lambda: setattr(draft, prop, value)) == message
    assert getattr(draft, prop) is before


def test_flat_fields_take_arrays_and_number_sequences():
    joint = kvr.Joint()
    joint.axis = np.array([[0.0], [0.0], [1.0]])  # an array counts its elements over its whole shape
    assert joint.axis.tolist() == [0, 0, 1]
    joint.axis = (1, np.float64(2), 3)
    assert joint.axis.dtype == np.float32 and joint.axis.tolist() == [1, 2, 3]
    joint.axis = np.arange(6, dtype=np.float64)[::2]  # converted item by item
    assert joint.axis.tolist() == [0, 2, 4]
    with pytest.raises(TypeError, match="not contiguous$"):
        joint.axis = np.arange(6, dtype=np.float32)[::2]
    keyframe = kvr.Keyframe()
    keyframe.ctrl = []
    assert keyframe.ctrl.dtype == np.float32 and keyframe.ctrl.shape == (0,)


@pytest.mark.parametrize("value, shown", [
    ([[0, 1, -1]], "-1"),
    (np.array([[0, 1, 2**33]], np.uint64), "8589934592"),
    (np.array([[0, 1, -2]], np.int64), "-2"),
    ([[0, 1, 2.5]], "2.5"),
    (np.array([[0, 1, np.nan]]), "nan"),
])
def test_triangle_indices_that_no_uint32_holds_are_refused(value, shown):
    # NumPy's cast would wrap them or cut off the fraction, naming another vertex without a word.
    mesh = kvr.MeshData()
    mesh.triangles = [[0, 1, 2]]
    before = mesh.triangles
    assert raises(TypeError, lambda: setattr(mesh, "triangles", value)) == (
        "$.triangles: ValueError: Indices must be whole numbers from 0 to 4294967295, got " + shown)
    assert mesh.triangles is before


def test_triangle_indices_of_any_integer_or_whole_float_kind_are_taken():
    mesh = kvr.MeshData()
    for value in ([[0, 1, 4294967295]], np.array([[0, 1, 2]], np.int64), np.array([[0, 1, 2]], np.uint16),
                  np.array([[0.0, 1.0, 2.0]]), [[True, False, True]]):
        mesh.triangles = value
        assert mesh.triangles.dtype == np.uint32
        assert mesh.triangles.tolist() == np.asarray(value).astype(np.int64).tolist()
