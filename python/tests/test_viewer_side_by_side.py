"""One model, two roads: the viewer a user opens (velorin.viewer.launch, read off the X screen) and a Python
capture of its system camera at the viewer's 3D-view size (velorin.render.RenderApp) draw the same picture: the
same light and exposure on the floor and the box's faces, the same framing, the same background (lavapipe)."""

import time

import numpy as np
import pytest

from test_render_app import borders, grown
from test_viewer_screen import close, open_viewer, screen  # noqa: F401 (the fixture)

# The viewer's 3D view on its 1280x720 window (the default layout): the camera draws these pixels; its toolbar
# lies over the rows above COMPARED.
VIEW_ROWS, VIEW_COLUMNS = slice(62, 376), slice(56, 667)
VIEW_SIZE = (VIEW_COLUMNS.stop - VIEW_COLUMNS.start, VIEW_ROWS.stop - VIEW_ROWS.start)  # 611 x 314
COMPARED = (slice(110 - VIEW_ROWS.start, None), slice(None))  # rows below the toolbar, in the view's pixels

FLOOR_AND_BOX = """<mujoco>
<worldbody>
  {light}
  <geom name="floor" type="plane" size="1 1 0.1" rgba="0.3 0.3 0.3 1"/>
  <body name="box" pos="0.2 0.1 0.2"><geom type="box" size="0.2 0.15 0.2" rgba="0.2 0.7 0.2 1"/></body>
</worldbody></mujoco>"""
SUN = '<light directional="true" pos="0 0 3" dir="0.4 0.3 -1"/>'


def capture(path, frames=30):
    """The system camera's capture at the viewer's view size, after `frames` captures of the still view."""
    import velorin
    from velorin import render

    model = velorin._load_model_from_mjcf_urdf_file(str(path))
    model.cameras.set_system_render_target("image", *VIEW_SIZE)
    data = velorin.SceneData(model)
    with render.RenderApp(headless=True) as app:
        app.launch(model)
        app.sync(data)
        for _ in range(frames):
            task = app.system_camera.capture()
            app.sync(data, wait=True)
            image = task.take_image().pixels[..., :3]
    return image


def shown(screen, path):
    """The viewer's 3D view of the model at `path`, once it has drawn the scene for a while."""
    process = open_viewer(screen, path)
    try:
        screen.wait_for(lambda shot: (shot[VIEW_ROWS, VIEW_COLUMNS].max(axis=2) > 40).sum() > 5000, timeout=60)
        time.sleep(3.0)
        return screen.shot()[VIEW_ROWS, VIEW_COLUMNS]
    finally:
        close(process)


def regions(image):
    """The background colour, and the masks of the floor (grey) and the box (green) below the toolbar."""
    part = image[COMPARED].astype(int)
    background = np.median(np.concatenate([part[:4, :4].reshape(-1, 3), part[:4, -4:].reshape(-1, 3)]), axis=0)
    r, g, b = part[..., 0], part[..., 1], part[..., 2]
    lit = np.abs(part - background).max(axis=2) > 12
    box = lit & (g > r + 20) & (g > b + 20)
    floor = lit & ~grown(grown(box)) & (np.abs(r - g) < 12) & (np.abs(g - b) < 12)
    return background, floor, box


def inner(mask, steps=3):
    """The mask without its rim, `steps` pixels wide."""
    for _ in range(steps):
        mask = mask & ~borders(mask)
    return mask


def faces(image, box):
    """The box's faces in a picture: the groups of its inner pixels of one brightness (each flat face reads one
    level), the levels holding at least 8 % of them."""
    level = image[COMPARED].astype(int).sum(axis=2) // 12
    pixels = inner(box)
    counts = np.bincount(level[pixels])
    return [pixels & (np.abs(level - k) <= 1) for k in np.nonzero(counts >= 0.08 * pixels.sum())[0]]


def brightness(image, mask):
    return float(image[COMPARED].astype(float).sum(axis=2)[mask].mean())


def near(a, b, pixels):
    """The share of a's pixels with one of b's within `pixels` pixels."""
    reach = b
    for _ in range(pixels):
        reach = grown(reach)
    return (a & reach).sum() / max(a.sum(), 1)


@pytest.mark.parametrize("light", [SUN, ""], ids=["sun", "no_lights"])
def test_the_viewer_and_a_capture_draw_the_same_picture(screen, tmp_path, light):
    """The lit floor and each box face read within 5 % in both; the floor's outline lies within 2 px; the
    background is the same colour. Without lights of its own the model is lit by the head light alone in both:
    the floor keeps its brightness around the box (no shadow of a light the model does not have)."""
    path = tmp_path / "floor_and_box.xml"
    path.write_text(FLOOR_AND_BOX.format(light=light))
    captured = capture(path)
    viewer = shown(screen, path)

    back_c, floor_c, box_c = regions(captured)
    back_v, floor_v, box_v = regions(viewer)
    assert np.abs(back_c - back_v).max() <= 2, (back_c, back_v)
    assert floor_c.sum() > 5000 and box_c.sum() > 1000, (floor_c.sum(), box_c.sum())

    floor = inner(floor_c) & inner(floor_v)
    assert floor.sum() > 0.8 * inner(floor_c).sum()
    c, v = brightness(captured, floor), brightness(viewer, floor)
    assert abs(c - v) <= 0.05 * v, ("floor", c, v)
    found = faces(captured, box_c)
    assert len(found) >= (2 if light else 1), len(found)  # the head light alone lights both seen faces alike
    for face in found:
        c, v = brightness(captured, face), brightness(viewer, face)
        assert abs(c - v) <= 0.05 * v, ("face", c, v)

    outline_c, outline_v = borders(floor_c | box_c), borders(floor_v | box_v)
    assert near(outline_c, outline_v, 2) > 0.99 and near(outline_v, outline_c, 2) > 0.99

    if not light:
        # The floor pixels darker than 80 % of its median: a shadow would make a patch of them.
        level = captured[COMPARED].astype(float).sum(axis=2)
        shade = inner(floor_c) & (level < 0.8 * np.median(level[inner(floor_c)]))
        assert shade.sum() < 0.02 * inner(floor_c).sum(), shade.sum()
