"""Scene textures in the render service (lavapipe): separate roughness and metallic maps packed into one texture."""

import json
import struct
import zlib

import numpy as np
import pytest

import velorin
from velorin import render

from conftest import load


def write_png(path, grey):
    """grey (h, w) bytes as an RGBA PNG of grey pixels."""
    h, w = grey.shape
    rgba = np.dstack([grey, grey, grey, np.full_like(grey, 255)]).astype(np.uint8)
    raw = b"".join(b"\x00" + row.tobytes() for row in rgba)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw)) +
                     chunk(b"IEND", b""))


def panel_scene(directory, rough_left):
    """A metal panel whose roughness map is rough on one half (texture columns) and smooth on the other."""
    directory.mkdir()
    rough = np.full((64, 64), 20.0)
    if rough_left:
        rough[:, :32] = 255.0
    else:
        rough[:, 32:] = 255.0
    write_png(directory / "rough.png", rough)
    write_png(directory / "metal.png", np.full((64, 64), 255.0))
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


def test_separate_roughness_and_metallic_maps_shape_the_highlight(tmp_path):
    """The rough half spreads the highlight wide, the smooth half keeps it to a point out of view:
    swapping the halves of the roughness map moves the highlight to the other half."""
    left = bright_pixels(panel_scene(tmp_path / "rough_left", True))
    right = bright_pixels(panel_scene(tmp_path / "rough_right", False))
    assert left.sum() > 500 and right.sum() > 500, (left.sum(), right.sum())
    assert (left & right).sum() < 0.15 * (left | right).sum()
