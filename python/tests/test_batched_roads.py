"""A batch steps each world as that world steps alone: every per-world input (the overrides of links, joints,
actuators and geometries, gravity, external forces and torques, controls, the state setters of bodies, joints,
floating bases and mocap bodies, and initial states), written when the worlds start or after they have stepped,
gives world i of a batch, after step_n, the state that a single world given world i's input reaches, bit for bit;
through a view of chosen worlds it reaches those worlds only."""

import numpy as np
import pytest

import velorin

from conftest import REPO

WORLDS = 4
STEPS = 40

SCENE = """<mujoco>
  <option timestep="0.005"/>
  <custom><text name="solver_type" data="{solver}"/></custom>
  <worldbody>
    <geom name="floor" type="plane" size="0 0 1"/>
    <body name="box" pos="0 0 0.12"><freejoint/><geom name="box" type="box" size="0.1 0.1 0.1"/></body>
    <body name="ball" pos="0.5 0 0.11"><freejoint/><geom name="ball" size="0.1"/></body>
    <body name="arm" pos="0 1 1">
      <joint name="hinge" type="hinge" axis="0 1 0" armature="0.01" frictionloss="0.01"/>
      <geom type="capsule" size="0.04" fromto="0 0 0 0.4 0 0"/>
      <body name="tip" pos="0.4 0 0">
        <joint name="wrist" type="ball"/>
        <geom size="0.05" pos="0.1 0 0"/>
      </body>
    </body>
    <body name="holder" mocap="true" pos="2 0 1"><geom size="0.1"/></body>
    <body name="drop" pos="2 0 1.5"><freejoint/><geom size="0.05"/></body>
  </worldbody>
  <actuator>
    <general name="motor" joint="hinge" gainprm="2" biastype="affine" biasprm="0 -1 -0.1"/>
    <position name="servo" joint="hinge" kp="5"/>
    <velocity name="damper" joint="hinge" kv="0.5"/>
  </actuator>
</mujoco>"""


def rows(values):
    return np.asarray(values, np.float32)


# Each family: write(model, data, worlds), where worlds lists the worlds of data in batch order (one index for a
# single world), gives each world its own values from the family's tables, which are indexed by the world.
def per_world(setter, *tables):
    def write(model, data, worlds):
        values = [np.asarray([table[w] for w in worlds]) for table in tables]
        setter(model, data, *(value if len(worlds) > 1 else value[0] for value in values))
    return write


MASSES = [1.0, 2.0, 0.5, 3.0]
CENTRES = [[0, 0, 0], [0.02, 0, 0], [0, 0.03, 0], [0.01, 0.01, 0]]
INERTIAS = [[0.007, 0.007, 0.007, 0, 0, 0], [0.01, 0.01, 0.01, 0, 0, 0], [0.005, 0.006, 0.007, 0, 0, 0],
            [0.008, 0.008, 0.008, 0.001, 0, 0]]
SCALARS = [0.0, 0.2, 1.5, 4.0]
FRICTIONS = [[1, 0.005, 0.0001], [0.2, 0.005, 0.0001], [0.6, 0.01, 0.001], [1.5, 0.005, 0.0001]]
GRAVITIES = [[0, 0, -9.81], [0, 0, -3], [1, 0, -9.81], [0, -2, -12]]
FORCES = [[0, 0, 0], [3, 0, 0], [0, 2, 5], [-1, -1, 0]]
CONTROLS = [-1.0, 0.0, 0.5, 2.0]
RADII = [[0.1], [0.12], [0.08], [0.11]]
SHAPES = np.array([0, 3, 1, 2])  # sphere, cuboid, cylinder, capsule
SHAPE_SIZES = [[0.1, 0, 0], [0.1, 0.1, 0.1], [0.08, 0.05, 0], [0.07, 0.05, 0]]
TURNS = [[0, 0, 0, 1], [0, 0, 0.3826834, 0.9238795], [0.2, 0, 0, 0.9797959], [0, 0.1, 0.1, 0.9899495]]
PLACES = [[0, 0, 0.12], [0.1, 0, 0.2], [0, 0.3, 0.5], [-0.2, 0.1, 0.15]]
SPINS = [[0, 0, 0], [1, 0, 0], [0, 2, 1], [-1, 0.5, 0]]
MOMENTS = [[0.007, 0.007, 0.007], [0.01, 0.005, 0.007], [0.004, 0.01, 0.02], [0.008, 0.008, 0.003]]
HALF_EXTENTS = [[0.1, 0.1, 0.1], [0.05, 0.1, 0.08], [0.12, 0.06, 0.1], [0.08, 0.08, 0.05]]
POINTS_ON_BOX = [[0, 0, 0], [0.1, 0, 0], [0, 0.05, 0.1], [-0.1, -0.1, 0]]
HOLDER_POSES = [[2, 0, 1, *TURNS[0]], [2, 0, 0.9, *TURNS[1]], [2, 0.05, 0.95, *TURNS[2]], [2.02, 0, 1.45, *TURNS[3]]]

FAMILIES = {
    "link mass": per_world(lambda m, d, v: m.get_link("box").set_mass_override(d, v), rows(MASSES)),
    "link centre of mass": per_world(lambda m, d, v: m.get_link("box").set_center_of_mass_override(d, v),
                                     rows(CENTRES)),
    "link inertia": per_world(lambda m, d, v: m.get_link("box").set_inertia_override(d, v), rows(INERTIAS)),
    "joint armature": per_world(lambda m, d, v: m.get_joint("hinge").set_armature_override(d, v), rows(SCALARS)),
    "joint friction loss": per_world(lambda m, d, v: m.get_joint("hinge").set_frictionloss_override(d, v),
                                     rows(SCALARS)),
    "actuator gain": per_world(lambda m, d, v: m.get_actuator("motor").set_gain_override(d, v), rows(SCALARS)),
    "actuator bias": per_world(lambda m, d, v: m.get_actuator("motor").set_bias_override(d, v), rows(SCALARS)),
    "actuator stiffness": per_world(lambda m, d, v: m.get_actuator("motor").set_stiffness_override(d, v),
                                    rows(SCALARS)),
    "actuator damping": per_world(lambda m, d, v: m.get_actuator("motor").set_damping_override(d, v),
                                  rows(SCALARS)),
    "position kp": per_world(lambda m, d, v: m.get_actuator("servo").set_kp_override(d, v), rows(SCALARS)),
    "velocity kv": per_world(lambda m, d, v: m.get_actuator("damper").set_kv_override(d, v), rows(SCALARS)),
    "controls": per_world(lambda m, d, v: m.get_actuator("motor").set_ctrl(d, v), rows(CONTROLS)),
    "geometry friction": per_world(lambda m, d, v: m.get_geom("box").set_friction_override(d, v), rows(FRICTIONS)),
    "geometry size": per_world(lambda m, d, v: m.get_geom("ball").set_size_override(d, v), rows(RADII)),
    "geometry shape": per_world(lambda m, d, shape, size: m.get_geom("box").set_shape_override(d, shape, size),
                                SHAPES, rows(SHAPE_SIZES)),
    "gravity": per_world(lambda m, d, v: m.set_gravity_override(d, v), rows(GRAVITIES)),
    "external force": per_world(lambda m, d, v: m.get_link("ball").add_external_force(d, v, local=False),
                                rows(FORCES)),
    "initial state": per_world(lambda m, d, v: d.set_dof_pos(v, m), rows(
        [[0, 0, 0.12, 0, 0, 0, 1, 0.5, 0, 0.11, 0, 0, 0, 1, a, 0, 0, 0, 1, 2, 0, 1.5, 0, 0, 0, 1]
         for a in (0.0, 0.3, -0.6, 1.2)])),
    "body positions": per_world(lambda m, d, v: m.get_body("arm").set_dof_pos(d, v),
                                rows([[a, *q] for a, q in zip(SCALARS, TURNS)])),
    "body velocities": per_world(lambda m, d, v: m.get_body("arm").set_dof_vel(d, v),
                                 rows([[a, *w] for a, w in zip(SCALARS, SPINS)])),
    "body controls": per_world(lambda m, d, v: m.get_body("arm").set_actuator_ctrls(d, v),
                               rows([[1, 2, 3], [0, 0, 0], [-1, 0.5, 2], [3, -3, 1]])),
    "joint positions": per_world(lambda m, d, v: m.get_joint("wrist").set_dof_pos(d, v), rows(TURNS)),
    "joint velocities": per_world(lambda m, d, v: m.get_joint("wrist").set_dof_vel(d, v), rows(SPINS)),
    "base translation": per_world(lambda m, d, v: m.get_body("box").floatingbase.set_translation(d, v),
                                  rows(PLACES)),
    "base rotation": per_world(lambda m, d, v: m.get_body("box").floatingbase.set_rotation(d, v), rows(TURNS)),
    "base linear velocity": per_world(
        lambda m, d, v: m.get_body("box").floatingbase.set_global_linear_velocity(d, v), rows(SPINS)),
    "base angular velocity": per_world(
        lambda m, d, v: m.get_body("box").floatingbase.set_global_angular_velocity(d, v), rows(SPINS)),
    "base local angular velocity": per_world(
        lambda m, d, v: m.get_body("box").floatingbase.set_local_angular_velocity(d, v), rows(SPINS)),
    "link principal inertia": per_world(
        lambda m, d, moments, axes: m.get_link("box").set_principal_inertia_override(d, moments, axes),
        rows(MOMENTS), rows(TURNS)),
    "external torque": per_world(lambda m, d, v: m.get_link("box").add_external_torque(d, v), rows(SPINS)),
    "external torque in world axes": per_world(
        lambda m, d, v: m.get_link("tip").add_external_torque(d, v, local=False), rows(SPINS)),
    "position damping": per_world(lambda m, d, v: m.get_actuator("servo").set_damping_override(d, v),
                                  rows(SCALARS)),
    "mocap pose": per_world(lambda m, d, v: m.get_body("holder").mocap.set_pose(d, v), rows(HOLDER_POSES)),
    "box size": per_world(lambda m, d, v: m.get_geom("box").set_size_override(d, v), rows(HALF_EXTENTS)),
    "external force at a point": per_world(
        lambda m, d, force, point: m.get_link("box").add_external_force(d, force, point), rows(FORCES),
        rows(POINTS_ON_BOX)),
}
# A family's values are written when the worlds start, or after they have stepped a while.
WRITTEN_AT = {"start": 0, "after steps": 15}


def start_moving(model, data):
    """Every world starts with the box sliding and the motor driven, so that friction and gains show."""
    velocities = np.zeros(model.num_dof_vel, np.float32)
    velocities[0] = 1.0
    data.set_dof_vel(velocities)
    model.get_actuator("motor").set_ctrl(data, 1.0)


def step_state(model, data):
    model.step_n(data, STEPS)
    return np.array(data.dof_pos), np.array(data.dof_vel)


def started(model, data, steps):
    start_moving(model, data)
    model.step_n(data, steps)
    return data


@pytest.mark.parametrize("written_at", WRITTEN_AT)
@pytest.mark.parametrize("solver", ["pgs", "pgs_impr", "newton"])
@pytest.mark.parametrize("family", FAMILIES)
def test_each_world_of_a_batch_steps_as_it_steps_alone(family, solver, written_at):
    model = velorin.load_mjcf_str(SCENE.format(solver=solver))
    write, steps = FAMILIES[family], WRITTEN_AT[written_at]
    batch = started(model, velorin.SceneData(model, [WORLDS]), steps)
    write(model, batch, list(range(WORLDS)))
    positions, velocities = step_state(model, batch)
    for world in range(WORLDS):
        single = started(model, velorin.SceneData(model), steps)
        write(model, single, [world])
        alone_positions, alone_velocities = step_state(model, single)
        np.testing.assert_array_equal(positions[world], alone_positions, err_msg=f"{family}: world {world}")
        np.testing.assert_array_equal(velocities[world], alone_velocities, err_msg=f"{family}: world {world}")
    # The family's values reach the worlds: they do not all step alike.
    assert len({positions[w].tobytes() for w in range(WORLDS)}) > 1, family


WRITES = {
    "box": velorin.write.BodyPosition(["box"]),
    "spin": velorin.write.BodyLinearVelocity(["ball"]),
    "mass": velorin.write.LinkMassOverride(["box"]),
    "grip": velorin.write.GeomFrictionOverride(["box"]),
    "servo": velorin.write.ActuatorKpOverride(["servo"]),
    "wrist": velorin.write.JointQuaternion(["wrist"]),
    "targets": velorin.write.ActuatorCtrls(),
    "turn": velorin.write.BodyRotation(["box", "holder"]),
    "roll": velorin.write.BodyAngularVelocity(["ball"]),
    "holder": velorin.write.BodyPosition(["holder"]),
    "angle": velorin.write.BodyJointPosition(["hinge"]),
    "swing": velorin.write.BodyJointVelocity(["hinge"]),
    "twist": velorin.write.JointAngularVelocity(["wrist"]),
    "damping": velorin.write.ActuatorDampingOverride(["motor", "servo"]),
    "centre": velorin.write.LinkCenterOfMassOverride(["ball"]),
}
# The plan's flags: plain writes, writes after a reset to the model's initial state (giving the overrides back or
# keeping them), and writes followed by forward kinematics.
PLAN_FLAGS = {"plain": {}, "reset": {"reset": True},
              "reset keeping overrides": {"reset": True, "reset_overrides": False},
              "forward kinematics": {"forward_kinematic": True}}


def write_rows(plan, worlds):
    """World w's row of every field: values that differ from world to world."""
    rng = np.random.default_rng(7)
    table = rng.uniform(0.2, 1.0, size=(WORLDS, plan.total_width)).astype(np.float32)
    return table[worlds]


@pytest.mark.parametrize("flags", PLAN_FLAGS)
@pytest.mark.parametrize("solver", ["pgs", "newton"])
def test_a_write_program_gives_each_world_of_a_batch_what_it_gives_that_world_alone(solver, flags):
    model = velorin.load_mjcf_str(SCENE.format(solver=solver))
    plan = model.compile_write(WRITES, **PLAN_FLAGS[flags])
    batch = started(model, velorin.SceneData(model, [WORLDS]), 5)
    program = plan.allocate(batch)
    program.buffer[:] = write_rows(plan, list(range(WORLDS)))
    program.execute(batch)
    poses = model.get_link_poses(batch)
    positions, velocities = step_state(model, batch)
    for world in range(WORLDS):
        single = started(model, velorin.SceneData(model), 5)
        alone = plan.allocate(single)
        alone.buffer[:] = write_rows(plan, [world])[0]
        alone.execute(single)
        np.testing.assert_array_equal(poses[world], model.get_link_poses(single), err_msg=f"poses: world {world}")
        alone_positions, alone_velocities = step_state(model, single)
        np.testing.assert_array_equal(positions[world], alone_positions, err_msg=f"world {world}")
        np.testing.assert_array_equal(velocities[world], alone_velocities, err_msg=f"world {world}")
    # Executed for chosen worlds only, the program leaves the others as they were.
    chosen = velorin.SceneData(model, [WORLDS])
    untouched = np.array(chosen.dof_pos)
    program = plan.allocate(chosen)
    program.buffer[:] = write_rows(plan, list(range(WORLDS)))
    program.execute(chosen, [1, 3])
    np.testing.assert_array_equal(np.array(chosen.dof_pos)[[0, 2]], untouched[[0, 2]])
    assert not np.array_equal(np.array(chosen.dof_pos)[[1, 3]], untouched[[1, 3]])
    # On a view of rows 1 to 3, env ids 0 and 2 are worlds 1 and 3, which take rows 0 and 2 of the view's buffer:
    # they step as worlds 1 and 3 of the whole batch, and the other worlds as if nothing was written.
    rows_view = started(model, velorin.SceneData(model, [WORLDS]), 5)
    view = rows_view.get(np.array([False, True, True, True]))
    on_view = plan.allocate(view)
    on_view.buffer[:] = write_rows(plan, [1, 2, 3])
    on_view.execute(view, np.array([2, 0], np.int32))
    written, _ = step_state(model, rows_view)
    plain, _ = step_state(model, started(model, velorin.SceneData(model, [WORLDS]), 5))
    np.testing.assert_array_equal(written[[1, 3]], positions[[1, 3]])
    np.testing.assert_array_equal(written[[0, 2]], plain[[0, 2]])


# Reads that a batch answers for each world: world i's answer is what world i alone answers, bit for bit.
READ_SCENE = """<mujoco>
  <option timestep="0.005"/>
  <asset><hfield name="terrain" nrow="3" ncol="4" size="1.5 1 0.3 0.1" elevation="0 0 0 0 0 1 0 0 0 0 0 2"/></asset>
  <worldbody>
    <geom name="ground" type="hfield" hfield="terrain" pos="3 0 0"/>
    <geom name="floor" type="plane" size="0 0 1"/>
    <body name="box" pos="0 0 0.12"><freejoint/><geom name="box" type="box" size="0.1 0.1 0.1"/>
      <site name="top" pos="0 0 0.1"/><camera name="eye" pos="0 0 0.5"/></body>
    <body name="ball" pos="0.5 0 0.11"><freejoint/><geom name="ball" size="0.1"/></body>
  </worldbody>
  <sensor><touch name="touch" site="top"/><accelerometer name="acc" site="top"/>
    <framepos name="where" objtype="site" objname="top"/><velocimeter name="speed" site="top"/></sensor>
  <keyframe><key name="drop" qpos="0 0 0.3 0 0 0 1 0.5 0 0.5 0 0 0 1" qvel="0 0 0 0 0 0 1 0 0 0 0 0"/></keyframe>
</mujoco>"""
SENSORS = ["touch", "acc", "where", "speed"]
PAIRS = np.array([[1, 2], [1, 3], [0, 2], [2, 3]], np.uint32)
OFFSETS = np.array([[0, 0], [0.5, 0.2], [-0.4, 0.3]], np.float32)
POINTS = np.array([[3, 0], [3.5, 0.3], [2.2, -0.5]], np.float32)


def read_rows(model):
    """World w's start: the box over the floor or (world 3) over the height field, the ball dropped in world 2."""
    positions = np.zeros((WORLDS, model.num_dof_pos), np.float32)
    for w in range(WORLDS):
        positions[w] = [0.3 * w, 0.1 * w, 0.12 + 0.05 * w, 0, 0, 0, 1,
                        0.5 + 0.1 * w, 0.2 * w, 0.11 + (0.3 if w == 2 else 0), 0, 0, 0, 1]
    positions[3, 0] = 3.0
    velocities = np.random.default_rng(1).normal(0, 0.3, (WORLDS, model.num_dof_vel)).astype(np.float32)
    return positions, velocities


def ray_hit(model, data, world, origin):
    info = velorin.low.RaycastInfo(velorin.low.Ray([float(origin[0]), float(origin[1]), 2.0], [0, 0, -1]))
    hit = velorin.low.raycast_closest(model, data, info, world)
    return None if hit is None else (hit.collider_index, hit.distance, list(hit.normal))


def compiled_reads(model):
    q = velorin.query
    return model.compile_query({
        "links": q.LinkPosition([0, 1]), "sensors": q.SensorValues(SENSORS),
        "touching": q.GeomPairCollision([("box", "floor"), ("ball", "floor"), ("box", "ground")]),
        "forces": q.LinkNetContactForces([0, 1]), "positions": q.DofPosition(), "velocities": q.DofVelocity(),
        "turns": q.LinkRotation(), "link speeds": q.LinkLinearVelocity(), "link spins": q.LinkAngularVelocity(),
        "geom places": q.GeomPosition(), "geom turns": q.GeomRotation(), "geom speeds": q.GeomLinearVelocity(),
        "geom spins": q.GeomAngularVelocity(), "site places": q.SitePosition(), "site turns": q.SiteRotation(),
        "box dofs": q.BodyDofPosition("box"), "ball speeds": q.BodyDofVelocity("ball")})


READS = {
    "sensors": lambda m, d: m.get_sensor_values(SENSORS, d),
    "contact pairs": lambda m, d: m.get_contact_query(d).is_colliding(PAIRS),
    "contact counts": lambda m, d: m.get_contact_query(d).num_contacts,
    "camera poses": lambda m, d: m.get_camera_poses(d),
    "terrain scan": lambda m, d: velorin.TerrainScanner(m.get_geom("ground"), m.get_link("box"), OFFSETS).scan(d),
    "terrain heights": lambda m, d: m.get_geom("ground").sample_height(d, POINTS),
    "link poses": lambda m, d: m.get_link_poses(d),
    "link velocities": lambda m, d: m.get_link_velocities(d),
    "site jacobian": lambda m, d: m.get_site("top").get_jacobian(d),
    "world bounds": lambda m, d: m.get_geom("box").get_world_aabb(d),
    "base spin": lambda m, d: m.get_body("box").floatingbase.get_local_angular_velocity(d),
}
# Ways to bring the worlds to their state before the reads: each world alone takes its own row.
STARTS = {
    "stepped": lambda m, d, pos, vel: (d.set_dof_pos(pos, m), d.set_dof_vel(vel), m.step_n(d, 15)),
    "reset to rows": lambda m, d, pos, vel: (m.step_n(d, 5), d.reset(m, pos, vel, forward_kinematic=True),
                                             m.step_n(d, 10)),
    "key frame": lambda m, d, pos, vel: (m.keyframes[0].apply(d), m.step_n(d, 3), d.set_dof_vel(vel),
                                         m.step_n(d, 10)),
}


@pytest.mark.parametrize("start", STARTS)
def test_each_world_of_a_batch_reads_as_it_reads_alone(start):
    model = velorin.load_mjcf_str(READ_SCENE)
    velorin.low.enable_immediate_raycast(model)
    model.reports.contact_forces = True
    positions, velocities = read_rows(model)
    batch = velorin.SceneData(model, [WORLDS])
    STARTS[start](model, batch, positions, velocities)
    plan = compiled_reads(model)
    batch_query = plan.allocate(batch).execute(batch)
    answers = {name: np.asarray(read(model, batch)) for name, read in READS.items()}
    for world in range(WORLDS):
        single = velorin.SceneData(model)
        STARTS[start](model, single, positions[world], velocities[world])
        for name, read in READS.items():
            np.testing.assert_array_equal(answers[name][world], read(model, single), err_msg=f"{name}: world {world}")
        alone = plan.allocate(single).execute(single)
        for field in batch_query.keys():
            np.testing.assert_array_equal(np.asarray(batch_query[field])[world], np.asarray(alone[field]),
                                          err_msg=f"query {field}: world {world}")
        origin = positions[world]
        assert ray_hit(model, batch, world, origin) == ray_hit(model, single, 0, origin), f"ray: world {world}"
    # Env ids on a view of rows fill only their rows, each with the world the row denotes.
    view = batch.get(np.array([False, True, False, True]))
    on_view = plan.allocate(view)
    on_view.buffer[:] = -1
    on_view.execute(view, [1])
    np.testing.assert_array_equal(on_view.buffer[1], batch_query.buffer[3])
    assert (on_view.buffer[0] == -1).all()
    # The worlds' rows reach them: they do not all read alike.
    assert len({answers["link poses"][w].tobytes() for w in range(WORLDS)}) > 1


# Views that select some worlds of a batch, and the worlds each selects in its order.
VIEWS = {
    "rows": (lambda data: data[velorin.DisjointIndices([3, 1])], [3, 1]),
    "mask": (lambda data: data[[True, False, True]], [0, 2]),
    "one world": (lambda data: data[2], [2]),
}


@pytest.mark.parametrize("view", VIEWS)
@pytest.mark.parametrize("family", FAMILIES)
def test_each_world_of_a_view_steps_as_it_steps_alone(family, view):
    model = velorin.load_mjcf_str(SCENE.format(solver="pgs"))
    write = FAMILIES[family]
    select, worlds = VIEWS[view]
    batch = velorin.SceneData(model, [WORLDS])
    start_moving(model, batch)
    untouched = np.array(batch.dof_pos), np.array(batch.dof_vel)
    chosen = select(batch)
    write(model, chosen, worlds)
    model.step_n(chosen, STEPS)
    positions, velocities = np.array(batch.dof_pos), np.array(batch.dof_vel)
    for world in range(WORLDS):
        if world in worlds:
            single = velorin.SceneData(model)
            start_moving(model, single)
            write(model, single, [world])
            expected = step_state(model, single)
        else:
            expected = untouched[0][world], untouched[1][world]
        np.testing.assert_array_equal(positions[world], expected[0], err_msg=f"{family}: world {world}")
        np.testing.assert_array_equal(velocities[world], expected[1], err_msg=f"{family}: world {world}")


# What a view does to its worlds between two stretches of steps of the whole batch: a world the view selects
# ends as that world alone given the same treatment; every other world as if nothing had been done.
ON_VIEWS = {
    "reset to rows": lambda m, d, pos, vel: d.reset(m, pos, vel),
    "reset to the start": lambda m, d, pos, vel: d.reset(m),
    "reset keeping overrides": lambda m, d, pos, vel: d.reset(m, pos, vel, reset_overrides=False),
    "key frame": lambda m, d, pos, vel: m.keyframes[0].apply(d),
    "new rows and kinematics": lambda m, d, pos, vel: (d.set_dof_pos(pos, m), d.set_dof_vel(vel),
                                                      m.forward_kinematic(d)),
}


def view_state(model, data):
    return np.array(data.dof_pos), np.array(data.dof_vel), np.asarray(model.get_link_poses(data))


@pytest.mark.parametrize("view", VIEWS)
@pytest.mark.parametrize("action", ON_VIEWS)
def test_what_a_view_does_reaches_its_worlds_alone(action, view):
    model = velorin.load_mjcf_str(READ_SCENE)
    act = ON_VIEWS[action]
    select, worlds = VIEWS[view]
    positions, velocities = read_rows(model)
    later_positions, later_velocities = positions[::-1].copy(), velocities[::-1].copy()

    def prepare(data, which):
        data.set_dof_pos(positions[which], model)
        data.set_dof_vel(velocities[which])
        model.get_link("box").set_mass_override(data, rows(MASSES)[which])
        model.step_n(data, 5)

    batch = velorin.SceneData(model, [WORLDS])
    prepare(batch, slice(None))
    chosen = select(batch)
    one = len(worlds) == 1
    act(model, chosen, *(table[worlds[0] if one else worlds] for table in (later_positions, later_velocities)))
    acted = view_state(model, batch)
    model.step_n(batch, 10)
    stepped = view_state(model, batch)
    for world in range(WORLDS):
        single = velorin.SceneData(model)
        prepare(single, world)
        if world in worlds:
            act(model, single, later_positions[world], later_velocities[world])
        for got, want in zip(acted, view_state(model, single)):
            np.testing.assert_array_equal(got[world], want, err_msg=f"{action}: world {world}")
        model.step_n(single, 10)
        for got, want in zip(stepped, view_state(model, single)):
            np.testing.assert_array_equal(got[world], want, err_msg=f"{action} then steps: world {world}")


def chain_answers(chain, data, rows):
    """Every per-world read of a chain and every solve, with the table rows of the worlds data selects."""
    targets, positions, turns, postures = rows
    ik, osc = velorin.ik, velorin.osc
    return {
        "positions": chain.get_dof_pos(data), "velocities": chain.get_dof_vel(data),
        "pose": chain.get_end_effector_pose(data), "speed": chain.get_end_effector_vel(data),
        "jacobian": chain.get_end_effector_jac(data), "point jacobian": chain.get_end_point_jac(data, [0.1, 0, 0]),
        "inertia": chain.get_inertia_matrix(data), "bias": chain.get_bias_force(data),
        "dls": ik.DlsSolver().solve(chain, data, targets),
        "gauss newton": ik.GaussNewtonSolver().solve(chain, data, targets),
        "one target": ik.DlsSolver().solve(chain, data, [0.3, 0.1, 0.5, 0, 0, 0, 1]),
        "osc": osc.OscSolver().solve(chain, positions, turns, postures, data),
    }


@pytest.mark.parametrize("view", ["batch", *VIEWS])
def test_each_world_of_a_batch_solves_its_chain_as_alone(view):
    model = velorin._load_model_from_mjcf_urdf_file(str(REPO / "models" / "arm7.kvr.json"))
    chain = velorin.ik.IkChain(model, "link6", end_effector_offset=[0, 0, 0.1, 0, 0, 0, 1])
    select, worlds = (lambda data: data, list(range(WORLDS))) if view == "batch" else VIEWS[view]
    rng = np.random.default_rng(5)
    start = np.array(velorin.SceneData(model).dof_pos)
    positions = (start + rng.uniform(-0.5, 0.5, (WORLDS, start.size))).astype(np.float32)
    velocities = rng.normal(0, 0.5, (WORLDS, model.num_dof_vel)).astype(np.float32)
    tables = (np.array([[0.3, 0.1 * w, 0.5, 0, 0, 0, 1] for w in range(WORLDS)], np.float32),
              rng.uniform(-0.2, 0.4, (WORLDS, 3)).astype(np.float32),
              rng.uniform(-0.5, 0.5, (WORLDS, 3)).astype(np.float32),
              rng.uniform(-0.3, 0.3, (WORLDS, chain.num_dof_vel)).astype(np.float32))

    def moved(data, which):
        data.set_dof_pos(positions[which], model)
        data.set_dof_vel(velocities[which])
        model.step_n(data, 3)
        return data

    batch = moved(velorin.SceneData(model, [WORLDS]), slice(None))
    one = len(worlds) == 1
    answers = chain_answers(chain, select(batch), [table[worlds[0] if one else worlds] for table in tables])
    for row, world in enumerate(worlds):
        alone = chain_answers(chain, moved(velorin.SceneData(model), world), [table[world] for table in tables])
        for name, answer in answers.items():
            got = np.asarray(answer) if one else np.asarray(answer)[row]
            np.testing.assert_array_equal(got, alone[name], err_msg=f"{name}: world {world}")
