"""The viewer's floating windows read off the X screen: the scene tree's counts, and the panic window that a
world failing its step brings up over the viewport, naming the link whose velocity blew up."""

import time

from conftest import SCENES
from test_viewer_picking import select
from test_viewer_screen import HIERARCHY_TAB, PENDULUM, close, open_viewer, screen, text_rows  # noqa: F401
from x_screen import mask

BLOWN = SCENES / "blown_pendulum.xml"
# The panic window opens at the top left of the viewport pane, 200 wide; its rows start below its title.
PANIC = (slice(62, 330), slice(58, 262))
LINK_HEADER = (115, 115)
CLOSE_PANIC = (248, 70)  # the window's close button
PLAY = (27, 62)  # the editor toolbar's play button
# The Scene Hierarchy tab's "Show Counts" toggle and "Low Level" box; the Counts window's rows below its title.
SHOW_COUNTS, LOW_LEVEL = (710, 77), (686, 97)
COUNTS = (slice(84, 180), slice(60, 208))


def test_show_counts_opens_the_counts_window_with_the_models_counts(screen):
    process = open_viewer(screen, PENDULUM)
    try:
        screen.wait_for(lambda shot: text_rows(shot[(slice(62, 100), slice(672, 800))]) != [], timeout=30)
        screen.click(*HIERARCHY_TAB)
        time.sleep(0.5)
        # Bodies, Links, FloatingBases, Joints, Geometries; with Low Level: Links, Joints, Colliders.
        select(screen, SHOW_COUNTS, lambda shot: len(text_rows(shot[COUNTS])) == 5)
        select(screen, LOW_LEVEL, lambda shot: len(text_rows(shot[COUNTS])) == 3)
    finally:
        close(process)


def blue_bar(image):
    """Pixels of a selected header: the editor's blue, which the scene and the viewport's toolbar lack."""
    return int(mask(image[PANIC], lambda r, g, b: (b > 180) & (b - r > 120) & (g < 130)).sum())


def red_text(image):
    return int(mask(image[PANIC], lambda r, g, b: (r > 180) & (g < 60) & (b < 60)).sum())


def test_a_world_that_fails_its_step_brings_up_the_panic_window(screen):
    process = open_viewer(screen, BLOWN)
    try:
        # The window comes up by itself (the panic stops the editor, which then draws on input only): its
        # title, "Potential issues detected:" and the link's collapsed header, blue.
        shot = screen.wait_for(lambda image: blue_bar(image) > 200, timeout=30)
        closed_rows = text_rows(shot[PANIC])
        assert len(closed_rows) == 3, closed_rows
        assert red_text(shot) == 0
        # Opened, the link lists its name, its geometries and its velocities, these in red. A click that a
        # slow frame loses is sent again.
        shot = select(screen, LINK_HEADER, lambda image: red_text(image) > 10)
        assert len(text_rows(shot[PANIC])) == len(closed_rows) + 3, text_rows(shot[PANIC])
        # Keys reach the idle (stopped) editor between its frames, and the window stays.
        screen.key("ctrl+p", "a")
        time.sleep(1.0)
        assert process.poll() is None
        assert red_text(screen.shot()) > 10
    finally:
        close(process)


def test_a_world_that_fails_again_after_its_reset_brings_the_closed_panic_window_back(screen):
    process = open_viewer(screen, BLOWN)
    try:
        screen.wait_for(lambda image: blue_bar(image) > 200, timeout=30)
        select(screen, CLOSE_PANIC, lambda image: blue_bar(image) == 0)
        time.sleep(1.0)
        assert blue_bar(screen.shot()) == 0, "a closed window stays closed without a new panic"
        # The panic stopped play, which reset the world: played again, it fails its step again.
        select(screen, PLAY, lambda image: blue_bar(image) > 200)
    finally:
        close(process)
    failures = [line for line in process.stderr.read().splitlines() if "world 0 failed its step: " in line]
    assert len(failures) == 2, failures
