"""A colour texture draws the same colour from every bit depth and channel count of its PNG file (lavapipe):
grey, grey with alpha, RGB and RGBA, 8 and 16 bits, marked sRGB or linear."""

import json
import struct
import zlib

import numpy as np
import pytest

import velorin
from velorin import render

from conftest import load
from render_scenes import DIMMED, sun

# PNG colour types by channel count.
COLOUR_TYPE = {1: 0, 2: 4, 3: 2, 4: 6}
KINDS = [(depth, channels) for depth in (8, 16) for channels in (1, 2, 3, 4)]


def write_png(path, rgb, depth, channels):
    """An 8x8 PNG of one colour (three floats in [0, 1]; grey kinds take the first), opaque, at `depth` bits."""
    top = (1 << depth) - 1
    colour = [round(v * top) for v in rgb]
    texel = {1: colour[:1], 2: [colour[0], top], 3: colour, 4: colour + [top]}[channels]
    sample = ">H" if depth == 16 else ">B"
    row = b"\x00" + b"".join(struct.pack(sample, v) for v in texel) * 8

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", 8, 8, depth, COLOUR_TYPE[channels], 0, 0, 0)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(row * 8)) +
                     chunk(b"IEND", b""))


def boxes_scene(directory, colour, kinds, colour_space):
    """One textured box a kind, 1 m apart along x, each with its own PNG of `colour`, under a sun."""
    directory.mkdir()
    textures, materials, bodies = {}, {}, []
    for i, (depth, channels) in enumerate(kinds):
        name = f"tex{i}"
        write_png(directory / f"{name}.png", colour, depth, channels)
        textures[name] = {"type_": "D2", "color_space": colour_space, "gen_mipmaps": False, "compress": False,
                          "source": {"File": f"{name}.png"}}
        materials[f"mat{i}"] = {"name": f"mat{i}", "color": [1, 1, 1, 1], "roughness": 1.0, "metallic": 0.0,
                                "layers": [{"texture_name": name, "role": "Rgb"}]}
        bodies.append({"link": {"name": f"box{i}", "local_translation": [float(i), 0, 0], "geoms": [
            {"name": f"box{i}_geom", "shape": "Box", "size": [0.3, 0.3, 0.3],
             "visual": {"material": f"mat{i}", "color": [1, 1, 1, 1], "group": 0}}]}})
    scene = {"name": "kinds", "visual": dict(DIMMED), "assets": {"textures": textures, "materials": materials},
             "hierarchy": {"bodies": bodies, "lights": [sun(2000.0, (0.3, 0.2, -1.0))]}}
    path = directory / "kinds.kvr.json"
    path.write_text(json.dumps(scene))
    return load(path)


def box_colours(model, count):
    """The system camera's centre pixel looking down on each box in turn, without SSAO, shadows or SSGI."""
    data = velorin.SceneData(model)
    model.step(data)
    colours = []
    with render.RenderApp(headless=True) as app:
        app.launch(model, render_settings=render.RenderSettings(False, False, False, False, True))
        app.sync(data)
        camera = app.system_camera
        for i in range(count):
            camera.set_view([float(i), 0.0, 0.3], distance=1.5, elevation=-89.0, azimuth=90.0)
            app.sync(data)
            task = camera.capture()
            app.sync(data, wait=True)
            pixels = task.take_image().pixels.astype(int)[..., :3]
            h, w, _ = pixels.shape
            colours.append(pixels[h // 2 - 2:h // 2 + 3, w // 2 - 2:w // 2 + 3].reshape(-1, 3).mean(axis=0))
    return np.array(colours)


@pytest.mark.parametrize("colour_space", ["Srgb", "Linear"])
@pytest.mark.parametrize("colour, kinds", [
    ((0.5, 0.5, 0.5), KINDS),
    ((0.8, 0.1, 0.1), [kind for kind in KINDS if kind[1] >= 3]),
], ids=["grey, every kind", "red, colour kinds"])
def test_every_depth_and_channel_count_draws_the_same_colour(tmp_path, colour, kinds, colour_space):
    """16-bit files and 8-bit grey ones marked sRGB drew as if linear: a red 16-bit file drew (167, 68, 68)
    where the 8-bit one drew (145, 19, 19), a grey luma file 148 where the same grey as RGB drew 110."""
    drawn = box_colours(boxes_scene(tmp_path / "scene", colour, kinds, colour_space), len(kinds))
    reference = drawn[kinds.index((8, 4))]
    assert reference.max() > 40, reference  # lit, and not the background
    for kind, seen in zip(kinds, drawn):
        assert np.abs(seen - reference).max() <= 3, (kind, seen, reference)
    if colour_space == "Srgb" and colour[1] < colour[0]:
        assert reference[0] > 2 * reference[1], reference  # red, not washed out
