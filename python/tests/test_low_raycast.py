"""velorin.low: its members in order, and closest-hit ray casts over the
boxes of a world's last broad phase."""

import numpy as np
import pytest

import velorin
from velorin import DisjointIndices, SceneData, low

MEMBERS = [
    "LowSceneModel", "LowData", "LowContact", "DofSpring", "DofLimit", "SphericalLimit", "SpringParamsType",
    "ForceType", "IntegrationType", "ForceDesc", "CollisionMask", "Collider", "ColliderShape", "ColliderBound",
    "FrictionLoss", "DofTendon", "DofTendonNode", "TendonLimitConstraint", "TendonSpring", "TendonDamper",
    "TendonFrictionlossConstraint", "ActuatorDesc", "ActuatorTarget", "EqualityConnect", "EqualityJoint",
    "EqualityWeld", "Entity", "LinkLower", "Mocap", "SiteLocation", "RefTo", "SensorFrame", "SiteSensorType",
    "SiteLowSensor", "SubtreeSensorType", "SubtreeLowSensor", "JointSensorType", "JointLowSensor",
    "ContactLowSensor", "ContactSensorReport", "TouchLowSensor", "ConvexHull", "HullPlane", "Ray", "RaycastInfo",
    "RaycastResult", "raycast_closest", "enable_immediate_raycast", "is_immediate_raycast_enabled",
    "ConstraintDebugData",
]

SPHERES = """
<mujoco>
  <worldbody>
    <geom name="target" type="sphere" size="0.5"/>
    <geom name="behind" type="box" size="1 1 0.1" pos="0 0 -3"/>
    <body name="free" pos="5 0 0">
      <freejoint/>
      <geom name="free_sphere" type="sphere" size="0.25" mass="1"/>
    </body>
  </worldbody>
  <option gravity="0 0 0"/>
</mujoco>
"""


def test_members_in_their_order():
    import sys
    assert [name for name in vars(low) if not name.startswith("_")] == MEMBERS
    assert sys.modules["velorin.low"] is velorin.low
    reserved = [name for name in MEMBERS if "Not available in this build" in (getattr(low, name).__doc__ or "")]
    assert reserved == []
    assert {getattr(low, name).__module__ for name in MEMBERS} == {"velorin.low"}
    assert velorin.query.QueryPlan.__module__ == "velorin.query" and velorin.write.WriteSource.__module__ == "velorin.write"


def stepped(worlds=None):
    model = velorin.load_mjcf_str(SPHERES)
    data = SceneData(model, [] if worlds is None else [worlds])
    low.enable_immediate_raycast(model)
    model.step(data)
    return model, data


def down(max_distance=None, inside=False, origin=(0, 0, 2)):
    ray = low.Ray(list(origin), [0, 0, -4])
    if max_distance is None:
        return low.RaycastInfo(ray, enable_inside_hit=inside)
    return low.RaycastInfo(ray, max_distance=max_distance, enable_inside_hit=inside)


def test_the_closest_hit_from_above():
    model, data = stepped()
    info = down()
    assert info.ray.direction == [0.0, 0.0, -1.0] and info.max_distance == np.finfo(np.float32).max
    hit = low.raycast_closest(model, data, info)
    assert (hit.collider_index, hit.distance, hit.normal) == (0, 1.5, [0.0, 0.0, 1.0])
    assert low.raycast_closest(model, data, down(max_distance=1.0)) is None
    assert low.raycast_closest(model, data, down(max_distance=np.inf)).distance == 1.5
    assert down(max_distance=1.0).raycast_closest(model, data) is None
    # From inside the sphere: passed through, or hit at once.
    inside = low.raycast_closest(model, data, down(origin=(0, 0, 0)))
    assert inside.collider_index == 1 and inside.distance == pytest.approx(2.9)
    at_once = low.raycast_closest(model, data, down(inside=True, origin=(0, 0, 0)))
    assert (at_once.collider_index, at_once.distance, at_once.normal) == (0, 0.0, [-0.0, -0.0, 1.0])


def test_casts_need_the_workspace_and_a_step():
    model = velorin.load_mjcf_str(SPHERES)
    data = SceneData(model)
    message = ("^immediate raycast requires BroadPhaseModel::report_flags.workspace = true and a completed "
               "BroadPhase stage$")
    assert not low.is_immediate_raycast_enabled(model)
    model.step(data)
    with pytest.raises(RuntimeError, match=message):
        low.raycast_closest(model, data, down())
    low.enable_immediate_raycast(model)
    assert low.is_immediate_raycast_enabled(model)
    with pytest.raises(RuntimeError, match=message):
        low.raycast_closest(model, data, down())  # stepped before the switch
    model.step(data)
    assert low.raycast_closest(model, data, down()).distance == 1.5


def test_each_world_is_cast_with_its_own_poses():
    model = velorin.load_mjcf_str(SPHERES)
    data = SceneData(model, [4])
    pos = data.dof_pos.copy()
    pos[:, 1] = [0, 1, 2, 3]  # the free sphere at y = k in world k
    data.reset(model, dof_pos=pos, dof_vel=data.dof_vel, forward_kinematic=True)
    low.enable_immediate_raycast(model)
    model.step(data)
    along_y = low.RaycastInfo(low.Ray([5, -10, 0], [0, 1, 0]))
    for k in range(4):
        assert low.raycast_closest(model, data, along_y, world_index=k).distance == pytest.approx(9.75 + k, abs=1e-4)
    rows = data[DisjointIndices([2, 3])]
    assert low.raycast_closest(model, rows, along_y, 1).distance == pytest.approx(12.75, abs=1e-4)


@pytest.mark.parametrize("worlds, index, error, message", [
    (None, 1, IndexError, "world index out of range for non-batched SceneData"),
    (4, 4, IndexError, "world index out of range"),
    (4, "0", TypeError, "argument 'world_index': .*"),
])
def test_world_index_errors(worlds, index, error, message):
    model, data = stepped(worlds)
    with pytest.raises(error, match=f"^{message}$"):
        low.raycast_closest(model, data, down(), world_index=index)


def test_casting_into_another_models_worlds_is_refused(pendulum):
    model, _ = stepped()
    with pytest.raises(RuntimeError, match="^SceneData belongs to model with UID .*, but the current model has UID"):
        low.raycast_closest(model, SceneData(pendulum), down())


@pytest.mark.parametrize("origin, direction, error, message", [
    ([0, 0, 0], [0, 0, 0], ValueError, "ray direction must be finite and non-zero"),
    ([0, 0, 0], [0, np.nan, 1], ValueError, "ray direction must be finite and non-zero"),
    ([0, 0], [0, 0, 1], TypeError, "argument 'origin': expected a sequence of 3 numbers"),
    ([0, 0, 0], "abc", TypeError, "argument 'direction': expected a sequence of 3 numbers"),
])
def test_ray_arguments(origin, direction, error, message):
    with pytest.raises(error, match=f"^{message}$"):
        low.Ray(origin, direction)


@pytest.mark.parametrize("direction, unit", [
    ([0, 0, 1e-25], [0.0, 0.0, 1.0]),
    ([3e20, 0, -4e20], [0.6, 0.0, -0.8]),
    ([0, -1e-40, 0], [0.0, -1.0, 0.0]),
])
def test_very_long_or_short_directions_are_normalised(direction, unit):
    # Their squared length leaves the float32 range, the direction itself does not.
    assert low.Ray([0, 0, 0], direction).direction == pytest.approx(unit, abs=1e-6)


def test_raycast_info_attributes():
    info = down()
    info.ray = low.Ray([1, 2, 3], [2, 0, 0])
    ray = info.ray
    assert (ray.origin, ray.direction) == ([1.0, 2.0, 3.0], [1.0, 0.0, 0.0])
    assert info.ray is not ray
    info.enable_inside_hit = True
    assert info.enable_inside_hit
    # A refused distance keeps the one set before; an endless one is a cast without a limit.
    info.max_distance = 5.0
    with pytest.raises(ValueError, match="^max_distance must be a number, not NaN$"):
        info.max_distance = float("nan")
    assert info.max_distance == 5.0
    info.max_distance = float("inf")
    assert info.max_distance == float("inf")
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        del info.max_distance
    with pytest.raises(TypeError, match="^No constructor defined for RaycastResult$"):
        low.RaycastResult()


# A unit cube standing on z = 0, as a distance field and as its convex hull.
CUBE = """<mujoco><asset><mesh name="cube" vertex="-0.5 -0.5 0  0.5 -0.5 0  -0.5 0.5 0  0.5 0.5 0
  -0.5 -0.5 1  0.5 -0.5 1  -0.5 0.5 1  0.5 0.5 1"/></asset><worldbody><geom type="{kind}" mesh="cube"/></worldbody>
</mujoco>"""


def test_slanted_rays_hit_a_distance_field_where_they_hit_its_hull():
    # Rays aimed at points of the top face from outside the field's box: where
    # the clipped entry rounded to just outside the box, the cast found no value
    # there and missed (from (-0.55, 0, 2), (-0.6, 0, 2), (-1, 0, 2), (-1, 0, 3)).
    casts = {}
    for kind in ("sdf", "mesh"):
        model = velorin.load_mjcf_str(CUBE.format(kind=kind))
        data = SceneData(model)
        low.enable_immediate_raycast(model)
        model.step(data)
        casts[kind] = lambda origin, target, m=model, d=data: low.raycast_closest(
            m, d, low.RaycastInfo(low.Ray(list(origin), list(np.subtract(target, origin)))))
    for height in (2, 3):
        for x0 in np.linspace(-1.5, -0.5, 41):
            for target in ([0, 0, 1], [0.3, -0.2, 1]):
                origin = (x0, 0.05 * x0, height)
                hull, field = casts["mesh"](origin, target), casts["sdf"](origin, target)
                assert hull is not None and hull.distance == pytest.approx(np.linalg.norm(np.subtract(target, origin)),
                                                                           abs=1e-4)
                assert field is not None, (origin, target)
                assert field.distance == pytest.approx(hull.distance, abs=1e-3), (origin, target)
                np.testing.assert_allclose(field.normal, [0, 0, 1], atol=1e-3)
