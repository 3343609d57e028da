"""Geometry views: the class chosen by the source shape, compiled
properties, per-world poses, velocities and boxes, and the friction, size
and shape overrides of the selected worlds."""

import gc
import weakref

import numpy as np
import pytest

import peer
import velorin

SCENE = """<mujoco>
<asset>
  <hfield name="terrain" nrow="3" ncol="4" size="1.5 1 1 0.1" elevation="0 0 0 0 0 1 0 0 0 0 0 2"/>
  <mesh name="tet" vertex="0 0 0 1 0 0 0 1 0 0 0 1"/>
</asset>
<worldbody>
  <geom name="floor" type="plane" size="0 0 0.1"/>
  <geom name="tile" type="plane" size="2 3 0.1" pos="0 0 -1"/>
  <geom name="ground" type="hfield" hfield="terrain" pos="1 2 3"/>
  <body name="crate" pos="0 0 0" euler="0 0 90"><freejoint/><geom name="crate" type="box" size="1 2 3"/></body>
  <body name="spin" pos="0 10 2"><freejoint/>
    <geom name="ball" type="sphere" size="0.1" pos="1 0 0" friction="0.7 0.01 0.002"/></body>
  <body name="pill" pos="10 0 2"><freejoint/><geom name="pill" type="capsule" size="0.1 0.2"/>
    <geom name="can" type="cylinder" size="0.2 0.3" pos="0 0 1"/>
    <geom name="egg" type="ellipsoid" size="0.1 0.2 0.3" pos="0 0 -1"/>
    <geom name="tet" type="mesh" mesh="tet" pos="0 1 0"/></body>
</worldbody>
</mujoco>"""

CLASSES = {"floor": "GeomInfinitePlane", "tile": "GeomPlane", "ground": "GeomHField", "crate": "GeomCuboid",
           "ball": "GeomSphere", "pill": "GeomCapsule", "can": "GeomCylinder", "egg": "GeomEllipsoid",
           "tet": "GeomMesh"}


@pytest.fixture(scope="module")
def scene():
    return velorin.load_mjcf_str(SCENE)


def batch(model, n):
    data = velorin.SceneData(model, [n])
    model.forward_kinematic(data)
    return data


# --- the views and their compiled properties --------------------------------

def test_each_geometry_is_its_shape_class_and_kept_by_the_model(scene):
    geoms = scene.geoms
    assert [type(g).__name__ for g in geoms] == [CLASSES[n] for n in scene.geom_names]
    assert all(isinstance(g, velorin.Geom) for g in geoms)
    assert geoms is not scene.geoms and all(a is b for a, b in zip(geoms, scene.geoms))
    assert scene.get_geom(2) is geoms[2] and scene.get_geom("crate") is geoms[3]
    assert scene.get_geom(len(geoms)) is None and scene.get_geom("nose") is None
    with pytest.raises(RuntimeError, match=r"^Invalid argument type: <class 'int'>$"):
        scene.get_geom(-1)
    with pytest.raises(RuntimeError, match=r"^Invalid argument type: <class 'float'>$"):
        scene.get_geom(1.0)
    for cls in ["Geom", *CLASSES.values(), "GeomSDF"]:
        with pytest.raises(TypeError, match=f"^No constructor defined for {cls}$"):
            getattr(velorin, cls)()


def test_model_and_views_are_freed_together():
    model = velorin.load_mjcf_str(SCENE)
    views = model.geoms
    camera_mgr = model.cameras
    ref = weakref.ref(model)
    assert views[0].model is model and camera_mgr.model is model
    del model, views, camera_mgr
    gc.collect()
    assert ref() is None


def test_compiled_properties(scene):
    ball, pill, crate, can, egg = (scene.get_geom(n) for n in ("ball", "pill", "crate", "can", "egg"))
    assert ball.index == scene.get_geom_index("ball") and ball.name == "ball"
    assert ball.shape == velorin.Shape.Sphere and crate.shape == velorin.Shape.Cuboid
    np.testing.assert_array_equal(ball.local_pose, [1, 0, 0, 0, 0, 0, 1])
    np.testing.assert_allclose(ball.friction, [0.7, 0.01, 0.002], rtol=1e-6)
    assert ball.radius == pytest.approx(0.1) and ball.size.dtype == np.float32
    assert (pill.radius, pill.half_height) == pytest.approx((0.1, 0.2))
    assert (can.radius, can.half_height) == pytest.approx((0.2, 0.3))
    np.testing.assert_allclose(crate.half_extents, [1, 2, 3])
    np.testing.assert_allclose(egg.half_extents, [0.1, 0.2, 0.3])
    assert (ball.collision_group, ball.collision_affinity) == (1, 1)
    assert ball.margin == 0 and ball.gap == 0 and not ball.visual_only
    assert ball.mesh_variant_set is None and ball.hfield is None
    tet = scene.get_geom("tet")
    assert tet.mesh_name == "tet" and tet.mesh_scale is None and tet.mesh_transform is None
    ground = scene.get_geom("ground")
    assert ground.hfield.name == "terrain" and ground.hfield is not ground.hfield


@pytest.mark.skipif(not hasattr(velorin.SceneModel, "get_link"), reason="needs the link views")
def test_link_and_body_are_the_models_views(scene):
    ball = scene.get_geom("ball")
    assert ball.link is scene.links[scene.get_link_index("spin")] and ball.link is ball.link
    assert ball.body is scene.bodies[scene.get_body_index("spin")]
    assert scene.get_geom("floor").link is None and scene.get_geom("floor").body is None


# --- per-world reads --------------------------------------------------------

def test_world_geometry_pose_and_velocities(scene):
    data = batch(scene, 3)
    tile = scene.get_geom("tile")
    np.testing.assert_array_equal(tile.get_pose(data), np.tile(tile.local_pose, (3, 1)))
    np.testing.assert_array_equal(tile.get_linear_velocity(data), np.zeros((3, 3)))
    np.testing.assert_array_equal(tile.get_angular_velocity(data), np.zeros((3, 3)))


def test_velocity_of_an_offset_geometry_is_v_plus_w_cross_r(scene):
    data = velorin.SceneData(scene, [2])
    qvel = np.zeros((2, scene.num_dof_vel), np.float32)
    base = 6  # the second free body's velocities, linear then angular
    qvel[:, base + 5] = 1.0  # 1 rad/s about z
    qvel[1, base + 0] = 2.0  # and world 1 moves along x
    data.set_dof_vel(qvel)
    scene.forward_kinematic(data)
    ball = scene.get_geom("ball")
    np.testing.assert_allclose(ball.get_angular_velocity(data), [[0, 0, 1], [0, 0, 1]], atol=1e-6)
    np.testing.assert_allclose(ball.get_linear_velocity(data), [[0, 1, 0], [2, 1, 0]], atol=1e-6)
    np.testing.assert_allclose(ball.get_pose(data)[0], [1, 10, 2, 0, 0, 0, 1], atol=1e-6)


def test_result_shapes_follow_the_data(scene):
    crate = scene.get_geom("crate")
    single = velorin.SceneData(scene)
    assert crate.get_pose(single).shape == (7,) and crate.get_linear_velocity(single).shape == (3,)
    assert crate.get_local_aabb(single).shape == (2, 3) and crate.get_world_aabb(single).shape == (2, 3)
    assert crate.get_shape_override(single).shape == () and crate.get_shape_override(single).dtype == np.int64
    assert crate.get_mesh_variant_override(single).shape == ()
    data = batch(scene, 4)
    assert crate.get_pose(data.get(np.array([True, False, True, False]))).shape == (2, 7)
    empty = data.get(np.zeros(4, bool))
    assert crate.get_world_aabb(empty).shape == (0, 2, 3)
    assert scene.get_geom("floor").get_local_aabb(empty).shape == (0, 2, 3)


def test_boxes(scene):
    data = batch(scene, 2)
    crate = scene.get_geom("crate")
    np.testing.assert_allclose(crate.get_local_aabb(data)[1], [[-1, -2, -3], [1, 2, 3]])
    np.testing.assert_allclose(crate.get_world_aabb(data), [[[-2, -1, -3], [2, 1, 3]]] * 2, atol=1e-6)
    out = np.full((2, 2, 3), 7.0, np.float32)
    assert crate.get_world_aabb(data, out=out) is out
    np.testing.assert_allclose(out[0], [[-2, -1, -3], [2, 1, 3]], atol=1e-6)
    floor = scene.get_geom("floor")
    out[:] = 7.0
    assert floor.get_local_aabb(data, out) is None and floor.get_world_aabb(data, out=out) is None
    assert (out == 7.0).all()


def test_boxes_of_displaced_geometries_are_in_their_own_frame(scene):
    data = batch(scene, 2)
    ground = scene.get_geom("ground")  # a world height field at (1, 2, 3)
    np.testing.assert_allclose(ground.get_local_aabb(data)[0], [[-1.5, -1, -1000], [1.5, 1, 1]])
    np.testing.assert_allclose(ground.get_world_aabb(data)[0], [[-0.5, 1, -997], [2.5, 3, 4]])
    ball = scene.get_geom("ball")  # at (1, 0, 0) on its body at (0, 10, 2)
    ball.set_size_override(data[0], [0.2])
    np.testing.assert_allclose(ball.get_local_aabb(data), [[[-0.2] * 3, [0.2] * 3], [[-0.1] * 3, [0.1] * 3]],
                               atol=1e-6)
    np.testing.assert_allclose(ball.get_world_aabb(data)[0], [[0.8, 9.8, 1.8], [1.2, 10.2, 2.2]], atol=1e-6)


def test_boxes_of_fixed_shapes_ignore_overrides_of_other_geometries(scene):
    """A plane (unbounded collider) and a height field keep their boxes in every
    world after a ball of one world is resized, as they had before."""
    data = batch(scene, 2)
    tile, ground = scene.get_geom("tile"), scene.get_geom("ground")
    before = [tile.get_world_aabb(data), ground.get_local_aabb(data)]
    scene.get_geom("ball").set_size_override(data[1], [0.2])
    np.testing.assert_allclose(tile.get_world_aabb(data), [[[-2, -3, -1], [2, 3, -1]]] * 2)
    for box, then in zip([tile.get_world_aabb(data), ground.get_local_aabb(data)], before):
        np.testing.assert_array_equal(box, then)
    assert scene.get_geom("floor").get_local_aabb(data) is None


@pytest.mark.parametrize("out, error, text", [
    (np.zeros((2, 2, 3)), TypeError, r"^output array dtype float64 does not match expected dtype float32$"),
    (np.zeros((2, 3, 2), np.float32), ValueError,
     r"^output array shape \[2, 3, 2\] does not match expected shape \[2, 2, 3\]$"),
    (np.zeros((2, 3, 2), np.float32).transpose(0, 2, 1), ValueError, "^output array must be C-contiguous$"),
    ([0.0], TypeError, "^argument 'out': "),
])
def test_box_out_refusals(scene, out, error, text):
    with pytest.raises(error, match=text):
        scene.get_geom("crate").get_world_aabb(batch(scene, 2), out)


def test_source_shapes_before_any_override(scene):
    data = batch(scene, 2)
    ordinals = {"crate": 3, "tile": 9, "floor": 5, "ground": 6, "ball": 0, "pill": 2, "can": 1, "egg": 4, "tet": 7}
    for name, ordinal in ordinals.items():
        geom = scene.get_geom(name)
        assert geom.get_shape_override(data).tolist() == [ordinal] * 2, name
        assert geom.get_mesh_variant_override(data).tolist() == [-1, -1], name


def test_calls_refuse_data_of_another_model(scene):
    other = velorin.load_mjcf_str(SCENE)
    data = velorin.SceneData(other, [2])
    ball = scene.get_geom("ball")
    text = r"^SceneData belongs to model with UID \d+, but the current model has UID \d+$"
    for call in (lambda: ball.get_pose(data), lambda: ball.get_world_aabb(data),
                 lambda: ball.set_friction_override(data, [1, 1, 1]), lambda: ball.set_size_override(data, [1]),
                 lambda: ball.set_shape_override(data, [0, 0])):
        with pytest.raises(RuntimeError, match=text):
            call()
    np.testing.assert_allclose(other.get_geom("ball").get_friction_override(data), [other.get_geom("ball").friction] * 2)
    with pytest.raises(TypeError, match=r"^argument 'data': "):
        ball.get_pose(None)


# --- friction ---------------------------------------------------------------

def test_friction_override(scene):
    data = batch(scene, 3)
    ball = scene.get_geom("ball")
    model_friction = ball.friction.copy()
    ball.set_friction_override(data, [0.5, -0.1, 0.0])
    np.testing.assert_array_equal(ball.get_friction_override(data), [model_friction] * 3)
    ball.set_friction_override(data[1], [0.0, 0.0, 0.0])
    np.testing.assert_array_equal(ball.get_friction_override(data), [model_friction, [0, 0, 0], model_friction])
    rows = np.array([[0.1, 0.2, 0.3], [np.nan, 1, 1], [0.4, 0.5, 0.6]], np.float32)
    ball.set_friction_override(data, rows)
    np.testing.assert_allclose(ball.get_friction_override(data), [rows[0], [0, 0, 0], rows[2]])
    np.testing.assert_array_equal(ball.friction, model_friction)
    with pytest.raises(ValueError, match=r"^Invalid array shape: \[2, 3\]\. Expected shape: \[3, \[3\]\] or \[3\]\.$"):
        ball.set_friction_override(data, np.zeros((2, 3), np.float32))
    with pytest.raises(TypeError, match="^The given array is not contiguous$"):
        ball.set_friction_override(data, np.zeros((3, 6), np.float32)[:, ::2])


# --- sizes and shapes -------------------------------------------------------

def test_size_override_checks_the_selected_primitive(scene):
    data = batch(scene, 2)
    pill, ball = scene.get_geom("pill"), scene.get_geom("ball")
    pill.set_size_override(data, [0.1, 0.0])
    np.testing.assert_allclose(pill.get_size_override(data), [[0.1, 0.2]] * 2)
    pill.set_size_override(data, [0.15, 0.25])
    np.testing.assert_allclose(pill.get_size_override(data), [[0.15, 0.25]] * 2)
    ball.set_size_override(data, np.array([[0.1], [0.3]], np.float32))
    np.testing.assert_allclose(ball.get_size_override(data), [[0.1], [0.3]])
    # Capsule without a size takes the effective size [0.1, 0, 0]: not a capsule's, so nothing changes.
    ball.set_shape_override(data, [2, 2])
    assert ball.get_shape_override(data).tolist() == [0, 0]
    # As a cuboid the sphere's one-component size (zero-completed) fits no longer.
    ball.set_shape_override(data, [3, 3], size=np.full((2, 3), 0.2, np.float32))
    ball.set_size_override(data, [0.5])
    np.testing.assert_allclose(ball.get_size_override(data), [[0.2], [0.2]])
    assert ball.get_shape_override(data).tolist() == [3, 3]
    with pytest.raises(ValueError, match=r"^Invalid array shape: \[3\]\. Expected shape: \[1\]\.$"):
        ball.set_size_override(data, [0.1, 0.2, 0.3])


def test_sized_sphere_becomes_a_capsule_only_with_a_size(scene):
    data = batch(scene, 2)
    ball = scene.get_geom("ball")
    ball.set_size_override(data, [0.1])
    ball.set_shape_override(data, [2, 2])
    assert ball.get_shape_override(data).tolist() == [0, 0]
    ball.set_shape_override(data, [2, 2], size=np.array([[0.1, 0.2, 0.0]] * 2, np.float32))
    assert ball.get_shape_override(data).tolist() == [2, 2]
    np.testing.assert_allclose(ball.get_local_aabb(data)[0], [[-0.1, -0.1, -0.3], [0.1, 0.1, 0.3]], atol=1e-6)


def test_shape_override_applies_good_rows_and_reports_a_bad_one(scene):
    data = batch(scene, 2)
    ball = scene.get_geom("ball")
    sizes = np.full((2, 3), 0.1, np.float32)
    with pytest.raises(ValueError, match="^unknown Shape id 11$"):
        ball.set_shape_override(data, [3, 11], size=sizes)
    assert ball.get_shape_override(data).tolist() == [3, 0]
    np.testing.assert_allclose(ball.get_size_override(data), [[0.1], [0.1]])
    # Zero sizes are no cuboid's: nothing changes, nothing is raised.
    ball.set_shape_override(data, [3, 3], size=np.zeros((2, 3), np.float32))
    assert ball.get_shape_override(data).tolist() == [3, 0]
    ball.set_shape_override(data, np.array([[0, 4]]), size=sizes)
    assert ball.get_shape_override(data).tolist() == [0, 4]


def test_shape_override_of_part_of_a_batch(scene):
    data = batch(scene, 3)
    ball = scene.get_geom("ball")
    ball.set_shape_override(data[1], [4], size=[0.1, 0.2, 0.3])
    assert ball.get_shape_override(data).tolist() == [0, 4, 0]
    np.testing.assert_allclose(ball.get_size_override(data), [[0.1], [0.1], [0.1]])
    ball.set_shape_override(data.get(np.array([True, False, True])), [1, 2], size=np.full((2, 3), 0.05, np.float32))
    assert ball.get_shape_override(data).tolist() == [1, 4, 2]
    scene.step(data)  # the new shapes collide from the next step


def test_fixed_shapes_ignore_primitive_selections(scene):
    data = batch(scene, 2)
    for name in ("tile", "floor", "ground"):
        geom = scene.get_geom(name)
        before = geom.get_shape_override(data).tolist()
        geom.set_shape_override(data, [0, 0], size=np.ones((2, 3), np.float32))
        assert geom.get_shape_override(data).tolist() == before


@pytest.mark.parametrize("kwargs, error, text", [
    (dict(shape=[9, 0]), ValueError, r"^shape override only supports primitive shapes or Shape\.Mesh$"),
    (dict(shape=[7, 0]), ValueError, r"^shape override with Shape\.Mesh requires the variant argument$"),
    (dict(shape=[7, 0], variant=[-1, -1]), ValueError, "^invalid mesh variant ordinal -1$"),
    (dict(shape=[7, 0], variant=[0, -1]), ValueError, "^invalid mesh variant ordinal 0$"),
    (dict(shape=[0, 0], variant=[-1, 0]), ValueError, r"^the variant argument is only used by Shape\.Mesh rows$"),
    (dict(shape=[0, 0, 0]), ValueError, r"^invalid shape override length 3; expected 2 to match data$"),
    (dict(shape=[0, 0], variant=[0]), ValueError, r"^invalid mesh variant length 1; expected 2 to match data$"),
    (dict(shape=[0, 0], size=[1, 1, 1]), ValueError, r"^invalid size shape \[3\]; expected \[2, 3\] to match data$"),
    (dict(shape=[0, 0], size=np.ones((3, 3))), ValueError, r"^Invalid array shape: \[3, 3\]\. Expected shape: "),
    (dict(shape=np.zeros(4, np.int64)[::2]), TypeError, "^The given array is not contiguous$"),
    (dict(shape=[0.5, 1.5]), TypeError, "^argument 'shape': "),
])
def test_shape_override_refusals(scene, kwargs, error, text):
    data = batch(scene, 2)
    ball = scene.get_geom("ball")
    with pytest.raises(error, match=text):
        ball.set_shape_override(data, **kwargs)
    assert ball.get_shape_override(data).tolist() == [0, 0]


def test_size_row_shape_on_five_worlds(scene):
    data = batch(scene, 5)
    with pytest.raises(ValueError, match=r"^invalid size shape \[3\]; expected \[5, 3\] to match data$"):
        scene.get_geom("ball").set_shape_override(data, [3] * 5, size=[1, 1, 1])
    single = velorin.SceneData(scene)
    scene.get_geom("ball").set_shape_override(single, [3], size=[0.1, 0.1, 0.1])
    assert scene.get_geom("ball").get_shape_override(single) == 3


# --- mesh variants --------------------------------------------------------------

VARIANTS = """<mujoco><asset><mesh name="small" vertex="0 0 0 1 0 0 0 1 0 0 0 1"/>
<mesh name="big" vertex="0 0 0 2 0 0 0 2 0 0 0 2"/></asset>
<worldbody><geom name="floor" type="plane" size="0 0 0.1"/>
<body name="shell" pos="0 0 1"><freejoint/><geom name="shell" type="mesh" mesh="small"/></body></worldbody></mujoco>"""


@pytest.fixture(scope="module")
def variants():
    # The MJCF reader knows no variant sets: add one to the scene draft.
    world = velorin.kvr.from_str(VARIANTS)
    pair = velorin.kvr.GeometryMeshVariantSet()
    pair.name, pair.meshes = "pair", ["small", "big"]
    world.mesh_variant_sets = {"pair": pair}
    hierarchy = world.hierarchy
    bodies = hierarchy.bodies
    link = bodies[0].link
    geoms = link.geoms
    geoms[0].mesh_variant_set = "pair"
    link.geoms = geoms
    bodies[0].link = link
    hierarchy.bodies = bodies
    world.hierarchy = hierarchy
    return velorin.kvr.build(world)


def test_mesh_variants_switch_per_world(variants):
    shell = variants.get_geom("shell")
    assert shell.mesh_variant_set == "pair" and shell.mesh_name == "small"
    data = batch(variants, 3)
    assert shell.get_shape_override(data).tolist() == [7] * 3
    assert shell.get_mesh_variant_override(data).tolist() == [0] * 3
    shell.set_shape_override(data, [7, 7, 3], variant=[1, 0, -1], size=np.full((3, 3), 0.2, np.float32))
    assert shell.get_shape_override(data).tolist() == [7, 7, 3]
    assert shell.get_mesh_variant_override(data).tolist() == [1, 0, -1]
    np.testing.assert_allclose(shell.get_local_aabb(data)[:, 1], [[2, 2, 2], [1, 1, 1], [0.2, 0.2, 0.2]])
    with pytest.raises(ValueError, match="^invalid mesh variant ordinal 2$"):
        shell.set_shape_override(data, [7, 7, 7], variant=[0, 2, 0])
    assert shell.get_mesh_variant_override(data).tolist() == [0, 0, 0]
    variants.step(data)


def test_each_world_of_a_batch_falls_on_its_own_variant_as_it_falls_alone(variants):
    # The big variant, the small one, a box and a sphere in place of the mesh: world i of the batch must end
    # where a single world given world i's selection ends.
    shell = variants.get_geom("shell")
    shapes, chosen = np.array([7, 7, 3, 0]), [1, 0, -1, -1]
    sizes = np.array([[0.2, 0.2, 0.2], [0.2, 0.2, 0.2], [0.3, 0.2, 0.1], [0.25, 0, 0]], np.float32)
    together = batch(variants, 4)
    shell.set_shape_override(together, shapes, variant=chosen, size=sizes)
    variants.step_n(together, 500)
    for world in range(4):
        alone = velorin.SceneData(variants)
        shell.set_shape_override(alone, int(shapes[world]), variant=chosen[world], size=sizes[world])
        variants.step_n(alone, 500)
        np.testing.assert_array_equal(np.array(together.dof_pos)[world], np.array(alone.dof_pos).reshape(-1))
    assert len({np.array(together.dof_pos)[w].tobytes() for w in range(4)}) == 4



def with_mesh_transform(transform):
    world = velorin.kvr.from_str(VARIANTS)
    hierarchy = world.hierarchy
    bodies = hierarchy.bodies
    link = bodies[0].link
    geoms = link.geoms
    geoms[0].mesh_transform = transform
    link.geoms = geoms
    bodies[0].link = link
    hierarchy.bodies = bodies
    world.hierarchy = hierarchy
    return velorin.kvr.build(world).get_geom("shell")


def test_mesh_scale_and_transform():
    scaled = with_mesh_transform(velorin.kvr.LinearTransform.scale([2, 3, 4]))
    np.testing.assert_array_equal(scaled.mesh_scale, [2, 3, 4])
    np.testing.assert_array_equal(scaled.mesh_transform, np.diag([2, 3, 4]))
    matrix = [[1, 0.5, 0], [0, 1, 0], [0, 0, 2]]
    sheared = with_mesh_transform(velorin.kvr.LinearTransform.linear(matrix))
    assert sheared.mesh_scale is None
    np.testing.assert_array_equal(sheared.mesh_transform, matrix)


# --- against the peer ---------------------------------------------------------

CHAIN = """<mujoco>
  <option timestep="0.002" gravity="0 0 -9.81"/>
  <worldbody>
    <geom name="post" type="box" size="0.05 0.05 0.5" pos="0 0 -0.5"/>
    <body name="upper" pos="0 0 0" euler="0 0 30">
      <joint name="shoulder" type="hinge" axis="0 1 0"/>
      <geom name="upper_rod" type="capsule" pos="0.2 0 0" euler="0 90 0" size="0.03 0.2"/>
      <geom name="upper_knob" type="sphere" pos="0.2 0.1 0" size="0.05"/>
      <body name="lower" pos="0.4 0 0" euler="20 0 0">
        <joint name="elbow" type="hinge" axis="1 0 1"/>
        <geom name="lower_rod" type="cylinder" pos="0 0.15 -0.05" euler="-72 0 0" size="0.02 0.16"/>
        <geom name="lower_box" type="box" pos="0 0.3 -0.1" euler="10 20 30" size="0.05 0.02 0.04"/>
        <body name="hand" pos="0 0.3 -0.1">
          <joint name="wrist" type="ball"/>
          <geom name="palm" type="ellipsoid" pos="0.05 0 0" size="0.06 0.03 0.02"/>
        </body>
      </body>
    </body>
  </worldbody>
  <contact><exclude body1="upper" body2="lower"/></contact>
  <keyframe><key qpos="{qpos}" qvel="{qvel}"/></keyframe>
</mujoco>"""


def rotation_matrices(quaternions):
    x, y, z, w = np.asarray(quaternions, np.float64).T
    return np.stack([1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w),
                     2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w),
                     2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)], axis=1).reshape(-1, 3, 3)


@pytest.mark.skipif(not peer.available(), reason="the peer simulator is not installed")
@pytest.mark.parametrize("seed", [0, 1, 2])
def test_geometry_poses_and_velocities_against_the_peer(tmp_path, seed):
    """Offset geometries of every primitive kind on a hinge, hinge and ball chain:
    world poses and origin velocities at a random state."""
    rng = np.random.default_rng(seed)
    quaternion = rng.normal(size=4)
    quaternion /= np.linalg.norm(quaternion)  # w, x, y, z as the peer writes it
    qpos = [*rng.uniform(-2, 2, 2), *quaternion]
    qvel = rng.uniform(-2, 2, 5)
    path = tmp_path / "chain.xml"
    path.write_text(CHAIN.format(qpos=" ".join(map(str, qpos)), qvel=" ".join(map(str, qvel))))
    model = velorin._load_model_from_mjcf_urdf_file(str(path))
    xpos, xmat, velocities = peer.forward(path, ("GEOM_XPOS", "GEOM_XMAT"), geoms=model.num_geoms)
    data = velorin.SceneData(model, [2])
    data.set_dof_pos(np.array([*qpos[:2], *quaternion[1:], quaternion[0]], np.float32), model)
    data.set_dof_vel(qvel.astype(np.float32))
    model.forward_kinematic(data)
    poses = np.stack([g.get_pose(data) for g in model.geoms], axis=1)[1]
    np.testing.assert_allclose(poses[:, :3], np.reshape(xpos, (-1, 3)), atol=1e-6)
    np.testing.assert_allclose(rotation_matrices(poses[:, 3:]), np.reshape(xmat, (-1, 3, 3)), atol=2e-6)
    ours = np.stack([np.concatenate([g.get_angular_velocity(data)[1], g.get_linear_velocity(data)[1]])
                     for g in model.geoms])
    np.testing.assert_allclose(ours, velocities, atol=1e-5)
