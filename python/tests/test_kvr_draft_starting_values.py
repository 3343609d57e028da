"""velorin.kvr: what a new draft of each multibody record holds, read through
its properties as a script sees it."""
import numpy as np
import pytest

from velorin import kvr

STIFFNESS = {"k": 2500.0, "d": 100.0}
IMPEDANCE = {"d0": 0.9, "dmax": 0.95, "width": 0.001, "middle": 0.5, "power": 2.0}
IMPEDANCE_SPRING = {"spring": STIFFNESS, "impedance": IMPEDANCE}
FRICTION_DAMPING = {"damping": 100.0, "impedance": 0.0}
INERTIA = {"pos": None, "mass": None, "orientation": None, "diag_inertia": None}
LINK = {"name": None, "local_rotation": [0.0, 0.0, 0.0, 1.0], "local_translation": [0.0, 0.0, 0.0],
        "inertial": INERTIA, "gravcomp": 0.0, "disable_self_collision": False, "children": [], "joints": [],
        "geoms": [], "lights": [], "cameras": [], "sites": [], "gaussian_splats": []}
PHYSICS_MATERIAL = {"contact_model": ("impedance", IMPEDANCE_SPRING), "force_mix": 1.0, "density": 1000.0,
                    "friction": [1.0, 0.005, 0.0001], "condim": 3}

STARTING_VALUES = {
    "Link": LINK,
    "Body": {"link": LINK, "mocap": False, "free": None},
    "Hierarchy": {"bodies": [], "geoms": [], "lights": [], "cameras": [], "sites": [], "gaussian_splats": []},
    "Joint": {"name": None, "type_": "JointType.Revolute", "axis": [0.0, 0.0, 0.0], "ref_": 0.0, "margin": 0.0,
              "pos_limit": "PyRange { lower: -inf, upper: inf }", "limit_force": ("acceleration_spring", STIFFNESS),
              "actuator_force_limit": None, "friction_loss": 0.0, "friction_damping": FRICTION_DAMPING,
              "spring_damper": None, "armature": 0.0, "pos": [0.0, 0.0, 0.0]},
    "FreeJoint": {"name": None, "friction_loss": 0.0, "armature": 0.0},
    "Site": {"name": None, "position": [0.0, 0.0, 0.0], "orientation": [0.0, 0.0, 0.0, 1.0],
             "shape": "SiteShape.Sphere", "group": 0, "material": None, "rgba": [0.5, 0.5, 0.5, 1.0],
             "size": [0.0, 0.0, 0.0], "from_to": None},
    "Geometry": {"name": None, "priority": 0, "shape": "ShapeType.Sphere", "position": [0.0, 0.0, 0.0],
                 "orientation": [0.0, 0.0, 0.0, 1.0], "mesh": None, "mesh_variant_set": None,
                 "mesh_transform": None, "hfield": None, "size": [0.0, 0.0, 0.0],
                 "collision_mask": {"collide_group": 1, "collide_with": 1},
                 "visual": {"material": None, "color": None, "group": 0}, "inertial": INERTIA,
                 "physics_material": PHYSICS_MATERIAL, "margin": 0.0, "gap": 0.0},
    "CollisionMask": {"collide_group": 1, "collide_with": 1},
    "GeomVisualAttrs": {"material": None, "color": None, "group": 0},
    "PhysicsMaterial": PHYSICS_MATERIAL,
    "StiffnessDamping": STIFFNESS,
    "FrequencyDampingRatio": {"w": 50.0, "z": 1.0},
    "Impedance": IMPEDANCE,
    "ImpedanceDamping": FRICTION_DAMPING,
    "SpringDamper": {"coeff": ("frequency_damping_ratio", {"w": 50.0, "z": 1.0}), "target_pos": 0.0},
    "ImpedanceSpring": IMPEDANCE_SPRING,
    "EqualityWeld": {"name": None, "active": True, "spring": IMPEDANCE_SPRING,
                     "weld_type": ("link_anchor", {"link_a": "", "link_b": None, "anchor": [0.0, 0.0, 0.0],
                                                   "relative_pose": None, "torque_scale": 1.0})},
    "EqualityJoint": {"name": None, "active": True, "spring": IMPEDANCE_SPRING, "joint_a": "", "joint_b": None,
                      "polycoeff": [0.0, 0.0, 0.0, 0.0, 0.0]},
    "EqualityConnect": {"name": None, "active": True, "spring": IMPEDANCE_SPRING,
                        "connect_type": ("link_anchor", {"link_a": "", "link_b": None, "anchor": [0.0, 0.0, 0.0]})},
    "EqualityConstraintSet": {"connects": [], "welds": [], "joints": []},
    "TendonSet": {"joint_tendons": []},
    "JointTendon": {"name": None, "joints": [], "limit": None, "limit_force": IMPEDANCE_SPRING, "spring": None,
                    "spring_length": ("automatic", None), "frictionloss": 0.0,
                    "friction_damping": FRICTION_DAMPING},
    "JointTendonNode": {"joint_name": "", "weight": 1.0},
    "ContactPair": {"name": None, "geoms": ["", ""], "condim": 3, "friction": [1.0, 1.0, 0.005, 0.0001, 0.0001],
                    "contact_model": ("impedance", IMPEDANCE_SPRING), "friction_model": None, "margin": 0.0,
                    "gap": 0.0},
    "ContactPairSet": {"pairs": []},
    "CollisionIgnores": {"link_pairs": []},
}


def plain(value):
    """A property's value as plain Python: drafts as dicts of their properties,
    value classes as (variant, value), enumerations as their repr."""
    if value is None or isinstance(value, (bool, int, str)):
        return value
    if isinstance(value, float):
        return value
    if isinstance(value, np.ndarray):
        assert value.dtype == np.float32
        return [float(x) for x in value]
    if isinstance(value, (list, tuple)):
        return [plain(x) for x in value]
    if isinstance(value, dict):
        return {k: plain(v) for k, v in value.items()}
    cls = type(value)
    if hasattr(cls, "__int__") or cls is kvr.Range:  # enumerations; a Range by its repr
        return repr(value)
    if isinstance(getattr(cls, "variant", None), property):
        return (value.variant, plain(value.value))
    props = [name for name, member in vars(cls).items() if isinstance(member, property)]
    return {name: plain(getattr(value, name)) for name in props}


def as_f32(expected):
    """The stated numbers as the float32 values a draft stores."""
    if isinstance(expected, float):
        return float(np.float32(expected))
    if isinstance(expected, (list, tuple)):
        return type(expected)(as_f32(x) for x in expected)
    if isinstance(expected, dict):
        return {k: as_f32(v) for k, v in expected.items()}
    return expected


@pytest.mark.parametrize("name", sorted(STARTING_VALUES))
def test_a_new_draft_holds_its_starting_values(name):
    assert plain(getattr(kvr, name)()) == as_f32(STARTING_VALUES[name])

