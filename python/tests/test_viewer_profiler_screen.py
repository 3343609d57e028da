"""The viewer's profiler window, opened from a pane's Add Panel menu as the panels are (lavapipe, read off the X
screen). The window is 1280x720 at the screen's origin."""

import time

import numpy as np

from conftest import SCENES
from test_render_window_screen import click
from test_viewer_screen import close, open_viewer, screen, text_rows  # noqa: F401 (the fixture)

PENDULUM = SCENES / "coloured_pendulum.xml"
LOWER_RIGHT_MENU = (1264, 392)  # the lower right pane's "..." button
# The menu opens below it, against the window's right edge.
MENU_TOP, MENU_COLUMNS = 400, slice(1178, 1272)
# Where a new window of the interface opens: over the viewport and the log.
PROFILER_AREA = (slice(64, 450), slice(62, 650))


def menu_rows(screen):
    """The open menu's text rows (screen rows) and the shot they were read from."""
    click(screen, *LOWER_RIGHT_MENU)
    time.sleep(0.8)
    shot = screen.shot()
    return [MENU_TOP + y for y in text_rows(shot[MENU_TOP:, MENU_COLUMNS])], shot


def launch(screen, profiler):
    screen.env["KORVANE_PROFILER"] = "1" if profiler else "0"
    process = open_viewer(screen, PENDULUM)
    time.sleep(2.0)  # the scene spawned and the panels laid out
    return process


def test_the_pane_menu_opens_the_profiler_window_when_the_profiler_is_on(screen):
    """With KORVANE_PROFILER=1 the menu ends in "Profiler" below the panels, and a click on it opens the window
    with its plot of the simulation's metrics over the viewport; without it the menu has no such row. No menu,
    key or toolbar offered the window before."""
    process = launch(screen, profiler=False)
    try:
        without, _ = menu_rows(screen)
    finally:
        close(process)
    process = launch(screen, profiler=True)
    try:
        rows, shot = menu_rows(screen)
        assert len(rows) == len(without) + 1, (rows, without)
        before = shot[PROFILER_AREA].astype(int)
        click(screen, 1200, rows[-1] + 5)
        opened = screen.wait_for(
            lambda shot: (np.abs(shot[PROFILER_AREA].astype(int) - before).sum(axis=2) > 30).mean() > 0.3,
            timeout=15)
        # The window's title bar and its buttons: text rows in its upper part; the menu has closed.
        assert len(text_rows(opened[64:120, 62:300])) >= 2
        assert len(text_rows(opened[MENU_TOP:, MENU_COLUMNS])) < len(rows)
    finally:
        close(process)
