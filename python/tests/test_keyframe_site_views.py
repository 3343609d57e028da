"""Keyframe and Site."""

import math
import re

import numpy as np
import pytest

import peer
import velorin
from element_scenes import ROBOT, STILL, robot

QPOS = [0, 0, 2, 1, 0, 0, 0, 0.5, 1, 0, 0, 0, 0.25, 0.1, 0.2, 0.3]
# As stored: the reader turns MJCF's (w, x, y, z) into (x, y, z, w).
STORED = [0, 0, 2, 0, 0, 0, 1, 0.5, 0, 0, 0, 1, 0.25, 0.1, 0.2, 0.3]
HOME = f'<keyframe><key name="home" time="0.5" qpos="{" ".join(map(str, QPOS))}" ctrl="1 2 3 4"/>' \
       '<key qvel="' + " ".join(["0.5"] * 14) + '"/></keyframe>'


@pytest.fixture(scope="module")
def model():
    return robot(keys=HOME)


def test_keyframe_properties(model):
    home, bare = model.keyframes
    assert model.keyframes[0] is home and model.num_keyframes == 2
    assert home.name == "home" and home.time == 0.5 and bare.name is None and bare.time is None
    np.testing.assert_array_equal(home.dof_pos, np.float32(STORED))
    assert home.dof_vel.shape == (0,) and bare.ctrl.shape == (0,)
    np.testing.assert_array_equal(home.ctrl, [1, 2, 3, 4])


def test_apply_writes_the_selected_worlds_and_leaves_poses_stale(model):
    home = model.keyframes[0]
    data = velorin.SceneData(model, [4])
    model.forward_kinematic(data)
    poses = model.links[0].get_pose(data)
    home.apply(data.get(np.array([False, True, False, True])))
    np.testing.assert_array_equal(data.dof_pos[[1, 3]], np.float32([STORED, STORED]))
    np.testing.assert_array_equal(data.actuator_ctrls[[1, 3]], [[1, 2, 3, 4]] * 2)
    assert list(data.dof_pos[0]) != STORED
    np.testing.assert_array_equal(model.links[0].get_pose(data), poses)
    model.forward_kinematic(data)
    np.testing.assert_allclose(model.links[0].get_pose(data)[1], [0, 0, 2, 0, 0, 0, 1], atol=1e-6)
    # Velocities only: positions and controls keep their values.
    model.keyframes[1].apply(data)
    np.testing.assert_array_equal(data.dof_vel, np.full((4, 14), 0.5, dtype=np.float32))
    np.testing.assert_array_equal(data.dof_pos[1], np.float32(STORED))


def test_apply_refuses_data_of_another_model(model):
    data = velorin.SceneData(robot(keys=HOME), [2])
    before = data.dof_pos.copy()
    with pytest.raises(RuntimeError, match="SceneData belongs to model with UID"):
        model.keyframes[0].apply(data)
    np.testing.assert_array_equal(data.dof_pos, before)


def test_apply_refuses_a_keyframe_the_world_cannot_take():
    # A base quaternion of length 2: refused before any world is written.
    bad = list(QPOS)
    bad[3] = 2
    model = robot(keys=f'<keyframe><key qpos="{" ".join(map(str, bad))}"/></keyframe>')
    data = velorin.SceneData(model, [2])
    before = data.dof_pos.copy()
    with pytest.raises(ValueError):
        model.keyframes[0].apply(data)
    np.testing.assert_array_equal(data.dof_pos, before)


@pytest.mark.parametrize("fields, message", [
    (dict(dof_pos=[1.0, 2.0, 3.0]), "keyframe dof_pos has 3 values, the world has 0"),
    (dict(time=math.nan), "keyframe time nan s is not a finite non-negative duration"),
])
def test_apply_refuses_what_other_scene_sources_allow(fields, message):
    world = velorin.kvr.World()
    body = velorin.kvr.Body()
    body.link = velorin.kvr.Link()
    world.hierarchy.bodies.append(body)
    frame = velorin.kvr.Keyframe()
    for name, value in fields.items():
        setattr(frame, name, value)
    world.keyframes.append(frame)
    model = velorin.kvr.build(world)
    with pytest.raises(ValueError) as raised:
        model.keyframes[0].apply(velorin.SceneData(model, [2]))
    assert str(raised.value) == message


def robot_with_key(**fields):
    """The robot compiled from a scene whose one key frame holds the given lists, of any length."""
    world = velorin.kvr.from_str(ROBOT.format(still=STILL.format(timestep=0.002), keys=""), "mjcf")
    frame = velorin.kvr.Keyframe()
    for name, value in fields.items():
        setattr(frame, name, value)
    world.keyframes = [frame]
    return velorin.kvr.build(world)


START_POS = [1, 2, 3, 0, 0, 0, 1, 0.1, 0, 0, 0, 1, 0.2, 0.3, 0.4, 0.5]
START_VEL = [float(i) for i in range(14)]
START_CTRL = [5, 6, 7, 8]


def started(model):
    data = velorin.SceneData(model, [2])
    data.set_dof_pos(np.float32([START_POS] * 2), model)
    data.set_dof_vel(np.float32([START_VEL] * 2))
    data.actuator_ctrls = np.float32([START_CTRL] * 2)
    return data


@pytest.mark.parametrize("fields, pos, vel, ctrl", [
    (dict(dof_pos=[0, 0, 2, 0, 0, 1, 0, 0.5]), [0, 0, 2, 0, 0, 1, 0, 0.5] + START_POS[8:], START_VEL, START_CTRL),
    (dict(dof_vel=[-1, -2, -3]), START_POS, [-1, -2, -3] + START_VEL[3:], START_CTRL),
    (dict(time=-1.0, ctrl=[1, 2, 3, 4]), START_POS, START_VEL, [1, 2, 3, 4]),
    (dict(ctrl=[1, 2]), START_POS, START_VEL, [1, 2, 7, 8]),
])
def test_apply_writes_the_prefix_of_a_short_list(fields, pos, vel, ctrl):
    model = robot_with_key(**fields)
    data = started(model)
    model.keyframes[0].apply(data)
    np.testing.assert_array_equal(data.dof_pos, np.float32([pos] * 2))
    np.testing.assert_array_equal(data.dof_vel, np.float32([vel] * 2))
    np.testing.assert_array_equal(data.actuator_ctrls, np.float32([ctrl] * 2))


@pytest.mark.parametrize("dof_pos, message", [
    ([0, 0, 2, 0, 0], "The dof pos has 5 values and ends inside the quaternion at index 3."),
    ([0, 0, 2, 0, 0, 0, 1, 0.5, 0, 0], "The dof pos has 10 values and ends inside the quaternion at index 8."),
    ([0, 0, 2, 0, 0, 0, 2, 0.5],
     "The dof pos at index 3 is invalid: [0.0, 0.0, 0.0, 2.0], it should be a normalized quaternion."),
])
def test_apply_refuses_a_prefix_leaving_a_quaternion_not_unit(dof_pos, message):
    model = robot_with_key(dof_pos=dof_pos)
    data = started(model)
    with pytest.raises(ValueError) as raised:
        model.keyframes[0].apply(data)
    assert str(raised.value) == message
    np.testing.assert_array_equal(data.dof_pos, np.float32([START_POS] * 2))


def test_world_site(model):
    site = model.get_site("world_site")
    assert site.parent_link is None and site.name == "world_site" and len(site.dof_vel_indices) == 0
    data = velorin.SceneData(model, [2])
    model.forward_kinematic(data)
    assert site.get_jacobian(data).shape == (2, 6, 0)
    np.testing.assert_allclose(site.get_pose(data), [[1, 2, 3, 0, 0, 0, 1]] * 2)
    np.testing.assert_array_equal(site.local_quat, [0, 0, 0, 1])


def test_site_on_three_hinges(model):
    tip = model.get_site("tip")
    arm = model.get_body("arm")
    assert tip.dof_vel_indices.dtype == np.int64
    # Link by link from the site's own toward the root: a3, a2, a1.
    assert list(tip.dof_vel_indices) == [j.dof_vel_index for j in reversed(arm.joints)]
    data = velorin.SceneData(model)
    model.forward_kinematic(data)
    jacobian = tip.get_jacobian(data)
    assert jacobian.shape == (6, 3)
    np.testing.assert_allclose(jacobian[:3], [[1, 0, 0], [0, 1, 0], [0, 0, 1]], atol=1e-6)
    # The tip lies 0.5, 1 and 1.5 along x from the axes of a3, a2 and a1: v = axis × r.
    np.testing.assert_allclose(jacobian[3:], [[0, 0, 0], [0, 0, 1.5], [0, -1, 0]], atol=1e-6)
    np.testing.assert_allclose(tip.get_position(data), [1.5, 2, 0], atol=1e-6)


def test_site_jacobian_before_any_step(model):
    """A new world holds no dof axes until a step or forward kinematics computes them."""
    tip = model.get_site("tip")
    data = velorin.SceneData(model, [2])
    with pytest.raises(RuntimeError) as raised:
        tip.get_jacobian(data)
    assert type(raised.value).__name__ == "RuntimeError"
    assert str(raised.value) == ("the world has been neither stepped nor run through forward kinematics and holds no "
                                 "dof axes yet")
    model.forward_kinematic(data)
    np.testing.assert_allclose(tip.get_jacobian(data)[:, 3:], [[[0, 0, 0], [0, 0, 1.5], [0, -1, 0]]] * 2, atol=1e-6)

def test_site_pose_agrees_with_its_matrix(model):
    tip = model.get_site("tip")
    data = velorin.SceneData(model)
    model.get_joint("a1").set_dof_pos(data, [math.pi])
    model.forward_kinematic(data)
    pose, matrix = tip.get_pose(data), tip.get_rotation_mat(data)
    x, y, z, w = pose[3:]
    expected = [[w * w + x * x - y * y - z * z, 2 * (x * y - z * w), 2 * (x * z + y * w)],
                [2 * (x * y + z * w), w * w - x * x + y * y - z * z, 2 * (y * z - x * w)],
                [2 * (x * z - y * w), 2 * (y * z + x * w), w * w - x * x - y * y + z * z]]
    np.testing.assert_allclose(matrix, expected, atol=1e-6)
    np.testing.assert_allclose(pose[:3], tip.get_position(data))


@pytest.mark.skipif(not peer.available(), reason="the peer simulator is not installed")
def test_link_and_site_poses_and_jacobian_against_the_peer_simulator(tmp_path):
    import ctypes

    base, ball = np.array([0.9, 0.1, 0.3, 0.2]), np.array([0.8, 0.2, 0.4, 0.4])
    qpos_peer = [0.1, -0.2, 1.0, *(base / np.linalg.norm(base)), 0.4, *(ball / np.linalg.norm(ball)), 0.05,
                 0.7, -0.5, 0.9]
    path = tmp_path / "robot.xml"
    scene = ROBOT.format(still=STILL.format(timestep=0.002),
                         keys=f'<keyframe><key qpos="{" ".join(map(str, qpos_peer))}"/></keyframe>')
    # The peer's version reads no kv on position servos; the kinematics need no actuators.
    path.write_text(re.sub(r"<actuator>.*</actuator>", "", scene, flags=re.S))
    with peer.loaded(path) as (mj, peer_model, peer_data):
        mj.mj_forward.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        mj.mj_jacSite.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int]
        mj.mj_name2id.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_char_p]
        mj.mj_resetDataKeyframe(peer_model, peer_data, 0)
        mj.mj_forward(peer_model, peer_data)
        nv = 14
        linear, angular = (ctypes.c_double * (3 * nv))(), (ctypes.c_double * (3 * nv))()
        mj.mj_jacSite(peer_model, peer_data, linear, angular, mj.mj_name2id(peer_model, 6, b"tip"))
        peer_linear = np.array(linear).reshape(3, nv)
        peer_angular = np.array(angular).reshape(3, nv)
        site_xpos, site_xmat, body_xpos, body_xmat = (
            np.array(values)
            for values in peer.read_sections(mj, peer_model, peer_data, ("SITE_XPOS", "SITE_XMAT", "XPOS", "XMAT")))

    model = velorin._load_model_from_mjcf_urdf_file(str(path))
    data = velorin.SceneData(model)
    model.keyframes[0].apply(data)
    model.forward_kinematic(data)
    tip = model.get_site("tip")
    np.testing.assert_allclose(tip.get_position(data), site_xpos.reshape(2, 3)[1], atol=1e-5)
    np.testing.assert_allclose(tip.get_rotation_mat(data), site_xmat.reshape(2, 3, 3)[1], atol=1e-5)
    # The peer's bodies are the world, then the links in order.
    for link in model.links:
        np.testing.assert_allclose(link.get_position(data), body_xpos.reshape(-1, 3)[link.index + 1], atol=1e-5)
        np.testing.assert_allclose(link.get_rotation_mat(data), body_xmat.reshape(-1, 3, 3)[link.index + 1],
                                   atol=1e-5)
    columns = list(tip.dof_vel_indices)
    jacobian = tip.get_jacobian(data)
    np.testing.assert_allclose(jacobian[:3], peer_angular[:, columns], atol=1e-5)
    np.testing.assert_allclose(jacobian[3:], peer_linear[:, columns], atol=1e-5)
