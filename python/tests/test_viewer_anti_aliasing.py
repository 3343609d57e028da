"""Temporal anti-aliasing of a still scene: a render-service capture over many frames against the viewer a user
opens (velorin.viewer.launch), read off the X screen (lavapipe)."""

import time

import numpy as np

from test_render_app import borders, grown
from test_viewer_screen import VIEWPORT, close, open_viewer, screen  # noqa: F401 (the fixture)

# A thin dark red plate turned about the vertical, seen from above at an angle: long slanted edges against the
# background on every side. Dark enough that no channel is clipped, where a blended edge would look hard.
PLATE = """<mujoco>
<worldbody>
  <light pos="0 0 3" dir="0 0 -1" directional="true"/>
  <body name="plate" pos="0 0 0.3" euler="0 0 25"><geom type="box" size="0.4 0.3 0.001" rgba="0.3 0.05 0.033 1"/></body>
</worldbody></mujoco>"""

# Captures after the first: a still pixel's history then takes 1.5 % of each new frame, so the first, unjittered
# frame is down to 5 % of the blend.
FRAMES = 200


def linear(pixels):
    c = pixels.astype(float) / 255.0
    return np.where(c <= 0.04045, c / 12.92, ((c + 0.055) / 1.055) ** 2.4)


def edge_blend(image):
    """How the plate's edges meet the background: the share of the pixels along them that are neither colour
    (per pixel of outline), and how far those lie off the line between the two colours (the 90th percentile
    of the distance, in the two colours' separation). The background is read at the top rows, the plate where
    the image differs most from it."""
    lin = linear(image)
    background = np.median(lin[:10].reshape(-1, 3), axis=0)
    apart = np.linalg.norm(lin - background, axis=-1)
    inner = np.median(lin[apart > 0.5 * apart.max()], axis=0)
    axis = inner - background
    along = np.clip((lin - background) @ axis / (axis @ axis), 0.0, 1.0)
    off = np.linalg.norm(lin - background - along[..., None] * axis, axis=-1) / np.linalg.norm(axis)
    plate = along > 0.5
    outline = borders(plate)
    between = grown(grown(outline)) & (along > 0.1) & (along < 0.9)
    assert outline.sum() > 300, outline.sum()
    return 2.0 * between.sum() / outline.sum(), (np.percentile(off[between], 90) if between.any() else 0.0)


def test_a_still_capture_is_anti_aliased_as_the_viewer_shows_it(screen, tmp_path):
    """The render service's captures of the system camera, sized as the viewer's viewport, soften the plate's
    edges over repeated captures as the viewer's window does, with colours between the plate's and the
    background's (an edge mixed with an empty pixel that tone mapping fills in later shows a fringe brighter or
    darker than both); with ambient occlusion or without (forward settings) alike. The first capture is
    unjittered, its edges hard. The window's pane scales its image by a hair (its size in whole pixels against
    the pane's), which blurs a little more."""
    import velorin
    from velorin import render

    path = tmp_path / "plate.xml"
    path.write_text(PLATE)
    model = velorin._load_model_from_mjcf_urdf_file(str(path))
    model.cameras.set_system_render_target("image", VIEWPORT[1].stop - VIEWPORT[1].start,
                                           VIEWPORT[0].stop - VIEWPORT[0].start)
    data = velorin.SceneData(model)
    captures = {}
    with render.RenderApp(headless=True) as app:
        for name, occlusion in (("deferred", True), ("forward", False)):
            app.launch(model, render_settings=render.RenderSettings(False, False, occlusion, False, True))
            app.sync(data)
            for frame in range(FRAMES):
                task = app.system_camera.capture()
                app.sync(data, wait=True)
                captures[name] = task.take_image().pixels[..., :3]
                if frame == 0:
                    captures[name + " first"] = captures[name]
    process = open_viewer(screen, path)
    try:
        screen.wait_for(lambda shot: (shot[VIEWPORT][..., 0] > 100).sum() > 1000, timeout=60)
        time.sleep(4.0)  # a few hundred frames of a still view
        shown = screen.shot()[VIEWPORT]
    finally:
        close(process)

    viewer, viewer_off = edge_blend(shown)
    for name in ("deferred", "forward"):
        soft, off = edge_blend(captures[name])
        first, _ = edge_blend(captures[name + " first"])
        assert 0.6 * viewer < soft < 1.2 * viewer, (name, soft, viewer)
        assert first < 0.3 * viewer, (name, first, viewer)
        assert off < 0.3, (name, off)
    assert viewer_off < 0.3, viewer_off
