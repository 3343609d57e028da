"""Images of a launched scene's dynamic textures: a per-instance texture as one tile per world (lavapipe)."""

import numpy as np
import pytest

import velorin
from velorin import render

# A box per world under a camera looking down at it: its top shows `live`, one 4x2 tile per world in an
# atlas two tiles wide; the small box above it shows `one`, a texture all worlds share.
SCENE = """<mujoco><asset>
  <texture name="live" type="2d" builtin="dynamic" width="4" height="2" nchannel="4" _perinstance="true"/>
  <texture name="one" type="2d" builtin="dynamic" width="3" height="2"/>
  <material name="m" texture="live"/><material name="n" texture="one"/>
</asset><worldbody>
  <light pos="0 0 3" dir="0 0 -1"/>
  <body name="b" pos="0 0 0.3"><freejoint/><geom type="box" size="0.3 0.3 0.3" material="m"/>
  <geom type="box" size="0.05 0.05 0.05" pos="0.25 0.25 0.4" material="n"/></body>
</worldbody></mujoco>"""
WORLDS = 3
SPACING = 3.0
RED, GREEN, BLUE = [255, 0, 0, 255], [0, 255, 0, 255], [0, 0, 255, 255]


@pytest.fixture(scope="module")
def launched():
    model = velorin.load_mjcf_str(SCENE)
    data = velorin.SceneData(model, [WORLDS])
    model.step(data)
    app = render.RenderApp(headless=True)
    app.launch(model, batch=WORLDS, render_offset=[[SPACING * w, 0, 0] for w in range(WORLDS)])
    app.sync(data)
    yield app, data
    app.close()


def test_per_instance_texture_reads_and_writes_one_tile_per_world(launched):
    app, _ = launched
    live = app.get_texture_image("live")
    assert live.pixels.shape == (WORLDS, 2, 4, 4) and live.pixels.dtype == np.uint8
    tiles = np.arange(WORLDS * 2 * 4 * 4, dtype=np.uint8).reshape(WORLDS, 2, 4, 4)
    live.pixels = tiles
    np.testing.assert_array_equal(live.pixels, tiles)
    # Another image of the same texture sees the same asset.
    np.testing.assert_array_equal(app.get_texture_image("live").pixels, tiles)
    cases = [
        (np.zeros((2, 4, 4), np.uint8), render.InvalidArgumentError,
         "Per-instance texture requires a 4D pixel array (num_instances, height, width, channels), got 3D"),
        (np.zeros((WORLDS, 2, 4, 4), np.float32), TypeError, "argument 'pixels': "),
        (np.zeros((WORLDS, 2, 4, 2), np.uint8), render.InvalidArgumentError,
         "pixels must have 3 (RGB) or 4 (RGBA) channels, got 2"),
        (np.zeros((WORLDS, 4, 2, 4), np.uint8), render.InvalidArgumentError,
         "Tile pixels (2x4) must match tile size (4x2)"),
        (np.zeros((WORLDS + 1, 2, 4, 4), np.uint8), render.InvalidArgumentError,
         f"Batch size {WORLDS + 1} must match num_instances {WORLDS}"),
        (np.zeros((4, 2, WORLDS, 4), np.uint8).transpose(2, 1, 0, 3), render.InvalidArgumentError,
         "pixels must be contiguous in memory"),
        (np.zeros((WORLDS, 2, 4, 3), np.uint8), render.InvalidArgumentError,
         "pixels have 3 channels but atlas image has 4 channels"),
    ]
    for pixels, error, text in cases:
        with pytest.raises(error) as raised:
            live.pixels = pixels
        assert str(raised.value).startswith(text), str(raised.value)
    np.testing.assert_array_equal(live.pixels, tiles)
    one = app.get_texture_image("one")
    assert one.pixels.shape == (2, 3, 3)


def top_colour(app, data, world):
    """The mean colour at the centre of the system camera's view straight down on world's box."""
    camera = app.system_camera
    camera.set_view([SPACING * world, 0, 0.6], 2.0, -89.0, 90.0)
    app.sync(data)
    task = camera.capture()
    app.sync(data, wait=True)
    pixels = task.take_image().pixels.astype(int)[..., :3]
    h, w = pixels.shape[:2]
    return pixels[h // 2 - 5:h // 2 + 5, w // 2 - 5:w // 2 + 5].reshape(-1, 3).mean(axis=0)


def test_written_tiles_are_rendered_on_their_own_world(launched):
    app, data = launched
    app.get_texture_image("live").pixels = np.array([np.full((2, 4, 4), c, np.uint8) for c in (RED, GREEN, BLUE)])
    app.get_texture_image("one").pixels = np.full((2, 3, 3), 255, np.uint8)
    for world, channel in enumerate((0, 1, 2)):
        colour = top_colour(app, data, world)
        others = [c for c in range(3) if c != channel]
        assert colour[channel] > 60 and all(colour[channel] > 2 * colour[c] for c in others), (world, colour)
