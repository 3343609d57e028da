"""SceneModel: structure, stepping and per-world state queries."""

import math
import os
import re
import signal
import subprocess
import sys
import time

import numpy as np
import pytest

import peer
import velorin
from conftest import REPO, SCENES, load


def test_structure_of_the_arm(arm):
    assert arm.num_links == len(arm.link_names) == 7
    assert arm.num_joints == len(arm.joint_names) == 7
    assert arm.num_bodies == len(arm.body_names)
    assert arm.num_geoms == len(arm.geom_names)
    assert arm.num_dof_pos == arm.num_dof_vel == 7
    assert arm.joint_dof_pos_nums == arm.joint_dof_vel_nums == [1] * 7
    assert arm.joint_dof_pos_indices == arm.joint_dof_vel_indices == list(range(7))
    for getter, names in [(arm.get_link_index, arm.link_names), (arm.get_joint_index, arm.joint_names),
                          (arm.get_geom_index, arm.geom_names), (arm.get_body_index, arm.body_names)]:
        for name in filter(None, names):
            assert names[getter(name)] == name
    assert arm.get_link_index("no such link") is None
    assert arm.actuator_names == [f"servo{i}" for i in range(7)]
    assert arm.get_actuator_index("servo6") == 6 and arm.get_actuator_index("servo7") is None
    assert arm.actuator_ctrl_limits.shape == (2, 7)
    with pytest.raises(TypeError, match="argument 'name'"):
        arm.get_link_index(3)


def test_free_body_layout(free_body):
    assert (free_body.num_dof_pos, free_body.num_dof_vel, free_body.num_joints) == (7, 6, 0)
    assert free_body.compute_init_dof_pos().tolist() == [0, 0, 1, 0, 0, 0, 1]
    assert free_body.joint_limits.shape == (2, 0)


def test_free_fall_one_step_known_answer(free_body):
    """Semi-implicit Euler at 0.01 s: v = -g dt, z = 1 + v dt."""
    data = velorin.SceneData(free_body)
    free_body.step(data)
    assert data.dof_vel[2] == pytest.approx(-0.0981, abs=1e-7)
    assert data.dof_pos[2] == pytest.approx(0.999019, abs=1e-7)
    free_body.forward_kinematic(data)
    np.testing.assert_allclose(free_body.get_link_poses(data)[0], [0, 0, 0.999019, 0, 0, 0, 1], atol=1e-7)
    np.testing.assert_allclose(free_body.get_link_velocities(data)[0], [0, 0, -0.0981, 0, 0, 0], atol=1e-7)


def test_small_swing_period_of_a_compound_pendulum():
    """Ball of r = 0.05 m, 1 kg, 0.5 m below a hinge, released at 0.05 rad: T = 2 pi sqrt(I / (m g L)),
    I = m L^2 + 2/5 m r^2, lengthened by the amplitude factor 1 + theta^2 / 16."""
    model = load(SCENES / "pendulum_small.kvr.json")
    data = velorin.SceneData(model)
    data.set_dof_pos([0.05], model)
    angles = []
    for _ in range(3000):
        model.step(data)
        angles.append(float(data.dof_pos[0]))
    dt = 0.001
    crossings = [dt * (i + angles[i - 1] / (angles[i - 1] - angles[i]))
                 for i in range(1, len(angles)) if angles[i - 1] > 0 >= angles[i]]
    period = 2 * math.pi * math.sqrt((0.5**2 + 0.4 * 0.05**2) / (9.81 * 0.5)) * (1 + 0.05**2 / 16)
    assert len(crossings) == 2
    assert crossings[1] - crossings[0] == pytest.approx(period, rel=2e-4)
    assert max(angles) == pytest.approx(0.05, rel=1e-4)  # no energy gained or lost over two swings


@pytest.mark.skipif(not peer.available(), reason="the peer simulator is not installed")
def test_pendulum_against_the_peer_simulator():
    """The same MJCF file stepped by both simulators from 0.05 rad, one world per step count."""
    counts = [1, 100, 500, 1000]
    model = load(SCENES / "pendulum_small.xml")
    data = velorin.SceneData(model, [len(counts)])
    data.set_dof_pos([0.05], model)
    for k, count in enumerate(counts):
        model.step_n(data[k], count)
        qpos, qvel = peer.step(SCENES / "pendulum_small.xml", count)
        assert data.dof_pos[k] == pytest.approx(qpos, abs=2e-6)
        assert data.dof_vel[k] == pytest.approx(qvel, abs=2e-6)


@pytest.mark.skipif(not peer.available(), reason="the peer simulator is not installed")
def test_actuated_arm_against_the_peer_simulator(tmp_path):
    """The shipped arm's MJCF under position servos, from one start, with controls written from Python."""
    start, target, counts = [0.1, -0.2, 0.3, 0.0, 0.2, -0.1, 0.05], 0.3, [1, 50, 250]
    key = f'<keyframe><key qpos="{" ".join(map(str, start))}" ctrl="{" ".join([str(target)] * 7)}"/></keyframe>'
    keyed = tmp_path / "arm7.xml"
    keyed.write_text((REPO / "models" / "arm7.xml").read_text().replace("</mujoco>", key + "</mujoco>"))
    model = load(REPO / "models" / "arm7.xml")
    data = velorin.SceneData(model, [len(counts)])
    data.set_dof_pos(start, model)
    data.actuator_ctrls = np.full((len(counts), model.num_actuators), target, np.float32)
    for k, count in enumerate(counts):
        model.step_n(data[k], count)
        qpos, qvel = peer.step(keyed, count)
        assert data.dof_pos[k] == pytest.approx(qpos, abs=1e-6)
        assert data.dof_vel[k] == pytest.approx(qvel, abs=1e-5)


def test_batch_steps_like_single_worlds(arm):
    rng = np.random.default_rng(7)
    starts = rng.uniform(-0.5, 0.5, size=(16, arm.num_dof_pos)).astype(np.float32)
    batch = velorin.SceneData(arm, [16])
    batch.set_dof_pos(starts, arm)
    arm.step_n(batch, 25)
    for k in range(16):
        single = velorin.SceneData(arm)
        single.set_dof_pos(starts[k], arm)
        for _ in range(25):
            velorin.step(arm, single)
        np.testing.assert_array_equal(batch.dof_pos[k], single.dof_pos)
        np.testing.assert_array_equal(batch.dof_vel[k], single.dof_vel)


# A batch of 48 worlds from their own speeds, 300 steps in one call, then one
# step; the state of every world, hashed. The arm has no contacts, the boxes
# and capsules fall onto their plane and each other.
BATCH_HASH = """
import hashlib, sys
import numpy as np
import velorin
if len(sys.argv) > 2:
    velorin.init_thread_pool(num_threads=int(sys.argv[2]))
model = velorin._load_model_from_mjcf_urdf_file(sys.argv[1])
speeds = np.random.default_rng(3).uniform(-0.5, 0.5, size=(48, model.num_dof_vel)).astype(np.float32)
data = velorin.SceneData(model, [48])
data.set_dof_vel(speeds)
if len(sys.argv) > 2:
    model.step_n(data, 300)
    model.step(data)
else:
    for k in range(48):
        model.step_n(data[k], 300)
        model.step(data[k])
print(hashlib.sha256(data.dof_pos.tobytes() + data.dof_vel.tobytes()).hexdigest())
"""


@pytest.mark.parametrize("scene", ["arm7.kvr.json", "boxes_capsules.kvr.json"])
def test_batch_steps_bit_identically_on_any_worker_count(scene):
    # The pool is fixed at its first use: each worker count is a process of its own.
    def state_hash(*threads):
        out = subprocess.run([sys.executable, "-c", BATCH_HASH, str(REPO / "models" / scene), *threads],
                             capture_output=True, text=True, env=os.environ)
        assert out.returncode == 0, out.stderr
        return out.stdout.strip()

    alone = state_hash()
    assert [state_hash(threads) for threads in ["1", "3", "32"]] == [alone] * 3


def test_stepping_a_view_moves_only_its_worlds(free_body):
    data = velorin.SceneData(free_body, [4])
    free_body.step(data[velorin.DisjointIndices([0, 2])])
    assert data.dof_vel[:, 2].tolist() == pytest.approx([-0.0981, 0, -0.0981, 0])
    free_body.step_n(data[1], 2)
    assert data.dof_vel[1, 2] == pytest.approx(-0.1962)


def test_step_refuses_data_of_another_load(free_body):
    data = velorin.SceneData(load(SCENES / "free_body.kvr.json"))
    pattern = r"^SceneData belongs to model with UID (\d+), but the current model has UID (\d+)$"
    texts = set()
    for step in [lambda: free_body.step(data), lambda: velorin.step(free_body, data),
                 lambda: free_body.step_n(data, 0), lambda: velorin.forward_kinematic(free_body, data)]:
        with pytest.raises(RuntimeError, match=pattern) as error:
            step()
        texts.add(str(error.value))
    assert len(texts) == 1
    data_uid, model_uid = re.match(pattern, texts.pop()).groups()
    assert data_uid != model_uid
    assert data.dof_pos.tolist() == [0, 0, 1, 0, 0, 0, 1]


def test_step_n_checks(free_body):
    data = velorin.SceneData(free_body)
    free_body.step_n(data, 0)
    assert data.dof_pos.tolist() == [0, 0, 1, 0, 0, 0, 1]
    with pytest.raises(RuntimeError, match="step count exceeds u32::MAX"):
        free_body.step_n(data, 2**32)
    for error in (OverflowError, ValueError):
        with pytest.raises(error, match="^argument 'n': can't convert negative int to unsigned$"):
            free_body.step_n(data, -1)
    with pytest.raises(OverflowError, match="^argument 'n': 18446744073709551616 is too large, "
                                            "the largest accepted is 18446744073709551615$"):
        free_body.step_n(data, 2**64)
    with pytest.raises(TypeError, match="argument 'data'"):
        free_body.step(np.zeros(3))


def test_step_arguments_by_position_or_name(free_body):
    data = velorin.SceneData(free_body)
    free_body.step_n(n=2, data=data)
    free_body.step(data=data)
    assert data.dof_vel[2] == pytest.approx(-0.2943)
    for call, text in [(lambda: free_body.step_n(data), "step_n() missing 1 required positional argument: 'n'"),
                       (lambda: free_body.step_n(), "step_n() missing 2 required positional arguments: 'data' and 'n'"),
                       (lambda: free_body.step(data, 1), "step() takes 1 positional argument but 2 were given"),
                       (lambda: free_body.step_n(data, 1, 2), "step_n() takes 2 positional arguments but 3 were given"),
                       (lambda: free_body.step_n(data, count=1), "step_n() got an unexpected keyword argument 'count'"),
                       (lambda: free_body.step_n(data, 1, data=data), "step_n() got multiple values for argument 'data'"),
                       (lambda: velorin.SceneModel.step(data, data), "descriptor 'step' for 'velorin.SceneModel' "
                                                                      "objects doesn't apply to a 'velorin.SceneData'")]:
        with pytest.raises(TypeError, match="^" + re.escape(text)):
            call()
    assert data.dof_vel[2] == pytest.approx(-0.2943)


def test_ctrl_c_stops_a_long_step_n_at_a_whole_step(arm):
    # Every world starts alike and swings: a whole step leaves them all at one state of a lone world's run.
    data = velorin.SceneData(arm, [1024])
    data.set_dof_vel(np.full((1024, arm.num_dof_vel), 2.0, np.float32))
    delay = 0.3
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    # Sent from outside as a terminal's Ctrl+C is: a thread of ours would wait for the interpreter lock.
    sender = subprocess.Popen([sys.executable, "-c", f"import os, signal, time; time.sleep({delay}); "
                               f"os.kill({os.getpid()}, signal.SIGINT)"])
    try:
        start = time.perf_counter()
        with pytest.raises(KeyboardInterrupt):
            arm.step_n(data, 200_000)  # several seconds
        late = time.perf_counter() - start - delay
    finally:
        sender.wait()
        signal.signal(signal.SIGINT, previous)
    assert late < 1.0
    positions, velocities = data.dof_pos, data.dof_vel
    assert (positions == positions[0]).all() and (velocities == velocities[0]).all()
    lone = velorin.SceneData(arm)
    lone.set_dof_vel(np.full(arm.num_dof_vel, 2.0, np.float32))
    for steps in range(1, 200_000):
        arm.step(lone)
        if (lone.dof_pos == positions[0]).all() and (lone.dof_vel == velocities[0]).all():
            break
    else:
        pytest.fail("the interrupted worlds are at no whole step of a lone world's run")
    # The worlds step on from there.
    arm.step_n(data, 10)
    arm.step_n(lone, 10)
    assert (data.dof_pos == lone.dof_pos).all() and not data.failed_worlds.any()


def test_queries_read_data_of_same_structure_and_refuse_others(free_body, pendulum):
    twin = load(SCENES / "free_body.kvr.json")
    data = velorin.SceneData(twin)
    twin.forward_kinematic(data)
    assert free_body.get_link_poses(data).shape == (1, 7)
    with pytest.raises(RuntimeError, match="SceneData does not fit this model: its worlds have 1 dof positions"):
        free_body.get_link_poses(velorin.SceneData(pendulum))


def rotation_of(q):
    x, y, z, w = q
    return np.array([
        [1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)],
        [2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)],
        [2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)],
    ])


def test_link_queries_agree(arm):
    data = velorin.SceneData(arm, [3])
    data.set_dof_pos(np.linspace(-1, 1, 3 * 7, dtype=np.float32).reshape(3, 7), arm)
    data.set_dof_vel(np.linspace(1, -1, 3 * 7, dtype=np.float32).reshape(3, 7))
    arm.step(data)
    arm.forward_kinematic(data)
    poses = arm.get_link_poses(data)
    mats = arm.get_link_rotation_mats(data)
    assert poses.shape == (3, 7, 7) and mats.shape == (3, 7, 3, 3)
    for pose, mat in zip(poses.reshape(-1, 7), mats.reshape(-1, 3, 3)):
        assert np.linalg.norm(pose[3:]) == pytest.approx(1, abs=1e-5)
        np.testing.assert_allclose(rotation_of(pose[3:]), mat, atol=1e-5)
    velocities = arm.get_link_velocities(data)
    np.testing.assert_array_equal(velocities[..., :3], arm.get_link_linear_velocities(data))
    np.testing.assert_array_equal(velocities[..., 3:], arm.get_link_angular_velocities(data))
    pos, quat, lin, ang = arm.get_link_states(data, quat_order="WXYZ")
    np.testing.assert_array_equal(pos, poses[..., :3])
    np.testing.assert_array_equal(quat, np.roll(poses[..., 3:], 1, axis=-1))
    np.testing.assert_array_equal(lin, velocities[..., :3])
    np.testing.assert_array_equal(ang, velocities[..., 3:])


def test_link_selection(arm):
    data = velorin.SceneData(arm, [8])
    arm.forward_kinematic(data)
    poses = arm.get_link_poses(data)
    selected = arm.get_link_poses(data, indices=[2, 0, 2])
    np.testing.assert_array_equal(selected, poses[:, [2, 0, 2]])
    assert arm.get_link_poses(data, indices=[]).shape == (8, 0, 7)
    assert arm.get_link_poses(data[velorin.DisjointIndices([1, 3])]).shape == (2, 7, 7)
    assert arm.get_link_poses(data[0]).shape == (7, 7)
    with pytest.raises(ValueError, match=r"^link index 7 is out of range \(num_links = 7\)$"):
        arm.get_link_poses(data, indices=[0, 7])
    with pytest.raises(TypeError, match="Can't extract `str` to `Vec`"):
        arm.get_link_poses(data, indices="01")
    out = np.zeros((8, 7, 3), np.float32)
    with pytest.raises(ValueError, match=r"^invalid quat_order `zyxw`: expected `xyzw` or `wxyz`$"):
        arm.get_link_states(data, quat_order="ZYXW", out_pos=out)
    assert not out.any()


@pytest.mark.parametrize("out, error, text", [
    (np.zeros((4, 3, 6), np.float32), ValueError,
     "output array shape [4, 3, 6] does not match expected shape [4, 3, 7]"),
    (np.zeros((4, 3, 7)), TypeError, "output array dtype float64 does not match expected dtype float32"),
    (np.zeros((4, 3, 7), ">f4"), TypeError, "output array dtype >f4 does not match expected dtype float32"),
    # The dtype is tested before the layout.
    (np.zeros((4, 3, 7), order="F"), TypeError, "output array dtype float64 does not match expected dtype float32"),
    (np.zeros((4, 7, 3), np.float32).transpose(0, 2, 1), ValueError, "output array must be C-contiguous"),
    (np.zeros((4, 3, 7), np.float32, order="F"), ValueError, "output array must be C-contiguous"),
])
def test_output_array_checks(arm, out, error, text):
    data = velorin.SceneData(arm, [4])
    with pytest.raises(error) as raised:
        arm.get_link_poses(data, indices=[0, 1, 2], out=out)
    assert str(raised.value) == text
    assert not out.any()


def test_output_array_written_in_place(arm):
    data = velorin.SceneData(arm, [4])
    arm.forward_kinematic(data)
    out = np.full((4, 3, 7), np.nan, np.float32)
    assert arm.get_link_poses(data, indices=[0, 1, 2], out=out) is out
    np.testing.assert_array_equal(out, arm.get_link_poses(data, indices=[0, 1, 2]))
    readonly = np.zeros((4, 3, 7), np.float32)
    readonly.flags.writeable = False
    with pytest.raises(ValueError, match="output array must be writable and not currently borrowed"):
        arm.get_link_poses(data, indices=[0, 1, 2], out=readonly)
    with pytest.raises(TypeError, match="argument 'out'"):
        arm.get_link_poses(data, out=[[0.0] * 7])


# (data batch, gravity shape, message or None)
SHAPE_CASES = [
    (None, (3,), None),
    (None, (1, 3), "Invalid array shape: [1, 3]. Expected shape: [3]."),
    ([4], (3,), None),
    ([4], (4, 3), None),
    ([4], (5, 3), "Invalid array shape: [5, 3]. Expected shape: [4, [3]] or [3]."),
    ([4], (5, 2), "Invalid array shape: [5, 2]. Expected shape: [N, [3]]."),
    ([4], (), "Invalid array shape: []. Expected shape: [N, [3]] or [3]."),
    ([4], (2,), "Invalid array shape: [2]. Expected shape: [3]."),
    ([4], (4, 1, 3), "Invalid array shape: [4, 1, 3]. Expected shape: [N, [3]]."),
]


@pytest.mark.parametrize("batch, shape, message", SHAPE_CASES)
def test_gravity_override_shapes(free_body, batch, shape, message):
    data = velorin.SceneData(free_body, batch) if batch else velorin.SceneData(free_body)
    gravity = np.full(shape, -1.0, np.float32)
    if message is None:
        free_body.set_gravity_override(data, gravity)
        assert np.all(free_body.get_gravity_override(data) == -1.0)
    else:
        with pytest.raises(ValueError) as error:
            free_body.set_gravity_override(data, gravity)
        assert str(error.value) == message
        assert np.all(free_body.get_gravity_override(data) == np.float32([0, 0, -9.81]))


def test_gravity_override_rows_per_world(free_body):
    # Every world reads its own row, whatever the array's order and type.
    data = velorin.SceneData(free_body, [4])
    for rows in (np.arange(12, dtype=np.float32).reshape(4, 3), np.arange(12.0).reshape(3, 4).T,
                 [[1, 2, 3], [4, 5, 6], [7, 8, 9], [10, 11, 12]]):
        free_body.set_gravity_override(data, rows)
        np.testing.assert_array_equal(free_body.get_gravity_override(data), np.asarray(rows, np.float32))


def test_gravity_override_moves_the_world(free_body):
    data = velorin.SceneData(free_body, [2])
    free_body.set_gravity_override(data[0], [0, 0, -1])
    # A vector that is not finite is refused before any world is written.
    for gravity, message in [([[0, 0, -5], [0, 0, np.nan]], "gravity override must be finite, got [0.0, 0.0, NaN]"),
                             ([np.inf, 0, 0], "gravity override must be finite, got [inf, 0.0, 0.0]")]:
        with pytest.raises(ValueError) as error:
            free_body.set_gravity_override(data, gravity)
        assert str(error.value) == message
        np.testing.assert_allclose(free_body.get_gravity_override(data), [[0, 0, -1], [0, 0, -9.81]])
    free_body.step(data)
    np.testing.assert_allclose(data.dof_vel[:, 2], [-0.01, -0.0981], rtol=1e-6)
    free_body.options.disable_gravity = True
    try:
        assert not free_body.get_gravity_override(data).any()
    finally:
        free_body.options.disable_gravity = False


def test_actuator_queries(arm, pendulum):
    data = velorin.SceneData(arm, [2])
    assert arm.get_actuator_ctrls(data).shape == (2, arm.num_actuators)
    assert pendulum.num_actuators == 0
    assert pendulum.get_actuator_ctrls(velorin.SceneData(pendulum)).shape == (0,)


def test_mesh_variant_sets_empty_without_sets(arm):
    assert arm.mesh_variant_sets == {}
    assert arm.mesh_variant_sets is not arm.mesh_variant_sets


def test_camera_poses():
    model = velorin.load_mjcf_str(
        '<mujoco><worldbody><camera name="c" pos="0 0 1"/>'
        '<body name="b" pos="1 0 0"><camera name="d" pos="0 0 2"/><joint type="hinge"/>'
        '<geom type="sphere" size="0.1"/></body></worldbody></mujoco>')
    data = velorin.SceneData(model, [2])
    model.step(data)
    np.testing.assert_allclose(model.get_camera_poses(data),
                               [[[0, 0, 1, 0, 0, 0, 1], [1, 0, 2, 0, 0, 0, 1]]] * 2, atol=1e-6)
    free = load(SCENES / "free_body.kvr.json")
    assert free.get_camera_poses(velorin.SceneData(free, [3])).shape == (3, 0, 7)
    # Worlds of a model with fewer cameras hold no poses for the missing ones: refused, not read past.
    with pytest.raises(RuntimeError, match="^the worlds hold 0 camera poses; the model's cameras need 2$"):
        model.get_camera_poses(velorin.SceneData(free, [2]))
    assert model.get_camera_poses(velorin.SceneData(free, [0])).shape == (0, 2, 7)


@pytest.fixture()
def backend_variable():
    """Sets VELORIN_SOLVER_BACKEND for the test and restores it afterwards."""
    before = os.environ.get("VELORIN_SOLVER_BACKEND")

    def set_backend(value):
        os.environ["VELORIN_SOLVER_BACKEND"] = value

    yield set_backend
    if before is None:
        os.environ.pop("VELORIN_SOLVER_BACKEND", None)
    else:
        os.environ["VELORIN_SOLVER_BACKEND"] = before


@pytest.mark.parametrize("worlds", [1, 64], ids=["one_world", "batch"])
def test_solver_backend_change_takes_effect_at_the_next_step(backend_variable, worlds):
    # Boxes and capsules resting on each other: the dense and the sparse solvers
    # reach the contact impulses by different sums, so their states part at the bit.
    model = load(REPO / "models" / "boxes_capsules.kvr.json")

    def run(first, then):
        data = velorin.SceneData(model, [worlds])
        backend_variable(first)
        model.step_n(data, 150)
        backend_variable(then)
        for _ in range(50):
            model.step(data)
        return data.dof_pos.copy()

    dense = run("dense", "dense")
    switched = run("dense", "sparse")
    sparse = run("sparse", "sparse")
    assert not np.array_equal(dense, switched), "the change after the first steps was not taken up"
    assert not np.array_equal(sparse, switched)
    # Anything else than the two exact names chooses by island size, here dense for every island.
    np.testing.assert_array_equal(run("dense", "Sparse"), dense)


# A hinged rod that gravity swings up against a range narrower than its limit
# margin: both sides of the limit act across the whole range.
NARROW_RANGE = ('<mujoco><compiler angle="radian"/><worldbody><body pos="0 0 1"><joint type="hinge" axis="0 1 0" limited="true" range="0 0.1" margin="0.2"/>'
                '<geom type="capsule" fromto="0 0 0 0.5 0 0" size="0.02"/></body></worldbody>'
                '<keyframe><key qpos="0.05"/></keyframe></mujoco>')


@pytest.mark.skipif(not peer.available(), reason="the peer simulator is not installed")
def test_a_range_narrower_than_its_margin_holds_the_joint_as_the_peer_does(tmp_path):
    path = tmp_path / "narrow.xml"
    path.write_text(NARROW_RANGE)
    model = load(path)
    assert model.joints[0].range.tolist() == [[0.0, pytest.approx(0.1)]]
    data = velorin.SceneData(model)
    data.set_dof_pos([0.05], model)
    model.step_n(data, 1000)
    qpos, _ = peer.step(path, 1000)
    assert 0.0 < data.dof_pos[0] < 0.1
    assert data.dof_pos[0] == pytest.approx(qpos[0], abs=1e-3)
