"""One-body scenes written as scene files and their system-camera captures, for the render tests (lavapipe)."""

import json

import velorin
from velorin import render

from conftest import load


# The scene's light values a fifth of the defaults: the system camera's daylight exposure then keeps the
# ambient, head and environment light of these test scenes within the display's range.
DIMMED = {"ambient_light": {"brightness": 400.0, "color": [1, 1, 1]},
          "head_light": {"luminous_power": 200.0, "color": [1, 1, 1]}, "env_map_intensity": 200.0}


def sun(illuminance, direction):
    """A scene light record: a shadowless directional light."""
    return {"type_": {"Directional": {"illuminance": illuminance}}, "direction": list(direction),
            "cast_shadows": False}


def one_geom_scene(directory, name, shape, size, material, textures=None, lights=()):
    """directory/<name>.kvr.json: one body with one geometry of `material` (a scene material record), under
    dimmed light and `lights` (scene light records), loaded."""
    scene = {
        "name": name,
        "visual": dict(DIMMED),
        "assets": {"textures": textures or {}, "materials": {"mat": dict(material, name="mat")}},
        "hierarchy": {"bodies": [{"link": {"name": name, "local_translation": [0, 0, 0], "geoms": [
            {"name": f"{name}_geom", "shape": shape, "size": size,
             "visual": {"material": "mat", "color": [1, 1, 1, 1], "group": 0}}]}}], "lights": list(lights)},
    }
    path = directory / f"{name}.kvr.json"
    path.write_text(json.dumps(scene))
    return load(path)


def system_camera_rgb(model, distance, elevation, azimuth, offsets=None, lookat=(0.0, 0.0, 0.0)):
    """The system camera's capture (h, w, 3) as ints, looking at lookat, without SSAO, shadows or SSGI;
    with offsets, one world at each render offset."""
    worlds = len(offsets) if offsets else 1
    data = velorin.SceneData(model, [worlds]) if offsets else velorin.SceneData(model)
    model.step(data)
    with render.RenderApp(headless=True) as app:
        placement = {"batch": worlds, "render_offset": offsets} if offsets else {}
        app.launch(model, render_settings=render.RenderSettings(False, False, False, False, True), **placement)
        app.sync(data)
        camera = app.system_camera
        camera.set_view(list(lookat), distance=distance, elevation=elevation, azimuth=azimuth)
        app.sync(data)
        task = camera.capture()
        app.sync(data, wait=True)
        return task.take_image().pixels.astype(int)[..., :3]
