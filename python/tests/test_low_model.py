"""velorin.low: LowSceneModel's tables and records, and ForceType."""

import numpy as np
import pytest

import velorin
from velorin import low
from conftest import SCENES, load

MOCAP_TURNED = """
<mujoco>
  <worldbody>
    <body name="turned" mocap="true" pos="1 2 3" euler="180 0 0">
      <geom type="sphere" size="0.1" contype="0" conaffinity="0"/>
    </body>
    <body name="upright" mocap="true"><geom type="sphere" size="0.1" contype="0" conaffinity="0"/></body>
    <body name="free"><freejoint/><geom name="s" type="sphere" size="0.1" mass="1"/></body>
  </worldbody>
</mujoco>
"""


@pytest.fixture(scope="module")
def tables():
    """A hinge with a hard limit and a force spring, a ball joint with friction loss below it."""
    return load(SCENES / "low_tables.kvr.json")


def test_one_low_model_per_scene_model(tables):
    first = tables.low
    assert tables.low is first
    with pytest.raises(TypeError, match="^No constructor defined for LowSceneModel$"):
        low.LowSceneModel()


def test_joint_tables(tables):
    t = tables.low
    assert list(t.joint_types) == [0, 2] and isinstance(t.joint_types, bytes)
    assert t.joint_dof_pos_indices == [0, 1] and t.joint_dof_vel_indices == [0, 1]
    assert t.joint_axes[:3] == [0, 1, 0] and len(t.joint_axes) == 6
    # The hinge's spring damping once, the ball's (none) three times.
    assert t.joint_force_dampings == [pytest.approx(0.4), 0.0]
    assert t.dof_force_dampings == [pytest.approx(0.4), 0.0, 0.0, 0.0]
    assert len(t.dof_acc_dampings) == 4
    [spring] = t.dof_springs
    assert (spring.dof_pos_index, spring.stiffness, spring.acceleration_mode) == (0, 3.0, False)
    assert spring.target_pos == pytest.approx(0.1)
    # Three friction records for the ball, one per velocity dof.
    assert [(f.dof_vel_index, f.friction_loss) for f in t.friction_losses] == [(1, 0.5), (2, 0.5), (3, 0.5)]


def test_a_hard_limit_keeps_its_two_coefficients(tables):
    [limit] = tables.low.dof_limits
    assert (limit.dof_pos_index, limit.dof_vel_index, limit.lower, limit.upper) == (0, 0, -0.5, 0.75)
    force = limit.force
    assert force.force_type == low.ForceType.Hard and force.force_type == 0
    assert force.coeff == list(np.float32([0.2, 0.8, 0, 0, 0, 0, 0]))
    assert force.coeff is not force.coeff and force.force_type is not low.ForceType.Hard
    with pytest.raises(AttributeError):
        force.coeff = []
    assert tables.low.spherical_limits == []


def test_link_tables(tables):
    t = tables.low
    links = len(t.link_parent_indices)
    assert t.link_joint_indices == [-1, 0, 1] and t.link_parent_indices == [-1, 0, 1] and not t.link_is_virtual[0]
    assert t.link_inertias[:10] == [0.0] * 10 and len(t.link_inertias) == 10 * links
    assert len(t.link_joint_rotations) == 9 * links and len(t.link_joint_translations) == 3 * links
    assert t.subtree_masses[0] == pytest.approx(1.5)
    assert [(m.ty, m.num, m.l2h_transform) for m in t.link_low_maps] == [("link", 1, [0, 0, 0, 0, 0, 0, 1])] * 2


def test_mocap_poses_and_collider_indices():
    model = velorin.load_mjcf_str(MOCAP_TURNED)
    t = model.low
    turned, upright = [m.pose for m in t.mocaps]
    np.testing.assert_allclose(turned, [1, 2, 3, -1, 0, 0, 0], atol=1e-6)  # the negated form
    assert upright == [0, 0, 0, 0, 0, 0, 1]
    maps = t.link_low_maps
    assert (maps[0].ty, maps[0].index, maps[0].num, maps[0].l2h_transform) == ("mocap", 0, 1, [0, 0, 0, 0, 0, 0, 1])
    data = velorin.SceneData(model)
    model.step(data)
    assert t.mocaps[0].pose == turned  # the compiled pose, whatever a world holds
    assert t.get_collider_indices("s") == t.get_collider_indices(2) != None  # noqa: E711
    assert t.get_collider_indices("nope") is None and t.get_collider_indices(model.num_geoms) is None
    for key in (1.5, -1, True, np.True_):
        with pytest.raises(TypeError, match=f"^Invalid argument type: {type(key)}$".replace("(", r"\(")):
            t.get_collider_indices(key)


def test_constraints_report_switch(tables):
    model = load(SCENES / "low_tables.kvr.json")
    assert model.low.constraints_report is False
    model.low.constraints_report = True
    assert model.low.constraints_report is True
    with pytest.raises(TypeError, match="^argument 'enabled': "):
        model.low.constraints_report = 1
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        del model.low.constraints_report


def test_force_type():
    F = low.ForceType
    assert [int(F.Hard), int(F.ForceSpring), int(F.AccelerationSpring), int(F.ImpedanceSpring)] == [0, 1, 2, 3]
    assert repr(F.AccelerationSpring) == str(F.AccelerationSpring) == "ForceType.AccelerationSpring"
    assert F.Hard == 0 and F.ForceSpring == True and F.Hard != 0.0  # noqa: E712
    assert F.Hard != low.SpringParamsType.StiffnessDamping
    assert int(low.SpringParamsType.FrequencyDampingRatio) == 1
    for bad in (lambda: F.Hard < F.ForceSpring, lambda: {F.Hard}, lambda: F()):
        with pytest.raises(TypeError):
            bad()


def test_contacts_and_constraint_counts_of_one_world(bulk):
    data = velorin.SceneData(bulk)
    assert data.low.get_contacts() == []
    bulk.step(data)
    [contact] = data.low.get_contacts()  # sphere a rests on the floor, 0.001 into it
    assert (contact.collider_index_a, contact.collider_index_b) == (0, 1)
    np.testing.assert_allclose(contact.normal, [0, 0, 1], atol=1e-6)
    assert contact.depth == pytest.approx(0.001, abs=1e-6)
    assert repr(contact) == (f"LowContact(collider_index_a=0, collider_index_b=1, normal=[0.0, 5.9604645e-8, "
                             f"0.99999994], depth=0.0010000095)")
    counts = data.low.get_debug_constraints()
    assert (counts.num_equations, counts.num_unilaterals, counts.num_active_contacts) == (0, 0, 1)
    model = load(SCENES / "bulk.xml")
    model.low.constraints_report = True
    data = velorin.SceneData(model)
    model.step(data)
    assert model.low.constraints_report and data.low.get_debug_constraints().num_unilaterals > 0
    for batch in ([1], [3]):
        for call in ("get_contacts", "get_debug_constraints"):
            with pytest.raises(IndexError, match="^This API is not supported in batched data$"):
                getattr(velorin.SceneData(model, batch).low, call)()


def test_equality_tendon_and_actuator_tables(tables):
    t = load(SCENES / "low_constraints.xml").low
    coupled, tied = t.equality_joints
    assert (coupled.joint_a, coupled.joint_b, coupled.polycoeff, coupled.active) == (1, 0, [0, 1, 0, 0, 0], True)
    assert tied.joint_b is None and tied.constraint_force.force_type == low.ForceType.ImpedanceSpring
    [connect] = t.equality_connects
    assert [(e.ty, e.index) for e in (connect.entity_a, connect.entity_b)] == [("link", 2), ("link", 0)]
    assert connect.anchor_a == [0.5, 0, 0] and t.equality_welds == []
    [tendon] = t.dof_tendons
    assert [(n.dof_pos_index, n.dof_vel_index, n.weight) for n in tendon.nodes] == [(0, 0, 1.0), (1, 1, -1.0)]
    assert [(s.tendon_index, s.stiffness) for s in t.tendon_springs] == [(0, 2.0)]
    assert [d.damping for d in t.tendon_dampers] == [0.5]
    assert [(limit.lower, limit.upper) for limit in t.tendon_limits] == [(-1.0, 1.0)]
    assert [f.frictionloss for f in t.tendon_frictionloss_constraints] == [pytest.approx(0.1)]
    motor, position, on_tendon = t.actuators
    assert (motor.target.target_type, motor.target.target_id) == ("joint", 0)
    assert motor.force_range == motor.control_range == [-np.inf, np.inf]
    assert (position.gain, position.stiffness, position.force_range, position.control_range) == (
        5.0, 5.0, [-3.0, 3.0], [-1.0, 1.0])
    assert (on_tendon.target.target_type, on_tendon.target.target_id) == ("tendon", 0)
    empty = tables.low
    assert [empty.equality_joints, empty.dof_tendons, empty.tendon_limits, empty.actuators] == [[], [], [], []]


CAPSULE_ON_FLOOR = """
<mujoco>
  <worldbody>
    <geom name="floor" type="plane" size="1 1 0.1" friction="0.7 0.01 0.001"/>
    <body name="b" pos="0 0 1">
      <freejoint/>
      <geom name="c" type="capsule" size="0.1 0.3" pos="0 0 0.2" mass="1" contype="2" conaffinity="5" priority="1"
            condim="4"/>
    </body>
  </worldbody>
</mujoco>
"""


def test_collider_descriptions():
    t = velorin.load_mjcf_str(CAPSULE_ON_FLOOR).low
    floor, capsule = t.colliders
    assert (floor.parent.ty, floor.parent.index, floor.shape) == ("link", 0, low.ColliderShape.InfinitePlane)
    assert floor.friction == list(np.float32([0.7, 0.01, 0.001])) and floor.condim == 3
    assert capsule.shape == low.ColliderShape.Capsule and capsule.size == list(np.float32([0.3, 0.1, 0]))
    assert (capsule.priority, capsule.mask.group, capsule.mask.collide_with, capsule.condim) == (1, 2, 5, 4)
    assert capsule.translation == list(np.float32([0, 0, 0.2])) and capsule.asset_index == 0
    assert capsule.mesh_scale == [1.0, 1.0, 1.0]
    plane, box = t.collider_local_aabbs
    assert plane.is_plane and plane.min == plane.max == [0.0] * 3 and not box.is_plane and box.collider_index == 1
    np.testing.assert_allclose([box.min, box.max], [[-0.1, -0.1, -0.4], [0.1, 0.1, 0.4]], atol=1e-6)
    assert t.convex_hulls == []


# Each shape placed off its link's origin and turned: the bounds are those of
# the shape in its own frame, the same wherever the geometry sits.
PLACED_SHAPES = """
<mujoco>
  <worldbody>
    <geom type="plane" size="1 1 0.1" pos="0 0 -1"/>
    <body pos="0 0 1">
      <freejoint/>
      <geom type="cylinder" size="1 2" pos="3 0 0" mass="1"/>
      <geom type="capsule" size="0.5 1" pos="0 2 0" euler="90 0 0" mass="1"/>
      <geom type="box" size="0.5 1 2" pos="1 1 1" euler="0 0 45" mass="1"/>
      <geom type="sphere" size="0.25" pos="-2 0 0" mass="1"/>
      <geom type="ellipsoid" size="0.1 0.2 0.3" pos="0 0 -3" euler="30 0 0" mass="1"/>
    </body>
  </worldbody>
</mujoco>
"""


def test_collider_bounds_are_in_each_shapes_own_frame():
    bounds = velorin.load_mjcf_str(PLACED_SHAPES).low.collider_local_aabbs
    assert [b.collider_index for b in bounds] == list(range(6))
    assert [b.is_plane for b in bounds] == [True] + [False] * 5
    half = [[0, 0, 0], [1, 1, 2], [0.5, 0.5, 1.5], [0.5, 1, 2], [0.25] * 3, [0.1, 0.2, 0.3]]
    for bound, h in zip(bounds, half):
        np.testing.assert_allclose([bound.min, bound.max], [np.negative(h), h], atol=1e-6)


def test_sensor_records():
    t = load(SCENES / "low_sensors.xml").low
    frames = t.get_sensor_frames()
    position, velocity, accelerometer = t.low_site_sensors
    assert [s.type_.sensor_type for s in (position, velocity, accelerometer)] == ["pos", "linearvel", "accelerometer"]
    assert (position.name, velocity.name) == ("p", "")
    assert (position.ref_to.ref_type, position.ref_to.ref_id) == ("World", 0)
    assert velocity.ref_to.ref_type == "Frame"
    assert frames[velocity.ref_to.ref_id].translation == list(np.float32([0, 0, 0.5]))  # the world site "origin"
    assert position.loc.location_type == "Frame"
    site = frames[position.loc.location_id]
    assert (site.link_index, site.translation) == (2, list(np.float32([0, 0, 0.1])))
    assert site.rotation == [1, 0, 0, 0, 1, 0, 0, 0, 1]
    hinge = 2  # after the free body's two low joints
    assert sorted((s.name, s.joint_addr, s.type_.sensor_type) for s in t.low_joint_sensors) == [
        ("jp", hinge, "jointpos"), ("jv", hinge, "jointvel")]
    [com] = t.low_subtree_sensors
    assert (com.name, com.type_.sensor_type, com.ref_to.ref_type) == ("com", "subtreecom", "World")
    [touch] = t.low_touch_sensors
    assert (touch.name, touch.loc.location_type, touch.colliders) == ("t", "Frame", [1])
    assert isinstance(touch.shape, velorin.SiteShape) and touch.shape.shape_type == "box"
    assert t.low_contact_sensors == []
    empty = velorin.load_mjcf_str(MOCAP_TURNED).low
    assert [empty.low_site_sensors, empty.low_joint_sensors, empty.low_touch_sensors, empty.get_sensor_frames()] == [
        [], [], [], []]


CONTACT_SENSORS = """
<mujoco>
  <worldbody>
    <geom name="floor" type="plane" size="5 5 0.1"/>
    <body name="b" pos="0 0 0.1"><freejoint/><geom name="box" type="box" size="0.1 0.1 0.1"/></body>
  </worldbody>
  <sensor>
    <contact name="c" geom1="box" geom2="floor" num="3" reduce="mindist" data="found force pos"/>
    <contact subtree1="b" subtree2="b"/>
  </sensor>
</mujoco>
"""


def test_contact_sensor_records():
    named, unnamed = velorin.load_mjcf_str(CONTACT_SENSORS).low.low_contact_sensors
    assert (named.name, named.reduce, named.max_num) == ("c", "mindist", 3)
    assert [tuple(sorted(pair)) for pair in named.collider_pairs] == [(0, 1)]  # the box and the floor
    report = named.report
    assert [getattr(report, k) for k in ("found", "force", "torque", "dist", "pos", "normal", "tangent")] == [
        True, True, False, False, True, False, False]
    assert named.report is not named.report
    # A subtree against itself pairs none of its single geometry's colliders.
    assert (unnamed.name, unnamed.collider_pairs, unnamed.reduce, unnamed.max_num) == ("", [], "none", 1)
    assert unnamed.report.found and not unnamed.report.force
