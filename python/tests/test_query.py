"""velorin.query: sources, plans and programs, checked against the model's
own getters and known answers."""

import numpy as np
import pytest

import velorin
from velorin import SceneData, query as q

# bulk.xml: links a 0, b 1, m 2, post 3, arm 4, ball_link 5; joints hinge 0, ball 1.


def moved(model, worlds=4):
    """Worlds in different states: each its own hinge angle and free-body motion."""
    data = SceneData(model, [worlds])
    for k in range(worlds):
        pos = data.dof_pos[k].copy()
        pos[14] = 0.1 * (k + 1)  # hinge
        vel = np.zeros(model.num_dof_vel, np.float32)
        vel[6:12] = [0.1 * k, 0, 0, 0, 0, 1.0 + k]  # b: linear, then angular (local)
        data[k].reset(model, dof_pos=pos, dof_vel=vel, forward_kinematic=True)
    model.step(data)
    return data


# Sources and their selections.

@pytest.mark.parametrize("make, error, message", [
    (lambda: q.LinkPosition(3), TypeError, "selection must be a list of str or a list of int"),
    (lambda: q.LinkPosition("a"), TypeError, "selection must be a list of str or a list of int"),
    (lambda: q.LinkPosition(True), TypeError, "selection must be a list of str or a list of int"),
    (lambda: q.LinkPosition(["a", 1]), TypeError, "selection must be a list of str or a list of int, not 'list'"),
    (lambda: q.LinkPosition([1, True]), TypeError, "selection must be a list of str or a list of int, not 'list'"),
    (lambda: q.LinkPosition({"a": 1}), TypeError, "selection must be a list of str or a list of int, not 'dict'"),
    (lambda: q.JointPosition(None), TypeError, "selection must be a list of str or a list of int"),
    (lambda: q.BodyDofPosition(True), TypeError, "body must be a str or an int, not 'bool'"),
    (lambda: q.GeomPairCollision("ab"), TypeError, "pairs must be a sequence of geom pairs"),
    (lambda: q.GeomPairCollision([(0, 1, 2)]), TypeError, "each geom pair must contain exactly two endpoints"),
    (lambda: q.GeomPairCollision(["ab"]), TypeError, "each geom pair must contain exactly two endpoints"),
    (lambda: q.GeomPairCollision([("a", 1)]), TypeError, "geom pair endpoints must be both str or both int"),
    (lambda: q.GeomPairCollision([(True, 1)]), TypeError, "geom pair endpoints must be str or int"),
    (lambda: q.GeomPairCollision([("a", 1.5)]), TypeError, "geom pair endpoints must be str or int"),
    # An array of several integers is no index (its __index__ fails): refused like any other item.
    (lambda: q.LinkPosition(np.array([[0, 1]])), TypeError,
     "selection must be a list of str or a list of int, not 'ndarray'"),
    (lambda: q.LinkPosition([np.array([0, 1])]), TypeError,
     "selection must be a list of str or a list of int, not 'list'"),
    (lambda: q.BodyDofPosition(np.array([1, 2])), TypeError, "body must be a str or an int, not 'ndarray'"),
    (lambda: q.GeomPairCollision([(np.array([1, 2]), 1)]), TypeError, "geom pair endpoints must be str or int"),
    (lambda: q.QuerySource(), TypeError, "No constructor defined for QuerySource"),
])
def test_constructors_refuse_malformed_arguments(make, error, message):
    with pytest.raises(error, match=f"^{message}$"):
        make()


def test_selections_are_stored_as_given():
    assert q.LinkPosition(np.array([2, 0], np.int64)).selection == [2, 0]
    assert q.LinkPosition(np.array([2, 0], np.int32)).selection == [2, 0]
    assert q.LinkPosition(np.array([4, 3, 2])[::-2]).selection == [2, 4]
    assert q.LinkPosition(("b", "a")).selection == ["b", "a"]
    assert q.LinkPosition([-1]).selection == [-1]  # refused when compiled
    assert q.LinkPosition([np.int32(2), np.array(0)]).selection == [2, 0]
    assert q.LinkPosition().selection is None
    source = q.LinkPosition([1])
    source.selection.append(5)
    assert source.selection == [1]
    assert q.GeomPairCollision([["floor", "a_geom"]]).pairs == [("floor", "a_geom")]
    assert (q.BodyDofVelocity("a", include_base=False).body, q.BodyDofVelocity("a", False).include_base) == ("a", False)


@pytest.mark.parametrize("source, error, message", [
    (q.LinkPosition([-1]), ValueError, "index must be non-negative: -1"),
    (q.LinkPosition([7]), ValueError, r"link index 7 is out of range \(link_num = 6\)"),
    (q.LinkPosition(["nope"]), ValueError, "link 'nope' not found"),
    (q.SitePosition([1]), ValueError, r"site index 1 is out of range \(site_num = 1\)"),
    (q.JointPosition(["ball"]), ValueError, "joint index 1 must have exactly one position and one velocity DoF"),
    (q.JointQuaternion([0]), ValueError,
     r"joint index 0 must be a ball joint \(one quaternion position and one local angular velocity DoF block\)"),
    (q.BodyDofPosition("nope"), ValueError, "body 'nope' not found"),
    (q.GeomPairCollision([("nope", "also_nope")]), ValueError, "geom 'nope' not found"),
])
def test_compiling_resolves_names_and_indices(bulk, source, error, message):
    with pytest.raises(error, match=f"^{message}$"):
        bulk.compile_query({"x": source})


@pytest.mark.parametrize("source, shape", [
    (q.DofPosition(), [19]),
    (q.DofVelocity(), [16]),
    (q.BodyDofPosition("a"), [7]),
    (q.BodyDofPosition("a", include_base=False), [0]),
    (q.BodyDofVelocity("arm"), [4]),
    (q.ActuatorControls(), [4]),
    (q.LinkPosition([]), [0, 3]),
    (q.LinkRotation([1, 1]), [2, 4]),
    (q.SensorValues(), [4]),
    (q.SensorValues([]), [0]),
    (q.LinkNetContactForces([0]), [1, 6]),
    (q.GeomAngularVelocity(), [7, 3]),
    (q.JointPosition(["hinge"]), [1]),
    (q.JointAngularVelocity(["ball"]), [1, 3]),
    (q.SiteRotation(), [1, 4]),
    (q.GeomPairCollision([(0, 1), ("a_geom", "b_geom")]), [2]),
])
def test_item_shapes(bulk, source, shape):
    assert bulk.compile_query({"x": source}).fields[0].shape == shape


# Plans.

def test_identical_sources_share_one_region(bulk):
    plan = bulk.compile_query({"a": q.LinkPosition([0, 1]), "b": q.LinkPosition(["a", "b"]),
                               "c": q.LinkPosition([1, 0]), "e": q.LinkPosition([]), "d": q.DofPosition()})
    layout = [(f.name, f.offset, f.size, f.shape, f.dtype) for f in plan.fields]
    assert layout == [("a", 0, 6, [2, 3], "float32"), ("b", 0, 6, [2, 3], "float32"),
                      ("c", 6, 6, [2, 3], "float32"), ("e", 12, 0, [0, 3], "float32"),
                      ("d", 12, 19, [19], "float32")]
    assert plan.total_width == 31
    assert bulk.compile_query({}).total_width == 0


@pytest.mark.parametrize("fields, error, message", [
    ({"": q.DofPosition()}, ValueError, "query field name must not be empty"),
    ({"x": 5}, TypeError, "query field 'x' must be a QuerySource"),
    ([("x", q.DofPosition())], TypeError, "fields must be a mapping of names to QuerySource"),
    ({"a": q.DofPosition(), "b": q.LinkPosition([9])}, ValueError, r"link index 9 is out of range \(link_num = 6\)"),
])
def test_plan_errors(bulk, fields, error, message):
    with pytest.raises(error, match=f"^{message}$"):
        bulk.compile_query(fields)


def test_allocate_refuses_data_of_another_model(bulk, pendulum):
    plan = bulk.compile_query({"d": q.DofPosition()})
    with pytest.raises(ValueError, match="^QueryPlan and SceneData belong to different SceneModel objects$"):
        plan.allocate(SceneData(pendulum, [2]))


def test_views_alias_the_buffer(bulk):
    program = bulk.compile_query({"a": q.LinkPosition([0, 1]), "b": q.LinkPosition([0, 1]),
                                  "r": q.LinkRotation([4])}).allocate(SceneData(bulk, [3]))
    assert program.buffer.shape == (3, 10) and program.buffer is program.buffer
    assert program["a"] is not program["b"] and program["a"].shape == (3, 2, 3)
    program["a"][1, 1, 2] = 7.0
    assert program["b"][1, 1, 2] == 7.0 and program.buffer[1, 5] == 7.0
    assert program.keys() == ["a", "b", "r"] and program.values()[2] is program["r"]
    assert [name for name, _ in program.items()] == ["a", "b", "r"]
    single = bulk.compile_query({"r": q.LinkRotation([4])}).allocate(SceneData(bulk))
    assert single.buffer.shape == (4,) and single["r"].shape == (1, 4) and single.shape == ()
    with pytest.raises(KeyError):
        program["zzz"]


# Programs, against the model's getters.

def test_execute_reads_what_the_getters_read(bulk):
    data = moved(bulk)
    program = bulk.compile_query({
        "dof": q.DofPosition(), "vel": q.DofVelocity(), "arm": q.BodyDofPosition("arm"),
        "ctrl": q.ActuatorControls([3, 0]), "pos": q.LinkPosition(), "rot": q.LinkRotation(),
        "lin": q.LinkLinearVelocity(), "ang": q.LinkAngularVelocity(), "sens": q.SensorValues(["hinge_pos", "tip_pos"]),
        "hinge": q.JointPosition(["hinge"]), "hinge_vel": q.JointVelocity([0]), "ball": q.JointQuaternion([1]),
        "gpos": q.GeomPosition(["floor", "b_geom"]), "site": q.SitePosition(), "site_rot": q.SiteRotation(),
    }).allocate(data)
    assert program.execute(data) is program
    poses = bulk.get_link_poses(data)
    np.testing.assert_array_equal(program["dof"], data.dof_pos)
    np.testing.assert_array_equal(program["vel"], data.dof_vel)
    np.testing.assert_array_equal(program["arm"], data.dof_pos[:, 14:19])
    np.testing.assert_array_equal(program["ctrl"], bulk.get_actuator_ctrls(data)[:, [3, 0]])
    np.testing.assert_allclose(program["pos"], poses[..., :3], atol=1e-6)
    np.testing.assert_allclose(program["rot"], poses[..., 3:], atol=1e-6)
    np.testing.assert_allclose(program["lin"], bulk.get_link_linear_velocities(data), atol=1e-6)
    np.testing.assert_allclose(program["ang"], bulk.get_link_angular_velocities(data), atol=1e-6)
    np.testing.assert_array_equal(program["sens"], bulk.get_sensor_values(["hinge_pos", "tip_pos"], data))
    np.testing.assert_array_equal(program["hinge"][:, 0], data.dof_pos[:, 14])
    np.testing.assert_array_equal(program["ball"][:, 0], data.dof_pos[:, 15:19])
    np.testing.assert_array_equal(program["hinge_vel"][:, 0], data.dof_vel[:, 12])
    np.testing.assert_allclose(program["gpos"][:, 0], 0.0, atol=0)  # the floor stays at the origin
    np.testing.assert_allclose(program["gpos"][:, 1], poses[:, 1, :3] + [0.2, 0, 0], atol=1e-2)
    # The tip site is what the frame sensor on it reads.
    np.testing.assert_allclose(program["site"][:, 0], program["sens"][:, 1:], atol=1e-6)
    np.testing.assert_allclose(np.abs(program["site_rot"][:, 0]), np.abs(poses[:, 4, 3:]), atol=1e-6)
    assert not np.allclose(program["hinge"][0], program["hinge"][1])


def test_geometry_velocities_carry_the_link_motion_to_the_geometry(bulk):
    data = SceneData(bulk)
    vel = np.zeros(bulk.num_dof_vel, np.float32)
    vel[6:12] = [0.5, 0, 0, 0, 0, 2.0]  # b, identity orientation: local angular = world angular
    data.reset(bulk, dof_pos=data.dof_pos, dof_vel=vel, forward_kinematic=True)
    program = bulk.compile_query({"v": q.GeomLinearVelocity(["b_geom", "floor", "m_geom"]),
                                  "w": q.GeomAngularVelocity(["b_geom", "floor"])}).allocate(data).execute(data)
    # The box 0.2 along x of a body spinning at 2 about z: v + w x r = (0.5, 0.4, 0).
    np.testing.assert_allclose(program["v"], [[0.5, 0.4, 0], [0, 0, 0], [0, 0, 0]], atol=1e-6)
    np.testing.assert_allclose(program["w"], [[0, 0, 2], [0, 0, 0]], atol=1e-6)


def test_geom_pair_collision_follows_the_contacts(bulk):
    data = SceneData(bulk, [2])
    pos = data.dof_pos.copy()
    pos[1, 2] = 3.0  # world 1 lifts sphere a off the floor
    data.reset(bulk, dof_pos=pos, dof_vel=data.dof_vel, forward_kinematic=True)
    bulk.step(data)
    program = bulk.compile_query({"c": q.GeomPairCollision([("a_geom", "floor"), ("floor", "a_geom"),
                                                            ("b_geom", "floor")])}).allocate(data).execute(data)
    np.testing.assert_array_equal(program["c"], [[1, 1, 0], [0, 0, 0]])


def test_net_contact_forces_need_the_report(bulk):
    model = velorin._load_model_from_mjcf_urdf_file(str(bulk_path()))
    data = SceneData(model, [2])
    program = model.compile_query({"f": q.LinkNetContactForces(["a"])}).allocate(data)
    with pytest.raises(RuntimeError, match=r"^query requires contact force report; enable it via "
                                           r"`model.reports.contact_forces = True` and step the simulation "
                                           r"before execution$"):
        program.execute(SceneData(model, [8]))  # the report is checked before the shape
    model.reports.contact_forces = True
    model.step_n(data, 5)
    program.execute(data)
    np.testing.assert_allclose(program["f"], model.get_link_net_contact_forces(data, [0]), atol=1e-6)
    assert program["f"][0, 0, 2] > 0  # the floor pushes up


def bulk_path():
    import pathlib
    return pathlib.Path(__file__).resolve().parent / "scenes" / "bulk.xml"


def test_env_ids_write_only_their_rows(bulk):
    data = moved(bulk)
    program = bulk.compile_query({"h": q.JointPosition(["hinge"])}).allocate(data)
    program.buffer[:] = -1
    program.execute(data, env_ids=[2, 0, 2])
    np.testing.assert_allclose(program["h"][:, 0], [data.dof_pos[0, 14], -1, data.dof_pos[2, 14], -1])
    program.execute(data, env_ids=np.array([3], np.int32))
    assert program["h"][3, 0] == data.dof_pos[3, 14]
    program.buffer[:] = -1
    program.execute(data, env_ids=[])
    assert (program.buffer == -1).all()
    view = data[velorin.DisjointIndices([3, 1])]
    on_view = bulk.compile_query({"h": q.JointPosition(["hinge"])}).allocate(view)
    on_view.execute(view, env_ids=[1])
    np.testing.assert_array_equal(on_view["h"][:, 0], [0, data.dof_pos[1, 14]])


@pytest.mark.parametrize("worlds, execute_on, env_ids, error, message", [
    (4, 4, [4], ValueError, r"env_id 4 is out of range \(4 envs\)"),
    (4, 4, [0, -1, 9], ValueError, "env_id must be non-negative: -1"),
    (4, 8, None, ValueError, r"QueryProgram batch shape \[4\] does not match SceneData shape \[8\]"),
    (None, None, [0], ValueError, "env_ids requires a batched SceneData"),
    (None, None, [], ValueError, "env_ids requires a batched SceneData"),
    (None, 2, None, ValueError, r"QueryProgram batch shape \[\] does not match SceneData shape \[2\]"),
    (4, 4, "0", TypeError, "argument 'env_ids': .*"),
    (4, 4, [0.5], TypeError, "argument 'env_ids': .*"),
    (4, 4, [np.array([0, 1])], TypeError, "argument 'env_ids': .*"),
])
def test_execute_checks(bulk, worlds, execute_on, env_ids, error, message):
    shape = lambda n: [] if n is None else [n]  # noqa: E731
    program = bulk.compile_query({"d": q.DofPosition()}).allocate(SceneData(bulk, shape(worlds)))
    program.buffer[...] = 5
    with pytest.raises(error, match=f"^{message}$"):
        program.execute(SceneData(bulk, shape(execute_on)), env_ids=env_ids)
    assert (program.buffer == 5).all()


def test_execute_refuses_data_of_another_model(bulk, pendulum):
    program = bulk.compile_query({"d": q.DofPosition()}).allocate(SceneData(bulk, [2]))
    with pytest.raises(ValueError, match="^QueryProgram and SceneData belong to different SceneModel objects$"):
        program.execute(SceneData(pendulum, [2]))


def test_a_read_only_buffer_is_refused(bulk):
    data = SceneData(bulk, [2])
    program = bulk.compile_query({"d": q.DofPosition()}).allocate(data)
    program.buffer.flags.writeable = False
    with pytest.raises(ValueError, match="^output array must be writable and not currently borrowed$"):
        program.execute(data)


def test_empty_env_ids_still_check_the_buffer(bulk):
    data = SceneData(bulk, [2])
    program = bulk.compile_query({"d": q.DofPosition()}).allocate(data)
    program.buffer.flags.writeable = False
    with pytest.raises(ValueError, match="^output array must be writable and not currently borrowed$"):
        program.execute(data, env_ids=[])
