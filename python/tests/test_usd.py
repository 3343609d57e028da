"""USD stages through the Python entries: the USDA arm loads, steps and
matches its MJCF twin; broken stages raise with the importer's text."""
import os
import pathlib

import numpy as np
import pytest

import velorin
from velorin import kvr

ARM = pathlib.Path(__file__).resolve().parents[2] / "src" / "usd2kvr" / "tests" / "models" / "arm"
ROOK = ARM.parent / "rook" / "Rook.usd"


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
        ("crate.usdc", b"PXR-USDC\x00\x00", "is damaged: header: truncated"),
        ("broken.usda", b'#usda 1.0\ndef "A" {\n', "expected `}`"),
        (
            "loop.usda",
            b'#usda 1.0\ndef "a" ( prepend apiSchemas = ["PhysicsRigidBodyAPI"] ) {}\n'
            b'def PhysicsRevoluteJoint "j" { rel physics:body0 = </a> rel physics:body1 = </a> }\n',
            "joint /j has identical endpoints /a",
        ),
        (
            "projective.usda",
            b'#usda 1.0\ndef Xform "P" {\ndef Xform "B" ( prepend apiSchemas = ["PhysicsRigidBodyAPI"] ) {\n'
            b'matrix4d xformOp:transform = ((1, 0, 0, 0.5), (0, 1, 0, 0), (0, 0, 1, 0), (0, 0, 0, 1))\n'
            b'uniform token[] xformOpOrder = ["xformOp:transform"] } }\n',
            "failed to read world transform for /P/B: cannot read non-affine USD transform",
        ),
    ],
)
def test_broken_stages_raise_with_the_importer_text(tmp_path, name, text, message):
    path = tmp_path / name
    path.write_bytes(text)
    with pytest.raises(RuntimeError, match="failed to compile USD") as raised:
        velorin._load_model_from_mjcf_urdf_file(str(path))
    assert message in str(raised.value)


def test_an_mdl_colour_out_of_range_is_refused_with_its_four_components(tmp_path):
    (tmp_path / "Bright.mdl").write_text("mdl 1.4;\nexport material Bright(*) = OmniPBR(diffuse_color_constant: "
                                         "color(1.5, 0.2, 0.25));\n")
    path = tmp_path / "bright.usda"
    path.write_text('#usda 1.0\ndef Material "M" { def Shader "S" { uniform asset info:mdl:sourceAsset = @Bright.mdl@ '
                    'uniform token info:mdl:sourceAsset:subIdentifier = "Bright" } }\n')
    with pytest.raises(RuntimeError, match="failed to compile USD") as raised:
        velorin._load_model_from_mjcf_urdf_file(str(path))
    assert "Color must be in the range 0.0..=1.0:[1.5, 0.2, 0.25, 1.0]" in str(raised.value)


def test_binary_layer_meshes_load_with_what_the_layer_holds():
    # A text stage whose payload's sub-layer is binary: the mesh comes from
    # that layer. The figures were decoded by hand from its sections (the
    # points array at byte 0x152f8, faceVertexCounts, the extent field).
    model = velorin._load_model_from_mjcf_urdf_file(str(ROOK))
    assert model.num_geoms == 1 and model.num_bodies == 0
    world = kvr._from_mjcf_urdf_file(str(ROOK))
    (geom,) = world.hierarchy.geoms
    assert geom.name == "/Rook/Geom/Render"
    mesh = world.assets.meshes[geom.mesh].source.value["data"]
    assert mesh.vertex_count == 15270
    assert mesh.triangle_count == 15264 * 2
    points = np.asarray(mesh.vertices).reshape(-1, 3)
    np.testing.assert_array_equal(points.min(axis=0), np.float32([-0.026843112, 0.0008221504, -0.026843112]))
    np.testing.assert_array_equal(points.max(axis=0), np.float32([0.026843112, 0.09790896, 0.026843112]))


Y_UP_STAGE = """#usda 1.0
( upAxis = "Y" )
def PhysicsScene "scene" ( prepend apiSchemas = ["PhysxSceneAPI"] ) { uint physxScene:timeStepsPerSecond = 500 }
def Xform "ball" ( prepend apiSchemas = ["PhysicsRigidBodyAPI", "PhysicsMassAPI"] )
{
    float physics:mass = 1
    float3 physics:diagonalInertia = (0.1, 0.1, 0.1)
    double3 xformOp:translate = (0, 10, 0)
    uniform token[] xformOpOrder = ["xformOp:translate"]
}
"""


def test_a_y_up_stage_without_gravity_falls_along_minus_y(tmp_path):
    """Known answer: semi-implicit Euler free fall from rest, g = 9.81 along −Y."""
    path = tmp_path / "fall.usda"
    path.write_text(Y_UP_STAGE)
    model = velorin._load_model_from_mjcf_urdf_file(str(path))
    data = velorin.SceneData(model)
    steps, dt = 200, 1.0 / 500.0
    for _ in range(steps):
        velorin.step(model, data)
    model.forward_kinematic(data)
    fallen = 9.81 * dt**2 * steps * (steps + 1) / 2
    np.testing.assert_allclose(model.get_link_poses(data)[0][:3], [0, 10 - fallen, 0], atol=1e-3)


def test_values_that_are_not_finite_are_refused_with_the_attribute_path(tmp_path):
    path = tmp_path / "infinite.usda"
    path.write_text(Y_UP_STAGE.replace("uint physxScene:timeStepsPerSecond = 500", "float physics:gravityMagnitude = inf"))
    with pytest.raises(RuntimeError, match="failed to compile USD") as raised:
        velorin._load_model_from_mjcf_urdf_file(str(path))
    assert "USD attribute /scene.physics:gravityMagnitude: expected numeric scalar, got float: value inf is not finite" in str(
        raised.value)


def test_scene_document_includes_a_usd_stage(tmp_path):
    document = tmp_path / "scene.kvrx.json"
    document.write_text('{"includes": [{"path": "%s"}], "kvr": {}}' % (ARM / "arm.usda"))
    model = velorin._load_model_from_mjcf_urdf_file(str(document))
    assert model.num_dof_pos == 3


def test_composed_stage_loads_with_relocates_class_opinions_and_offsets(tmp_path):
    (tmp_path / "robot.usda").write_text(
        """#usda 1.0
( defaultPrim = "Robot" )
def Xform "Robot" {
    def Xform "base" ( prepend apiSchemas = ["PhysicsRigidBodyAPI", "PhysicsMassAPI"] ) {
        float physics:mass = 1
        float3 physics:diagonalInertia = (0.1, 0.1, 0.1)
    }
    def Xform "arm" (
        inherits = </_class_Arm>
        prepend apiSchemas = ["PhysicsRigidBodyAPI", "PhysicsMassAPI"]
    ) {
        float physics:mass = 2
        float3 physics:diagonalInertia = (0.1, 0.1, 0.1)
        double angle.timeSamples = { 0: 0, 10: 90 }
        double3 xformOp:translate = (0, 0, 0.5)
        uniform token[] xformOpOrder = ["xformOp:translate"]
    }
    def PhysicsRevoluteJoint "hinge" {
        rel physics:body0 = </Robot/base>
        rel physics:body1 = </Robot/arm>
        uniform token physics:axis = "X"
    }
}
"""
    )
    stage = tmp_path / "scene.usda"
    stage.write_text(
        """#usda 1.0
( relocates = { </World/robot/arm>: </World/arm> } )
class "_class_Arm" { float physics:mass = 4 }
def Xform "World" {
    def Xform "robot" ( references = @robot.usda@ (offset = 24) ) {}
}
"""
    )
    model = velorin._load_model_from_mjcf_urdf_file(str(stage))
    assert model.num_dof_pos == 7 + 1  # the floating base and the hinge
    world = kvr._from_mjcf_urdf_file(str(stage))
    base = world.hierarchy.bodies[0].link
    assert base.name == "/World/robot/base"
    arm = base.children[0]
    assert arm.name == "/World/arm"
    assert arm.inertial.mass == pytest.approx(4.0)
    assert arm.joints[0].name == "/World/robot/hinge"


HOSTILE = pathlib.Path(__file__).resolve().parents[2] / "fixtures" / "hostile"


@pytest.mark.parametrize(
    "name, message",
    [
        # A section name of the table of contents: the exception's text used to be empty.
        ("rook_bad_section_name.usdc", r'is damaged: section "\xd3PECS": 67 bytes at 144115188075855872 run past the end'),
        # A mesh prim's name: the model used to load and its geom_names raised UnicodeDecodeError.
        ("rook_token_ff.usdc", r'is damaged: PATHS: the path "/Rook/Geom/Rend\xffr" is not valid UTF-8'),
    ],
)
def test_binary_layers_with_bytes_that_are_not_utf8_are_refused_with_them_escaped(name, message):
    path = HOSTILE / name
    with pytest.raises(RuntimeError) as raised:
        velorin._load_model_from_mjcf_urdf_file(str(path))
    assert f"binary USD layer {path} {message}" in str(raised.value)


def test_a_stage_file_whose_name_is_not_utf8_is_refused(tmp_path):
    # Python holds such a name with surrogate escapes; the loader sees its bytes.
    path = tmp_path / os.fsdecode(b"sc\xffne.usda")
    path.write_text('#usda 1.0\ndef Xform "World" {}\n')
    with pytest.raises(RuntimeError) as raised:
        velorin._load_model_from_mjcf_urdf_file(str(path))
    assert f"USD path is not valid UTF-8: {tmp_path}/sc\ufffdne.usda" in str(raised.value)


def test_a_reference_loop_through_a_nested_prim_ends_at_the_stage_content():
    # /World/physicsScene reaches /World again through b.usda: the arc is a
    # composition cycle, so /World no longer nests inside itself (2 GB, 20 s)
    # and the conversion stops at the file's own empty mesh.
    with pytest.raises(RuntimeError, match="mesh /World/arm/link2/collider is missing points"):
        velorin._load_model_from_mjcf_urdf_file(str(HOSTILE / "nested-reference-loop" / "a.usda"))


def test_an_arc_to_the_pseudo_root_composes_each_prim_once():
    # /D specializes the pseudo-root and the other prims reach it through
    # references: each prim used to take every root prim as its children,
    # level after level, until the stage was 256 levels deep (1 s, 140 MB).
    # Refused, the file is its four cubes.
    model = velorin._load_model_from_mjcf_urdf_file(str(HOSTILE / "pseudo-root-arc.usda"))
    assert model.num_geoms == 4 and model.num_bodies == 0


@pytest.mark.parametrize("scale", [1e30, 2e19, 1e-30, 1e-45], ids=["1e30", "2e19", "1e-30", "denormal"])
@pytest.mark.parametrize("form", ["usd", "mjcf"])
def test_a_body_rotation_of_any_length_is_its_direction(tmp_path, form, scale):
    # w, x, y, z of a quarter turn about y, scaled; float32 squares overflow or underflow.
    w, y = scale, scale
    if form == "usd":
        path = tmp_path / "turned.usda"
        path.write_text(Y_UP_STAGE.replace('uniform token[] xformOpOrder = ["xformOp:translate"]',
                                           f'quatf xformOp:orient = ({w!r}, 0, {y!r}, 0)\n'
                                           '    uniform token[] xformOpOrder = ["xformOp:translate", "xformOp:orient"]'))
        model = velorin._load_model_from_mjcf_urdf_file(str(path))
    else:
        model = velorin.load_mjcf_str(f'<mujoco><worldbody><body quat="{w!r} 0 {y!r} 0"><freejoint/>'
                                      '<geom size="0.1"/></body></worldbody></mujoco>')
    data = velorin.SceneData(model)
    model.forward_kinematic(data)
    rotation = model.get_link_poses(data)[0][3:]
    np.testing.assert_allclose(rotation * np.sign(rotation[3]), [0, np.sqrt(0.5), 0, np.sqrt(0.5)], atol=1e-6)


def _rotate(q, v):
    x, y, z, w = q
    u = np.array([x, y, z])
    v = np.asarray(v, float)
    return v + 2 * np.cross(u, np.cross(u, v) + w * v)


H = np.sqrt(0.5)
HALF_TURNS = [
    # op line, its xformOpOrder entry, the turn (x, y, z, w)
    *[(f"{kind} xformOp:orient = {wxyz}", "xformOp:orient", turn) for kind in ("quatf", "quatd")
      for wxyz, turn in (("(0, 1, 0, 0)", [1, 0, 0, 0]), ("(0, 0, 1, 0)", [0, 1, 0, 0]), ("(0, 0, 0, 1)", [0, 0, 1, 0]))],
    ("float xformOp:rotateX = 180", "xformOp:rotateX", [1, 0, 0, 0]),
    ("float xformOp:rotateY = 180", "xformOp:rotateY", [0, 1, 0, 0]),
    ("float xformOp:rotateZ = 180", "xformOp:rotateZ", [0, 0, 1, 0]),
    ("float3 xformOp:rotateXYZ = (0, 180, 0)", "xformOp:rotateXYZ", [0, 1, 0, 0]),
    ("matrix4d xformOp:transform = ( (-1, 0, 0, 0), (0, 1, 0, 0), (0, 0, -1, 0), (0, 0, 0, 1) )",
     "xformOp:transform", [0, 1, 0, 0]),
    ("matrix4d xformOp:transform = ( (-1, 0, 0, 0), (0, -1, 0, 0), (0, 0, 1, 0), (0, 0, 0, 1) )",
     "xformOp:transform", [0, 0, 1, 0]),
    # Turns that always loaded right stay right.
    *[(f"{kind} xformOp:orient = {wxyz}", "xformOp:orient", turn) for kind in ("quatf", "quatd")
      for wxyz, turn in (("(0, 0.70710678, 0.70710678, 0)", [H, H, 0, 0]), ("(0.001, 0, 1, 0)", [0, 1, 0, 0.001]))],
]


@pytest.mark.parametrize("op, order, turn", HALF_TURNS,
                         ids=[f"{o.split()[0]} {o.split()[1]}={i}" for i, (o, _, _) in enumerate(HALF_TURNS)])
def test_a_half_turn_turns_the_body_its_geometry_its_child_and_its_hinge(tmp_path, capfd, op, order, turn):
    # /b is turned; its sphere sits at (0.3, 0, 0.1) in its frame, its child /b/c at (0.3, 0, 0)
    # hangs on a hinge about the child's x axis.
    path = tmp_path / "turned.usda"
    path.write_text(f"""#usda 1.0
( upAxis = "Z" metersPerUnit = 1 )
def PhysicsScene "scene" {{}}
def Xform "b" ( prepend apiSchemas = ["PhysicsRigidBodyAPI", "PhysicsMassAPI"] ) {{
    float physics:mass = 1
    {op}
    double3 xformOp:translate = (0, 0, 1)
    uniform token[] xformOpOrder = ["xformOp:translate", "{order}"]
    def Sphere "s" ( prepend apiSchemas = ["PhysicsCollisionAPI"] ) {{
        double radius = 0.05
        double3 xformOp:translate = (0.3, 0, 0.1)
        uniform token[] xformOpOrder = ["xformOp:translate"]
    }}
    def Xform "c" ( prepend apiSchemas = ["PhysicsRigidBodyAPI", "PhysicsMassAPI"] ) {{
        float physics:mass = 1
        float3 physics:diagonalInertia = (0.1, 0.1, 0.1)
        double3 xformOp:translate = (0.3, 0, 0)
        uniform token[] xformOpOrder = ["xformOp:translate"]
    }}
}}
def PhysicsRevoluteJoint "hinge" {{
    rel physics:body0 = </b>
    rel physics:body1 = </b/c>
    uniform token physics:axis = "X"
}}
""")
    model = velorin._load_model_from_mjcf_urdf_file(str(path))
    data = velorin.SceneData(model)
    model.forward_kinematic(data)
    turn = np.array(turn, float) / np.linalg.norm(turn)
    poses = {link.name: pose for link, pose in zip(model.links, np.asarray(model.get_link_poses(data)).reshape(-1, 7))}
    body, child = poses["/b"], poses["/b/c"]
    assert abs(np.dot(body[3:], turn)) == pytest.approx(1, abs=1e-5)
    np.testing.assert_allclose(model.geoms[0].get_pose(data)[:3], [0, 0, 1] + _rotate(turn, [0.3, 0, 0.1]), atol=1e-5)
    np.testing.assert_allclose(child[:3], [0, 0, 1] + _rotate(turn, [0.3, 0, 0]), atol=1e-5)
    hinge = [j for j in model.joints if j.name == "/hinge"][0]
    np.testing.assert_allclose(_rotate(child[3:], hinge.axis), _rotate(turn, [1, 0, 0]), atol=1e-5)
    assert "non-rigid" not in capfd.readouterr().err


@pytest.mark.parametrize("kind, dofs", [("PhysicsRevoluteJoint", 1), ("PhysicsPrismaticJoint", 1),
                                         ("PhysicsSphericalJoint", 4)])
def test_every_joint_kind_is_named_by_its_prim_path(tmp_path, kind, dofs):
    # A spherical joint's name read None, so a lookup by name missed it.
    path = tmp_path / "jointed.usda"
    path.write_text(f"""#usda 1.0
( upAxis = "Z" )
def Xform "a" ( prepend apiSchemas = ["PhysicsRigidBodyAPI", "PhysicsMassAPI"] ) {{
    float physics:mass = 1
    float3 physics:diagonalInertia = (0.1, 0.1, 0.1)
}}
def {kind} "j" {{ rel physics:body1 = </a> }}
""")
    model = velorin._load_model_from_mjcf_urdf_file(str(path))
    assert [(joint.name, joint.num_dof_pos) for joint in model.joints] == [("/j", dofs)]
    link = kvr._from_mjcf_urdf_file(str(path)).hierarchy.bodies[0].link
    assert link.joints[0].name == "/j"
