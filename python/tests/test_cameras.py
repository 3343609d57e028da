"""The camera manager and camera views: lookup by index, name and slice,
settings written to the model's camera table, render targets, and poses per
world."""

import numpy as np
import pytest

import velorin

SCENE = """<mujoco><worldbody>
  <geom name="floor" type="plane" size="5 5 0.1"/>
  <camera name="overhead" pos="0 0 5"/>
  <body name="cart" pos="1 0 1"><freejoint/><geom type="box" size="0.1 0.1 0.1"/>
    <camera name="onboard" pos="0 0 0.5"/></body>
  <camera name="side" pos="0 -4 1" euler="90 0 0"/>
</worldbody></mujoco>"""


@pytest.fixture
def scene():
    return velorin.load_mjcf_str(SCENE)


@pytest.fixture(scope="module")
def bare():
    return velorin.load_mjcf_str('<mujoco><worldbody><geom type="plane" size="1 1 0.1"/></worldbody></mujoco>')


def test_lookup_by_index_name_and_slice(scene):
    cameras = scene.cameras
    assert cameras is scene.cameras and len(cameras) == 3
    listed = cameras.tolist()
    assert listed == cameras.cameras and listed is not cameras.tolist()
    assert [c.name for c in listed] == ["overhead", "side", "onboard"]  # world cameras first
    index = cameras.get_index("onboard")
    assert cameras["onboard"] is cameras[index] is listed[index] and index == 2
    assert cameras[-1:] == [listed[-1]] and cameras[::-2] == [listed[2], listed[0]]
    assert cameras.get_index("nose") is None and cameras.model is scene
    assert listed[1].model is scene and listed[1].index == 1


@pytest.mark.parametrize("key, error, text", [
    (3, IndexError, r"^Camera index 3 out of range \(length: 3\)$"),
    ("nose", IndexError, "^Camera 'nose' not found$"),
    (-1, TypeError, "^index must be int, str, or slice$"),
    (1.0, TypeError, "^index must be int, str, or slice$"),
    (True, TypeError, "^index must be int, str, or slice$"),
    (np.True_, TypeError, "^index must be int, str, or slice$"),
    (slice(None, None, 0), ValueError, "^slice step cannot be zero$"),
])
def test_lookup_refusals(scene, key, error, text):
    with pytest.raises(error, match=text):
        scene.cameras[key]


def test_a_model_without_cameras(bare):
    cameras = bare.cameras
    assert len(cameras) == 0 and cameras.tolist() == [] and cameras.get_index("any") is None
    assert cameras.system_render_target == "window"
    with pytest.raises(IndexError, match=r"^Camera index 0 out of range \(length: 0\)$"):
        cameras[0]
    assert cameras[-1:] == []


def test_render_targets(scene):
    camera = scene.cameras["overhead"]
    assert camera.render_target == "window"
    camera.set_render_target("image")
    assert camera.render_target == "image"
    with pytest.raises(ValueError, match="^Image width and height must be positive$"):
        camera.set_render_target("image", 0, 10)
    assert camera.render_target == "image"
    with pytest.raises(ValueError, match=r"^Invalid render target\. Use 'window' or 'image'\.$"):
        camera.set_render_target("Window")
    camera.set_render_target("window", 5, 5)
    assert camera.render_target == "window"
    with pytest.raises((TypeError, OverflowError), match="^argument 'w': "):
        camera.set_render_target("window", -1)
    with pytest.raises((TypeError, OverflowError), match="^argument 'h': "):
        camera.set_render_target("image", 1, 2**32)
    cameras = scene.cameras
    cameras.set_system_render_target("image", 64, 48)
    assert cameras.system_render_target == "image"
    with pytest.raises(ValueError, match="^Image width and height must be positive$"):
        cameras.set_system_render_target("image", 64, 0)
    assert cameras.system_render_target == "image"


@pytest.mark.parametrize("near, far, text", [
    (0.0, 10.0, "near = 0, far = 10"),
    (1.0, 1.0, "near = 1, far = 1"),
    (np.nan, 1.0, "near = NaN, far = 1"),
    (0.5, np.nan, "near = 0.5, far = NaN"),
    (0.5, np.inf, "near = 0.5, far = inf"),
])
def test_near_far_refusals(scene, near, far, text):
    camera = scene.cameras[0]
    before = (camera.near_plane, camera.far_plane)
    with pytest.raises(ValueError, match=f"^Invalid near and far plane values\\. {text}$"):
        camera.set_near_far(near, far)
    assert (camera.near_plane, camera.far_plane) == before


def test_settings_are_written_to_the_model(scene):
    camera = scene.cameras["onboard"]
    camera.set_near_far(0.01, 100.0)
    assert (camera.near_plane, camera.far_plane) == pytest.approx((0.01, 100.0))
    assert camera.fovy == pytest.approx(45.0)
    camera.segmentation = "id"
    camera.position_track = "fixed_world"
    camera.rotation_track = "look_at_link"
    camera.depth_only = True
    again = scene.cameras["onboard"]
    assert (again.segmentation, again.position_track, again.rotation_track, again.depth_only) == (
        "id", "fixed_world", "look_at_link", True)
    camera.segmentation = "disable"
    assert camera.segmentation == "disable"
    assert camera.track_target_link is None
    data = velorin.SceneData(scene, [2])
    scene.step(data)  # tracking modes take effect in the step


@pytest.mark.parametrize("name, value, error, text", [
    ("segmentation", "none", ValueError, "^Invalid segmentation mode: none$"),
    ("segmentation", None, TypeError, "^argument 'value': "),
    ("position_track", "look_at_link", ValueError, "^Invalid position track mode: look_at_link$"),
    ("position_track", 1, TypeError, "^argument 'track': "),
    ("rotation_track", "Free", ValueError, "^Invalid rotation track mode: Free$"),
    ("depth_only", 1.0, TypeError, "^argument 'value': "),
    ("track_target_link", "cart", TypeError, "^argument 'link': "),
])
def test_setting_refusals(scene, name, value, error, text):
    camera = scene.cameras[0]
    before = getattr(camera, name)
    with pytest.raises(error, match=text):
        setattr(camera, name, value)
    assert getattr(camera, name) == before
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        delattr(camera, name)


@pytest.mark.skipif(not hasattr(velorin.SceneModel, "get_link"), reason="needs the link views")
def test_links_of_cameras(scene):
    onboard = scene.cameras["onboard"]
    cart = scene.get_link("cart")
    assert onboard.link is cart and scene.cameras["overhead"].link is None
    onboard.track_target_link = cart
    assert onboard.track_target_link is cart
    other = velorin.load_mjcf_str(SCENE)
    with pytest.raises(ValueError, match="^track_target_link must be a link of the camera's model$"):
        onboard.track_target_link = other.get_link("cart")
    assert onboard.track_target_link is cart
    onboard.track_target_link = None
    assert onboard.track_target_link is None


def test_poses_per_world(scene):
    single, data = velorin.SceneData(scene), velorin.SceneData(scene, [3])
    overhead = scene.cameras["overhead"]
    assert overhead.get_pose(single).shape == (7,) and overhead.get_pose(data).shape == (3, 7)
    np.testing.assert_allclose(overhead.get_pose(data), [[0, 0, 5, 0, 0, 0, 1]] * 3, atol=1e-6)
    scene.step(data)
    for camera in scene.cameras.tolist():
        np.testing.assert_array_equal(camera.get_pose(data), scene.get_camera_poses(data)[:, camera.index])
    other = velorin.load_mjcf_str(SCENE)
    with pytest.raises(RuntimeError, match=r"^SceneData belongs to model with UID \d+, but the current model has"):
        overhead.get_pose(velorin.SceneData(other))
    with pytest.raises(TypeError, match="^No constructor defined for Camera$"):
        velorin.Camera()
    with pytest.raises(TypeError, match="^No constructor defined for CameraMgr$"):
        velorin.CameraMgr()
