"""velorin.ik and velorin.osc through the module: chains of the test arm and
of the repository's 7-dof arm, their per-world getters, both IK solvers and
the operational-space controller over batches of worlds."""

import numpy as np
import pytest

import velorin
from velorin import SceneData, ik, osc

from conftest import REPO, SCENES, load

ARM_JOINTS = ["j1", "j2", "j3"]
ARM7_JOINTS = [f"joint{i}" for i in range(7)]


@pytest.fixture(scope="module")
def ik_arm():
    return load(SCENES / "ik_arm.xml")


@pytest.fixture(scope="module")
def arm7():
    return load(REPO / "models" / "arm7.kvr.json")


def panic(raised):
    return type(raised.value).__name__ == "PanicException"


def chain_indices(model, joints):
    return [model.joint_dof_pos_indices[model.get_joint_index(j)] for j in joints]


def at_positions(model, rows, joints):
    """A SceneData with one world per row of joint positions, forward kinematics done."""
    rows = np.atleast_2d(np.asarray(rows, np.float32))
    data = SceneData(model, [len(rows)])
    full = np.array(data.dof_pos)
    full[:, chain_indices(model, joints)] = rows
    data.reset(model, dof_pos=full, dof_vel=np.zeros(model.num_dof_vel, np.float32), forward_kinematic=True)
    return data


def stepped(model, rows, joints, velocities=None):
    """As at_positions, stepped once (the mass matrix and bias forces are stored),
    then put back at rest (or at `velocities`) with the step's poses kept."""
    data = at_positions(model, rows, joints)
    model.step(data)
    vel = np.zeros_like(np.array(data.dof_vel)) if velocities is None else velocities
    data.set_dof_vel(np.asarray(vel, np.float32))
    return data


# ---- IkChain -------------------------------------------------------------

@pytest.mark.parametrize("cls", [ik.IkChain, ik.DlsSolver, ik.GaussNewtonSolver, osc.OscSolver])
def test_classes_are_documented_in_their_submodule(cls):
    assert cls.__module__ in ("velorin.ik", "velorin.osc") and cls.__doc__.strip()
    for name, member in vars(cls).items():
        if not name.startswith("_") or name == "__init__":
            assert (member.__doc__ or "").strip(), name


def test_osc_solver_reports_its_constructor_signature():
    assert osc.OscSolver.__text_signature__ == (
        "(control_ori=True, uncouple_pos_ori=True, kp=None, damping_ratio=1.0, nullspace_kp=10.0)")
    assert osc.OscSolver.__doc__.startswith("Operational-space control")


@pytest.mark.parametrize("args, kwargs, error, message", [
    (("nope",), {}, RuntimeError, "Link with name 'nope' not found in the model."),
    (("link3", "nope"), {}, RuntimeError, "Link with name 'nope' not found in the model."),
    (("link1", "link3"), {}, RuntimeError,
     "Invalid chain structure: start link 'link3' is not a parent of end link 'link1'"),
    (("socket",), {}, RuntimeError, "Unsupported: Chain does not support joint with more than 1 DoF: "),
    (("floater",), {}, RuntimeError, r"^Unsupported: Chain does not support joint with more than 1 DoF: None$"),
    (("link3",), {"end_effector_offset": [0, 0, 0, 0, 0, 0, 0]}, ValueError, "end_effector_offset"),
    (("link3",), {"end_effector_offset": [0, 0, 0, 1]}, ValueError, "end_effector_offset must be a 7-element"),
    (("link3",), {"end_effector_offset": [0, 0, float("inf"), 0, 0, 0, 1]}, ValueError,
     r"^end_effector_offset\[2\] is inf, not a finite number$"),
    ((3,), {}, TypeError, "end_link"),
])
def test_chain_refusals(ik_arm, args, kwargs, error, message):
    with pytest.raises(error, match=message):
        ik.IkChain(ik_arm, *args, **kwargs)


def test_chain_counts_links_and_bounds(ik_arm):
    chain = ik.IkChain(ik_arm, "link3")
    assert (chain.num_links, chain.num_dof_pos, chain.num_dof_vel) == (3, 3, 3)
    assert ik.IkChain(ik_arm, "link3", "link2").num_dof_pos == 2
    with pytest.raises(IndexError, match=r"^Index 3 out of bounds for chain with 3 links$"):
        chain.get_link(3)
    with pytest.raises(OverflowError, match="^argument 'index'"):
        chain.get_link(-1)


@pytest.mark.skipif(not hasattr(velorin.SceneModel, "links"), reason="SceneModel holds no Link objects yet")
def test_get_link_is_the_models_own_link(ik_arm):
    chain = ik.IkChain(ik_arm, "link3", "link2")
    assert chain.get_link(chain.num_links - 1) is ik_arm.links[ik_arm.get_link_index("link3")]


def test_chain_without_degrees_of_freedom(ik_arm):
    # A body welded to the world: the chain exists, its dof axes have length 0,
    # and only what would move it (the solvers, the controller) is refused.
    chain = ik.IkChain(ik_arm, "plate")
    assert (chain.num_dof_pos, chain.num_dof_vel) == (0, 0)
    data = SceneData(ik_arm, [2])
    ik_arm.step(data)
    for call, shape in ((chain.get_dof_pos, (2, 0)), (chain.get_dof_vel, (2, 0)),
                        (chain.get_end_effector_jac, (2, 6, 0)), (chain.get_inertia_matrix, (2, 0, 0)),
                        (chain.get_bias_force, (2, 0)), (lambda d: chain.get_end_point_jac(d, [0, 0, 0]), (2, 6, 0))):
        result = call(data)
        assert result.shape == shape and result.dtype == np.float32
    np.testing.assert_allclose(chain.get_end_effector_pose(data), [[0, -1, 0.2, 0, 0, 0, 1]] * 2, atol=1e-6)
    np.testing.assert_allclose(chain.get_end_effector_vel(data), np.zeros((2, 6)), atol=1e-6)
    assert chain.get_dof_pos(data[0]).shape == (0,)
    refused = "^the chain to link 'plate' has no degrees of freedom: there is nothing to solve or control$"
    for solve in (lambda: ik.DlsSolver().solve(chain, data, [0, 0, 1, 0, 0, 0, 1]),
                  lambda: ik.GaussNewtonSolver().solve(chain, data, [0, 0, 1, 0, 0, 0, 1]),
                  lambda: osc.OscSolver().solve(chain, np.zeros(6), np.zeros(6), [], data)):
        with pytest.raises(ValueError, match=refused):
            solve()


def test_offset_quaternion_is_normalised(ik_arm):
    data = at_positions(ik_arm, [0.3, -0.4, 0.5], ARM_JOINTS)
    scaled = ik.IkChain(ik_arm, "link3", end_effector_offset=[0.3, 0, 0.1, 0, 0, 0, 3])
    unit = ik.IkChain(ik_arm, "link3", end_effector_offset=[0.3, 0, 0.1, 0, 0, 0, 1])
    np.testing.assert_allclose(scaled.get_end_effector_pose(data), unit.get_end_effector_pose(data), atol=1e-6)


def test_getter_shapes_single_and_batched(ik_arm):
    chain = ik.IkChain(ik_arm, "link3")
    single = stepped(ik_arm, [0.1, 0.2, 0.3], ARM_JOINTS)[0]
    batch = stepped(ik_arm, np.full((4, 3), 0.2), ARM_JOINTS)
    for data, prefix in ((single, ()), (batch, (4,))):
        assert chain.get_dof_pos(data).shape == prefix + (3,)
        assert chain.get_dof_vel(data).shape == prefix + (3,)
        assert chain.get_end_effector_pose(data).shape == prefix + (7,)
        assert chain.get_end_effector_vel(data).shape == prefix + (6,)
        assert chain.get_end_effector_jac(data).shape == prefix + (6, 3)
        assert chain.get_end_point_jac(data, [0, 0, 0]).shape == prefix + (6, 3)
        assert chain.get_inertia_matrix(data).shape == prefix + (3, 3)
        assert chain.get_bias_force(data).shape == prefix + (3,)
        assert chain.get_dof_pos(data).dtype == np.float32
    inertia = chain.get_inertia_matrix(batch)
    np.testing.assert_allclose(inertia, np.swapaxes(inertia, 1, 2), atol=1e-6)


def test_getters_read_the_worlds_own_values(arm7):
    joints = [f"joint{i}" for i in range(7)]
    rng = np.random.default_rng(3)
    rows = rng.uniform(-0.5, 0.5, size=(3, 7)).astype(np.float32)
    data = stepped(arm7, rows, joints)
    chain = ik.IkChain(arm7, "link6")
    np.testing.assert_array_equal(chain.get_dof_pos(data), np.array(data.dof_pos)[:, chain_indices(arm7, joints)])
    link = arm7.get_link_index("link6")
    np.testing.assert_allclose(chain.get_end_effector_pose(data), arm7.get_link_poses(data)[:, link], atol=1e-6)
    # With no offset, the end point (0, 0, 0) is the end effector.
    np.testing.assert_array_equal(chain.get_end_point_jac(data, (0, 0, 0)), chain.get_end_effector_jac(data))
    with pytest.raises(ValueError, match="^end_point must be a 3-element array$"):
        chain.get_end_point_jac(data, [0, 0, 0, 0])


def test_jacobian_equals_finite_differences_through_forward_kinematics(arm7):
    joints = [f"joint{i}" for i in range(7)]
    offset = [0.05, 0.02, 0.1, 0, 0, 0, 1]
    chain = ik.IkChain(arm7, "link6", end_effector_offset=offset)
    q = np.random.default_rng(5).uniform(-0.6, 0.6, 7).astype(np.float32)
    jac = chain.get_end_effector_jac(at_positions(arm7, q, joints))[0]
    h = 1e-2
    rows = np.repeat(q[None], 14, axis=0)
    for j in range(7):
        rows[2 * j, j] += h
        rows[2 * j + 1, j] -= h
    poses = chain.get_end_effector_pose(at_positions(arm7, rows, joints))
    for j in range(7):
        plus, minus = poses[2 * j], poses[2 * j + 1]
        np.testing.assert_allclose(jac[3:, j], (plus[:3] - minus[:3]) / (2 * h), atol=2e-3)
        # Angular rate: the vector part of plus ⊗ conj(minus) is about sin(θ/2)·axis.
        x1, y1, z1, w1 = plus[3:]
        x2, y2, z2, w2 = -minus[3], -minus[4], -minus[5], minus[6]
        turn = np.array([w1 * x2 + x1 * w2 + y1 * z2 - z1 * y2,
                         w1 * y2 - x1 * z2 + y1 * w2 + z1 * x2,
                         w1 * z2 + x1 * y2 - y1 * x2 + z1 * w2])
        np.testing.assert_allclose(jac[:3, j], 2 * turn / (2 * h), atol=2e-3)


def test_inertia_of_a_chain_on_a_long_articulation(tmp_path):
    """A 45-hinge chain, straight along x with every hinge about y and no gravity: the step
    leaves its mass-matrix block to be written when read, and the chain's inertia is the
    known sum over the links beyond both joints of m (c - x_i)(c - x_j) + I_yy."""
    links, mass, inertia = 45, 0.1, 0.001
    bodies = "".join(
        f'<body name="b{k}" pos="{0 if k == 0 else 0.1} 0 0"><joint type="hinge" axis="0 1 0"/>'
        f'<inertial pos="0.05 0 0" mass="{mass}" diaginertia="{inertia} {inertia} {inertia}"/>'
        for k in range(links))
    scene = tmp_path / "long_chain.xml"
    scene.write_text(f'<mujoco><option gravity="0 0 0"/><worldbody>{bodies}{"</body>" * links}</worldbody></mujoco>')
    model = load(scene)
    data = SceneData(model, [2])
    model.step(data)
    chain = ik.IkChain(model, "b4")
    x = 0.1 * np.arange(5)
    centres = 0.1 * np.arange(links) + 0.05
    expected = np.array([[sum(mass * (c - x[i]) * (c - x[j]) + inertia for c in centres[max(i, j):])
                          for j in range(5)] for i in range(5)])
    got = chain.get_inertia_matrix(data)
    assert got.shape == (2, 5, 5)
    np.testing.assert_allclose(got, np.broadcast_to(expected, (2, 5, 5)), rtol=1e-4)


def test_unstepped_world_has_positions_but_no_axes_or_mass_matrix(ik_arm):
    # The Jacobians read the dof axes of a step or forward-kinematics run, the
    # dynamics getters the mass matrix of a step; a fresh world holds neither.
    # The Jacobians say that a step or forward kinematics is needed, both
    # dynamics getters and the controller that a step is.
    chain = ik.IkChain(ik_arm, "link3")
    data = SceneData(ik_arm, [2])
    assert chain.get_dof_pos(data).shape == (2, 3)
    assert chain.get_end_effector_pose(data).shape == (2, 7)
    axes = "^the world has been neither stepped nor run through forward kinematics and holds no dof axes yet$"
    for call in (lambda: chain.get_end_effector_jac(data), lambda: chain.get_end_point_jac(data, [0.5, 0, 0])):
        with pytest.raises(RuntimeError, match=axes) as raised:
            call()
        assert not panic(raised)
    mass = "^the world has never been stepped and holds no mass matrix yet$"
    dynamics = (lambda d: chain.get_inertia_matrix(d), lambda d: chain.get_bias_force(d),
                lambda d: osc.OscSolver().solve(chain, np.zeros(6), np.zeros(6), np.zeros(6), d))
    for call in dynamics:
        with pytest.raises(RuntimeError, match=mass) as raised:
            call(data)
        assert not panic(raised)
    # Forward kinematics stores the axes: the first hinge (z through the origin)
    # moves the point 0.5 beyond link3's origin (0.9, 0, 0.5) along y at 0.9.
    data.reset(ik_arm, dof_pos=np.array(data.dof_pos), dof_vel=np.zeros(ik_arm.num_dof_vel, np.float32),
               forward_kinematic=True)
    np.testing.assert_allclose(chain.get_end_point_jac(data, [0.5, 0, 0])[:, :, 0], [[0, 0, 1, 0, 0.9, 0]] * 2,
                               atol=1e-6)
    for call in dynamics:
        with pytest.raises(RuntimeError, match=mass) as raised:
            call(data)
        assert not panic(raised)
    # One stepped world of two is not enough; its own view reads.
    ik_arm.step(data[1])
    for call in dynamics:
        with pytest.raises(RuntimeError, match=mass):
            call(data)
    assert chain.get_inertia_matrix(data[1]).shape == (3, 3) and chain.get_bias_force(data[1]).shape == (3,)


@pytest.mark.parametrize("call", [
    lambda chain, data: chain.get_dof_pos(data),
    lambda chain, data: chain.get_end_point_jac(data, [0, 0, 0]),
    lambda chain, data: ik.DlsSolver().solve(chain, data, [0, 0, 1, 0, 0, 0, 1]),
    lambda chain, data: ik.GaussNewtonSolver().solve(chain, data, [0, 0, 1, 0, 0, 0, 1]),
    lambda chain, data: osc.OscSolver().solve(chain, [0] * 6, [0] * 6, [0] * 6, data),
])
def test_data_of_another_model_is_refused(ik_arm, pendulum, call):
    chain = ik.IkChain(ik_arm, "link3")
    data = SceneData(pendulum, [2])
    pendulum.step(data)
    with pytest.raises(RuntimeError, match=r"^SceneData belongs to model with UID \d+, but the current model has UID \d+$"):
        call(chain, data)


# ---- IK solvers --------------------------------------------------------------

@pytest.mark.parametrize("make, message", [
    (lambda: ik.DlsSolver(step_size=0.0), r"^step_size must be in \(0, 1\]$"),
    (lambda: ik.GaussNewtonSolver(step_size=1.5), r"^step_size must be in \(0, 1\]$"),
    (lambda: ik.DlsSolver(step_size=float("nan")), r"^step_size must be in \(0, 1\]$"),
    (lambda: ik.DlsSolver(tolerance=0.0), "^tolerance must be positive$"),
    (lambda: ik.GaussNewtonSolver(tolerance=-1.0), "^tolerance must be positive$"),
    (lambda: ik.DlsSolver(damping=0.0), "^damping must be positive$"),
])
def test_solver_settings_refused(make, message):
    with pytest.raises(ValueError, match=message):
        make()


def test_solver_settings_accepted():
    ik.DlsSolver(step_size=1.0)
    ik.GaussNewtonSolver(1, 1.0, 1e-6)
    ik.DlsSolver(10, 0.5, 1e-3, 1e-3, False)
    with pytest.raises(OverflowError, match="^argument 'max_iter'"):
        ik.DlsSolver(max_iter=-1)


SOLVERS = [ik.DlsSolver, ik.GaussNewtonSolver]
GOALS = np.float32([[0.4, 0.7, -0.5], [-0.8, 0.3, 0.6], [1.2, -0.5, 0.9], [0.1, 1.1, -1.0]])
START = [0.05, 0.1, 0.1]


def targets_at(model, chain, rows):
    return chain.get_end_effector_pose(at_positions(model, rows, ARM_JOINTS))


@pytest.mark.parametrize("solver", SOLVERS)
def test_solve_reaches_targets_made_at_known_positions(ik_arm, solver):
    chain = ik.IkChain(ik_arm, "link3", end_effector_offset=[0.3, 0, 0, 0, 0, 0, 1])
    targets = targets_at(ik_arm, chain, GOALS)
    data = at_positions(ik_arm, np.repeat([START], 4, axis=0), ARM_JOINTS)
    before = chain.get_dof_pos(data).copy()
    rows = solver().solve(chain, data, targets)
    assert rows.shape == (4, 5) and rows.dtype == np.float32
    np.testing.assert_array_equal(chain.get_dof_pos(data), before)  # the worlds are not changed
    assert (rows[:, 0] == np.round(rows[:, 0])).all() and (rows[:, 0] > 0).all()
    assert (rows[:, 1] <= 1e-3).all()
    reached = chain.get_end_effector_pose(at_positions(ik_arm, rows[:, 2:], ARM_JOINTS))
    np.testing.assert_allclose(reached[:, :3], targets[:, :3], atol=1e-3)
    # q and −q are one orientation
    dots = np.abs(np.sum(reached[:, 3:] * targets[:, 3:], axis=1))
    np.testing.assert_allclose(dots, 1.0, atol=1e-5)


def test_dls_reaches_what_gauss_newton_reaches_on_the_7_dof_arm(arm7):
    """256 reachable targets (joint angles drawn in ±1 rad), every world starting at 0.05 rad:
    with their default settings both solvers end below the tolerance on every one. As the
    adaptive damping shrinks, the 7-joint normal equations become singular in float32; a
    failed factorisation must raise the damping, not end the solve."""
    rng = np.random.default_rng(20240611)
    goals = rng.uniform(-1.0, 1.0, size=(256, 7)).astype(np.float32)
    chain = ik.IkChain(arm7, "link6")
    targets = chain.get_end_effector_pose(at_positions(arm7, goals, ARM7_JOINTS))
    start = at_positions(arm7, np.full((256, 7), 0.05), ARM7_JOINTS)
    for solver in (ik.GaussNewtonSolver(), ik.DlsSolver()):
        rows = solver.solve(chain, start, targets)
        failed = np.flatnonzero(rows[:, 1] > 1e-3)
        assert failed.size == 0, (type(solver).__name__, failed, rows[failed, :2])
        reached = chain.get_end_effector_pose(at_positions(arm7, rows[:, 2:], ARM7_JOINTS))
        np.testing.assert_allclose(reached[:, :3], targets[:, :3], atol=1.5e-3)


@pytest.mark.parametrize("solver", SOLVERS)
def test_solve_row_layout_and_shared_target(ik_arm, solver):
    chain = ik.IkChain(ik_arm, "link3")
    target = targets_at(ik_arm, chain, GOALS[:1])[0]
    single = at_positions(ik_arm, [START], ARM_JOINTS)[0]
    assert solver().solve(chain, single, target).shape == (5,)
    batch = at_positions(ik_arm, np.repeat([START], 4, axis=0), ARM_JOINTS)
    shared = solver().solve(chain, batch, target)
    assert shared.shape == (4, 5)
    np.testing.assert_array_equal(shared, np.repeat(shared[:1], 4, axis=0))
    np.testing.assert_array_equal(shared[0], solver().solve(chain, single, target))
    # A quaternion of any non-zero length is its unit quaternion.
    scaled = target.copy()
    scaled[3:] *= 3
    np.testing.assert_array_equal(solver().solve(chain, single, scaled), solver().solve(chain, single, target))
    # No step: iterations 0, the start positions.
    idle = solver(max_iter=0).solve(chain, batch, target)
    assert (idle[:, 0] == 0).all()
    np.testing.assert_array_equal(idle[:, 2:], np.repeat([START], 4, axis=0).astype(np.float32))
    start_pose = chain.get_end_effector_pose(single)
    # The residual is the start's error norm: rotation angle and distance.
    x1, y1, z1, w1 = target[3:]
    x2, y2, z2, w2 = -start_pose[3], -start_pose[4], -start_pose[5], start_pose[6]
    u = np.array([w1 * x2 + x1 * w2 + y1 * z2 - z1 * y2, w1 * y2 - x1 * z2 + y1 * w2 + z1 * x2,
                  w1 * z2 + x1 * y2 - y1 * x2 + z1 * w2])
    w = w1 * w2 - x1 * x2 - y1 * y2 - z1 * z2
    angle = 2 * np.arctan2(np.linalg.norm(u), abs(w))
    expected = np.sqrt(angle ** 2 + np.sum((target[:3] - start_pose[:3]) ** 2))
    np.testing.assert_allclose(idle[:, 1], expected, rtol=1e-5)
    within = solver().solve(chain, single, start_pose)
    assert within[0] == 0 and within[1] <= 1e-3


@pytest.mark.parametrize("solver", SOLVERS)
@pytest.mark.parametrize("target, error, message", [
    (np.zeros((3, 7)), ValueError, r"^ParallelZip: inconsistent length 4 != 3$"),
    (np.zeros(6), ValueError, r"^Invalid array shape: \[6\]"),
    ([0, 0, 1, 0, 0, 0, 0], ValueError, "target_pose"),
    # Every value that is no numbers is the argument's TypeError.
    ("target", TypeError, "^argument 'target_pose': could not convert string to float: 'target'$"),
    (["a"] * 7, TypeError, "^argument 'target_pose': could not convert string to float: 'a'$"),
    (np.array(["0"] * 6 + ["x"]), TypeError, "^argument 'target_pose': could not convert string to float: 'x'$"),
    ([[0] * 7, [0] * 6], TypeError, "^argument 'target_pose': setting an array element with a sequence"),
    ([0, 0, 1, 0, 0, 0, 1j], TypeError, "^argument 'target_pose': must be real number, not complex$"),
    (None, TypeError, "^argument 'target_pose': 'NoneType' object cannot be converted to 'PyArray<f32>'$"),
    # The shape before the layout.
    (np.zeros(12, np.float32)[::2], ValueError, r"^Invalid array shape: \[6\]"),
    (np.zeros((4, 14), np.float32)[:, ::2], TypeError, "^The given array is not contiguous$"),
    ([0, 0, float("nan"), 0, 0, 0, 1], ValueError, r"^target_pose\[2\] is nan, not a finite number$"),
    ([[0, 0, 1, 0, 0, 0, 1]] * 3 + [[float("inf"), 0, 1, 0, 0, 0, 1]], ValueError,
     r"^target_pose\[21\] is inf, not a finite number$"),
])
def test_solve_refusals(ik_arm, solver, target, error, message):
    chain = ik.IkChain(ik_arm, "link3")
    data = at_positions(ik_arm, np.zeros((4, 3)), ARM_JOINTS)
    with pytest.raises(error, match=message):
        solver().solve(chain, data, target)


@pytest.mark.parametrize("solver", SOLVERS)
def test_solve_refuses_a_non_chain_and_a_batched_target_on_one_world(ik_arm, solver):
    data = at_positions(ik_arm, np.zeros((1, 3)), ARM_JOINTS)[0]
    for target in ([0, 0, 1, 0, 0, 0, 1], [[0, 0, 1, 0, 0, 0, 1]]):  # the type before the shape
        with pytest.raises(TypeError, match="^ik_model must be an instance of IkChain$"):
            solver().solve(ik_arm, data, target)
    with pytest.raises(ValueError, match=r"^Invalid array shape: \[1, 7\]\. Expected shape: \[7\]\.$"):
        solver().solve(ik.IkChain(ik_arm, "link3"), data, [[0, 0, 1, 0, 0, 0, 1]])
    with pytest.raises(TypeError, match="data"):
        solver().solve(ik.IkChain(ik_arm, "link3"), None, [0, 0, 1, 0, 0, 0, 1])


# ---- OSC -------------------------------------------------------------------


@pytest.fixture(scope="module")
def arm7_moving(arm7):
    rng = np.random.default_rng(9)
    rows = rng.uniform(-0.6, 0.6, size=(4, 7)).astype(np.float32)
    return stepped(arm7, rows, ARM7_JOINTS, velocities=rng.uniform(-0.5, 0.5, size=(4, 7)).astype(np.float32))


def test_a_selection_of_worlds_solves_and_reads_as_those_worlds_of_the_batch(ik_arm, arm7, arm7_moving):
    """Per-world targets on a row selection (a bool mask, a selection of it, one world) give the selected worlds'
    rows of the whole batch's solve and getters; OSC torques likewise."""
    chain = ik.IkChain(ik_arm, "link3")
    targets = targets_at(ik_arm, chain, GOALS)
    batch = at_positions(ik_arm, [START, [0.2, 0.1, 0.0], [0.0, 0.3, 0.1], [0.1, 0.1, 0.4]], ARM_JOINTS)
    mask = np.array([False, True, False, True])
    for solver in (ik.DlsSolver(adaptive_damping=False), ik.GaussNewtonSolver(step_size=0.3)):
        whole = solver.solve(chain, batch, targets)
        for selected, rows in ((batch[mask], [1, 3]), (batch[mask][np.array([False, True])], [3])):
            np.testing.assert_array_equal(solver.solve(chain, selected, targets[rows]), whole[rows])
        np.testing.assert_array_equal(solver.solve(chain, batch[2], targets[2]), whole[2])
    for getter in (chain.get_dof_pos, chain.get_end_effector_pose, chain.get_end_effector_jac):
        np.testing.assert_array_equal(getter(batch[mask]), getter(batch)[mask])
    arm = ik.IkChain(arm7, "link6")
    rng = np.random.default_rng(5)
    pos, ori, posture = rng.normal(size=(4, 3)), rng.normal(size=(4, 3)) * 0.3, rng.normal(size=(4, 7))
    solver = osc.OscSolver(kp=[10, 20, 30, 40, 50, 60], nullspace_kp=3.0)
    np.testing.assert_array_equal(solver.solve(arm, pos[mask], ori[mask], posture[mask], arm7_moving[mask]),
                                  solver.solve(arm, pos, ori, posture, arm7_moving)[mask])


def test_osc_at_its_own_pose_asks_for_the_bias_forces(arm7):
    rows = np.random.default_rng(2).uniform(-0.6, 0.6, size=(4, 7)).astype(np.float32)
    data = stepped(arm7, rows, ARM7_JOINTS)
    chain = ik.IkChain(arm7, "link6")
    pose = chain.get_end_effector_pose(data)
    bias = chain.get_bias_force(data)
    assert np.abs(bias).max() > 0.1
    x, y, z, w = pose[:, 3], pose[:, 4], pose[:, 5], pose[:, 6]
    angle = 2 * np.arctan2(np.sqrt(x * x + y * y + z * z), w)
    axis = pose[:, 3:6] / np.maximum(np.sin(angle / 2), 1e-12)[:, None]
    for uncoupled in (True, False):
        torques = osc.OscSolver(uncouple_pos_ori=uncoupled).solve(
            chain, np.ascontiguousarray(pose[:, :3]), axis * angle[:, None], chain.get_dof_pos(data), data)
        assert torques.shape == (4, 7) and torques.dtype == np.float32
        np.testing.assert_allclose(torques, bias, rtol=1e-3, atol=1e-4)


def test_osc_defaults_and_gain_forms(arm7, arm7_moving):
    chain = ik.IkChain(arm7, "link6")
    args = (chain, np.full((4, 3), 0.3), np.full((4, 3), 0.2), np.zeros((4, 7)), arm7_moving)
    default = osc.OscSolver().solve(*args)
    np.testing.assert_array_equal(default, osc.OscSolver(True, True, 150.0, 1.0, 10.0).solve(*args))
    np.testing.assert_array_equal(default, osc.OscSolver(kp=[150.0] * 6).solve(*args))
    scalar = osc.OscSolver(kp=100.0).solve(*args)
    np.testing.assert_array_equal(scalar, osc.OscSolver(kp=[100.0]).solve(*args))
    np.testing.assert_array_equal(scalar, osc.OscSolver(kp=np.full((2, 3), 100.0)).solve(*args))
    assert not np.array_equal(scalar, default)
    with pytest.raises(ValueError, match=r"^kp must be a scalar or 6-element array$"):
        osc.OscSolver(kp=[1, 2, 3])
    with pytest.raises(TypeError, match="damping_ratio"):
        osc.OscSolver(damping_ratio="x")


@pytest.mark.parametrize("kwargs, message", [
    # Each gave NaN torques in every world.
    (dict(kp=[np.nan] * 6), r"^kp\[0\] is nan, not a finite number$"),
    (dict(kp=[1, 2, 3, 4, 5, np.inf]), r"^kp\[5\] is inf, not a finite number$"),
    (dict(kp=np.float64(1e39)), r"^kp\[0\] is inf, not a finite number$"),
    (dict(damping_ratio=np.nan), r"^damping_ratio is nan, not a finite number$"),
    (dict(nullspace_kp=-np.inf), r"^nullspace_kp is -inf, not a finite number$"),
    # Each gave NaN torques (the damping gains are square roots) or pushed the arm away.
    (dict(kp=-1), r"^kp\[0\] is -1, which cannot be negative$"),
    (dict(kp=[150, 150, 150, -10, 150, 150]), r"^kp\[3\] is -10, which cannot be negative$"),
    (dict(damping_ratio=-0.5), r"^damping_ratio is -0.5, which cannot be negative$"),
    (dict(nullspace_kp=-1.0), r"^nullspace_kp is -1, which cannot be negative$"),
    # The count and the types come first.
    (dict(kp=[np.nan] * 3), r"^kp must be a scalar or 6-element array$"),
])
def test_osc_gains_that_are_not_finite_or_negative_are_refused(kwargs, message):
    with pytest.raises(ValueError, match=message):
        osc.OscSolver(**kwargs)
    with pytest.raises(TypeError, match="nullspace_kp"):
        osc.OscSolver(nullspace_kp="x", **{k: v for k, v in kwargs.items() if k != "nullspace_kp"})


def test_osc_zero_gains_are_accepted_and_ask_for_the_bias_forces_alone(arm7, arm7_moving):
    # The boundary of the refused range: no task, no damping, no posture term.
    chain = ik.IkChain(arm7, "link6")
    for zero in (0.0, -0.0):
        torques = osc.OscSolver(kp=zero, damping_ratio=zero, nullspace_kp=zero).solve(
            chain, np.full((4, 3), 0.3), np.full((4, 3), 0.2), np.zeros((4, 7)), arm7_moving)
        np.testing.assert_allclose(torques, chain.get_bias_force(arm7_moving), rtol=1e-4, atol=1e-4)


def test_osc_worlds_do_not_influence_one_another(arm7, arm7_moving):
    chain = ik.IkChain(arm7, "link6")
    rng = np.random.default_rng(4)
    pos, ori, posture = rng.normal(size=(4, 3)), rng.normal(size=(4, 3)) * 0.3, rng.normal(size=(4, 7))
    solver = osc.OscSolver(kp=[10, 20, 30, 40, 50, 60], damping_ratio=0.7)
    batch = solver.solve(chain, pos, ori, posture, arm7_moving)
    for k in range(4):
        alone = solver.solve(chain, pos[k], ori[k], posture[k], arm7_moving[k])
        assert alone.shape == (7,)
        np.testing.assert_array_equal(batch[k], alone)
    assert np.isfinite(batch).all()


def test_osc_position_only_ignores_the_orientation_target(arm7, arm7_moving):
    chain = ik.IkChain(arm7, "link6")
    pos, posture = np.full((4, 3), 0.3), np.zeros((4, 7))
    solver = osc.OscSolver(control_ori=False)
    a = solver.solve(chain, pos, np.zeros((4, 3)), posture, arm7_moving)
    b = solver.solve(chain, pos, np.full((4, 3), 0.5), posture, arm7_moving)
    np.testing.assert_array_equal(a, b)
    assert not np.array_equal(osc.OscSolver().solve(chain, pos, np.full((4, 3), 0.5), posture, arm7_moving), a)


@pytest.mark.parametrize("pos, ori, posture, message", [
    (np.zeros(10), np.zeros(12), np.zeros(28), "^ data length 10 is not divisible by chunk size 3$"),
    (np.zeros(12), np.zeros(13), np.zeros(28), "^ data length 13 is not divisible by chunk size 3$"),
    (np.zeros(12), np.zeros(12), np.zeros(27), "^ data length 27 is not divisible by chunk size 7$"),
    (np.zeros(6), np.zeros(12), np.zeros(28), "^ParallelZip: inconsistent length 4 != 2$"),
    (np.zeros(12), np.zeros(12), np.zeros(7), "^ParallelZip: inconsistent length 4 != 1$"),
    # One target row is not broadcast to every world.
    ([0.3, 0, 0.5], [0, 0, 0], np.zeros(28), "^ParallelZip: inconsistent length 4 != 1$"),
    # Whole rows of every input are checked before any row count.
    (np.zeros(6), np.zeros(13), np.zeros(28), "^ data length 13 is not divisible by chunk size 3$"),
    (np.full(12, np.nan), np.zeros(12), np.zeros(28), r"^ee_target_pos\[0\] is nan, not a finite number$"),
    (np.zeros(12), [0] * 11 + [np.inf], np.zeros(28), r"^ee_target_ori\[11\] is inf, not a finite number$"),
    (np.zeros(12), np.zeros(12), [np.nan] * 28, r"^nullspace_joint_pos\[0\] is nan, not a finite number$"),
])
def test_osc_inputs_are_checked_before_any_world(arm7, arm7_moving, pos, ori, posture, message):
    chain = ik.IkChain(arm7, "link6")
    with pytest.raises(ValueError, match=message) as raised:
        osc.OscSolver().solve(chain, pos, ori, posture, arm7_moving)
    assert not panic(raised)


def test_osc_argument_types(arm7, arm7_moving):
    chain = ik.IkChain(arm7, "link6")
    with pytest.raises(TypeError, match="chain"):
        osc.OscSolver().solve(arm7, [0] * 12, [0] * 12, [0] * 28, arm7_moving)
    with pytest.raises(TypeError, match="not contiguous"):
        osc.OscSolver().solve(chain, np.zeros((4, 6), np.float32)[:, ::2], [0] * 12, [0] * 28, arm7_moving)
    with pytest.raises(TypeError, match="ee_target_ori"):
        osc.OscSolver().solve(chain, [0] * 12, "ori", [0] * 28, arm7_moving)
