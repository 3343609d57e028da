"""velorin.kvr wrapper classes (enumerations with payloads): every constructor
called by the parameter names of its signature, the variant name and repr it
gives; file-system paths through every path field and constructor."""
import inspect
import pathlib

import numpy as np
import pytest

from velorin import kvr


def raises(exc, fn):
    with pytest.raises(exc) as info:
        fn()
    return str(info.value)


# (class, constructor, keyword arguments, variant, repr)
WRAPPERS = [
    ("ActuatorTarget", "floating_base", {"value": "base"}, "floating_base", 'FloatingBase("base")'),
    ("ActuatorTarget", "joint", {"value": "j"}, "joint", 'Joint("j")'),
    ("ActuatorTarget", "tendon", {"value": "t"}, "tendon", 'Tendon("t")'),
    ("ActuatorTarget", "link", {"value": "l"}, "link", 'Link("l")'),
    ("ActuatorType", "motor", {}, "motor", "Motor"),
    ("ActuatorType", "velocity", {"value": 2}, "velocity", "Velocity(2.0)"),
    ("ActuatorType", "adhesion", {"value": 0.5}, "adhesion", "Adhesion(0.5)"),
    ("AlphaMode", "opaque", {}, "opaque", "Opaque"),
    ("AlphaMode", "mask", {"value": 0.5}, "mask", "Mask(0.5)"),
    ("AlphaMode", "blend", {}, "blend", "Blend"),
    ("AlphaMode", "multiply", {}, "multiply", "Multiply"),
    ("ConnectConstraintType", "link_anchor", {"link_a": "a", "anchor": [0, 0, 1]}, "link_anchor",
     'LinkAnchor { link_a: "a", link_b: None, anchor: [[0.0, 0.0, 1.0]] }'),
    ("ConnectConstraintType", "site_pair", {"site_a": "a", "site_b": "b"}, "site_pair",
     'SitePair { site_a: "a", site_b: "b" }'),
    ("ConstraintForceModel", "hard", {"bounciness": 0, "erp": 0.5}, "hard", "Hard { bounciness: 0.0, erp: 0.5 }"),
    ("ContactMatch", "geom_pair", {"value_0": "a", "value_1": "b"}, "geom_pair", 'GeomPair("a", "b")'),
    ("ContactMatch", "link_pair", {"value_0": "a", "value_1": "b"}, "link_pair", 'LinkPair("a", "b")'),
    ("ContactMatch", "subtree_pair", {"value_0": "a", "value_1": "b"}, "subtree_pair", 'SubtreePair("a", "b")'),
    ("ForceOverride", "hard", {"bounciness": 0, "erp": 0.5}, "hard", "Hard { bounciness: 0.0, erp: 0.5 }"),
    ("FrameSensorRef", "local", {}, "local", "Local"),
    ("FrameSensorRef", "world", {}, "world", "World"),
    ("FrameSensorRef", "object", {"value": kvr.ObjectType.geom("g")}, "object", 'Object(Geom("g"))'),
    ("LightType", "point", {"value": kvr.PointLightDesc()}, "point",
     "Point(PointLightDesc { intensity: 4000.0, radius: 0.0, range: 20.0, shadow_map_near_z: 0.1 })"),
    ("SpringDampCoeff", "stiffness_damping", {"value": kvr.StiffnessDamping()}, "stiffness_damping",
     "StiffnessDamping(StiffnessDamping { k: 2500.0, d: 100.0 })"),
    ("SpringDampCoeff", "frequency_damping_ratio", {"value": kvr.FrequencyDampingRatio()}, "frequency_damping_ratio",
     "FrequencyDampingRatio(FrequencyDampingRatio { w: 50.0, z: 1.0 })"),
    ("SpringLengthType", "range", {"value": kvr.Range(0, 1)}, "range", "Range(Range { lower: 0.0, upper: 1.0 })"),
    ("HFieldSourceType", "path", {"path": "h.png"}, "path", 'Path { path: "h.png", content_type: None }'),
    ("LidarPattern", "grid", {"vscan": 1, "hrange": [0, 360], "vrange": [-15, 15]}, "grid",
     "Grid { hscan: None, vscan: 1, hrange: [0.0, 360.0], vrange: [-15.0, 15.0] }"),
    ("LidarPattern", "explicit", {"beams": []}, "explicit", "Explicit { beams: [] }"),
    ("LinearTransform", "scale", {"value": [1, 2, 0.5]}, "scale", "Scale([[1.0, 2.0, 0.5]])"),
    ("LinearTransform", "linear", {"value": np.eye(3)}, "linear",
     "Linear([[1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0]])"),
    ("MeshSource", "path", {"path": "a.obj"}, "path", 'Path { path: "a.obj", using_meshes: {} }'),
    ("ObjectType", "link_inertia", {"value": "b"}, "link_inertia", 'LinkInertia("b")'),
    ("ObjectType", "link", {"value": "base"}, "link", 'Link("base")'),
    ("ObjectType", "geom", {"value": "g"}, "geom", 'Geom("g")'),
    ("ObjectType", "site", {"value": "s"}, "site", 'Site("s")'),
    ("SpringLengthType", "automatic", {}, "automatic", "Automatic"),
    ("SpringLengthType", "fixed", {"value": 1}, "fixed", "Fixed(1.0)"),
    ("TextureSource", "file", {"value": "x.png"}, "file", 'File("x.png")'),
    ("TrackMode", "fixed", {}, "fixed", "Fixed"),
    ("TrackMode", "track", {}, "track", "Track"),
    ("TrackMode", "target_body", {"value": "arm"}, "target_body", 'TargetBody("arm")'),
    ("WeldConstraintType", "site_pair", {"site_a": "a", "site_b": "b", "torque_scale": 1}, "site_pair",
     'SitePair { site_a: "a", site_b: "b", torque_scale: 1.0 }'),
]

# Constructor signatures of every wrapper class, as documented.
SIGNATURES = {
    "ActuatorTarget": ["floating_base(value)", "joint(value)", "tendon(value)", "link(value)"],
    "ActuatorType": ["general(value)", "motor()", "position(value)", "velocity(value)", "adhesion(value)"],
    "AlphaMode": ["opaque()", "mask(value)", "blend()", "multiply()"],
    "ConnectConstraintType": ["link_anchor(link_a, anchor, link_b=None)", "site_pair(site_a, site_b)"],
    "ConstraintForceModel": ["hard(bounciness, erp)", "force_spring(value)", "acceleration_spring(value)",
                             "impedance(value)"],
    "ContactMatch": ["geom_pair(value_0, value_1)", "link_pair(value_0, value_1)", "subtree_pair(value_0, value_1)"],
    "ForceOverride": ["hard(bounciness, erp)", "force_spring(value)", "acceleration_spring(value)",
                      "impedance(spring=None, impedance=None)"],
    "FrameSensorRef": ["local()", "world()", "object(value)"],
    "HFieldSourceType": ["path(path, content_type=None)", "buffer(hfield, name)"],
    "LidarPattern": ["grid(vscan, hrange, vrange, hscan=None)", "rings(elevations, hrange, hscan=None)",
                     "explicit(beams)"],
    "LightType": ["directional(value)", "spot(value)", "point(value)", "rect(value)"],
    "LinearTransform": ["scale(value)", "linear(value)"],
    "MeshSource": ["path(path, using_meshes=None)", "buffer(data)"],
    "ObjectType": ["link_inertia(value)", "link(value)", "geom(value)", "site(value)"],
    "SpringDampCoeff": ["stiffness_damping(value)", "frequency_damping_ratio(value)"],
    "SpringLengthType": ["automatic()", "fixed(value)", "range(value)"],
    "TextureSource": ["file(value)", "gradient(value)", "checker(value)", "flat(value)", "dynamic(value)"],
    "TrackMode": ["fixed()", "track()", "target_body(value)"],
    "WeldConstraintType": ["link_anchor(link_a, anchor, torque_scale, link_b=None, relative_pose=None)",
                           "site_pair(site_a, site_b, torque_scale)"],
}


def wrapper_classes():
    return sorted(n for n in dir(kvr) if isinstance(getattr(kvr, n), type) and hasattr(getattr(kvr, n), "variant"))


@pytest.mark.parametrize("cls, method, kwargs, variant, text", WRAPPERS)
def test_wrapper_variant_and_repr(cls, method, kwargs, variant, text):
    value = getattr(getattr(kvr, cls), method)(**kwargs)
    assert value.variant == variant
    assert repr(value) == text


def test_enumeration_and_wrapper_classes_have_no_constructor():
    enumerations = [n for n in dir(kvr) if isinstance(getattr(kvr, n), type) and "__int__" in vars(getattr(kvr, n))]
    assert "ToneMappingMethod" in enumerations and "JointType" in enumerations
    for name in wrapper_classes() + enumerations:
        with pytest.raises(TypeError, match=f"^No constructor defined for {name}$"):
            getattr(kvr, name)()
        with pytest.raises(TypeError, match=f"^No constructor defined for {name}$"):
            getattr(kvr, name)(1, value=2)


# Every second float32 of six: a view that is not contiguous.
STRIDED = np.arange(6, dtype=np.float32)[::2]


@pytest.mark.parametrize("call, error, message", [
    # A text is no vector: refused by type before NumPy reads it.
    (lambda: kvr.LinearTransform.scale("abc"), TypeError, "argument 'value': Can't extract `str` to `Vec`"),
    (lambda: kvr.LinearTransform.linear("abc"), TypeError, "argument 'value': Can't extract `str` to `Vec`"),
    (lambda: setattr(kvr.Joint(), "axis", "abc"), TypeError, "$.axis: TypeError: Can't extract `str` to `Vec`"),
    (lambda: kvr.WeldConstraintType.link_anchor("a", [0, 0, 0], 1.0, relative_pose="abcdefg"), TypeError,
     "argument 'relative_pose': Can't extract `str` to `Vec`"),
    (lambda: kvr.LidarPattern.grid(1, "ab", [0, 1]), TypeError, "argument 'hrange': Can't extract `str` to `Vec`"),
    (lambda: kvr.LidarPattern.explicit("ab"), TypeError, "argument 'beams': Can't extract `str` to `Vec`"),
    (lambda: kvr.LinearTransform.scale([1, 2]), ValueError, "Expected 3 elements, got 2"),
    # A strided view is taken as the argument; copying it into the value refuses its layout, unnamed.
    (lambda: kvr.LinearTransform.scale(STRIDED), TypeError, "The given array is not contiguous"),
    (lambda: kvr.WeldConstraintType.link_anchor("a", STRIDED, 1.0), TypeError, "The given array is not contiguous"),
    (lambda: kvr.ConnectConstraintType.link_anchor("a", STRIDED), TypeError, "The given array is not contiguous"),
    (lambda: kvr.LidarPattern.rings(STRIDED, [0, 1]), TypeError, "The given array is not contiguous"),
    (lambda: kvr.LidarPattern.rings("abc", [0, 1]), TypeError, "argument 'elevations': Can't extract `str` to `Vec`"),
])
def test_vector_argument_errors(call, error, message):
    assert raises(error, call) == message


def test_wrapper_constructor_signatures_and_variant_lists():
    assert wrapper_classes() == sorted(SIGNATURES)
    assert {row[0] for row in WRAPPERS} == set(SIGNATURES)
    for name, signatures in SIGNATURES.items():
        cls = getattr(kvr, name)
        methods = [s.split("(")[0] for s in signatures]
        got = [m + getattr(cls, m).__text_signature__ for m in methods]
        assert got == signatures, name
        # Every variant constructor is documented and `variant` lists them all.
        listed = ", ".join(f'"{m}"' for m in methods)
        assert cls.variant.__doc__ == f"str: Active variant name.\n\nPossible values: {listed}"
        assert cls.value.__doc__.split(": ")[1].startswith("Associated data of the active variant.")


def test_wrapper_texts_follow_their_payloads():
    assert kvr.ContactMatch.__doc__ == "\nVariants:\n   geom_pair(str, str)\n   link_pair(str, str)\n   subtree_pair(str, str)"
    assert kvr.ObjectType.__doc__ == "\nVariants:\n   link_inertia(str)\n   link(str)\n   geom(str)\n   site(str)"
    assert kvr.FrameSensorRef.__doc__ == "\nVariants:\n   local\n   world\n   object(ObjectType)"
    assert kvr.ContactMatch.value.__doc__ == "tuple[str, str]: Associated data of the active variant."
    assert kvr.AlphaMode.value.__doc__ == \
        "None | float: Associated data of the active variant.\n\nReturns None for unit variants."
    assert kvr.MeshSource.value.__doc__ == \
        "dict: Associated data of the active variant.\n\nReturns dict for named-field variants."
    assert kvr.LinearTransform.value.__doc__ == "numpy.ndarray: Associated data of the active variant."
    assert kvr.AlphaMode.mask.__text_signature__ == "(value)"
    # Named-field variants list typed parameters and the first sentence of their constructor's text.
    assert kvr.LidarPattern.__doc__.startswith("Geometric scan pattern generator for `LidarSensor`.")
    assert kvr.LidarPattern.__doc__.endswith(
        "\n   explicit(beams: list[list[float]]): Arbitrary `(azimuth, elevation)` beam list in degrees.")
    assert kvr.LidarPattern.grid.__doc__.startswith("Equally-spaced rectangular grid of beams.")
    # A tuple argument's conversion error names the argument.
    assert raises(TypeError, lambda: kvr.ContactMatch.geom_pair("a", 1)) == \
        "argument 'value_1': 'int' object cannot be converted to 'PyString'"


# --- file-system paths ----------------------------------------------------------


@pytest.mark.parametrize("given", ["dir/a.obj", pathlib.Path("dir/a.obj"), pathlib.PurePosixPath("dir/a.obj")])
def test_path_constructors_take_path_like_and_give_paths(given):
    mesh = kvr.MeshSource.path(given)
    assert mesh.value["path"] == pathlib.Path("dir/a.obj") and isinstance(mesh.value["path"], pathlib.Path)
    assert kvr.MeshSource.path(path=given).value == mesh.value
    hfield = kvr.HFieldSourceType.path(given, "image/png")
    assert hfield.value == {"path": pathlib.Path("dir/a.obj"), "content_type": "image/png"}
    texture = kvr.TextureSource.file(given)
    assert texture.value == pathlib.Path("dir/a.obj") and repr(texture) == 'File("dir/a.obj")'


def test_path_fields_take_path_like():
    source = kvr.GaussianCloudSource()
    assert source.path == pathlib.Path("")
    source.path = pathlib.Path("clouds/c.ply")
    assert source.path == pathlib.Path("clouds/c.ply") and isinstance(source.path, pathlib.Path)
    source.path = "d.ply"
    assert repr(source) == 'PyGaussianCloudSource { path: "d.ply", content_type: None }'

    world = kvr.World()
    world.source_path = pathlib.Path("/tmp/scene.kvr.json")
    assert world.source_path == "/tmp/scene.kvr.json" and isinstance(world.source_path, str)
    world.source_path = None
    assert world.source_path is None
    # A world's source path survives the conversion to its model and back.
    world.source_path = pathlib.Path("/tmp/scene.kvr.json")
    assert world.deepcopy().source_path == "/tmp/scene.kvr.json"


def test_bad_paths_name_their_argument_and_change_nothing():
    world = kvr.World()
    world.source_path = "keep"
    assert raises(TypeError, lambda: setattr(world, "source_path", 3)) == \
        "$.source_path: TypeError: expected str, bytes or os.PathLike object, not int"
    assert raises(TypeError, lambda: setattr(world, "source_path", b"a")) == \
        "$.source_path: TypeError: 'bytes' object cannot be converted to 'PyString'"
    assert world.source_path == "keep"
    source = kvr.GaussianCloudSource()
    source.path = "keep.ply"
    raises(TypeError, lambda: setattr(source, "path", 3))
    assert source.path == pathlib.Path("keep.ply")
    assert raises(TypeError, lambda: kvr.MeshSource.path(3)) == \
        "argument 'path': expected str, bytes or os.PathLike object, not int"
    assert raises(TypeError, lambda: kvr.TextureSource.file(b"x.png")) == \
        "argument 'value': 'bytes' object cannot be converted to 'PyString'"


def test_paths_survive_the_world_round_trip():
    world = kvr.World()
    spec = kvr.GaussianCloudSpec()
    spec.source.path = pathlib.Path("clouds/c.ply")
    world.assets.gaussian_clouds = {"c": spec}
    texture = kvr.Texture()
    texture.source = kvr.TextureSource.file(pathlib.Path("tex/x.png"))
    world.assets.textures = {"x": texture}
    mesh = kvr.MeshAsset()
    mesh.source = kvr.MeshSource.path(pathlib.Path("meshes/m.obj"), {"m"})
    world.assets.meshes = {"m": mesh}
    copy = world.deepcopy()
    assert copy.assets.gaussian_clouds["c"].source.path == pathlib.Path("clouds/c.ply")
    assert copy.assets.textures["x"].source.value == pathlib.Path("tex/x.png")
    assert copy.assets.meshes["m"].source.value == {"path": pathlib.Path("meshes/m.obj"), "using_meshes": {"m"}}
