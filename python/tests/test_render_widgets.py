"""RenderWidgets and Layout: the layout grammar and its errors, headless and closed apps, and widgets in a window (Xvfb)."""

import subprocess
import sys

import numpy as np
import pytest

import velorin
from velorin import render

from conftest import REPO

CAMERA_SCENE = """<mujoco><worldbody>
  <camera name="front" pos="0 -2 0.5" euler="90 0 0"/>
  <camera name="top" pos="0 0 3"/>
  <body name="box" pos="0 0 0.5"><freejoint/><geom type="box" size="0.2 0.2 0.2" rgba="1 0 0 1"/></body>
</worldbody></mujoco>"""


def test_layout_stores_values_unconverted():
    layout = render.Layout()
    names = ["left", "right", "top", "bottom", "width", "height"]
    assert [getattr(layout, name) for name in names] == ["auto"] * 6
    assert render.Layout(left=50).left == 50 and type(render.Layout(left=50).left) is int
    assert render.Layout(None, "5%").right == "5%"
    layout.top = None
    assert layout.top is None
    layout.width = [1]
    assert layout.width == [1]
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        del layout.left
    assert render.Layout.__doc__ == "Layout configuration for camera viewport widgets."


# Conversion happens at a widget call: a headless app raises the layout error first, else the headless error.
ACCEPTED = [50, 50.0, "50", "50px", "50PX", "  50px ", "50%", "AUTO", "-5px", np.float32(2.5), True, "1e2", ".5px",
            "inf", "NaN%"]
REFUSED = [
    ("50 px", ValueError, "Invalid pixel value: 50 px"),
    ("px", ValueError, "Invalid pixel value: px"),
    ("%", ValueError, "Invalid percentage value: %"),
    ("", ValueError, "Invalid Val value: . Expected format: '50','50px', '50%', or 'auto'"),
    ("abc", ValueError, "Invalid Val value: abc. Expected format: '50','50px', '50%', or 'auto'"),
    ("50%px", ValueError, "Invalid pixel value: 50%px"),
    ("1e", ValueError, "Invalid Val value: 1e. Expected format: '50','50px', '50%', or 'auto'"),
    (None, TypeError, "Val must be string, int, or float"),
    ([50], TypeError, "Val must be string, int, or float"),
]


@pytest.fixture(scope="module")
def headless():
    model = velorin.load_mjcf_str(CAMERA_SCENE)
    app = render.RenderApp(headless=True)
    app.launch(model)
    yield app, model
    app.close()


def test_layout_grammar(headless):
    app, model = headless
    camera = model.cameras.cameras[0]
    for value in ACCEPTED:
        with pytest.raises(RuntimeError, match="^Widgets are unavailable in headless render mode$"):
            app.widgets.create_camera_viewport(camera, render.Layout(width=value))
    for value, kind, text in REFUSED:
        layout = render.Layout()
        layout.height = value
        with pytest.raises(kind) as raised:
            app.widgets.create_camera_viewport(camera, layout)
        assert str(raised.value) == text, value
    # left is converted before top
    with pytest.raises(ValueError, match="^Invalid Val value: bad"):
        app.widgets.create_image_widget(app.create_image(np.zeros((2, 2, 4), np.uint8)),
                                        render.Layout(left="bad", top=[1]))


def test_headless_and_closed_apps(headless):
    app, model = headless
    widgets = app.widgets
    assert isinstance(widgets, render.RenderWidgets) and app.widgets is not widgets
    assert widgets.clear() is None
    image = app.create_image(np.zeros((2, 2, 3), np.uint8))
    with pytest.raises(RuntimeError, match="^Widgets are unavailable in headless render mode$"):
        widgets.create_image_widget(image)
    argument_errors = [(lambda: widgets.create_image_widget("x"), TypeError, "image"),
                       (lambda: widgets.create_image_widget(image, "50"), TypeError, "layout"),
                       (lambda: widgets.create_camera_viewport(image), TypeError, "camera"),
                       (lambda: widgets.create_camera_viewport(model.cameras.cameras[0], None, -1), OverflowError,
                        "sim_world_index")]
    for call, kind, name in argument_errors:
        with pytest.raises(kind) as raised:
            call()
        assert str(raised.value).startswith(f"argument '{name}': ")
    closed = render.RenderApp(headless=True)
    closed.close()
    with pytest.raises(render.RenderClosedError, match="^Render app is closed$"):
        closed.widgets.clear()
    with pytest.raises(render.RenderClosedError):
        closed.widgets.create_camera_viewport(model.cameras.cameras[0])
    for cls in (render.RenderWidgets, render.widgets.ImageWidget, render.widgets.CameraViewport):
        with pytest.raises(TypeError):
            cls()


def test_module_members():
    names = [name for name in vars(render) if not name.startswith("_")]
    assert names.index("SystemCamera") + 1 == names.index("RenderWidgets")
    assert names.index("RenderWidgets") + 1 == names.index("Layout")
    assert names.index("Layout") + 1 == names.index("widgets")
    import velorin.render.widgets as imported
    assert imported is render.widgets
    assert render.widgets.ImageWidget.__module__ == "velorin.render.widgets"
    assert render.widgets.CameraViewport.camera.__doc__ == "Camera: The camera displayed in this viewport."


WINDOWED = """
import sys, numpy as np, velorin
from velorin import render
model = velorin.load_mjcf_str(sys.argv[1])
camera = model.cameras.cameras[0]
data = velorin.SceneData(model, [2])
model.step(data)
with render.RenderApp(fps=30) as app:
    app.launch(model, batch=2, render_offset=[[0, 0, 0], [3, 0, 0]])
    w = app.widgets
    image = app.create_image(np.full((8, 8, 4), 255, np.uint8))
    shown = w.create_image_widget(image, render.Layout(left="10px", top="10px", width="20%"))
    again = w.create_image_widget(image)
    view = w.create_camera_viewport(camera, render.Layout(right=0, bottom=0, width="30%", height="30%"),
                                    sim_world_index=1)
    far = w.create_camera_viewport(camera, sim_world_index=5)
    app.sync(data, wait=True)
    taken = app.system_camera.capture()
    app.sync(data, wait=True)
    capture = taken.take_image()
    try:
        # A capture's own pixels become an asset of the app, once; both widgets show it.
        w.create_image_widget(capture)
        w.create_image_widget(capture, render.Layout(right=0))
    except Exception as error:
        print("capture upload failed", error)
    second = app.system_camera.capture()
    app.sync(data, wait=True)
    local = second.take_image()
    view.update(layout=render.Layout(left=0, top=0, width=100, height=80), sim_world_index=0)
    other = render.RenderApp(headless=True)
    foreign = other.create_image(np.zeros((2, 2, 3), np.uint8))
    try:
        shown.update(image=foreign)
    except RuntimeError as error:
        print("foreign:", error)
    other.close()
    bad = render.Layout(width="wide")
    try:
        shown.update(image=local, layout=bad)
    except ValueError as error:
        print("layout:", error)
    print("kept", shown.image is image)
    app.sync(data, wait=True)
    view.remove()
    view.remove()
    try:
        view.update(camera=model.cameras.cameras[1])
    except RuntimeError as error:
        print("removed:", error, view.camera is model.cameras.cameras[1])
    w.clear()
    try:
        again.update(layout=render.Layout())
    except RuntimeError as error:
        print("cleared:", error)
    for _ in range(3):
        app.sync(data, wait=True)
    print("done")
# Uploaded images are the app's assets: closed with it.
for name, uploaded in (("capture", capture), ("local", local)):
    try:
        uploaded.pixels
    except render.RenderClosedError:
        print(name, "closed with its app")
"""


def test_widgets_in_a_window_under_xvfb():
    # A crash prints the script's Python stack (its own prints may still be buffered).
    ran = subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 1024x768x24", sys.executable, "-X", "faulthandler", "-c",
                          WINDOWED, CAMERA_SCENE], capture_output=True, text=True, timeout=120, check=False)
    assert ran.returncode == 0, ran.stderr
    out = ran.stdout
    assert "capture upload failed" not in out
    assert "foreign: Image belongs to a different RenderApp" in out
    assert "layout: Invalid Val value: wide. Expected format: '50','50px', '50%', or 'auto'" in out
    assert "kept True" in out
    assert "removed: The widget has been destroyed True" in out
    assert "cleared: The widget has been destroyed" in out
    assert "done" in out
    assert "capture closed with its app" in out and "local closed with its app" in out
    # The service made every node but the viewport of a world that does not exist.
    assert "Camera viewport for WidgetId(3) not created: failed to get sensor camera" in ran.stdout + ran.stderr
    assert "WidgetId(2) not created" not in ran.stdout + ran.stderr
    assert "not found during" not in ran.stdout + ran.stderr


# A grey floor under the system camera and, far off, a red slab filling the scene camera's view from above.
FAR_SLAB = """<mujoco><worldbody>
  <light pos="0 0 3" dir="0 0 -1"/>
  <light pos="20 0 3" dir="0 0 -1"/>
  <geom type="plane" size="3 3 0.1" rgba="0.5 0.5 0.5 1"/>
  <geom type="box" pos="20 0 0" size="3 3 0.5" rgba="0.9 0.1 0.1 1"/>
  <camera name="down" pos="20 0 3"/>
</worldbody></mujoco>"""

SHOWING = """
import sys, velorin
from velorin import render
model = velorin._load_model_from_mjcf_urdf_file(sys.argv[1])
data = velorin.SceneData(model, [1])
model.step(data)
with render.RenderApp(fps=30) as app:
    app.launch(model)
    app.system_camera.set_view([0, 0, 0], distance=2.0, elevation=-89.0, azimuth=90.0)
    for line in sys.stdin:
        if line.strip() == "show":
            app.widgets.create_camera_viewport(model.cameras[0], render.Layout(left=100, top=100, width=300,
                                                                               height=200))
        if line.strip() == "off":
            app.get_camera(0).active = False
        for _ in range(3):
            app.sync(data, wait=True)
        print("done", line.strip(), flush=True)
"""
# The widget's rectangle on the screen, a few pixels inside its edges (the view pane starts at 56, 62), and the
# main view beside it.
WIDGET, BESIDE = (slice(166, 358), slice(166, 446)), (slice(166, 358), slice(600, 1200))


def red_share(region):
    r, g, b = (region[..., i].astype(int) for i in range(3))
    return float(((r > 120) & (r > g + 60) & (r > b + 60)).mean())


def test_a_camera_viewport_shows_its_cameras_view_in_a_window(tmp_path):
    """Not before it is made; beside the main view, which goes on; and no more once its camera is switched off."""
    from x_screen import XScreen
    path = tmp_path / "slab.xml"
    path.write_text(FAR_SLAB)
    screen = XScreen()
    log = (tmp_path / "stderr.txt").open("w+")
    process = subprocess.Popen([sys.executable, "-c", SHOWING, str(path)], env=screen.env, stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, stderr=log, text=True)

    def send(line):
        process.stdin.write(line + "\n")
        process.stdin.flush()
        while process.stdout.readline().strip() != "done " + line:
            assert process.poll() is None, (tmp_path / "stderr.txt").read_text()[-2000:]

    try:
        screen.wait_for_window("VelorRender", process=process)
        send("view")
        before = screen.wait_for(lambda shot: (shot[WIDGET].min(axis=2) > 100).mean() > 0.99)
        assert red_share(before[WIDGET]) == 0.0, "the floor under the main view"
        send("show")
        shown = screen.wait_for(lambda shot: red_share(shot[WIDGET]) > 0.95, timeout=30)
        assert red_share(shown[BESIDE]) == 0.0, "the main view goes on beside the widget"
        send("off")
        screen.wait_for(lambda shot: red_share(shot[WIDGET]) == 0.0, timeout=30)  # a switched-off camera draws nothing
    finally:
        process.kill()
        process.wait()
        log.close()
        screen.close()
