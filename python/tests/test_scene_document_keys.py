"""Every key of a scene document's records reaches the World that
velorin.kvr.from_str and from_msgpack give, in each form a record may take:
a JSON object or an array of its fields in order, a MessagePack map keyed by
name or by field index, or an array. Each family of records is one table of
keys, in the records' key order, with values other than the defaults. The
repository's scene files read the same from their JSON text and from its
MessagePack encoding."""
import json
import pathlib

import msgpack
import numpy as np
import pytest

import velorin

kvr = velorin.kvr


def in_link(key, record):
    return {"hierarchy": {"bodies": [{"link": {key: [record]}}]}}


def in_assets(key, record):
    return {"assets": {key: {"a": record}}}


# (family, record keys and values in key order, where the record sits, how to find it again);
# None for names of other records, which the World's validation would look up.
FAMILIES = [
    ("joint", [("name", "hinge"), ("type_", "Slide"), ("axis", [0, 1, 0]), ("ref_", 0.25), ("margin", 0.5),
               ("pos_limit", {"lower": -1, "upper": 2}), ("limit_force", {"ForceSpring": {"k": 10, "d": 2}}),
               ("actuator_force_limit", {"lower": -3, "upper": 3}), ("friction_loss", 0.125),
               ("friction_damping", {"damping": 7, "impedance": 0.5}),
               ("spring_damper", {"coeff": {"StiffnessDamping": {"k": 3, "d": 1}}, "target_pos": 0.75}),
               ("armature", 0.0625), ("pos", [1, 2, 3])],
     lambda record: in_link("joints", record), lambda world: world.hierarchy.bodies[0].link.joints[0]),
    ("geometry", [("name", "g"), ("priority", 3), ("shape", "Box"), ("position", [1, 2, 3]),
                  ("orientation", [0, 0, 1, 0]), ("mesh", None), ("mesh_variant_set", None),
                  ("mesh_transform", [2, 3, 4]), ("hfield", None), ("size", [0.1, 0.2, 0.3]),
                  ("collision_mask", {"collide_group": 4, "collide_with": 6}),
                  ("visual", {"material": "mat", "color": [1, 0, 0, 1], "group": 2}),
                  ("inertial", {"pos": None, "orientation": None, "mass": 2.5, "diag_inertia": None}),
                  ("physics_material", {"contact_model": {"Hard": {"bounciness": 0.5, "erp": 0.25}},
                                        "force_mix": 0.5, "density": 500, "friction": [0.5, 0.25, 0.125],
                                        "condim": 4}),
                  ("margin", 0.01), ("gap", 0.005)],
     lambda record: in_link("geoms", record), lambda world: world.hierarchy.bodies[0].link.geoms[0]),
    ("site", [("name", "s"), ("position", [1, 2, 3]), ("orientation", [0, 1, 0, 0]), ("shape", "Box"),
              ("group", 3), ("material", "mat"), ("rgba", [0.25, 0.5, 0.75, 1]), ("size", [0.1, 0.2, 0.3]),
              ("from_to", [0, 0, 0, 1, 1, 1])],
     lambda record: in_link("sites", record), lambda world: world.hierarchy.bodies[0].link.sites[0]),
    ("camera", [("name", "c"), ("position", [1, 2, 3]), ("orientation", [0, 0, 1, 0]),
                ("position_track", "FixedWorld"), ("rotation_track", "LookAtLink"), ("track_target", "t"),
                ("orthographic", True), ("fovy", 30), ("depth_only", True), ("segmentation", "Id"),
                ("znear", 0.05), ("zfar", 40), ("track_position_speed", 2), ("track_rotation_speed", 3),
                ("resolution_x", 320), ("resolution_y", 240), ("auto_batch_render", True)],
     lambda record: in_link("cameras", record), lambda world: world.hierarchy.bodies[0].link.cameras[0]),
    ("light", [("name", "l"), ("type_", {"Point": {"intensity": 10, "radius": 0.5, "range": 3,
                                                   "shadow_map_near_z": 0.2}}),
               ("position", [1, 2, 3]), ("direction", [0, -1, 0]), ("cast_shadows", False),
               ("color", [0.5, 0.25, 1]), ("mode", "Track")],
     lambda record: in_link("lights", record), lambda world: world.hierarchy.bodies[0].link.lights[0]),
    ("material", [("name", "mat"), ("color", [1, 0, 0, 1]), ("emissive", [0, 1, 0, 1]),
                  ("emissive_intensity", 5), ("specular_color", [0.5, 0.5, 0.5, 1]), ("texture_name", "t"),
                  ("tex_repeat", [2, 3]), ("tex_translation", [0.5, 0.25]), ("tex_uniform", True),
                  ("tex_origin", "BottomLeft"), ("reflectance", 0.5), ("ior", 1.5), ("transmisive", 0.25),
                  ("metallic", 0.75), ("roughness", 0.125),
                  ("flip_tangent_u", True), ("flip_tangent_v", True),
                  ("layers", [{"texture_name": "n", "role": "Normal"}]), ("alpha_mode", {"Mask": 0.5}),
                  ("detail_repeat", [4, 5]), ("detail_strength", 0.5), ("both_side", True), ("depth_bias", 2),
                  ("cast_shadow", False)],
     lambda record: in_assets("materials", record), lambda world: world.assets.materials["a"]),
    ("simulation options", [("timestep", 0.004), ("gravity", [0, 0, -3]), ("constraint_solver_iterations", 7),
                            ("constraint_solver_tolerance", 0.0625), ("friction_model", 1),
                            ("solver_type", "Newton"), ("disable_constraints", True), ("disable_contacts", True),
                            ("disable_actuators", True), ("disable_frictionloss", True), ("disable_equality", True),
                            ("disable_limit", True), ("disable_damping", True), ("disable_gravity", True),
                            ("safty_damping_clamp", False),
                            ("override_contact_force", {"Hard": {"bounciness": 0.5, "erp": 0.25}}),
                            ("override_friction", [0.5, 0.25, 0.125]), ("override_contact_margin", 0.02),
                            ("sdf_iterations", 12), ("sdf_initpoints", 30),
                            ("coacd_strategy", {"threshold": 0.25, "max_convex_hull": 8, "preprocess_mode": "On",
                                                "prep_resolution": 40, "sample_resolution": 1000, "mcts_nodes": 10,
                                                "mcts_iteration": 4, "mcts_max_depth": 2, "pca": True,
                                                "merge": False, "decimate": True, "max_ch_vertex": 128,
                                                "extrude": True, "extrude_margin": 0.02, "apx_mode": "Box",
                                                "seed": 7, "real_metric": True}),
                            ("runtime_max_convex_hulls_per_mesh", 16)],
     lambda record: {"simulate_option": record}, lambda world: world.simulate_option),
]

# Keys whose value is a record, enumeration with a payload or a transform: shown by their text.
SHOWN_AS_TEXT = {"pos_limit", "limit_force", "actuator_force_limit", "friction_damping", "spring_damper",
                 "mesh_transform", "collision_mask", "visual", "inertial", "physics_material", "type_", "layers",
                 "alpha_mode", "override_contact_force", "coacd_strategy"}


def properties(value):
    kind = type(value)
    return [name for name in dir(kind) if not name.startswith("_") and isinstance(getattr(kind, name), property)]


def plain(value):
    """A value as nested Python data, so that two reads compare field by field."""
    if isinstance(value, np.generic):
        return value.item()
    if isinstance(value, np.ndarray):
        return value.tolist()
    if isinstance(value, (list, tuple)):
        return [plain(element) for element in value]
    if isinstance(value, dict):
        return {key: plain(element) for key, element in value.items()}
    if value is None or isinstance(value, (bool, int, float, str, set)):
        return value
    names = properties(value)
    if not names or hasattr(type(value), "__members__"):
        return repr(value)
    return {name: plain(getattr(value, name)) for name in names}


def expect_value(record, key, value):
    got = getattr(record, key)
    if key in SHOWN_AS_TEXT:
        return
    if isinstance(value, str) and not isinstance(got, str):
        assert str(got).rsplit(".", 1)[-1] == value, key
    elif isinstance(value, list):
        np.testing.assert_allclose(np.asarray(got, dtype=np.float64), np.asarray(value, dtype=np.float64),
                                   rtol=1e-6, err_msg=key)
    elif isinstance(value, float):
        assert got == pytest.approx(value, rel=1e-6), key
    else:
        assert got == value, key


def forms(keys):
    """The same record in each form a document may give it: (name, value, through MessagePack)."""
    values = [value for _, value in keys]
    return [("JSON object", dict(keys), False), ("JSON array", values, False),
            ("MessagePack map by name", dict(keys), True),
            ("MessagePack map by index", {index: value for index, value in enumerate(values)}, True),
            ("MessagePack array", values, True)]


def read(document, through_msgpack):
    if through_msgpack:
        return kvr.from_msgpack(msgpack.packb(document), "scene.kvrb")
    return kvr.from_str(json.dumps(document), "kvr", "scene.kvr.json")


@pytest.mark.parametrize("family, keys, place, find", FAMILIES, ids=[family[0] for family in FAMILIES])
def test_every_key_of_a_record_reaches_the_world_in_every_form(family, keys, place, find):
    texts = set()
    for form, record, through_msgpack in forms(keys):
        found = find(read(place(record), through_msgpack))
        for key, value in keys:
            expect_value(found, key, value)
        texts.add(repr(plain(found)))
    # Keys shown as text read alike in every form.
    assert len(texts) == 1, texts
    # And no key was left at the value a document without it gives.
    try:
        default = find(read(place({}), False))
    except RuntimeError:  # a record with required keys: the class's own starting values
        default = type(found)()
    for key, value in keys:
        if value is not None:
            assert plain(getattr(default, key)) != plain(getattr(found, key)), key


REPOSITORY = pathlib.Path(__file__).resolve().parents[2]
SCENE_FILES = sorted(str(path.relative_to(REPOSITORY)) for folder in ("models", "bench/models", "python/tests/scenes")
                     for path in (REPOSITORY / folder).glob("*.kvr.json"))


@pytest.mark.parametrize("name", SCENE_FILES)
def test_the_repositorys_scene_files_read_alike_from_json_and_msgpack(name):
    path = REPOSITORY / name
    text = path.read_text()
    from_json = kvr.from_str(text, "kvr", str(path))
    from_msgpack = kvr.from_msgpack(msgpack.packb(json.loads(text)), str(path.with_suffix(".kvrb")))
    assert from_json.hierarchy.bodies or from_json.hierarchy.geoms, name
    everything = plain(from_json)
    everything.pop("source_path")
    read_back = plain(from_msgpack)
    read_back.pop("source_path")
    assert everything == read_back, name
