"""Scene textures in the render service (lavapipe): separate roughness and metallic maps packed into one texture;
texture files that are no regular files refused by name."""

import os
import struct
import subprocess
import sys
import time
import zlib

import numpy as np
import pytest

import velorin
from velorin import render

from render_scenes import one_geom_scene, sun, system_camera_rgb


def write_png(path, grey, single_channel=False):
    """grey (h, w) bytes as a PNG of grey pixels: RGBA, or single_channel (PNG colour type 0)."""
    h, w = grey.shape
    pixels = grey[..., None] if single_channel else np.dstack([grey, grey, grey, np.full_like(grey, 255)])
    raw = b"".join(b"\x00" + row.tobytes() for row in pixels.astype(np.uint8))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", w, h, 8, 0 if single_channel else 6, 0, 0, 0)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw)) +
                     chunk(b"IEND", b""))


def write_rgb_png(path, rgb):
    """rgb (h, w, 3) bytes as an RGB PNG (colour type 2)."""
    h, w, _ = rgb.shape
    raw = b"".join(b"\x00" + row.tobytes() for row in rgb.astype(np.uint8))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw)) +
                     chunk(b"IEND", b""))


def panel_scene(directory, rough_left, single_channel):
    """A metal panel in the sun whose roughness map is rough on one half (texture columns) and smooth on the
    other."""
    directory.mkdir()
    rough = np.full((64, 64), 20.0)
    if rough_left:
        rough[:, :32] = 255.0
    else:
        rough[:, 32:] = 255.0
    write_png(directory / "rough.png", rough, single_channel)
    write_png(directory / "metal.png", np.full((64, 64), 255.0), single_channel)
    texture = {"type_": "D2", "color_space": "Linear", "gen_mipmaps": True, "compress": False}
    material = {"color": [0.8, 0.8, 0.8, 1], "roughness": 1.0, "metallic": 1.0,
                "layers": [{"texture_name": "rough", "role": "Roughness"}, {"texture_name": "metal", "role": "Metallic"}]}
    return one_geom_scene(directory, "panel", "Box", [1.0, 1.0, 0.05], material,
                          {n: dict(texture, source={"File": f"{n}.png"}) for n in ("rough", "metal")},
                          [sun(2000.0, (0.35, 0.25, -1.0))])


def bright_pixels(model):
    """Where the sun's highlight is (sum of RGB above 600) in a view near its mirror direction."""
    return system_camera_rgb(model, 4.0, -66.7, 225.0).sum(axis=2) > 600


@pytest.mark.parametrize("single_channel", [False, True], ids=["rgba", "grey"])
def test_separate_roughness_and_metallic_maps_shape_the_highlight(tmp_path, single_channel):
    """The rough half spreads the highlight wide, the smooth half keeps it to a point out of view:
    swapping the halves of the roughness map moves the highlight to the other half. Grey files
    (one channel) work as RGBA ones do."""
    left = bright_pixels(panel_scene(tmp_path / "rough_left", True, single_channel))
    right = bright_pixels(panel_scene(tmp_path / "rough_right", False, single_channel))
    assert left.sum() > 500 and right.sum() > 500, (left.sum(), right.sum())
    assert (left & right).sum() < 0.15 * (left | right).sum()


# An MJCF plane under a camera whose material's texture file is named with an image extension.
TEXTURED_PLANE = """<mujoco><asset><texture name="floor" type="2d" file="{name}"/>
  <material name="mt" texture="floor"/></asset><worldbody>
  <camera name="top" pos="0 0 3" resolution="32 32"/><light pos="0 0 3" dir="0 0 -1"/>
  <geom type="plane" size="5 5 0.1" material="mt"/></worldbody></mujoco>"""


# Opens the FIFO for writing now and then and closes it, so that a reader waiting for a writer reads its end.
UNBLOCK_READERS = """import os, sys, time
while True:
    try:
        os.close(os.open(sys.argv[1], os.O_WRONLY | os.O_NONBLOCK))
    except OSError:
        pass
    time.sleep(0.5)
"""


def textured_plane_capture(directory, name, make):
    """The scene camera's capture of the plane whose texture file `make` turns into what the test wants after
    the physics load (which takes any file); a FIFO is kept open to writers so that no read waits forever."""
    path = directory / name
    path.write_bytes(b"\x89PNG\r\n\x1a\n")
    scene = directory / "scene.xml"
    scene.write_text(TEXTURED_PLANE.format(name=name))
    model = velorin._load_model_from_mjcf_urdf_file(str(scene))
    path.unlink()
    make(path)
    # Another process, as a launch holds the interpreter lock while it waits.
    unblocker = subprocess.Popen([sys.executable, "-c", UNBLOCK_READERS, str(path)]) if path.is_fifo() else None
    try:
        data = velorin.SceneData(model, [1])
        model.forward_kinematic(data)
        with render.RenderApp(headless=True) as app:
            app.launch(model)
            app.sync(data)
            task = app.get_camera(0).capture()
            app.sync(data, wait=True)
            return task.take_image().pixels
    finally:
        if unblocker is not None:
            unblocker.kill()
            unblocker.wait()


@pytest.mark.parametrize("kind, make", [
    ("fifo", lambda path: os.mkfifo(path)),
    ("device", lambda path: os.symlink("/dev/zero", path)),
    ("folder", lambda path: os.mkdir(path)),
])
def test_a_texture_file_that_is_no_file_is_refused_by_name_and_drawn_without(tmp_path, capfd, kind, make):
    """The launch returns at once with an error naming the texture and its path, and the plane is drawn as
    when its texture file has gone missing."""
    (tmp_path / "missing").mkdir()
    (tmp_path / kind).mkdir()
    missing = textured_plane_capture(tmp_path / "missing", "gone.png", lambda path: None)
    capfd.readouterr()
    started = time.monotonic()
    drawn = textured_plane_capture(tmp_path / kind, f"{kind}.png", make)
    assert time.monotonic() - started < 30
    path = tmp_path / kind / f"{kind}.png"
    assert (f"texture floor is drawn without its image: {path}: filesystem-backed file source is not a file"
            in capfd.readouterr().err)
    np.testing.assert_array_equal(drawn, missing)
