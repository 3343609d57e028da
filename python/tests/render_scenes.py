"""One-body scenes written as scene files and their system-camera captures, for the render tests (lavapipe)."""

import json

import velorin
from velorin import render

from conftest import load


def one_geom_scene(directory, name, shape, size, material, textures=None):
    """directory/<name>.kvr.json: one body with one geometry of `material` (a scene material record), loaded."""
    scene = {
        "name": name,
        "assets": {"textures": textures or {}, "materials": {"mat": dict(material, name="mat")}},
        "hierarchy": {"bodies": [{"link": {"name": name, "local_translation": [0, 0, 0], "geoms": [
            {"name": f"{name}_geom", "shape": shape, "size": size,
             "visual": {"material": "mat", "color": [1, 1, 1, 1], "group": 0}}]}}]},
    }
    path = directory / f"{name}.kvr.json"
    path.write_text(json.dumps(scene))
    return load(path)


def system_camera_rgb(model, distance, elevation, azimuth):
    """The system camera's capture (h, w, 3) as ints, looking at the origin, without SSAO, shadows or SSGI."""
    data = velorin.SceneData(model)
    model.step(data)
    with render.RenderApp(headless=True) as app:
        app.launch(model, render_settings=render.RenderSettings(False, False, False, False, True))
        app.sync(data)
        camera = app.system_camera
        camera.set_view([0.0, 0.0, 0.0], distance=distance, elevation=elevation, azimuth=azimuth)
        app.sync(data)
        task = camera.capture()
        app.sync(data, wait=True)
        return task.take_image().pixels.astype(int)[..., :3]
