"""The render app's simplify_render_mesh switch: a fine mesh drawn with fewer triangles, still in its place."""

import math

import numpy as np

import velorin
from velorin import render

from conftest import load


def write_fine_sphere(path, segments=64, rings=32):
    """A red UV sphere of radius 0.5 at 0.5 over the origin, as an OBJ mesh and its MJCF scene."""
    lines = []
    for r in range(rings + 1):
        polar = math.pi * r / rings
        for s in range(segments):
            azimuth = 2 * math.pi * s / segments
            lines.append(f"v {0.5 * math.sin(polar) * math.cos(azimuth)} {0.5 * math.sin(polar) * math.sin(azimuth)} "
                         f"{0.5 * math.cos(polar)}")
    at = lambda r, s: r * segments + s % segments + 1
    for r in range(rings):
        for s in range(segments):
            if r > 0:
                lines.append(f"f {at(r, s)} {at(r + 1, s)} {at(r, s + 1)}")
            if r + 1 < rings:
                lines.append(f"f {at(r, s + 1)} {at(r + 1, s)} {at(r + 1, s + 1)}")
    (path / "ball.obj").write_text("\n".join(lines) + "\n")
    scene = path / "ball.xml"
    scene.write_text("<mujoco><asset><mesh name='ball' file='ball.obj'/></asset><worldbody>"
                     "<geom type='mesh' mesh='ball' pos='0 0 0.5' rgba='1 0 0 1'/></worldbody></mujoco>")
    return scene


def test_a_simplified_mesh_still_draws_in_its_place_with_a_coarser_outline(tmp_path):
    model = load(write_fine_sphere(tmp_path))
    data = velorin.SceneData(model)
    with render.RenderApp(headless=True) as app:
        def shot(simplify):
            app.launch(model, render_settings=render.RenderSettings(simplify, False, False, False, True))
            camera = app.system_camera
            camera.set_view([0.0, 0.0, 0.5], distance=2.0, elevation=0.0, azimuth=90.0)
            app.sync(data)
            task = camera.capture()
            app.sync(data, wait=True)
            return task.take_image().pixels.astype(int)

        fine, simplified, fine_again = shot(False), shot(True), shot(False)
    red = lambda image: (image[..., 0] > 100) & (image[..., 1] < 60) & (image[..., 2] < 60)
    assert (fine == fine_again).all()
    assert red(fine)[240, 320] and red(simplified)[240, 320]
    # The same ball, its facets only a little coarser: most pixels agree, some do not
    # (the fine view repeats exactly, so every difference is the simplification's).
    assert abs(int(red(simplified).sum()) - int(red(fine).sum())) < 0.05 * red(fine).sum()
    assert (np.abs(simplified - fine).sum(axis=2) > 30).sum() >= 10
