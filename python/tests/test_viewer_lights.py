"""Lights, skyboxes and materials in the viewer a user opens (velorin.viewer.launch), read off the X screen (lavapipe)."""

import json
import time

import numpy as np

from test_viewer_screen import VIEWPORT, close, open_viewer, screen  # noqa: F401 (the fixture)
from x_screen import mask

# A glowing magenta box dropped from 2.5 m, carrying a lamp 0.6 m above it that shines down; no head light or
# ambient light, so that the floor shows only what the lamp lights.
FALLING_LAMP = """<mujoco>
<visual><headlight active="1" diffuse="0 0 0" ambient="0 0 0" specular="0 0 0"/></visual>
<asset><material name="glow" rgba="1 0 1 1" emission="1 0 1 1"/></asset>
<worldbody>
  <geom type="plane" size="1.5 1.5 0.1" rgba="0.8 0.8 0.8 1"/>
  <body name="lamp" pos="0 0 2.5"><freejoint/>
    <geom type="box" size="0.15 0.15 0.15" material="glow"/>
    <light pos="0 0 0.6" dir="0 0 -1" cutoff="30" castshadow="false"/>
  </body>
</worldbody></mujoco>"""


# An orange-over-blue gradient sky (orange overhead, blue below the horizon) behind a green box on a floor.
SKY = """<mujoco>
<asset><texture type="skybox" builtin="gradient" rgb1="0.9 0.3 0.1" rgb2="0.1 0.2 0.9" width="64" height="384"/></asset>
<worldbody>
  <light pos="0 0 3" dir="0 0 -1" directional="true"/>
  <geom type="plane" size="1 1 0.1" rgba="0.8 0.8 0.8 1"/>
  <body name="robot" pos="0 0 0.3"><geom type="box" size="0.2 0.2 0.3" rgba="0.2 0.8 0.2 1"/></body>
</worldbody></mujoco>"""


def extent(m):
    """Width and height in pixels of a mask's set pixels, and their centre."""
    ys, xs = np.nonzero(m)
    return xs.max() - xs.min() + 1, ys.max() - ys.min() + 1, (xs.mean(), ys.mean())


def test_a_lamp_on_a_falling_body_lights_the_floor_where_the_body_lands(screen, tmp_path):
    """Landed, the lamp stands 0.6 m over the floor: its cone (30 degrees) lights a patch about three times as
    wide as the box, about the box. Lit from where it was spawned, 3.1 m up, the patch would cover the floor."""
    path = tmp_path / "lamp.xml"
    path.write_text(FALLING_LAMP)
    process = open_viewer(screen, path)
    try:
        time.sleep(3.0)  # the box has landed after 0.7 s of simulated time
        view = screen.wait_for(lambda shot: mask(shot[VIEWPORT], lambda r, g, b: (r > 120) & (b > 120) &
                                                 (g < 60)).sum() > 50, timeout=60)[VIEWPORT]
    finally:
        close(process)
    box = mask(view, lambda r, g, b: (r > 120) & (b > 120) & (g < 60))
    lit = mask(view, lambda r, g, b: (g > 60) & (abs(r - g) < 40) & (abs(b - g) < 40)) & ~box
    assert lit.sum() > 200, "the lamp lights the floor"
    box_w, box_h, box_at = extent(box)
    lit_w, lit_h, lit_at = extent(lit)
    assert 1.8 * box_w < lit_w < 4.5 * box_w, (box_w, lit_w)
    assert abs(lit_at[0] - box_at[0]) < 0.25 * box_w, (lit_at, box_at)


def orm_scene(directory):
    """Two like boxes side by side: the left one's roughness (0.35) and metallic (0) from separate map files
    under scalars of 1, the right one's from the scalars alone. Unpacked, the maps would leave the left box
    fully rough and metallic."""
    from test_render_textures import write_png

    write_png(directory / "rough.png", np.full((16, 16), 89.0))
    write_png(directory / "metal.png", np.full((16, 16), 0.0))
    texture = {"type_": "D2", "color_space": "Linear", "gen_mipmaps": False, "compress": False}
    materials = {
        "mapped": {"name": "mapped", "color": [0.8, 0.8, 0.8, 1], "roughness": 1.0, "metallic": 1.0,
                   "layers": [{"texture_name": "rough", "role": "Roughness"},
                              {"texture_name": "metal", "role": "Metallic"}]},
        "plain": {"name": "plain", "color": [0.8, 0.8, 0.8, 1], "roughness": 89 / 255, "metallic": 0.0},
    }

    def box(name, x, material):
        return {"link": {"name": name, "local_translation": [x, 0, 0.15], "geoms": [
            {"name": f"{name}_geom", "shape": "Box", "size": [0.25, 0.25, 0.15],
             "visual": {"material": material, "color": [1, 1, 1, 1], "group": 0}}]}}

    scene = {"name": "orm", "hierarchy": {"bodies": [box("mapped", -0.5, "mapped"), box("plain", 0.5, "plain")]},
             "assets": {"materials": materials,
                        "textures": {n: dict(texture, source={"File": f"{n}.png"}) for n in ("rough", "metal")}}}
    path = directory / "orm.kvr.json"
    path.write_text(json.dumps(scene))
    return path


def grey(image):
    return mask(image, lambda r, g, b: (abs(r - b) < 15) & (abs(r - g) < 15) & (r + g + b > 90))


def left_over_right(image):
    """The median brightness of the left box's pixels over the right one's (grey, not background)."""
    lum = image.astype(float).sum(axis=2)
    boxes = grey(image)
    xs = np.nonzero(boxes.any(axis=0))[0]
    cut = xs[np.argmax(np.diff(xs))] + 1  # the widest empty gap between the two
    left, right = boxes.copy(), boxes.copy()
    left[:, cut:] = False
    right[:, :cut] = False
    assert left.sum() > 500 and right.sum() > 500, (left.sum(), right.sum())
    return np.median(lum[left]) / np.median(lum[right])


def test_separate_roughness_and_metallic_maps_look_in_the_viewer_as_in_a_python_capture(screen, tmp_path):
    """The model's own free camera in both: the mapped box against the plain one is the same in the viewer's
    window as in the render service's capture, within 3 %."""
    import velorin
    from velorin import render

    path = orm_scene(tmp_path)
    model = velorin._load_model_from_mjcf_urdf_file(str(path))
    data = velorin.SceneData(model)
    with render.RenderApp(headless=True) as app:
        app.launch(model)
        app.sync(data)
        task = app.system_camera.capture()
        app.sync(data, wait=True)
        captured = task.take_image().pixels[..., :3]
    python_ratio = left_over_right(captured)
    assert abs(python_ratio - 1.0) < 0.03, python_ratio

    process = open_viewer(screen, path)
    try:
        # Both boxes shown, then a moment for the map files to load and be packed.
        screen.wait_for(lambda shot: grey(shot[VIEWPORT]).sum() > 2000, timeout=60)
        time.sleep(2.0)
        view = screen.shot()[VIEWPORT]
    finally:
        close(process)
    assert abs(left_over_right(view) - python_ratio) < 0.03, (left_over_right(view), python_ratio)


def test_a_scene_with_a_skybox_shows_the_skys_colours_behind_the_robot(screen, tmp_path):
    """The model's free camera looks down at the floor with the horizon near the top: beside the floor the
    sky shows its gradient, purple (orange and blue mixed) at the horizon turning blue below it, where a scene
    without one shows the clear colour."""
    path = tmp_path / "sky.xml"
    path.write_text(SKY)
    process = open_viewer(screen, path)
    try:
        shot = screen.wait_for(lambda s: s[VIEWPORT][:, :20, 2].mean() > 150, timeout=60)
        time.sleep(1.0)
        shot = screen.shot()
    finally:
        close(process)
    column = shot[VIEWPORT][:, 10].astype(int)  # left of the floor, top to bottom
    assert (column[:, 2] > 150).all() and (column[:, 1] < 80).all(), column[::20]
    assert column[0, 0] > column[-1, 0] + 30, "redder towards the horizon"
