"""The render window a Python program opens (velorin.render.RenderApp with a window), read off the X screen and
driven by xdotool: its Scenes view holds the program's buttons and toggles, its Gizmos view is the render
service's gizmo inspector, listed in the Add Panel menu (lavapipe). The window is 1280x720 at the screen's origin."""

import subprocess
import sys
import time

import numpy as np
import pytest

from test_viewer_screen import screen, text_rows  # noqa: F401 (the fixture)

TITLE = "VelorRender"
# The default layout on a 1280x720 window: the left pane's tabs over its content, the viewport on the right.
SCENES_TAB, GIZMOS_TAB, GIZMOS_CLOSE = (86, 48), (165, 48), (195, 48)
LEFT_MENU = (653, 51)  # the left pane's "..." button: the Add Panel menu
LEFT_PANE = (slice(62, 700), slice(56, 668))
MENU_TOP, MENU_COLUMNS, MENU_EDGE = 60, slice(660, 752), 756  # MENU_EDGE: a column of the menu's right margin
VIEWPORT = (slice(110, 720), slice(670, 1280))
RESET_BUTTON, SLOW_TOGGLE = (83, 295), (73, 319)
CAMERA_FRUSTUMS_SWITCH = (183, 79)
# The Add Panel menu's entries, in registration order.
MENU_PANELS = ["Viewport", "Selection", "Scenes", "Joint", "Actuator", "Sensors", "Dof", "Gizmos", "Simulation Flags",
               "Statistics", "Metrics", "Contacts", "Files", "Scene Hierarchy", "Log"]

# A box on a floor and a scene camera looking at it from the side, whose view volume the gizmos can show.
MODEL = """<mujoco>
<worldbody>
  <light directional="true" pos="0 0 3" dir="0.3 0.2 -1"/>
  <geom type="plane" size="1 1 0.1" rgba="0.4 0.4 0.4 1"/>
  <geom type="box" pos="0 0 0.2" size="0.2 0.2 0.2" rgba="0.8 0.3 0.2 1"/>
  <camera name="side" pos="0.8 -0.8 0.5" xyaxes="1 1 0 -0.3 0.3 1"/>
</worldbody></mujoco>"""

SCRIPT = """
import sys, velorin
from velorin import render
model = velorin._load_model_from_mjcf_urdf_file(sys.argv[1])
data = velorin.SceneData(model, [1])
model.step(data)

def reset():
    print("clicked Reset", flush=True)
    try:
        app.ui.add_button("Again", print)  # the app is in use by the sync running this callback
    except RuntimeError as error:
        print("re-entered:", type(error).__name__, error, flush=True)

with render.RenderApp(fps=30) as app:
    app.launch(model)
    app.opt.set_left_panel_vis(True)
    app.ui.add_button("Reset", reset)
    app.ui.add_toggle("Slow", True, lambda on: print("Slow", on, flush=True))
    while True:
        app.sync(data, wait=True)
"""


def cyan(image):
    """The camera view volumes' colour (and the switch's swatch): no red, green and blue high."""
    r, g, b = (image[..., i].astype(int) for i in range(3))
    return (r < 80) & (g > 150) & (b > 150)


def click(screen, x, y, hold=0.3):
    """A click held long enough for a slow frame of the window to see the button down and then up."""
    screen.run("xdotool", "mousemove", "--sync", str(x), str(y))
    time.sleep(hold)
    screen.run("xdotool", "mousedown", "1")
    time.sleep(hold)
    screen.run("xdotool", "mouseup", "1")
    time.sleep(hold)


def settle(screen, wait=0.8):
    time.sleep(wait)
    return screen.shot()


@pytest.fixture()
def window(screen, tmp_path):
    path = tmp_path / "box.xml"
    path.write_text(MODEL)
    process = subprocess.Popen([sys.executable, "-c", SCRIPT, str(path)], env=screen.env, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True)
    try:
        screen.wait_for_window(TITLE, process=process)
    except TimeoutError:
        process.kill()
        pytest.fail(process.communicate()[1] + screen.server_log())
    # The scene drawn: the box's red in the viewport.
    screen.wait_for(lambda shot: ((shot[VIEWPORT][..., 0].astype(int) - shot[VIEWPORT][..., 2]) > 80).sum() > 500)
    settle(screen, 1.0)  # the controls of the first syncs laid out
    yield screen, process
    process.kill()
    process.wait()


def test_the_scenes_view_holds_the_programs_controls(window):
    """A click on the program's button and on its toggle reach its callbacks; the button's callback, calling
    back into its app during sync, gets the plain RuntimeError "Already borrowed"."""
    screen, process = window
    click(screen, *RESET_BUTTON)
    click(screen, *SLOW_TOGGLE)
    settle(screen, 1.5)
    process.kill()
    out = process.communicate()[0]
    assert "clicked Reset" in out and "Slow False" in out, out
    assert "re-entered: RuntimeError Already borrowed" in out, out


def test_the_gizmos_view_is_the_gizmo_inspector_listed_in_add_panel(window):
    """The Gizmos tab shows the gizmo settings (the camera view volumes' switch beside its cyan swatch); switched
    on, the scene camera's view volume shows in cyan in the viewport. Closed, the view comes back from the pane's
    Add Panel menu, which lists "Gizmos" once."""
    screen, _ = window
    assert not cyan(screen.shot()[LEFT_PANE]).any()  # the Scenes tab first
    click(screen, *GIZMOS_TAB)
    shown = settle(screen)
    assert cyan(shown[LEFT_PANE]).sum() > 50, "the camera view volumes' swatch"
    assert cyan(shown[VIEWPORT]).sum() == 0
    click(screen, *CAMERA_FRUSTUMS_SWITCH)
    assert screen.wait_for(lambda shot: cyan(shot[VIEWPORT]).sum() > 100, timeout=10) is not None

    click(screen, *GIZMOS_CLOSE)
    closed = settle(screen)
    assert not cyan(closed[LEFT_PANE]).any()
    click(screen, *LEFT_MENU)
    shot = settle(screen)
    # The menu's panel: its background down its right margin.
    edge = shot[MENU_TOP:, MENU_EDGE].astype(int)
    bottom = MENU_TOP + int(np.argmax(np.abs(edge - edge[0]).max(axis=1) > 3))
    rows = text_rows(shot[MENU_TOP:bottom, MENU_COLUMNS])
    # The entries below the first (the viewport's button) stand a row apart; a shown one's highlight can join
    # two bands of text, so they are counted by their pitch. Each panel once: the render service's "Gizmos"
    # stands where the viewer's was (two "Gizmos" rows, 16 in all).
    pitch = float(np.median(np.diff(rows[1:])))
    assert round((rows[-1] - rows[1]) / pitch) + 2 == len(MENU_PANELS), (rows, pitch)
    gizmos = MENU_TOP + rows[1] + round(pitch * (MENU_PANELS.index("Gizmos") - 1)) + 5
    # Down the menu to it, the pointer kept on the menu.
    for y in range(MENU_TOP + rows[0] + 5, gizmos, 40):
        screen.run("xdotool", "mousemove", "--sync", "700", str(y))
        time.sleep(0.1)
    click(screen, 700, gizmos)
    settle(screen)
    click(screen, *GIZMOS_TAB)
    assert cyan(settle(screen)[LEFT_PANE]).sum() > 50


# A program that switches its cameras on the lines it reads, answering each once a sync has carried it.
SWITCHING = """
import queue, sys, threading, velorin
from velorin import render
model = velorin._load_model_from_mjcf_urdf_file(sys.argv[1])
data = velorin.SceneData(model, [1])
model.step(data)
lines = queue.Queue()
threading.Thread(target=lambda: [lines.put(line.strip()) for line in sys.stdin], daemon=True).start()
with render.RenderApp(fps=30) as app:
    app.launch(model)
    actions = {
        "front": lambda: app.system_camera.set_view([0.0, 0.0, 0.2], 1.5, -30.0, 90.0),
        "aside": lambda: app.system_camera.set_view([0.3, 0.0, 0.2], 2.0, -20.0, 30.0),
        "system off": lambda: setattr(app.system_camera, "active", False),
        "system on": lambda: setattr(app.system_camera, "active", True),
        "side off": lambda: setattr(app.get_camera(0), "active", False),
        "side on": lambda: setattr(app.get_camera(0), "active", True),
        "side main": lambda: app.set_main_camera(model.cameras[0]),
        "system main": lambda: app.set_main_camera(None),
    }
    while True:
        done = []
        while not lines.empty():
            line = lines.get()
            actions[line]()
            done.append(line)
        app.sync(data, wait=True)
        for line in done:
            print("done", line, flush=True)
"""
FULL_VIEWPORT = (slice(110, 720), slice(56, 1280))  # the viewport below its toolbar, without the left pane


def box_pixels(shot):
    view = shot[FULL_VIEWPORT].astype(int)
    return int(((view[..., 0] - view[..., 2]) > 80).sum())


def changed_pixels(a, b):
    return int((np.abs(a[FULL_VIEWPORT].astype(int) - b[FULL_VIEWPORT]).sum(axis=2) > 30).sum())


def test_a_disabled_camera_draws_nothing_in_the_viewport(screen, tmp_path):
    """Switched off, the system camera stops drawing the viewport: a new view then changes nothing there, and
    switched on it draws the new view. A scene camera switched off and then made the main camera is not drawn
    either; switched on it draws its side view of the box. No click first: the window's one viewport is the one
    the camera commands act on."""
    path = tmp_path / "box.xml"
    path.write_text(MODEL)
    process = subprocess.Popen([sys.executable, "-c", SWITCHING, str(path)], env=screen.env, stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)

    def send(line):
        process.stdin.write(line + "\n")
        process.stdin.flush()
        while process.stdout.readline().strip() != "done " + line:
            assert process.poll() is None, "the program ended"
        return settle(screen, 1.5)

    try:
        screen.wait_for_window(TITLE, process=process)
        screen.wait_for(lambda shot: box_pixels(shot) > 5000)
        front = send("front")
        aside = send("aside")
        assert changed_pixels(front, aside) > 50000, "the view follows set_view"
        send("front")
        off = send("system off")
        assert box_pixels(off) == 0
        assert changed_pixels(off, send("aside")) < 100
        assert changed_pixels(aside, send("system on")) < 5000, "the new view, drawn once switched on"

        send("side off")
        main = send("side main")
        assert box_pixels(main) == 0, "a switched-off camera made the main one"
        side = send("side on")
        assert box_pixels(side) > 5000 and changed_pixels(aside, side) > 50000
    finally:
        process.kill()
        process.wait()


# A red floor seen from above by a scene camera that no viewport shows; the program prints each capture's
# size and the share of its pixels that are the floor's red, or the capture's error.
RED_FLOOR = """<mujoco><visual><tonemapping method="aces"/></visual><worldbody>
  <light pos="0 0 3"/>
  <geom type="plane" size="3 3 0.1" rgba="0.8 0.2 0.2 1"/>
  <camera name="down" pos="0 0 2"/>
</worldbody></mujoco>"""

CAPTURING = """
import sys, velorin
from velorin import render
model = velorin._load_model_from_mjcf_urdf_file(sys.argv[1])
data = velorin.SceneData(model, [1])
model.step(data)
with render.RenderApp(fps=30) as app:
    app.launch(model)
    for _ in range(3):
        app.sync(data, wait=True)
    for name, camera in (("scene", app.get_camera(0)), ("system", app.system_camera)):
        task = camera.capture()
        app.sync(data, wait=True)
        try:
            pixels = task.take_image().pixels.astype(int)
        except RuntimeError as error:
            print(name, "failed:", error, flush=True)
            continue
        r, g, b = pixels[..., 0], pixels[..., 1], pixels[..., 2]
        red = ((r > 120) & (r > g + 60) & (r > b + 60)).mean()
        print(name, pixels.shape[0], pixels.shape[1], pixels.shape[2], f"{red:.3f}", flush=True)
"""


def test_a_windowed_apps_cameras_are_captured(screen, tmp_path):
    """In a window as headless, a scene camera's capture (one that no viewport shows) and the system camera's
    are the cameras' colour images: the red floor below them."""
    path = tmp_path / "floor.xml"
    path.write_text(RED_FLOOR)
    process = subprocess.run([sys.executable, "-c", CAPTURING, str(path)], env=screen.env, capture_output=True,
                             text=True, timeout=300)
    lines = {line.split()[0]: line.split()[1:] for line in process.stdout.splitlines() if line.strip()}
    assert set(lines) == {"scene", "system"}, process.stdout + process.stderr
    for name, floor in (("scene", 0.99), ("system", 0.9)):
        assert lines[name][0] != "failed:", " ".join([name, *lines[name]])
        height, width, channels, red = lines[name]
        assert int(height) > 0 and int(width) > 0 and int(channels) == 4, (name, lines[name])
        assert float(red) > floor, (name, lines[name])
