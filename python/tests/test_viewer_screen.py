"""The viewer a user opens (velorin.viewer.launch), read off the X screen: the scene in the viewport, the
editor's panels, and the playback keys. The window is 1280x720 at the screen's origin (no window manager)."""

import os
import pathlib
import subprocess
import sys
import time

import numpy as np
import pytest

from conftest import REPO, SCENES
from x_drop import drop
from x_screen import XScreen, centroid, mask

PENDULUM = SCENES / "coloured_pendulum.xml"
TITLE = "Velor Sim"
CLEAR = (10, 10, 10)  # the editor's clear colour
# The default layout's panes on a 1280x720 window.
VIEWPORT = (slice(110, 376), slice(60, 666))  # rows, columns below the viewport's toolbar
RIGHT_PANEL = (slice(62, 376), slice(672, 1278))
HIERARCHY_TAB = (876, 48)
EXPAND_ALL = (686, 193)  # the tree's options above it, the tree from y 208 on
TREE = (slice(208, 376), slice(672, 1000))

LAUNCH = """
import sys, velorin
from velorin import viewer
model = velorin._load_model_from_mjcf_urdf_file(sys.argv[1]) if len(sys.argv) > 1 else None
viewer.launch(model, play=True)
"""


def text_rows(panel, gap=5):
    """The first rows of the bands of bright (text) pixels, bands closer than `gap` rows joined: one per line."""
    bands, last = [], None
    for y in (panel.max(axis=2) > 120).any(axis=1).nonzero()[0]:
        if last is None or y - last > gap:
            bands.append(int(y))
        last = y
    return bands


def magenta(image):
    """The bob's pixels: red and blue lit alike, no green."""
    return mask(image, lambda r, g, b: (r > 60) & (b > 60) & (g * 3 < r) & (abs(r - b) < 40))


def bob(image):
    m = magenta(image)
    return centroid(m), int(m.sum())


@pytest.fixture()
def screen():
    s = XScreen()
    yield s
    s.close()


def open_viewer(screen, *args, script=LAUNCH, cwd=None):
    # From another folder the module is still the one this run imports.
    env = dict(screen.env, PYTHONPATH=os.pathsep.join(str(pathlib.Path(p).resolve()) for p in sys.path if p))
    process = subprocess.Popen([sys.executable, "-c", script, *map(str, args)], env=env if cwd else screen.env,
                               cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        screen.wait_for_window(TITLE, process=process)
    except TimeoutError:
        process.kill()
        pytest.fail(process.communicate()[1] + screen.server_log())
    return process


def close(process):
    process.kill()
    process.wait()


def still(screen, wait=0.6):
    """The bob's place, once two screenshots a moment apart agree on it."""
    for _ in range(10):
        first = bob(screen.shot())[0]
        time.sleep(wait)
        second = bob(screen.shot())[0]
        if first and second and max(abs(first[0] - second[0]), abs(first[1] - second[1])) < 0.5:
            return second
    pytest.fail("the bob never stood still")


def moved(a, b):
    return max(abs(a[0] - b[0]), abs(a[1] - b[1])) > 1.0


def swings(screen, within=4.0):
    """Whether the bob moves between two screenshots a moment apart, within a few tries."""
    deadline = time.monotonic() + within
    while time.monotonic() < deadline:
        a = bob(screen.shot())[0]
        time.sleep(0.3)
        b = bob(screen.shot())[0]
        if a and b and moved(a, b):
            return True
    return False


def reset(screen, away):
    """Ctrl+E while paused; the bob's place once it stands still again. A chord the window missed (a loaded
    machine's slow frame) is sent again."""
    for _ in range(3):
        screen.key("ctrl+e")
        time.sleep(0.3)
        place = still(screen)
        if distance(away, place) > 1.0:
            return place
    return place


def swing_away(screen, start, within=8.0):
    """Plays until the bob has swung more than 8 pixels from `start`, then pauses; its place."""
    screen.key("space")
    deadline = time.monotonic() + within
    while time.monotonic() < deadline:
        place = bob(screen.shot())[0]
        if place and distance(start, place) > 8.0:
            break
        time.sleep(0.1)
    screen.key("space")
    away = still(screen)
    assert distance(start, away) > 8.0, (start, away)
    return away


def test_the_scene_the_panels_and_the_playback_keys(screen):
    process = open_viewer(screen, PENDULUM)
    try:
        image = screen.wait_for(lambda shot: bob(shot)[1] > 300)
        # The bob is drawn in the viewport pane, not elsewhere.
        (x, y), _ = bob(image)
        assert VIEWPORT[1].start < x < VIEWPORT[1].stop and VIEWPORT[0].start < y < VIEWPORT[0].stop, (x, y)
        assert bob(image[VIEWPORT])[1] > 0.9 * bob(image)[1]
        # The panels are drawn over the clear colour, with their fill and text.
        panel = image[RIGHT_PANEL]
        assert (abs(panel.astype(int) - CLEAR).sum(axis=2) > 6).mean() > 0.5
        # The Scene Hierarchy tab lists the bodies: one row for the arm, and with Expand All the bob below it.
        screen.click(*HIERARCHY_TAB)
        time.sleep(0.5)
        screen.wait_for(lambda shot: len(text_rows(shot[TREE])) == 1, timeout=10)
        screen.click(*EXPAND_ALL)
        screen.wait_for(lambda shot: len(text_rows(shot[TREE])) == 2, timeout=10)
        # Playing: the pendulum swings between two screenshots.
        assert swings(screen)
        # Space pauses: it stands still.
        screen.key("space")
        paused = still(screen)
        time.sleep(0.5)
        assert not moved(paused, bob(screen.shot())[0])
        # F10 takes one step and stays paused there. Near a turning point a step moves the bob a fraction of a
        # pixel (eight steps moved it 0.9 px on one run), so step until it has moved: the distance grows with the
        # square of the steps taken.
        stepped = paused
        for _ in range(24):
            screen.key("F10")
            stepped = still(screen)
            time.sleep(0.3)
            assert not moved(stepped, bob(screen.shot())[0])
            if moved(paused, stepped):
                break
        assert moved(paused, stepped)
        # Space again plays.
        screen.key("space")
        assert swings(screen)
        # Paused, a left drag across the viewport orbits the camera: the bob shows elsewhere.
        screen.key("space")
        before = still(screen)
        after = before
        for _ in range(3):  # a drag whose events all fall into one frame orbits nothing: drag again
            screen.drag((200, 300), (420, 260))
            after = still(screen)
            if distance(before, after) > 3.0:
                break
        assert distance(before, after) > 3.0, (before, after)  # paused: only the camera moves it
        # Paused, Ctrl+drag from the bob grabs it and draws the marker's red line to the target.
        red = lambda image: int(mask(image[VIEWPORT], lambda r, g, b: (r > 180) & (g < 60) & (b < 60)).sum())
        shot = screen.shot()
        assert red(shot) == 0
        place = bob(shot)[0]
        seen = []
        screen.run("xdotool", "keydown", "ctrl")
        try:
            screen.drag((int(place[0]), int(place[1])), (int(place[0]) + 160, int(place[1]) - 60),
                        during=lambda: seen.append(screen.shot()))
        finally:
            screen.run("xdotool", "keyup", "ctrl")
        assert red(seen[0]) > 20, red(seen[0])
        # Ctrl+E puts the pendulum back where it started, from wherever it swung to.
        start = reset(screen, still(screen))
        for _ in range(2):
            away = swing_away(screen, start)
            assert distance(start, reset(screen, away)) < 1.5
    finally:
        close(process)


def distance(a, b):
    return ((a[0] - b[0]) ** 2 + (a[1] - b[1]) ** 2) ** 0.5


def test_no_scene_opens_the_editor_on_an_empty_viewport(screen):
    process = open_viewer(screen)
    try:
        image = screen.wait_for(lambda shot: (abs(shot[RIGHT_PANEL].astype(int) - CLEAR).sum(axis=2) > 6).mean() > 0.5)
        time.sleep(1.0)
        image = screen.shot()
        assert bob(image)[1] == 0
        # The viewport holds no scene: one flat colour under its toolbar.
        view = image[VIEWPORT].reshape(-1, 3)
        assert (abs(view.astype(int) - view[0]).sum(axis=1) < 6).mean() > 0.98
        assert process.poll() is None
    finally:
        close(process)


def test_a_file_dropped_on_the_window_loads(screen):
    process = open_viewer(screen)
    try:
        window = int(screen.wait_for_window(TITLE))
        screen.wait_for(lambda shot: (abs(shot[RIGHT_PANEL].astype(int) - CLEAR).sum(axis=2) > 6).mean() > 0.5)
        assert bob(screen.shot())[1] == 0
        assert drop(screen.display, window, [PENDULUM], 300, 200)
        screen.wait_for(lambda shot: bob(shot)[1] > 300, timeout=30)
    finally:
        close(process)


SELECTOR = (134, 90)  # the viewport's camera selector
FREE_NEW_VIEW = (247, 145)  # its menu opens at the pointer: the new-view button of the Free row


def test_the_camera_the_viewport_shows_is_not_opened_in_a_second_viewport(screen):
    """The selector's new-view button beside Free, which the viewport already shows, is disabled: clicking it
    opens no second viewport beside the first, so the scene keeps its size on the screen."""
    process = open_viewer(screen, PENDULUM)
    try:
        screen.wait_for(lambda shot: bob(shot)[1] > 300)
        screen.key("space")
        still(screen)
        area = bob(screen.shot())[1]
        screen.click(*SELECTOR)
        time.sleep(0.8)
        screen.click(*FREE_NEW_VIEW)
        time.sleep(1.0)
        screen.key("Escape")  # the menu stays open over a disabled button
        time.sleep(1.0)
        still(screen)
        (x, y), after = bob(screen.shot())
        assert abs(after - area) < 0.25 * area, (area, after)
        assert VIEWPORT[0].start < y < VIEWPORT[0].stop, y
    finally:
        close(process)


TOP_CAMERA_ROW = (155, 167)  # the selector's menu: the row of the scene's camera "top"
VIEW_SIZE, LOCK_ASPECT = (274, 90), (295, 108)  # the viewport's View Size menu and its Lock Aspect Ratio box


def floor_width(image, y=300):
    """How many columns of the viewport's row y show the lit grey floor."""
    row = image[y, VIEWPORT[1]].astype(int)
    return int(((row.min(axis=1) > 40) & (row.max(axis=1) - row.min(axis=1) < 20)).sum())


def test_a_locked_aspect_ratio_gives_a_scene_camera_its_resolutions_shape(screen):
    """The camera "top" (320 x 256) shown in the viewport pane, wider than that: locking the aspect ratio fits
    the camera a rectangle of the pane's full height, 1.25 times as wide, filled by the floor."""
    process = open_viewer(screen, SCENES / "wide_camera.xml")
    try:
        screen.wait_for(lambda shot: floor_width(shot) > 300, timeout=30)
        screen.click(*SELECTOR)
        time.sleep(0.8)
        screen.click(*TOP_CAMERA_ROW)
        time.sleep(1.0)
        unlocked = floor_width(screen.shot())
        screen.click(*VIEW_SIZE)
        time.sleep(0.8)
        screen.click(*LOCK_ASPECT)
        time.sleep(1.0)
        screen.key("Escape")
        shot = screen.wait_for(lambda image: floor_width(image) < unlocked - 40, timeout=10)
        time.sleep(0.5)
        shot = screen.shot()
        height = VIEWPORT[0].stop - 62  # the pane's rows, from below its tab bar
        assert abs(floor_width(shot) - 1.25 * height) < 20, (floor_width(shot), unlocked, height)
    finally:
        close(process)


OVERRIDDEN = """
import sys, numpy as np, velorin
from velorin import viewer
model = velorin._load_model_from_mjcf_urdf_file(sys.argv[1])
data = velorin.SceneData(model)
if sys.argv[2] == "cuboid":
    model.get_geom("ball").set_shape_override(data, [3], size=np.full(3, 0.24, np.float32))
viewer.launch(model, data)
"""


def test_a_shape_override_in_the_launched_data_shows_in_the_viewport(screen):
    """The bob (a sphere of radius 0.12) launched as a cuboid of half extent 0.24: about five times its area,
    in the same place."""
    def shown(shape):
        process = open_viewer(screen, PENDULUM, shape, script=OVERRIDDEN)
        try:
            screen.wait_for(lambda shot: bob(shot)[1] > 300, timeout=30)
            still(screen)
            return bob(screen.shot())
        finally:
            close(process)

    (sphere_at, sphere_area), (cuboid_at, cuboid_area) = shown("sphere"), shown("cuboid")
    assert cuboid_area > 3 * sphere_area, (sphere_area, cuboid_area)
    assert distance(sphere_at, cuboid_at) < 6.0, (sphere_at, cuboid_at)


TWO_MATERIALS = REPO / "src" / "velorin-render" / "tests" / "scenes" / "two_materials.urdf"


def test_a_mesh_files_parts_show_in_their_own_materials(screen):
    """One mesh file of two cubes whose library gives the left one red and the right one blue: the viewport shows
    both colours, red left of blue."""
    red = lambda view: mask(view, lambda r, g, b: (r > 60) & (3 * g < r) & (3 * b < r))
    blue = lambda view: mask(view, lambda r, g, b: (b > 60) & (3 * r < b) & (3 * g < b))
    process = open_viewer(screen, TWO_MATERIALS)
    try:
        shot = screen.wait_for(lambda shot: red(shot[VIEWPORT]).sum() > 200 and blue(shot[VIEWPORT]).sum() > 200,
                               timeout=30)
        assert centroid(red(shot[VIEWPORT]))[0] < centroid(blue(shot[VIEWPORT]))[0]
    finally:
        close(process)


# Icon cells: the toolbar's reset and reload buttons, the viewport's camera selector, the log's magnifier.
ICON_CELLS = {"reset": (slice(182, 210), slice(13, 41)), "reload": (slice(225, 253), slice(13, 41)),
              "camera": (slice(78, 102), slice(108, 130)), "magnifier": (slice(412, 434), slice(646, 666))}
LOG_LINES = (300, 650)
# The log view's top bar with a margin round it; the fill of its level box, Clear button and search field.
LOG_BAR = (slice(400, 440), slice(56, 668))
FRAME_FILL = (39, 38, 38)
SEPARATOR = (40, 40, 40)


def like(image, colour, within=2):
    return (abs(image.astype(int) - colour).max(axis=2) <= within)


def log_bar_frames(shot):
    """The framed widgets of the log's top bar as they show, left to right: (top, bottom, left, right) on the screen
    of the level box, the Clear button and the search field, found by their fill along the frames' top row (above
    any text)."""
    bar = like(shot[LOG_BAR], FRAME_FILL, within=0)
    framed = np.nonzero(bar.sum(axis=1) > 100)[0]
    assert len(framed), "the log bar shows no framed widget"
    top = bottom = int(framed[0])
    while bottom + 1 in framed:
        bottom += 1
    frames, start = [], None
    for x, filled in enumerate(list(bar[top]) + [False]):
        if filled and start is None:
            start = x
        elif not filled and start is not None:
            if x - start >= 20:
                frames.append((LOG_BAR[0].start + top, LOG_BAR[0].start + bottom,
                               LOG_BAR[1].start + start, LOG_BAR[1].start + x - 1))
            start = None
    assert len(frames) == 3, frames
    return frames


def typed_in_log_search(screen, text):
    """Clicks into the log's search field where it shows, types `text`, lets go of the field: the ink of the field's
    first characters once it shows."""
    top, bottom, left, right = log_bar_frames(screen.shot())[-1]
    screen.click((left + right) // 2, (top + bottom) // 2)
    screen.run("xdotool", "type", "--delay", "80", text)
    screen.click(*LOG_LINES)  # the field lets go of its text cursor
    cell = (slice(top - 1, bottom + 2), slice(left + 2, left + 32))
    return ink(screen.wait_for(lambda shot: ink(shot[cell]) is not None, timeout=20)[cell])


def ink(cell):
    """The cell's pixels brighter than its background (text), cropped to their bounding box."""
    grey = cell.max(axis=2).astype(int)
    m = grey > np.median(grey) + 35
    ys, xs = np.nonzero(m)
    return m[ys.min():ys.max() + 1, xs.min():xs.max() + 1] if len(xs) else None


def same_glyph(a, b):
    """Masks a pixel apart in size at most, and mostly equal where they overlap."""
    if abs(a.shape[0] - b.shape[0]) > 1 or abs(a.shape[1] - b.shape[1]) > 1:
        return False
    h, w = min(a.shape[0], b.shape[0]), min(a.shape[1], b.shape[1])
    return (a[:h, :w] == b[:h, :w]).mean() > 0.85


def test_icons_draw_their_own_glyphs_not_the_missing_glyph_mark(screen):
    """A code point the font atlas cannot draw shows as "?": every icon cell must differ from a "?" that the
    same text style draws (typed into the log's search field)."""
    process = open_viewer(screen, PENDULUM)
    try:
        screen.wait_for(lambda shot: bob(shot)[1] > 300)
        mark = typed_in_log_search(screen, "?")
        image = screen.shot()
        for name, cell in ICON_CELLS.items():
            glyph = ink(image[cell])
            assert glyph is not None, f"{name}: nothing drawn"
            assert not same_glyph(glyph, mark), f"{name}: drawn as the missing-glyph mark"
    finally:
        close(process)


def test_the_log_bars_groups_are_parted_by_separator_lines(screen):
    """Before the level box and after it, the log's top bar shows one thin line of the separator colour down the
    frames' full height, and no "|" text there; the line after the level box halves the gap to Clear. Typed into the
    search field, a text shows in it."""
    process = open_viewer(screen, PENDULUM)
    try:
        shot = screen.wait_for(lambda shot: bob(shot)[1] > 300)
        (top, bottom, level_left, level_right), (_, _, clear_left, _), _ = log_bar_frames(shot)
        # The switch before the level box ends more than 16 pixels before it.
        lines = []
        for left, right in ((level_left - 16, level_left), (level_right + 1, clear_left)):
            gap = shot[top:bottom + 1, left:right]
            columns = np.nonzero(like(gap, SEPARATOR).all(axis=0))[0]
            assert len(columns) == 1, (left, right, columns)
            assert gap.max() < 60, f"text drawn between x {left} and {right}"
            lines.append(left + int(columns[0]))
        assert abs(lines[1] - (level_right + clear_left) / 2) <= 1.0, (level_right, lines[1], clear_left)
        assert typed_in_log_search(screen, "abc") is not None
    finally:
        close(process)


# A dropped scene the viewer cannot read: (the file, its text or None for none, the log text and what follows).
UNREADABLE_DROPS = [
    ("gone.xml", None, "KvrWorldLoader failed to read buffer: ", "gone.xml: "),
    # A mesh path through a regular file: neither there nor plainly missing.
    ("robot.xml", '<mujoco><asset><mesh name="m" file="robot.xml/a.obj"/></asset><worldbody><body>'
     '<geom type="mesh" mesh="m"/></body></worldbody></mujoco>',
     "ContextLoader failed to check whether ", "robot.xml/a.obj exists: \"Not a directory"),
    # A name holding the byte 0xFF: refused by the load command, the byte escaped so the log stays UTF-8.
    ("n\udcffx.xml", "<mujoco><worldbody/></mujoco>",
     "dazoduda::io::kvr::LoadKvrFromFileCmd failed: Scene path is not valid UTF-8: \"", "/n\\xffx.xml\""),
]


@pytest.mark.parametrize("name, text, logged, detail", UNREADABLE_DROPS,
                         ids=["missing", "through-a-file", "not-utf8-name"])
def test_a_dropped_scene_that_cannot_be_read_names_its_loader(screen, tmp_path, name, text, logged, detail):
    scene = tmp_path / name
    if text is not None:
        scene.write_text(text)
    process = open_viewer(screen)
    try:
        window = int(screen.wait_for_window(TITLE))
        screen.wait_for(lambda shot: (abs(shot[RIGHT_PANEL].astype(int) - CLEAR).sum(axis=2) > 6).mean() > 0.5)
        assert drop(screen.display, window, [scene], 300, 200)
        time.sleep(3.0)
        assert process.poll() is None, "a failed load keeps the viewer running"
    finally:
        close(process)
    lines = [line.split(logged, 1)[1] for line in process.stderr.read().splitlines() if logged in line]
    assert lines and detail in lines[0], lines


# Under a gravity of -1e9 the free box falls until its step fails; the capsule turns about the vertical, calm.
BLOWN_UP = """<mujoco><option gravity="0 0 -1e9"/><worldbody>
  <body name="box" pos="0 0 1"><freejoint/><geom type="box" size="0.1 0.1 0.1" mass="1"/></body>
  <body name="capsule" pos="2 0 1"><joint type="hinge" axis="0 0 1"/>
    <geom name="rod" type="capsule" size="0.05" fromto="0 0 0 0.3 0 0" mass="1"/></body>
</worldbody></mujoco>"""
PANIC_FIRST_LINK = (115, 115)  # the first entry's header in the Panic Analysis window, at its first place
PANIC_WINDOW = (slice(62, 250), slice(60, 400))


def red_text(image):
    return mask(image, lambda r, g, b: (r > 150) & (g < 80) & (b < 80))


def test_the_panic_window_lists_the_free_body_that_blew_up_with_its_base_velocities(screen, tmp_path):
    """The world fails its step and the viewer stops and resets it; the window's entry, opened, still shows the
    box's six base velocities as the failure left them, in red (a bare "[0]" of the reset world is 20 px wide)."""
    path = tmp_path / "blown_up.xml"
    path.write_text(BLOWN_UP)
    process = open_viewer(screen, path)
    try:
        # The panic window's title bar and its first entry's header appear over the viewport.
        screen.wait_for(lambda shot: (shot[PANIC_WINDOW].max(axis=2) > 120).sum() > 400, timeout=90)
        time.sleep(1.0)
        for _ in range(3):
            screen.click(*PANIC_FIRST_LINK)
            time.sleep(1.0)
            red = red_text(screen.shot()[PANIC_WINDOW])
            if red.sum() > 50:
                break
        columns = red.any(axis=0).nonzero()[0]
        assert len(columns) and columns.max() - columns.min() > 100, columns
    finally:
        close(process)
