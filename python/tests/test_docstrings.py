"""Every public callable and property of velorin and its submodules carries
its documentation; no draft property falls back to the bare type-and-name text."""

import inspect
import pydoc

import pytest

import velorin
from velorin import kvr

MODULES = [velorin, velorin.kvr, velorin.coacd, velorin.low]


def is_enumeration(cls):
    # Enumeration classes document themselves by their members.
    return "__int__" in vars(cls) and not hasattr(cls, "variant")


def public(names):
    return [n for n in names if not n.startswith("_") or n == "_load_model_from_mjcf_urdf_file"
            or n == "_from_mjcf_urdf_file"]


def documented(obj):
    return bool((getattr(obj, "__doc__", None) or "").strip() or getattr(obj, "__text_signature__", None))


def undocumented():
    missing, generic, counted = [], [], 0
    for module in MODULES:
        for name in public(dir(module)):
            obj = getattr(module, name)
            where = f"{module.__name__}.{name}"
            if inspect.ismodule(obj):
                continue
            counted += 1
            if not isinstance(obj, type):
                if not documented(obj):
                    missing.append(where)
                continue
            if not is_enumeration(obj) and not documented(obj):
                missing.append(where)
            for key, member in vars(obj).items():
                if key.startswith("_") and key != "__init__":
                    continue
                counted += 1
                if type(getattr(obj, key)) is obj:
                    continue  # an enumeration member, documented by its class
                if isinstance(member, property):
                    text = member.__doc__ or ""
                    if not text.strip():
                        missing.append(f"{where}.{key}")
                    elif text.endswith("(Read/Write) " + key) or text.endswith("(Read/Write)"):
                        generic.append(f"{where}.{key}")
                elif callable(getattr(obj, key)) and not documented(getattr(obj, key)):
                    missing.append(f"{where}.{key}")
    return missing, generic, counted


# Classes and properties whose texts carry only the type, by design.
TYPE_ONLY = {"kvr.SsgiSettings", "kvr.PositionParam.damping_value", "kvr.PositionParam.damping_type",
             "kvr.PositionParam.timeconst", "kvr.DynamicTextureDesc.width", "kvr.DynamicTextureDesc.height",
             "kvr.GaussianCloudSpec.source"}


def test_every_public_callable_and_property_is_documented():
    missing, generic, counted = undocumented()
    assert counted > 600
    assert missing == []
    assert [where for where in generic if where not in TYPE_ONLY and where.rsplit(".", 1)[0] not in TYPE_ONLY] == []


def test_ssgi_settings_properties_carry_only_their_type():
    types = {"active": "bool", "thickness": "float", "intensity": "float"}
    for key in ["active", "resolution_scale", "ray_count", "step_count", "thickness", "intensity",
                "gi_denoise_offset", "r_ray_count", "r_denoise_offset"]:
        assert getattr(kvr.SsgiSettings, key).__doc__ == f"{types.get(key, 'int')}: (Read/Write)", key


def test_draft_texts_lead_with_the_python_type():
    assert kvr.World.name.__doc__ == "str: (Read/Write) Scene identifier."
    assert kvr.Geometry.hfield.__doc__ == \
        "Optional[str]: (Read/Write) Referenced height-field asset name when `shape` is `HField`."
    assert kvr.AffineTransform.linear.__doc__ == "Optional[LinearTransform]: (Read/Write) Linear component of the affine map."
    # Multi-line texts hold real line breaks.
    assert "\n" in kvr.Body.free.__doc__ and "\\n" not in kvr.Body.free.__doc__
    assert kvr.World.__init__.__doc__ == "Create a new instance with default values."
    assert kvr.LightType.__doc__.startswith("Light source type for a scene light.\n\nVariants:\n   directional(DirectionalLightDesc)")
    for name in public(dir(kvr)):
        cls = getattr(kvr, name)
        if isinstance(cls, type):
            for key, member in vars(cls).items():
                if isinstance(member, property) and "(Read/Write)" in (member.__doc__ or ""):
                    assert member.__doc__.split(": (Read/Write)")[0], (name, key)


@pytest.mark.parametrize("cls, signature, text", [
    (kvr.Texture, "()", "A texture asset with its source, type, and rendering properties."),
    (kvr.Inertia, "()", "Inertial properties shared by links and geometries."),
    (kvr.Range, "(lower=..., upper=...)", "A numeric range defined by inclusive lower and upper bounds."),
    (kvr.Hierarchy, "()", "The scene hierarchy, including all bodies, geoms, lights, cameras and sites."),
    (kvr.AmbientLight, "()", "Global ambient light that illuminates all surfaces uniformly."),
    (kvr.HeadLight, "()", "There's always a head light for every camera."),
    (kvr.ToneMapping, "()", "Tone mapping configuration controlling HDR-to-LDR conversion."),
    (kvr.SensorVisual, "()", "Sensor visualization settings."),
    (kvr.LidarPointCloudVisual, "()", "Lidar point cloud visualization settings."),
    (kvr.Probe, "()", "A reflection probe capturing environment reflections within a bounding volume."),
    (kvr.SensorSet, "()", "Collection of all sensor types in a scene."),
    (kvr.PositionParam, "()", "The special parameters of position actuator."),
    (kvr.GaussianCloudSpec, "()", "Reusable Gaussian cloud asset specification."),
    (kvr.StiffnessDamping, "()", "Spring-damper coefficients of the law F = -k * x - d * v."),
    (kvr.ImpedanceDamping, "()", "Damping model with a constant impedance factor for friction-loss constraints."),
    (kvr.Layer, "()", "A texture layer within a material, binding a texture to a semantic role."),
    # Classes whose texts have no text of their own keep only the signature.
    (kvr.Visual, "()", ""),
    (kvr.SsgiSettings, "()", ""),
    (kvr.Body, "()", ""),
])
def test_class_texts(cls, signature, text):
    assert (cls.__doc__ or "") == text
    assert cls.__text_signature__ == signature


def test_multi_paragraph_class_texts():
    assert kvr.MeshData.__doc__.startswith("Mesh data with vertex attributes.\n\n")
    assert kvr.MeshData.__doc__.endswith("- Binary format: raw little-endian f32/u32 bytes (msgpack)")
    assert "row 0 lies on\nthe -Y side" in kvr.HFieldSource.__doc__
    assert kvr.JointType.__doc__ == "The type of joint connecting two links."
    assert not kvr.ToneMappingMethod.__doc__
    assert kvr.MeshCollisionCookPolicy.__doc__.startswith("Default collision cooking policy registered by an KVR mesh")
    # Wrapper classes: their own line, an empty line, then the variants.
    for cls, first in [(kvr.AlphaMode, "Alpha blending mode for materials."),
                       (kvr.ForceOverride, "Contact force override model for constraint solving."),
                       (kvr.TextureSource, "Source type for a texture.")]:
        assert cls.__doc__.startswith(first + "\n\nVariants:\n   "), cls
    # Parameters that may be left out show their type only.
    assert kvr.HFieldSourceType.__doc__ == ("\nVariants:\n   path(path: str, content_type: Optional[str])\n"
                                           "   buffer(hfield: numpy.ndarray, name: str)")
    assert kvr.ForceOverride.__doc__.endswith(
        "impedance(spring: Optional[StiffnessDamping], impedance: Optional[Impedance])")
    assert kvr.MeshSource.buffer.__doc__ == \
        "A simple mesh from custom input buffer, save name here and mesh in loaded_meshes."


def test_force_model_and_shape_fit_texts():
    assert "k = w² and d = 2 * w * z" in kvr.FrequencyDampingRatio.__doc__
    assert "dmax < d0 is allowed" in kvr.Impedance.__doc__
    assert "The variant with smaller order will have higher combine priority.\n\nVariants:\n   hard(" \
        in kvr.ConstraintForceModel.__doc__
    assert kvr.FrequencyDampingRatio.z.__doc__.startswith(
        "float: (Read/Write) The damping ratio of the spring-damper system.\n\n")
    assert kvr.Impedance.d0.__doc__ == "float: (Read/Write) Impedance value when distance is zero."
    assert kvr.SpringDampCoeff.stiffness_damping.__doc__.endswith(
        "Use stiffness and damping to describe the spring damper system.")
    assert kvr.ShapeFit.__doc__.startswith("When a primitive shape references a mesh, a geometric primitive")
    assert kvr.CompileOptions.shape_fit.__doc__ == ("ShapeFit: (Read/Write) Fit primitive shapes to mesh's aabb or "
                                                    "inertia box when a primitive shape references a\nmesh.")
    assert kvr.SceneStatistic.center.__doc__ == "Optional[list[float]]: (Read/Write) extent box center"


def test_actuator_and_constraint_variant_class_texts():
    assert kvr.ActuatorType.__doc__ == (
        "This defines how to generate force by diff of control value and current\nvalue(actuator_length).\n\n"
        "Variants:\n   general(GeneralParam)\n   motor\n   position(PositionParam)\n   velocity(float)\n"
        "   adhesion(float)")
    assert kvr.ActuatorTarget.__doc__.startswith(
        "The target type this actuator is applied to.\n\nVariants:\n"
        "   floating_base(str): e.g. freejoint or some 6 DOF target\n")
    assert kvr.ActuatorTarget.floating_base.__doc__.endswith("e.g. freejoint or some 6 DOF target")
    # The anchors' fields in the record's order, not in their constructor's.
    assert kvr.ConnectConstraintType.__doc__ == (
        "The equality constraint between two links. Currently only support multibody.\n\nVariants:\n"
        "   link_anchor(link_a: str, link_b: Optional[str], anchor: numpy.ndarray)\n   site_pair(site_a: str, site_b: str)")
    assert kvr.WeldConstraintType.__doc__ == (
        "\nVariants:\n   link_anchor(link_a: str, link_b: Optional[str], anchor: numpy.ndarray, relative_pose: "
        "Optional[list[float]], torque_scale: float)\n   site_pair(site_a: str, site_b: str, torque_scale: float)")


# Property texts as users read them, exactly; "..." ends a text whose start is fixed and which goes on.
PROPERTY_TEXTS = [
    (kvr.Visual.ambient_light, "AmbientLight: (Read/Write) Global ambient light settings."),
    (kvr.Visual.disable_near_clip,
     "bool: (Read/Write) When enabled, the near_view visibility is set to 0.01 and the scene bounds are ignored."),
    (kvr.Visual.joint_color, "list[float]: (Read/Write) joint color"),
    (kvr.ToneMapping.method, "ToneMappingMethod: (Read/Write) Tone mapping algorithm."),
    (kvr.Inertia.mass, "Optional[float]: (Read/Write) Authored total mass, with owner-specific fallback semantics.\n\n"
                       "On a geometry, a missing mass falls back to density and shape inference, and a mass of\n"
                       "exactly 0 makes the geometry a non-contributor and overrides its density; a zero mass cannot\n"
                       "be combined with other authored inertial components. On a link, a missing member is filled\n"
                       "from the compound of the link's contributing geometries, each authored member overrides only\n"
                       "its own part, and an authored mass of 0 is no non-contributor: it stays an override until\n"
                       "fixed links are merged and positive mass is checked."),
    (kvr.Inertia.diag_inertia, "Optional[numpy.ndarray]: (Read/Write) Actual mass-weighted principal moments about the "
                               "center of mass referenced by `pos`.\n\nThe three moments carry neither the center of "
                               "mass nor the principal-frame rotation (those\nare `pos` and `orientation`). Their units "
                               "are mass × length²: they are already weighted by\nthe mass and must not be multiplied by "
                               "the mass again."),
    (kvr.PointLightDesc.intensity, "float: (Read/Write) Luminous power in lumens, representing the amount of light "
                                   "emitted by this source in all\ndirections."),
    (kvr.Actuator.name, "Optional[str]: (Read/Write) Optional unique actuator name."),
    (kvr.Actuator.actuator_type, "ActuatorType: (Read/Write) Actuator behavior model used to generate output force."),
    (kvr.Actuator.target, "ActuatorTarget: (Read/Write) The target object driven by this actuator."),
    (kvr.Actuator.ctrlrange, "Optional[Range]: (Read/Write) Optional control input range clamp."),
    (kvr.Actuator.forcerange, "Optional[Range]: (Read/Write) Optional output force range clamp."),
    (kvr.Actuator.gear,
     "list[float]: (Read/Write) Transmission gear vector from actuator scalar to 6D generalized force."),
    (kvr.GeneralParam.dyntype, "DynType: (Read/Write) Dynamic model type for activation state update."),
    (kvr.GeneralParam.actearly, "bool: (Read/Write) Whether to apply activation one step early."),
    (kvr.GeneralParam.gain, "GainType: (Read/Write) Gain function type."),
    (kvr.GeneralParam.bias, "BiasType: (Read/Write) Bias function type."),
    (kvr.GeneralParam.dynprm, "numpy.ndarray: (Read/Write) Parameters for dynamic model."),
    (kvr.GeneralParam.gainprm, "numpy.ndarray: (Read/Write) Parameters for gain model."),
    (kvr.GeneralParam.biasprm, "numpy.ndarray: (Read/Write) Parameters for bias model."),
    (kvr.GeneralParam.actrange, "Optional[Range]: (Read/Write) Optional activation state clamp range."),
    (kvr.PositionParam.kp, "float: (Read/Write) Proportional gain used by position actuator."),
    (kvr.PositionParam.damping_value, "float: (Read/Write)"),
    (kvr.PositionParam.damping_type, "DampingType: (Read/Write)"),
    (kvr.PositionParam.timeconst, "float: (Read/Write)"),
    (kvr.DynamicTextureDesc.width, "int: (Read/Write)"),
    (kvr.DynamicTextureDesc.height, "int: (Read/Write)"),
    (kvr.GaussianCloudSpec.source, "GaussianCloudSource: (Read/Write)"),
    (kvr.PositionParam.implicit_stiffness, "bool: (Read/Write) Whether to integrate position stiffness implicitly."),
    (kvr.Link.inertial, "Inertia: (Read/Write) Inertial properties expressed in this link's local frame.\n\n..."),
    (kvr.Link.joints, "list[Joint]: (Read/Write) The joints connecting this link to the parent body. If empty, the "
                      "link is fixed to the\nparent.\n\n..."),
    (kvr.Geometry.hfield, "Optional[str]: (Read/Write) Referenced height-field asset name when `shape` is `HField`."),
    (kvr.JointTendon.spring, "Optional[StiffnessDamping]: (Read/Write) The spring for the tendon.\n\n..."),
    (kvr.JointTendon.friction_damping, "ImpedanceDamping: (Read/Write) The data for frictionloss soft constraint, "
                                       "from solreffriction and solimpfriction.\n\n..."),
    (kvr.ContactPair.friction, "list[float]: (Read/Write) Five friction coefficients stored in MJCF order: two "
                               "tangential, one spinning and two\nrolling components.\n\n..."),
    (kvr.ContactPair.friction_model, "Optional[ConstraintForceModel]: (Read/Write) Optional constraint-force model "
                                     "for friction dimensions.\n\n..."),
    (kvr.Joint.armature, "float: (Read/Write) Additional diagonal inertia on joint DoFs."),
    (kvr.FreeJoint.armature, "float: (Read/Write) Additional diagonal inertia on joint DoFs."),
    (kvr.Joint.friction_loss, "float: (Read/Write) Joint friction-loss magnitude."),
    (kvr.FreeJoint.friction_loss, "float: (Read/Write) Joint friction-loss magnitude."),
    (kvr.Range.lower, "float: (Read/Write) The inclusive lower bound of the range."),
    (kvr.Range.upper, "float: (Read/Write) The inclusive upper bound of the range."),
    (kvr.EqualityWeld.name, "Optional[str]: (Read/Write) Optional unique constraint name."),
    (kvr.EqualityConnect.spring, "ImpedanceSpring: (Read/Write) Soft-constraint spring/impedance parameters."),
    (kvr.EqualityJoint.active, "bool: (Read/Write) Whether this equality constraint is enabled."),
    (kvr.EqualityWeld.active, "bool: (Read/Write) Whether this equality constraint is enabled."),
    (kvr.EqualityConnect.active, "bool: (Read/Write) Whether this equality constraint is enabled."),
    (kvr.CollisionMask.collide_with, "int: (Read/Write) The collide with mask of the collider."),
    (kvr.LidarSensor.reportrate, "Optional[float]: (Read/Write) Number of horizontal columns reported per second. "
                                 "For `Grid` and\n`Rings`, this is mutually exclusive with the pattern's `hscan` and\n"
                                 "requires `hz`; the builder derives `hscan = round(reportrate / hz)`.\n`Explicit` "
                                 "patterns do not support report rate based resolution."),
    (kvr.LidarSensor.hz, "Optional[float]: (Read/Write) Rotation rate in Hz. `None` (default) = static snapshot: one "
                         "full frame\nper physics step with no distortion. `Some(n)` = in-frame spreading at\n`n` Hz; "
                         "beams are spread across `1/n` seconds using each step's site\npose, and a frame is published "
                         "at the end of each period as an\naccumulated world-frame point cloud. High-level lidar "
                         "sensors always publish point\noutput; `1/n >= dt` is checked at build time."),
]


@pytest.mark.parametrize("prop, text", PROPERTY_TEXTS)
def test_quoted_property_texts(prop, text):
    if text.endswith("..."):
        start = text[:-3]
        assert prop.__doc__.startswith(start) and len(prop.__doc__) > len(start)
    else:
        assert prop.__doc__ == text


# Callables: (object, raw text signature, docstring or its start ending in "...").
CALLABLE_TEXTS = [
    (velorin.low.LowSceneModel.get_sensor_frames, "($self)", "..."),
    (velorin.low.LowData.set_dof_positions_unchecked, "($self, pos)", "..."),
    (velorin.low.LowData.get_contacts, "($self)", "..."),
    (velorin.low.LowData.get_debug_constraints, "($self)", "..."),
    (velorin.low.RaycastInfo.raycast_closest, "($self, model, data, world_index=0)", "..."),
    (velorin.Body.get_link, "($self, arg)", "..."),
    (velorin.Body.get_joint_dof_pos, "($self, data, out=None)", "..."),
    (velorin.Body.set_dof_pos, "($self, data, dof_pos, include_floatingbase=True)", "..."),
    (velorin.Body.set_actuator_ctrls, "($self, data, ctrls)", "..."),
    (velorin.Mocap.set_pose, "($self, data, pose)", "..."),
    (velorin.SceneModel.compile_query, "($self, fields)", "..."),
    (velorin.query.QueryPlan.allocate, "($self, data)", "..."),
    (velorin.write.WriteProgram.execute, "($self, data, env_ids=None)", "..."),
    (velorin.query.QueryProgram.items, "($self)", "..."),
    (kvr.TrackMode.fixed, "()", "fixed relative transform to parent body in parent frame"),
    (kvr.TrackMode.track, "()", "fixed relative position to parent body in world frame, fixed rotation in world"),
    (kvr.TrackMode.target_body, "(value)",
     "fixed relative position to parent body in parent frame, rotate to target body"),
    (velorin.low.Ray, "(origin, direction)", "A ray in world space: an origin and a unit direction."),
    (velorin.low.RaycastInfo, "(ray, max_distance=..., enable_inside_hit=False)",
     "The parameters of a closest-hit ray cast."),
    (velorin._load_model_from_mjcf_urdf_file, "(path)",
     "Internal helper for loading a MJCF or URDF model from the given file path...."),
]


@pytest.mark.parametrize("function, signature, text", CALLABLE_TEXTS)
def test_quoted_callable_texts(function, signature, text):
    assert function.__text_signature__ == signature
    assert function.__doc__.startswith(text[:-3]) if text.endswith("...") else function.__doc__ == text


# Query sources: the first sentence of each class text.
SOURCE_TEXTS = [
    (velorin.query.DofPosition, None, "A query source for all DoF positions."),
    (velorin.query.BodyDofVelocity, None, "A query source for the DoF velocities of one body."),
    (velorin.query.LinkRotation, None, "A query source for the world rotations of selected links."),
    (velorin.query.SensorValues, None, "A query source for sensor values."),
    (velorin.query.GeomPairCollision, None, "A query source indicating whether selected geom pairs are colliding."),
]


@pytest.mark.parametrize("cls, signature, first", SOURCE_TEXTS)
def test_source_class_texts(cls, signature, first):
    assert cls.__doc__.startswith(first + " ")
    if signature:
        assert cls.__text_signature__ == signature


# Texts quoted whole: (object, text signature, the whole docstring).
WHOLE_TEXTS = [
    (velorin._bake_ibl_map, "(input_path, output_path, sample_count=1024)", None),
    (velorin._load_model_from_mjcf_urdf_file, "(path)",
     "Internal helper for loading a MJCF or URDF model from the given file path.\n\n"
     "Args:\n    path (str): the scene file; its extension picks the format.\n\n"
     "Returns:\n    SceneModel: the compiled model."),
] + [(getattr(velorin.write, name), "(selection=None)", text) for name, text in [
    ("ActuatorCtrls", "A write source for actuator control values."),
    ("BodyPosition", "A write source for the world positions of selected floating bodies and mocaps."),
    ("BodyRotation", "A write source for the world rotations of selected floating bodies and mocaps."),
    ("BodyLinearVelocity", "A write source for the world linear velocities of selected floating bodies."),
    ("BodyAngularVelocity", "A write source for the world angular velocities of selected floating bodies."),
    ("BodyJointPosition", "A write source for the positions of selected single-DoF joints."),
    ("BodyJointVelocity", "A write source for the velocities of selected single-DoF joints."),
    ("JointQuaternion", "A write source for the local orientation quaternions of selected ball joints."),
    ("JointAngularVelocity", "A write source for the local angular velocities of selected ball joints."),
    ("ActuatorKpOverride", "A write source for kp overrides of selected position actuators."),
    ("ActuatorDampingOverride", "A write source for damping overrides of selected actuators."),
    ("LinkMassOverride", "A write source for mass overrides of selected links."),
    ("LinkCenterOfMassOverride", "A write source for center-of-mass overrides of selected links."),
    ("GeomFrictionOverride", "A write source for friction overrides of selected geoms."),
]]


@pytest.mark.parametrize("obj, signature, text", WHOLE_TEXTS, ids=[str(i) for i in range(len(WHOLE_TEXTS))])
def test_whole_texts(obj, signature, text):
    assert obj.__text_signature__ == signature
    assert obj.__doc__ == text


# Constructors as inspect and help() show them: no parameter is lost to the signature's self.
@pytest.mark.parametrize("cls, shown", [
    (kvr.Range, "(lower=Ellipsis, upper=Ellipsis)"),
    (kvr.Camera, "(name=None, position=None, orientation=None, position_track=Ellipsis, rotation_track=Ellipsis, "
                 "track_target=None, orthographic=False, fovy=45.0, depth_only=False, segmentation=Ellipsis, "
                 "znear=0.0, zfar=0.0, track_position_speed=0.0, track_rotation_speed=0.0, resolution_x=1, "
                 "resolution_y=1, auto_batch_render=False)"),
    (kvr.World, "()"),
    (kvr.Material, "()"),
    (velorin.write.BodyRotation, "(selection=None)"),
    (velorin.ik.IkChain, "(model, end_link, start_link=None, end_effector_offset=None)"),
])
def test_constructor_signatures_keep_their_first_parameter(cls, shown):
    assert str(inspect.signature(cls)) == shown
    if shown != "()":
        assert f"{cls.__name__}{shown}" in pydoc.plain(pydoc.render_doc(cls))
