"""Scene textures in the render service (lavapipe): separate roughness and metallic maps packed into one texture."""

import json
import struct
import zlib

import numpy as np
import pytest

import velorin
from velorin import render

from conftest import load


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


def panel_scene(directory, rough_left, single_channel):
    """A metal panel whose roughness map is rough on one half (texture columns) and smooth on the other."""
    directory.mkdir()
    rough = np.full((64, 64), 20.0)
    if rough_left:
        rough[:, :32] = 255.0
    else:
        rough[:, 32:] = 255.0
    write_png(directory / "rough.png", rough, single_channel)
    write_png(directory / "metal.png", np.full((64, 64), 255.0), single_channel)
    texture = {"type_": "D2", "color_space": "Linear", "gen_mipmaps": True, "compress": False}
    scene = {
        "name": "panel",
        "assets": {
            "textures": {n: dict(texture, source={"File": f"{n}.png"}) for n in ("rough", "metal")},
            "materials": {"mat": {"name": "mat", "color": [0.8, 0.8, 0.8, 1], "roughness": 1.0, "metallic": 1.0,
                                  "layers": [{"texture_name": "rough", "role": "Roughness"},
                                             {"texture_name": "metal", "role": "Metallic"}]}},
        },
        "hierarchy": {"bodies": [{"link": {"name": "panel", "local_translation": [0, 0, 0], "geoms": [
            {"name": "panel_geom", "shape": "Box", "size": [1.0, 1.0, 0.05],
             "visual": {"material": "mat", "color": [1, 1, 1, 1], "group": 0}}]}}]},
    }
    path = directory / "panel.kvr.json"
    path.write_text(json.dumps(scene))
    return load(path)


def bright_pixels(model):
    """Where the sun's highlight is (sum of RGB above 600) in a view near its mirror direction."""
    data = velorin.SceneData(model)
    model.step(data)
    with render.RenderApp(headless=True) as app:
        app.launch(model, render_settings=render.RenderSettings(False, False, False, False, True))
        app.sync(data)
        camera = app.system_camera
        camera.set_view([0.0, 0.0, 0.0], distance=4.0, elevation=-66.7, azimuth=225.0)
        app.sync(data)
        task = camera.capture()
        app.sync(data, wait=True)
        return task.take_image().pixels.astype(int)[..., :3].sum(axis=2) > 600


@pytest.mark.parametrize("single_channel", [False, True], ids=["rgba", "grey"])
def test_separate_roughness_and_metallic_maps_shape_the_highlight(tmp_path, single_channel):
    """The rough half spreads the highlight wide, the smooth half keeps it to a point out of view:
    swapping the halves of the roughness map moves the highlight to the other half. Grey files
    (one channel) work as RGBA ones do."""
    left = bright_pixels(panel_scene(tmp_path / "rough_left", True, single_channel))
    right = bright_pixels(panel_scene(tmp_path / "rough_right", False, single_channel))
    assert left.sum() > 500 and right.sum() > 500, (left.sum(), right.sum())
    assert (left & right).sum() < 0.15 * (left | right).sum()
