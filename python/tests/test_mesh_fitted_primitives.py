"""Primitives that name a mesh: a box, sphere, capsule, cylinder or ellipsoid
fitted to the mesh's inertia box (the default, and an MJCF file without
fitaabb) or to its bounding box (fitaabb="true", ShapeFit.Aabb)."""

import numpy as np
import pytest

import peer
import velorin
import velorin.kvr as kvr

# A right-triangle prism off the origin: its centre of mass is not its box
# centre and its principal axes are turned about y.
TRIANGLE = [(0.0, 0.0), (0.4, 0.0), (0.0, 0.2)]
OFFSET = (0.5, -0.2, 0.3)
FACES = [(1, 2, 3), (4, 6, 5), (1, 4, 5), (1, 5, 2), (2, 5, 6), (2, 6, 3), (3, 6, 4), (3, 4, 1)]

SCENE = """<mujoco>
  {compiler}
  <asset><mesh name="wedge" file="wedge.obj"/></asset>
  <worldbody>
    <body name="b" pos="0 0 1"><freejoint/>
      <geom name="box" type="box" mesh="wedge" pos="0.1 0 0" quat="0.9238795 0.3826834 0 0"/>
      <geom name="sphere" type="sphere" mesh="wedge"/>
      <geom name="capsule" type="capsule" mesh="wedge"/>
      <geom name="cylinder" type="cylinder" mesh="wedge"/>
      <geom name="ellipsoid" type="ellipsoid" mesh="wedge"/>
    </body>
  </worldbody>
</mujoco>"""

# The peer's compiled geom_size, geom_pos and geom_quat (w, x, y, z) of SCENE.
TURN = (0.0, 0.803051734, 0.0, 0.595909316)
CENTRE = (0.633333325, -0.200000007, 0.366666667)
PEER_INERTIA_BOX = {
    "box": ((0.0681774274, 0.100000005, 0.169366962), (0.733333325, -0.400693844, 0.117851139),
            (-0.307314581, 0.741923066, -0.228044613, 0.550548424)),
    "sphere": ((0.112514798, 0, 0), CENTRE, TURN),
    "capsule": ((0.0840887163, 0.127322604, 0), CENTRE, TURN),
    "cylinder": ((0.0840887163, 0.169366962, 0), CENTRE, TURN),
    "ellipsoid": ((0.0681774274, 0.100000005, 0.169366962), CENTRE, TURN),
}
PEER_BODY_MASS = 35.7127399  # density 1000 over the five fitted primitives
# The bounding box x 0.5..0.9, y -0.3..-0.1, z 0.3..0.5 in the geometry frame.
BOUNDING_BOX = {"box": (0.2, 0.1, 0.1), "sphere": (0.2, 0, 0), "capsule": (0.2, 0, 0),
                "cylinder": (0.2, 0.1, 0), "ellipsoid": (0.2, 0.1, 0.1)}


def rotation(w, x, y, z):
    return np.array([[1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)],
                     [2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)],
                     [2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)]])


def write_scene(folder, compiler=""):
    with open(folder / "wedge.obj", "w") as obj:
        for y in (-0.1, 0.1):
            for x, z in TRIANGLE:
                obj.write(f"v {x + OFFSET[0]!r} {y + OFFSET[1]!r} {z + OFFSET[2]!r}\n")
        for face in FACES:
            obj.write("f %d %d %d\n" % face)
    path = folder / "fitted.xml"
    path.write_text(SCENE.format(compiler=compiler))
    return path


def geoms_by_name(model):
    return {g.name: g for g in model.geoms}


def test_the_default_fit_is_the_peers_inertia_box(tmp_path):
    model = velorin._load_model_from_mjcf_urdf_file(str(write_scene(tmp_path)))
    assert [link.mass for link in model.links if link.name == "b"] == [pytest.approx(PEER_BODY_MASS, rel=1e-5)]
    geoms = geoms_by_name(model)
    for name, (size, position, quat) in PEER_INERTIA_BOX.items():
        pose = geoms[name].local_pose
        np.testing.assert_allclose(geoms[name].size, size, atol=1e-6, err_msg=name)
        np.testing.assert_allclose(pose[:3], position, atol=1e-6, err_msg=name)
        # Each principal axis may point either way; a sphere has none.
        axes = np.abs(np.sum(rotation(pose[6], *pose[3:6]) * rotation(*quat), axis=0))
        shown = {"sphere": [], "capsule": [2], "cylinder": [2]}.get(name, [0, 1, 2])
        np.testing.assert_allclose(axes[shown], 1, atol=1e-5, err_msg=name)


@pytest.mark.parametrize("fitaabb, fit", [("true", None), ("false", kvr.ShapeFit.Aabb)])
def test_the_bounding_box_fit_is_asked_by_fitaabb_or_shape_fit(tmp_path, fitaabb, fit):
    world = kvr._from_mjcf_urdf_file(str(write_scene(tmp_path, f'<compiler fitaabb="{fitaabb}"/>')))
    if fit is not None:
        world.compile_options.shape_fit = fit
    assert world.compile_options.shape_fit == kvr.ShapeFit.Aabb
    geoms = geoms_by_name(kvr.build(world))
    for name, size in BOUNDING_BOX.items():
        pose = geoms[name].local_pose
        np.testing.assert_allclose(geoms[name].size, size, atol=1e-6, err_msg=name)
        if name != "box":
            np.testing.assert_allclose(pose, [0.7, -0.2, 0.4, 0, 0, 0, 1], atol=1e-6, err_msg=name)


STACK = """<mujoco>
  <asset><mesh name="slab" file="slab.obj"/><mesh name="can" file="can.obj"/></asset>
  <worldbody>
    <geom name="table" type="plane" size="2 2 0.1"/>
    <body name="lower" pos="0 0 0.06"><freejoint/><geom type="box" mesh="slab"/></body>
    <body name="upper" pos="0.02 0 0.16"><freejoint/><geom type="box" mesh="slab"/></body>
    <body name="can" pos="0.5 0 0.11"><freejoint/><geom type="cylinder" mesh="can"/></body>
  </worldbody>
  <keyframe><key name="start"/></keyframe>
</mujoco>"""


def write_stack(folder):
    # Slabs of 0.3 x 0.2 x 0.1: a cube's principal axes are any, and the
    # peer turns its box to some of them.
    corners = [(x * 0.15, y * 0.1, z * 0.05) for x in (-1, 1) for y in (-1, 1) for z in (-1, 1)]
    faces = [(1, 2, 4), (1, 4, 3), (5, 7, 8), (5, 8, 6), (1, 5, 6), (1, 6, 2),
             (3, 4, 8), (3, 8, 7), (1, 3, 7), (1, 7, 5), (2, 6, 8), (2, 8, 4)]
    with open(folder / "slab.obj", "w") as obj:
        obj.writelines("v %r %r %r\n" % c for c in corners)
        obj.writelines("f %d %d %d\n" % f for f in faces)
    # A can of radius 0.05 and height 0.2 as a 24-sided prism.
    sides = 24
    with open(folder / "can.obj", "w") as obj:
        for z in (-0.1, 0.1):
            for k in range(sides):
                angle = 2 * np.pi * k / sides
                obj.write("v %r %r %r\n" % (0.05 * np.cos(angle), 0.05 * np.sin(angle), z))
        for k in range(sides):
            a, b = k + 1, (k + 1) % sides + 1
            obj.write("f %d %d %d\nf %d %d %d\n" % (a, b, b + sides, a, b + sides, a + sides))
        for k in range(1, sides - 1):
            obj.write("f 1 %d %d\nf %d %d %d\n" % (k + 2, k + 1, sides + 1, sides + k + 1, sides + k + 2))
    path = folder / "stack.xml"
    path.write_text(STACK)
    return path


@pytest.mark.skipif(not peer.available(), reason="the peer simulator is not installed")
def test_a_stack_and_a_can_of_fitted_primitives_rest_where_the_peers_do(tmp_path):
    path = write_stack(tmp_path)
    model = velorin._load_model_from_mjcf_urdf_file(str(path))
    data = velorin.SceneData(model)
    model.step_n(data, 1000)
    bodies = ["lower", "upper", "can"]
    ours = np.array([np.ravel(model.get_body(name).get_pose(data))[:3] for name in bodies])
    theirs = np.reshape(peer.step(path, 1000)[0], (3, 7))[:, :3]
    np.testing.assert_allclose(ours, theirs, atol=2e-3)
    np.testing.assert_allclose(ours[:, 2], [0.05, 0.15, 0.1], atol=2e-3)
    assert np.abs(data.dof_vel).max() < 1e-2
