"""Exported batch buffers as tensors: the records, and world tiles read through DLPack (lavapipe)."""

import numpy as np
import pytest

import velorin
from velorin import render
from velorin.render import _exper

# A red box on a free body beside a camera looking down at the origin; world 1 moves it under the camera.
SCENE = """<mujoco><worldbody>
  <light pos="0 -1 3" dir="0 0.3 -1"/>
  <camera name="top" pos="0 0 3"/>
  <geom type="plane" size="2 2 0.1" rgba="0.3 0.3 0.3 1"/>
  <body name="box" pos="1.5 0 0.2"><freejoint/><geom type="box" size="0.2 0.2 0.2" rgba="0.8 0.1 0.1 1"/></body>
</worldbody></mujoco>"""


def is_red(pixel):
    return pixel[0] > 2 * pixel[1] + 0.1 and pixel[0] > 2 * pixel[2] + 0.1


@pytest.fixture(scope="module")
def exported():
    """Two worlds launched into an exporting app, the batch buffer captured once."""
    model = velorin.load_mjcf_str(SCENE)
    data = velorin.SceneData(model, [2])
    box = next(body for body in model.bodies if body.name == "box")
    box.set_dof_pos(data[1], [0.0, 0.0, 0.2, 0.0, 0.0, 0.0, 1.0])
    model.step(data)
    app = _exper.exporting_render_app()
    # Each world under its own light (a shared one stands in world 0 only).
    app.launch(model, batch=2, render_offset=[[0, 0, 0], [5, 0, 0]],
               render_settings=render.RenderSettings(False, True, True, True, False))
    app.sync(data)
    task = app.get_camera(0).capture()
    app.sync(data, wait=True)
    image = task.take_image()
    yield app, model, data, image
    app.close()


def test_a_capture_of_the_batch_buffer_is_a_tensor(exported):
    app, _, _, image = exported
    tensor = _exper.image_to_tensor(image)
    assert isinstance(tensor, _exper.Tensor)
    n, c, h, w = tensor.shape
    assert (n, c) == (2, 4) and h == w
    assert tensor.stride() == [c * h * w, 1, w * c, c]
    assert tensor.numel() == n * c * h * w
    assert (tensor.dim(), tensor.element_size(), tensor.dtype, tensor.device) == (4, 4, "float32", "cpu")
    assert tensor.__dlpack_device__() == (1, 0), "the host, as device says"
    with pytest.raises(KeyError, match="Camera target can not be accessed as CPU image"):
        image.pixels
    with pytest.raises(KeyError, match="Camera target can not be accessed as CPU image"):
        image.pixels = np.zeros((4, 4, 4), np.uint8)
    with pytest.raises(TypeError):
        _exper.Tensor()


def test_world_tiles_read_through_dlpack(exported):
    app, _, _, image = exported
    tensor = _exper.image_to_tensor(image)
    assert tensor.__dlpack_device__() == (1, 0)
    batch = np.from_dlpack(tensor)
    assert batch.dtype == np.float32 and batch.shape == tuple(tensor.shape)
    assert [s // 4 for s in batch.strides] == tensor.stride()
    tiles = batch.transpose(0, 2, 3, 1)  # (N, H, W, C) as the memory lies
    centre = tiles.shape[1] // 2
    assert is_red(tiles[1, centre, centre]), "world 1's box under its camera"
    assert not is_red(tiles[0, centre, centre]), "world 0's ground"
    assert tiles[0, centre, centre, 3] == 1.0
    # A second export maps the same memory again.
    again = np.from_dlpack(_exper.image_to_tensor(image))
    assert again.__array_interface__["data"][0] == batch.__array_interface__["data"][0]
    np.testing.assert_array_equal(again, batch)


def test_dlpack_capsules(exported):
    _, _, _, image = exported
    tensor = _exper.image_to_tensor(image)
    capsule = tensor.__dlpack__()
    assert type(capsule).__name__ == "PyCapsule" and "dltensor" in repr(capsule)
    del capsule  # unconsumed: the capsule frees its tensor
    with pytest.raises(ValueError):
        tensor.__dlpack__(stream=1)
    # No CUDA driver here: the device export refuses after its checks.
    with pytest.raises(Exception) as raised:
        tensor.to_dlpack()
    assert str(raised.value) == "CUDA is not available, can not convert buffer to dlpack."


def test_images_without_a_tensor(exported):
    app, _, data, _ = exported
    cpu = app.create_image(np.zeros((4, 4, 3), np.uint8))
    assert _exper.image_to_tensor(cpu) is None
    task = app.system_camera.capture()
    app.sync(data, wait=True)
    assert _exper.image_to_tensor(task.take_image()) is None
    with pytest.raises(TypeError) as raised:
        _exper.image_to_tensor(1)
    assert str(raised.value).startswith("argument 'py_image': ")


def test_plain_apps_capture_images_not_buffers():
    model = velorin.load_mjcf_str(SCENE)
    data = velorin.SceneData(model, [2])
    model.step(data)
    with render.RenderApp(headless=True) as app:
        app.launch(model, batch=2)
        app.sync(data)
        task = app.get_camera(0).capture()
        app.sync(data, wait=True)
        image = task.take_image()
        assert image.pixels.ndim == 3
        assert _exper.image_to_tensor(image) is None


def test_closed_app_answers_none():
    model = velorin.load_mjcf_str(SCENE)
    data = velorin.SceneData(model, [2])
    model.step(data)
    app = _exper.exporting_render_app()
    app.launch(model, batch=2)
    app.sync(data)
    task = app.get_camera(0).capture()
    app.sync(data, wait=True)
    image = task.take_image()
    assert _exper.image_to_tensor(image) is not None
    app.close()
    assert _exper.image_to_tensor(image) is None
