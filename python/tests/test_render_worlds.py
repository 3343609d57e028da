"""Many worlds in one render service (lavapipe): each world lit by its own lights, display groups shown."""

import json
import subprocess
import sys

import numpy as np
import pytest

import velorin
from velorin import render
from velorin.render import _exper

from conftest import REPO, load
from x_screen import XScreen

# One lit grey box under a camera; every world gets its own copy of the light.
LIT_BOX = """<mujoco><worldbody>
  <light pos="0 -1 3" dir="0 0.3 -1"/>
  <camera name="top" pos="0 0 3" resolution="64 64"/>
  <body name="box" pos="0 0 0.2"><freejoint/><geom type="box" size="0.3 0.3 0.2" rgba="0.8 0.8 0.8 1"/></body>
</worldbody></mujoco>"""
WORLDS = 64
# The launch's default settings, but each world with its own lights: shared ones are world 0's and stay at
# its place, lighting only the worlds near it (in the system camera's captures and the batch tiles alike).
OWN_LIGHTS = render.RenderSettings(False, True, True, True, False)
OFFSETS = [[3.0 * (w % 8), 3.0 * (w // 8), 0.0] for w in range(WORLDS)]

GROUP3_BOX = """<mujoco><worldbody>
  <light pos="0 0 3" dir="0 0 -1"/>
  <body name="box" pos="0 0 0.2"><freejoint/><geom type="box" size="0.3 0.3 0.2" rgba="1 0 0 1" group="3"/></body>
</worldbody></mujoco>"""


def system_capture(app, data, lookat):
    camera = app.system_camera
    camera.set_view(lookat, distance=2.0, elevation=-60.0, azimuth=90.0)
    app.sync(data)
    task = camera.capture()
    app.sync(data, wait=True)
    return task.take_image().pixels


def batch_tiles(model, data, worlds, offsets, configure=lambda app: None, render_settings=OWN_LIGHTS):
    """Scene camera 0 of every world as the exporting app's batch tensor, (worlds, h, w, channels); each world
    under its own lights unless asked otherwise."""
    app = _exper.exporting_render_app()
    try:
        app.launch(model, batch=worlds, render_offset=offsets, render_settings=render_settings)
        configure(app)
        app.sync(data)
        task = app.get_camera(0).capture()
        app.sync(data, wait=True)
        return np.from_dlpack(_exper.image_to_tensor(task.take_image())).transpose(0, 2, 3, 1).copy()
    finally:
        app.close()


def single_capture(model, data, worlds, offsets):
    """World 0's scene camera 0 as one capture, (h, w, channels), every world under its own lights."""
    with render.RenderApp(headless=True) as app:
        app.launch(model, batch=worlds, render_offset=offsets, render_settings=OWN_LIGHTS)
        app.sync(data)
        task = app.get_camera(0).capture()
        app.sync(data, wait=True)
        return task.take_image().pixels


def single_and_tiles(model, worlds):
    """World 0's single capture of scene camera 0 and the batch tiles of every world, colour in 0..1, worlds 3 m
    apart, each under its own lights."""
    data = velorin.SceneData(model, [worlds])
    model.step(data)
    offsets = [[3.0 * w, 0.0, 0.0] for w in range(worlds)]
    single = single_capture(model, data, worlds, offsets)[..., :3] / 255.0
    return single, batch_tiles(model, data, worlds, offsets)[..., :3]


def close_colours(a, b):
    a, b = np.asarray(a, float)[:3], np.asarray(b, float)[:3]
    return np.all(np.abs(a - b) <= 0.05 * np.maximum(a, 1e-6)), (a, b)


@pytest.fixture(scope="module")
def lit_worlds():
    model = velorin.load_mjcf_str(LIT_BOX)
    data = velorin.SceneData(model, [WORLDS])
    model.step(data)
    return model, data


def test_the_last_world_is_lit_like_the_first(lit_worlds):
    model, data = lit_worlds
    with render.RenderApp(headless=True) as app:
        app.launch(model, batch=WORLDS, render_offset=OFFSETS, render_settings=OWN_LIGHTS)
        app.sync(data)
        first, last = (system_capture(app, data, OFFSETS[w][:2] + [0.2])[240, 320] for w in (0, WORLDS - 1))
    assert first[0] > 100, "world 0's box is lit"
    ok, colours = close_colours(last, first)
    assert ok, colours


def test_the_last_batch_tile_is_lit_like_the_first(lit_worlds):
    model, data = lit_worlds
    tiles = batch_tiles(model, data, WORLDS, OFFSETS)
    assert tiles.shape == (WORLDS, 64, 64, 4)
    centre = tiles[:, 32, 32]
    assert centre[0, 0] > 0.1, "tile 0's box is lit"
    ok, colours = close_colours(centre[-1], centre[0])
    assert ok, colours
    # Every tile alike, not only the last.
    np.testing.assert_allclose(tiles[32:].mean(), tiles[:32].mean(), rtol=0.05)


def group_capture(model, group3, lookat):
    data = velorin.SceneData(model)
    model.step(data)
    with render.RenderApp(headless=True) as app:
        app.launch(model)
        if group3:
            app.opt.set_group_vis(3, True)
        app.sync(data)
        camera = app.system_camera
        camera.set_view(lookat, distance=2.0, elevation=-30.0, azimuth=90.0)
        app.sync(data)
        task = camera.capture()
        app.sync(data, wait=True)
        return task.take_image().pixels.astype(int)


@pytest.mark.parametrize("scene", ["group3_box", "urdf_collision"])
def test_group_three_reaches_the_system_camera(scene):
    """A group-3 box, and a URDF robot whose only geometry is collision geometry (group 3)."""
    if scene == "group3_box":
        model, lookat = velorin.load_mjcf_str(GROUP3_BOX), [0.0, 0.0, 0.2]
    else:
        model, lookat = load(REPO / "models" / "quadruped12.urdf"), [0.0, 0.0, 0.3]
    drawn = []
    for group3 in (False, True):
        pixels = group_capture(model, group3, lookat)
        drawn.append((np.abs(pixels - pixels[2, 2]).sum(axis=2) > 30).sum())
    assert drawn[0] == 0, "hidden while group 3 is off"
    assert drawn[1] > 1000, "shown with group 3 on"


# A camera 2 m in front of a box's front face (y = -0.2), looking along +y.
FRONT_CAMERA = """<mujoco><worldbody>
  <camera name="front" pos="0 -2.2 0.5" euler="90 0 0"/>
  <body name="box" pos="0 0 0.5"><freejoint/><geom type="box" size="0.2 0.2 0.2" rgba="1 0 0 1"/></body>
</worldbody></mujoco>"""
FRONT_DISTANCE = 2.0


def mode_model(mode):
    model = velorin.load_mjcf_str(FRONT_CAMERA)
    camera = model.cameras[0]
    camera.set_render_target("image", 64, 48)
    if mode == "depth":
        camera.depth_only = True
    else:
        camera.segmentation = "id"
    return model


def box_id(model):
    """The segmentation id of the box's geometry: its index plus one."""
    return next(g.index for g in model.geoms if g.body is not None and g.body.name == "box") + 1


def check_mode_values(mode, values, box):
    """values (h, w, 1) of one world: the box in the middle, nothing at the corner."""
    h, w = values.shape[:2]
    centre, corner = values[h // 2, w // 2, 0], values[1, 1, 0]
    if mode == "depth":
        assert abs(centre - FRONT_DISTANCE) < 1e-3, centre
        assert np.isinf(corner)
    else:
        assert (centre, corner) == (box, 0)
        assert set(np.unique(values)) == {0, box}


def stepped_camera_capture(model):
    """Scene camera 0's capture of a new world stepped once, through a headless app."""
    data = velorin.SceneData(model)
    model.step(data)
    with render.RenderApp(headless=True) as app:
        app.launch(model)
        app.sync(data)
        task = app.get_camera(0).capture()
        app.sync(data, wait=True)
        return task.take_image().pixels


@pytest.mark.parametrize("mode", ["depth", "segmentation"])
def test_scene_camera_modes_reach_the_capture(mode):
    model = mode_model(mode)
    values = stepped_camera_capture(model)
    assert values.shape == (48, 64, 1)
    assert values.dtype == (np.float32 if mode == "depth" else np.uint32)
    check_mode_values(mode, values, box_id(model))


def halton(n, base):
    f, total = 1.0 / base, 0.0
    while n > 0:
        total += f * (n % base)
        n //= base
        f /= base
    return total


def srgb_byte(linear):
    encoded = 12.92 * linear if linear <= 0.0031308 else 1.055 * linear ** (1 / 2.4) - 0.055
    return round(255 * encoded)


def test_a_colourful_segmentation_camera_captures_the_colours_of_its_ids():
    """Colourful ids come back as the picture the camera shows: the background black, the box the colour of its id
    (0.1 + 0.8 of the Halton numbers of id + 10 in bases 2, 3 and 5, sRGB-encoded); they came back as the plain ids,
    one uint32 channel, the same image as an "id" camera's."""
    model = velorin.load_mjcf_str(FRONT_CAMERA)
    camera = model.cameras[0]
    camera.set_render_target("image", 64, 48)
    camera.segmentation = "colorful"
    pixels = stepped_camera_capture(model)
    assert pixels.shape == (48, 64, 4) and pixels.dtype == np.uint8
    n = box_id(model) + 10
    box = [srgb_byte(0.1 + 0.8 * halton(n, base)) for base in (2, 3, 5)] + [255]
    assert np.abs(pixels[24, 32].astype(int) - box).max() <= 1, pixels[24, 32]
    assert list(pixels[1, 1]) == [0, 0, 0, 255]
    colours = {tuple(p) for p in pixels.reshape(-1, 4)}
    assert colours == {(0, 0, 0, 255), tuple(pixels[24, 32])}, colours


def switch_output(camera, mode):
    camera.depth_only = mode == "depth"
    camera.segmentation = "id" if mode == "segmentation" else "disable"


def test_a_scene_cameras_output_switched_after_the_launch_reaches_the_next_captures():
    """Colour, then depth, then ids, then colour again, each set after the launch and captured in both worlds
    (world 0's camera here; every world's copy follows)."""
    model = velorin.load_mjcf_str(FRONT_CAMERA)
    camera = model.cameras[0]
    camera.set_render_target("image", 64, 48)
    data = velorin.SceneData(model, [2])
    model.step(data)
    with render.RenderApp(headless=True) as app:
        app.launch(model, batch=2, render_offset=[[0.0, 0.0, 0.0], [5.0, 0.0, 0.0]])
        for mode in ("colour", "depth", "segmentation", "colour"):
            switch_output(camera, mode)
            app.sync(data)
            task = app.get_camera(0).capture()
            app.sync(data, wait=True)
            values = task.take_image().pixels
            if mode == "colour":
                assert values.shape == (48, 64, 4) and values.dtype == np.uint8, mode
            else:
                assert values.shape == (48, 64, 1), mode
                assert values.dtype == (np.float32 if mode == "depth" else np.uint32), mode
                check_mode_values(mode, values, box_id(model))


LIT_FRONT_CAMERA = FRONT_CAMERA.replace("<worldbody>", '<worldbody><light pos="0 -2 3" dir="0 0.5 -1" directional="true"/>')


@pytest.mark.parametrize("near, far, shown, mode", [(0.1, 1.5, False, "colour"), (0.1, 1.9, True, "colour"),
                                                     (0.1, 2.5, True, "colour"), (3.2, 10.0, False, "colour"),
                                                     (0.1, 1.5, False, "depth"), (0.1, 1.9, True, "depth"),
                                                     (0.1, 1.5, False, "segmentation")])
def test_a_scene_cameras_far_plane_leaves_out_what_lies_wholly_beyond_it(near, far, shown, mode):
    """The box's faces lie 2 to 2.4 m ahead, its bounding sphere from 1.85 m: a far plane before that leaves it out
    of the capture, in colour, depth and ids, one that reaches into the sphere keeps it (the far plane culls; depth
    stays unbounded), as the near plane past the box leaves it out. The far plane changed nothing before."""
    model = velorin.load_mjcf_str(LIT_FRONT_CAMERA)
    camera = model.cameras[0]
    camera.set_render_target("image", 64, 48)
    camera.set_near_far(near, far)
    switch_output(camera, mode)
    pixels = stepped_camera_capture(model)
    if mode == "depth":
        box = np.isfinite(pixels[..., 0])
    elif mode == "segmentation":
        box = pixels[..., 0] != 0
    else:
        box = pixels[..., 0].astype(int) > 2 * pixels[..., 1].astype(int) + 20
    assert box[24, 32] == shown and (box.sum() > 100) == shown, (near, far, mode, box.sum())


def red_box_extent(pixels):
    """The red box's pixel columns and rows (first, last) in a colour capture."""
    ys, xs = np.nonzero(pixels[..., 0].astype(int) > 2 * pixels[..., 1].astype(int) + 20)
    return (xs.min(), xs.max()), (ys.min(), ys.max())


def test_a_render_target_set_after_the_launch_reaches_the_next_captures():
    """Image sizes, the window (a headless app's window camera draws at its own size) and a depth camera resized,
    each set after the launch: every capture has the size last set, the box centred and square (the aspect follows
    the image), its depth the camera's distance."""
    model = velorin.load_mjcf_str(LIT_FRONT_CAMERA)
    camera = model.cameras[0]
    data = velorin.SceneData(model, [2])
    model.step(data)
    with render.RenderApp(headless=True) as app:
        app.launch(model, batch=2, render_offset=[[0.0, 0.0, 0.0], [5.0, 0.0, 0.0]])
        for target, mode in [(("image", 64, 48), "colour"), (("image", 96, 40), "colour"), (("window",), "colour"),
                             (("image", 96, 40), "depth"), (("image", 32, 32), "depth"),
                             (("image", 32, 32), "colour")]:
            camera.set_render_target(*target)
            switch_output(camera, mode)
            app.sync(data)
            task = app.get_camera(0).capture()
            app.sync(data, wait=True)
            values = task.take_image().pixels
            h, w = (480, 640) if target == ("window",) else target[:0:-1]
            assert values.shape[:2] == (h, w), (target, values.shape)
            if mode == "depth":
                check_mode_values(mode, values, None)
                continue
            (x0, x1), (y0, y1) = red_box_extent(values)
            box = (target, x0, x1, y0, y1)
            assert abs((x0 + x1) / 2 - (w - 1) / 2) <= 1 and abs((y0 + y1) / 2 - (h - 1) / 2) <= 1, box
            assert abs((x1 - x0) - (y1 - y0)) <= 1, box


def test_a_batched_camera_switched_after_the_launch_is_refused_saying_why():
    model = velorin.load_mjcf_str(FRONT_CAMERA)
    camera = model.cameras[0]
    camera.set_render_target("image", 64, 48)
    data = velorin.SceneData(model, [2])
    model.step(data)
    app = _exper.exporting_render_app()
    try:
        app.launch(model, batch=2, render_offset=[[0.0, 0.0, 0.0], [5.0, 0.0, 0.0]])
        app.sync(data)
        camera.depth_only = True
        with pytest.raises(render.OtherRenderError) as raised:
            app.get_camera(0).capture()
        assert str(raised.value) == (
            "Camera 0 was switched to another output (depth_only or segmentation) after the launch: a batch draws "
            "its cameras into buffers made at the launch for their outputs then; launch in a new render app to "
            "capture the new output")
        camera.depth_only = False  # as launched: captured again
        task = app.get_camera(0).capture()
        app.sync(data, wait=True)
        assert _exper.image_to_tensor(task.take_image()).shape == [2, 4, 48, 48]
    finally:
        app.close()


def test_a_batch_rebuilt_after_its_buffers_were_handed_out_refuses_its_captures():
    """A second launch rebuilds the batch into new buffers, which the service announces only once in its life:
    the launch says so, and the captures after it fail saying why instead of answering with the old buffers,
    which nothing writes any more."""
    model = velorin.load_mjcf_str(LIT_BOX)
    data = velorin.SceneData(model, [2])
    model.forward_kinematic(data)
    offsets = [[0.0, 0.0, 0.0], [3.0, 0.0, 0.0]]
    app = _exper.exporting_render_app()
    try:
        app.launch(model, batch=2, render_offset=offsets)
        app.sync(data)
        task = app.get_camera(0).capture()
        app.sync(data, wait=True)
        assert _exper.image_to_tensor(task.take_image()).shape == [2, 4, 64, 64]
        with pytest.raises(render.OtherRenderError, match="^Unknown error:Could not get export buffer.$"):
            app.launch(model, batch=2, render_offset=offsets)
        app.sync(data)
        task = app.get_camera(0).capture()
        app.sync(data, wait=True)
        with pytest.raises(RuntimeError) as raised:
            task.take_image()
        assert str(raised.value) == (
            "Capture failed: The batch was rebuilt (launched again) after its exported buffers were handed to this "
            "app: its captures go to new buffers, and a render app is handed export buffers once; launch the model "
            "in a new render app to capture it")
    finally:
        app.close()


@pytest.mark.parametrize("mode", ["depth", "segmentation"])
def test_batched_camera_modes_give_each_world_the_same_values(mode):
    model = mode_model(mode)
    worlds = 16
    data = velorin.SceneData(model, [worlds])
    model.step(data)
    tiles = batch_tiles(model, data, worlds, [[3.0 * w, 0.0, 0.0] for w in range(worlds)])
    assert tiles.shape == (worlds, 48, 48, 1)  # square tiles of the target's shorter side
    box = box_id(model)
    for w in range(worlds):
        check_mode_values(mode, tiles[w], box)
    np.testing.assert_array_equal(tiles, np.broadcast_to(tiles[:1], tiles.shape))


def test_a_batch_tile_looks_like_the_single_capture_of_its_world():
    # Tone mapping and the sRGB encode of a single capture, in the batch tensor too; every world under its own
    # light, so that every tile shows what world 0's single capture shows.
    worlds = 4
    single, tiles = single_and_tiles(velorin.load_mjcf_str(LIT_BOX), worlds)
    assert single.shape == tiles.shape[1:] == (64, 64, 3)
    top = (slice(24, 40), slice(24, 40))  # the box's lit top face
    assert single[top].mean() > 0.3, "the single capture's box is lit"
    for w in range(worlds):
        np.testing.assert_allclose(tiles[w][top].mean(axis=(0, 1)), single[top].mean(axis=(0, 1)), rtol=0.03)


def with_tone_mapping(scene, method):
    """The MJCF scene with <visual><tonemapping method=...>; None leaves it out (the default)."""
    if method is None:
        return scene
    return scene.replace("<mujoco>", f'<mujoco><visual><tonemapping method="{method}"/></visual>', 1)


def aces_fitted_srgb(srgb):
    """The sRGB colours (0..1) of a picture drawn without tone mapping, as ACES fitted maps them."""
    linear = np.where(srgb <= 0.04045, srgb / 12.92, ((srgb + 0.055) / 1.055) ** 2.4)
    mapped = np.clip(linear * (2.51 * linear + 0.03) / (linear * (2.43 * linear + 0.59) + 0.14), 0.0, 1.0)
    return np.where(mapped <= 0.0031308, mapped * 12.92, 1.055 * mapped ** (1.0 / 2.4) - 0.055)


def test_scene_cameras_and_their_tiles_tone_map_as_the_scene_asks():
    """The scene's tone mapping reaches its cameras' captures and the batch tiles: "aces" draws the picture
    without tone mapping through ACES fitted, "none" (also what a scene without it gets) draws the linear
    colours; each world's tile shows what its single capture shows either way."""
    top = (slice(26, 38), slice(26, 38))  # inside the box's lit top face
    pictures = {}
    for method in (None, "none", "aces"):
        single, tiles = single_and_tiles(velorin.load_mjcf_str(with_tone_mapping(LIT_BOX, method)), 2)
        for w in range(2):
            np.testing.assert_allclose(tiles[w][top].mean(axis=(0, 1)), single[top].mean(axis=(0, 1)), rtol=0.03,
                                       err_msg=f"tile {w}, tone mapping {method}")
        pictures[method] = single[top]
    np.testing.assert_array_equal(pictures[None], pictures["none"])
    plain, aces = pictures["none"], pictures["aces"]
    assert 0.1 < plain.mean() < 0.9, "the face is lit and not clipped"
    assert np.abs(aces - plain).mean() > 0.05, "ACES changes the picture"
    np.testing.assert_allclose(aces, aces_fitted_srgb(plain), atol=3 / 255)


# Captures scene camera 0 of the scene (argv[1]) drawn in a window and prints the mean colour (0..1) of the
# middle of the window, where a 64 x 64 camera over LIT_BOX shows the box's top face.
WINDOW_CAPTURE = """
import json, sys, velorin
from velorin import render
model = velorin.load_mjcf_str(sys.argv[1])
model.cameras[0].set_render_target("window", 64, 64)
data = velorin.SceneData(model)
model.step(data)
with render.RenderApp(fps=30) as app:
    app.launch(model)
    app.sync(data, wait=True)
    task = app.get_camera(0).capture()
    app.sync(data, wait=True)
    pixels = task.take_image().pixels
h, w = pixels.shape[0] // 2, pixels.shape[1] // 2
print(json.dumps((pixels[h - 40:h + 40, w - 40:w + 40, :3].reshape(-1, 3).mean(axis=0) / 255.0).tolist()))
"""


def test_a_scene_camera_in_a_window_tone_maps_as_the_scene_asks():
    screen = XScreen()
    try:
        colours = {}
        for method in ("none", "aces"):
            run = subprocess.run([sys.executable, "-c", WINDOW_CAPTURE, with_tone_mapping(LIT_BOX, method)],
                                 env=screen.env, capture_output=True, text=True, timeout=120)
            assert run.returncode == 0, run.stderr[-2000:] + screen.server_log()
            colours[method] = np.array(json.loads(run.stdout.strip().splitlines()[-1]))
    finally:
        screen.close()
    assert 0.1 < colours["none"].mean() < 0.9, colours
    assert np.abs(colours["aces"] - colours["none"]).max() > 0.05, colours
    np.testing.assert_allclose(colours["aces"], aces_fitted_srgb(colours["none"]), atol=0.02)


# A camera wider than high over a red box to its right and a green one above the middle.
WIDE_CAMERA = """<mujoco><worldbody>
  <light pos="0 -1 3" dir="0 0.3 -1"/>
  <camera name="top" pos="0 0 3" resolution="32 24"/>
  <geom type="plane" size="2 2 0.1" rgba="0.3 0.3 0.3 1"/>
  <geom type="box" pos="0.9 0 0.2" size="0.2 0.2 0.2" rgba="0.8 0.1 0.1 1"/>
  <geom type="box" pos="0 0.5 0.2" size="0.2 0.2 0.2" rgba="0.1 0.8 0.1 1"/>
</worldbody></mujoco>"""


def test_a_wide_cameras_tiles_are_the_middle_of_its_capture():
    """A 32 x 24 camera's tiles are 24 x 24, the capture's middle 24 columns: each box where the capture has it,
    less the 4 columns cut on the left, and as wide (not squeezed to three quarters)."""
    single, tiles = single_and_tiles(velorin.load_mjcf_str(WIDE_CAMERA), 2)
    assert single.shape == (24, 32, 3) and tiles.shape == (2, 24, 24, 3)

    def box(image, channel):
        """Mean row, mean column and pixel count of the box of that colour."""
        others = [c for c in range(3) if c != channel]
        rows, columns = np.nonzero(np.all(image[..., [channel]] > 2 * image[..., others] + 0.05, axis=-1))
        return rows.mean(), columns.mean(), rows.size

    for channel in (0, 1):  # the red box, the green one
        row, column, area = box(single, channel)
        assert area > 8
        for tile in tiles:
            tile_row, tile_column, tile_area = box(tile, channel)
            assert abs(tile_row - row) < 0.5 and abs(tile_column + 4 - column) < 0.5
            assert abs(tile_area - area) <= 0.2 * area


# The arm of models/ under a scene camera, without lights of its own (lit by the head light and the ambient
# light, a uniform environment light) or with one over it as well.
def arm_under_camera(light):
    arm = (REPO / "models" / "arm7.xml").read_text()
    added = '<camera name="side" pos="0 -1.6 1.0" xyaxes="1 0 0 0 0.5 1" resolution="96 96"/>'
    if light:
        added += '<light pos="0.5 -1 3" dir="-0.1 0.3 -1"/>'
    # Under ACES, which the floor's brightness below is counted with.
    aces = '<visual><tonemapping method="aces"/></visual>'
    return velorin.load_mjcf_str(arm.replace("<worldbody>", aces + "<worldbody>" + added, 1))


@pytest.mark.parametrize("light", [False, True], ids=["lightless", "own-light"])
def test_the_tiles_are_lit_as_a_single_capture_of_the_camera(light):
    worlds = 4
    single, tiles = single_and_tiles(arm_under_camera(light), worlds)
    assert single.shape == tiles.shape[1:] == (96, 96, 3)
    floor = (slice(80, 92), slice(4, 24))  # in front of the arm's base
    red, green = single[..., 0], single[..., 1]
    orange = (red > 0.1) & (red > 1.8 * green)  # the lit side of the orange links, their edges left out
    orange[1:-1, 1:-1] &= orange[:-2, 1:-1] & orange[2:, 1:-1] & orange[1:-1, :-2] & orange[1:-1, 2:]
    assert single[floor].mean() > (0.5 if light else 0.1), "the floor is lit"
    assert orange.sum() > 30, "the orange links are in sight and lit"
    for w in range(worlds):
        np.testing.assert_allclose(tiles[w][floor].mean(axis=(0, 1)), single[floor].mean(axis=(0, 1)), atol=0.01,
                                   err_msg=f"tile {w}: floor")
        np.testing.assert_allclose(tiles[w][orange].mean(axis=0), single[orange].mean(axis=0), atol=0.01,
                                   err_msg=f"tile {w}: orange links")


# A cube mesh (0.4 m a side, its top face 2.6 m below the camera) lit from above; the mesh scale mirrors it or not.
MESH_CUBE = """<mujoco><asset><mesh name="cube" file="{obj}" scale="{scale}"/>
  <material name="grey" rgba="0.8 0.8 0.8 1"/></asset><worldbody>
  <light pos="0 -1 3" dir="0 0.3 -1"/>
  <camera name="top" pos="0 0 3" resolution="64 64"/>
  <body name="box" pos="0 0 0.2"><freejoint/><geom type="mesh" mesh="cube" material="grey"/></body>
</worldbody></mujoco>"""
CUBE_OBJ = """v -0.2 -0.2 -0.2\nv 0.2 -0.2 -0.2\nv 0.2 0.2 -0.2\nv -0.2 0.2 -0.2
v -0.2 -0.2 0.2\nv 0.2 -0.2 0.2\nv 0.2 0.2 0.2\nv -0.2 0.2 0.2
f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 3 4 8 7\nf 2 3 7 6\nf 1 5 8 4
"""


@pytest.mark.parametrize("both_sides", [False, True], ids=["one-sided", "double-sided"])
def test_a_mirrored_mesh_shows_in_the_tiles_as_in_a_single_capture(tmp_path, both_sides):
    """Colour and depth of the cube's top face, mirrored or not, in world 0's capture and in both tiles."""
    obj = tmp_path / "cube.obj"
    obj.write_text(CUBE_OBJ)
    offsets = [[0.0, 0.0, 0.0], [3.0, 0.0, 0.0]]
    seen = {}
    for scale in ("1 1 1", "-1 1 1"):
        world = velorin.kvr.from_str(MESH_CUBE.format(obj=obj, scale=scale))
        world.assets.materials["grey"].both_side = both_sides
        for depth in (False, True):
            model = velorin.kvr.build(world)
            model.cameras[0].depth_only = depth
            data = velorin.SceneData(model, [2])
            model.step(data)
            single = single_capture(model, data, 2, offsets)[32, 32].astype(float)
            tiles = batch_tiles(model, data, 2, offsets)[:, 32, 32]
            if depth:
                np.testing.assert_allclose(single, [2.6], atol=1e-3, err_msg=f"{scale}: single depth")
                np.testing.assert_allclose(tiles, [[2.6], [2.6]], atol=1e-3, err_msg=f"{scale}: tile depth")
            else:
                seen[scale] = single[:3] / 255.0
                assert single[0] > 120, f"{scale}: the single capture's top face is lit: {single}"
                for tile in tiles:
                    np.testing.assert_allclose(tile[:3], seen[scale], atol=0.03, err_msg=f"{scale}: tile colour")
    np.testing.assert_allclose(seen["-1 1 1"], seen["1 1 1"], atol=0.03)


@pytest.mark.parametrize("group3", [False, True])
def test_batch_tiles_show_the_groups_single_captures_show(group3):
    model = velorin.load_mjcf_str(GROUP3_BOX.replace("<worldbody>", '<worldbody><camera name="top" pos="0 0 3"/>'))
    data = velorin.SceneData(model, [4])
    model.step(data)
    configure = (lambda app: app.opt.set_group_vis(3, True)) if group3 else (lambda app: None)
    tiles = batch_tiles(model, data, 4, [[3.0 * w, 0.0, 0.0] for w in range(4)], configure)
    h, w = tiles.shape[1:3]
    red = tiles[:, h // 2, w // 2, 0]
    if group3:
        assert np.all(red > 0.3), red
    else:
        assert np.all(red == 0.0), red


# A box and a ball side by side under a camera, each world under its own light.
BOX_AND_BALL = """<mujoco><worldbody><light pos="0 -1 3" dir="0 0.3 -1"/>
  <camera name="top" pos="0 0 3" resolution="64 64"/>
  <body name="box" pos="-0.4 0 0.25"><freejoint/><geom name="box" type="box" size="0.25 0.25 0.25" rgba="0.8 0.8 0.8 1"/></body>
  <body name="ball" pos="0.4 0 0.25"><freejoint/><geom name="ball" type="sphere" size="0.15" rgba="0.8 0.8 0.8 1"/></body>
</worldbody></mujoco>"""


def shape_override(kind, size):
    def apply(model, data, selected):
        n = int(np.sum(selected))
        model.get_geom("box").set_shape_override(data.get(np.array(selected)), np.array([int(kind)] * n, np.int64),
                                                 np.array([size] * n, np.float32))
    return apply


def ball_size_override(model, data, selected):
    for w in np.flatnonzero(selected):
        model.get_geom("ball").set_size_override(data[int(w)], [0.25])


@pytest.mark.parametrize("override, overridden, after_launch", [
    (shape_override(velorin.Shape.Sphere, [0.15, 0, 0]), [False, False, True, False], False),
    (shape_override(velorin.Shape.Sphere, [0.15, 0, 0]), [True] * 4, False),
    (shape_override(velorin.Shape.Sphere, [0.15, 0, 0]), [False, False, True, False], True),
    (shape_override(velorin.Shape.Cylinder, [0.15, 0.2, 0]), [False, True, False, False], True),
    (ball_size_override, [False, True], False),
], ids=["box-to-ball-in-world-2", "box-to-ball-everywhere", "box-to-ball-after-launch",
        "box-to-cylinder-after-launch", "larger-ball-in-world-1"])
def test_each_tile_draws_its_worlds_overridden_shapes_as_its_single_capture(override, overridden, after_launch):
    """Every tile of the batch against a single capture of its world, by pixels: the overridden geometry in its
    new shape or size where it is overridden, the model's elsewhere, the other geometry unchanged everywhere."""
    model = velorin.load_mjcf_str(BOX_AND_BALL)
    worlds = len(overridden)
    singles = {}
    for selected in set(overridden):
        one = velorin.SceneData(model, [1])
        if selected:
            override(model, one, [True])
        model.forward_kinematic(one)
        singles[selected] = single_capture(model, one, 1, [[0.0, 0.0, 0.0]])[..., :3] / 255.0
    data = velorin.SceneData(model, [worlds])
    model.forward_kinematic(data)

    def override_after_launch(app):
        app.sync(data)
        override(model, data, overridden)
        model.forward_kinematic(data)

    if not after_launch:
        override(model, data, overridden)
        model.forward_kinematic(data)
    tiles = batch_tiles(model, data, worlds, [[3.0 * w, 0.0, 0.0] for w in range(worlds)],
                        override_after_launch if after_launch else lambda app: None)[..., :3]
    if len(singles) == 2:
        assert np.abs(singles[True] - singles[False]).max() > 0.3, "the override changes the single capture"
    for w in range(worlds):
        single = singles[overridden[w]]
        drawn, tile_drawn = single.max(axis=-1) > 0.02, tiles[w].max(axis=-1) > 0.02
        assert drawn.sum() > 80, f"world {w}: the single capture draws both geometries"
        assert np.sum(drawn != tile_drawn) <= 0.02 * drawn.sum(), f"tile {w}: drawn where its single capture draws"
        np.testing.assert_allclose(tiles[w][drawn].mean(axis=0), single[drawn].mean(axis=0), atol=0.03,
                                   err_msg=f"tile {w}: colour")


def test_a_hidden_world_leaves_its_tile_empty_and_shows_again():
    """RenderApp.set_scene_vis hides world 1's geometry from its tile as from its single captures; the other tile
    keeps its box, and shown again world 1's tile is world 0's."""
    model = velorin.load_mjcf_str(LIT_BOX)
    data = velorin.SceneData(model, [2])
    model.forward_kinematic(data)
    app = _exper.exporting_render_app()
    try:
        app.launch(model, batch=2, render_offset=[[0.0, 0.0, 0.0], [3.0, 0.0, 0.0]], render_settings=OWN_LIGHTS)
        drawn = []
        for visible in (False, True):
            app.set_scene_vis([1], visible)
            app.sync(data)
            task = app.get_camera(0).capture()
            app.sync(data, wait=True)
            drawn.append(np.from_dlpack(_exper.image_to_tensor(task.take_image())).transpose(0, 2, 3, 1).copy())
    finally:
        app.close()
    hidden, shown = drawn
    assert (hidden[0, ..., 3] > 0).sum() > 100 and (hidden[1, ..., 3] > 0).sum() == 0
    np.testing.assert_allclose(shown[1], shown[0], atol=0.02)
    np.testing.assert_allclose(hidden[0], shown[0], atol=0.02)


@pytest.mark.parametrize("mode", ["depth", "segmentation"])
def test_each_batched_tile_of_a_mode_is_the_single_capture_of_its_world(mode):
    """The box stands elsewhere in each world: tile w holds the depths or ids that a capture of world w alone
    holds, in the middle 48 columns of the 64 x 48 capture."""
    model = mode_model(mode)
    worlds = 4
    poses = np.zeros((worlds, model.num_dof_pos), np.float32)
    for w in range(worlds):
        poses[w] = [0.25 * w - 0.4, 0.3 * w, 0.5 - 0.1 * w, 0, 0, np.sin(0.2 * w), np.cos(0.2 * w)]
    data = velorin.SceneData(model, [worlds])
    data.set_dof_pos(poses, model)
    model.forward_kinematic(data)
    tiles = batch_tiles(model, data, worlds, [[10.0 * w, 0.0, 0.0] for w in range(worlds)])
    captures = []
    for w in range(worlds):
        alone = velorin.SceneData(model)
        alone.set_dof_pos(poses[w], model)
        model.forward_kinematic(alone)
        with render.RenderApp(headless=True) as app:
            app.launch(model)
            app.sync(alone)
            task = app.get_camera(0).capture()
            app.sync(alone, wait=True)
            captures.append(task.take_image().pixels[:, 8:56])
    for w, capture in enumerate(captures):
        if mode == "depth":
            assert np.array_equal(np.isinf(tiles[w]), np.isinf(capture)), f"world {w}"
            seen = np.isfinite(capture)
            np.testing.assert_allclose(tiles[w][seen], capture[seen], atol=1e-4, err_msg=f"world {w}")
        else:
            np.testing.assert_array_equal(tiles[w], capture.astype(np.float32), err_msg=f"world {w}")
    assert len({capture.tobytes() for capture in captures}) == worlds  # the box moved in every world


# A box whose faces show a per-world tile of a texture, under a camera, each world under its own light.
PER_WORLD_TEXTURE = """<mujoco><asset>
  <texture name="live" type="2d" builtin="dynamic" width="4" height="2" nchannel="4" _perinstance="true"/>
  <material name="m" texture="live"/>
</asset><worldbody>
  <light pos="0 0 3" dir="0 0 -1"/>
  <camera name="top" pos="0 0 3" resolution="64 64"/>
  <body name="b" pos="0 0 0.3"><freejoint/><geom type="box" size="0.3 0.3 0.3" material="m"/></body>
</worldbody></mujoco>"""


def test_each_tile_shows_its_worlds_own_texture_tile_as_its_single_capture():
    """Worlds 0, 1, 2 paint their tile of the texture red, green and blue: each batch tile shows its world's
    colour on the box's top, as a single capture of world 0 shows that colour when world 0 paints it."""
    model = velorin.load_mjcf_str(PER_WORLD_TEXTURE)
    worlds = 3
    colours = np.array([[255, 0, 0, 255], [0, 255, 0, 255], [0, 0, 255, 255]], np.uint8)
    painted = np.broadcast_to(colours[:, None, None, :], (worlds, 2, 4, 4)).copy()
    data = velorin.SceneData(model, [worlds])
    model.forward_kinematic(data)
    offsets = [[3.0 * w, 0.0, 0.0] for w in range(worlds)]
    centre = (slice(26, 38), slice(26, 38))
    singles = []
    for w in range(worlds):  # an app each: a capture blends with its camera's earlier ones
        with render.RenderApp(headless=True) as app:
            app.launch(model, batch=worlds, render_offset=offsets, render_settings=OWN_LIGHTS)
            app.get_texture_image("live").pixels = np.roll(painted, -w, axis=0)  # world 0 in world w's colour
            app.sync(data)
            task = app.get_camera(0).capture()
            app.sync(data, wait=True)
            singles.append(task.take_image().pixels[centre][..., :3].reshape(-1, 3).mean(axis=0) / 255.0)
        assert singles[w][w] > 0.3 and singles[w][w] > 4 * np.delete(singles[w], w).max(), singles[w]

    def paint(app):
        app.get_texture_image("live").pixels = painted
        app.sync(data)

    tiles = batch_tiles(model, data, worlds, offsets, paint)[..., :3]
    for w in range(worlds):
        np.testing.assert_allclose(tiles[w][centre].reshape(-1, 3).mean(axis=0), singles[w], atol=0.05,
                                   err_msg=f"tile {w}")
