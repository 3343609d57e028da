"""Picking in the viewer a user opens, read off the X screen: a left click on a body in the viewport selects it and
the Selection tab shows what was picked, with its material and mesh named; a click on empty space clears it."""

import time

import numpy as np
import pytest

from conftest import SCENES
from test_viewer_screen import RIGHT_PANEL, bob, centroid, close, mask, open_viewer, screen, still, text_rows  # noqa: F401

PAINTED = SCENES / "painted_pendulum.xml"  # the bob: a mesh painted "bob_paint"; the rod: a bare colour
SELECTION_TAB = (769, 48)
EMPTY_SKY = (600, 130)  # viewport, above the floor
ASIDE = (1000, 600)  # the empty lower right panel: a hovered header changes its colour


def panel_rows(shot):
    return text_rows(shot[RIGHT_PANEL])


def header_bars(panel):
    """The first rows of the panel's collapsing headers (blue bars across it)."""
    blue = mask(panel, lambda r, g, b: (b > 180) & (r < 80)).mean(axis=1) > 0.5
    return [int(y) for y in blue.nonzero()[0] if y == 0 or not blue[y - 1]]


def renderable_lines(shot):
    """The bright pixels of the lines under the first header (Renderable Info) down to the next: Entity, Material,
    Mesh; each as its rows of the panel."""
    panel = shot[RIGHT_PANEL]
    bars = header_bars(panel)
    assert len(bars) >= 2, bars
    top, bottom = bars[0] + 20, bars[1] - 2  # below the header's own bar
    starts = [top + y for y in text_rows(panel[top:bottom])]
    assert len(starts) == 3, starts
    return [panel[y:y + 14].max(axis=2) > 120 for y in starts]


def lines_aside(screen):
    """The screen with the pointer moved off the headers, and its renderable lines."""
    screen.run("xdotool", "mousemove", str(ASIDE[0]), str(ASIDE[1]))
    time.sleep(0.6)
    shot = screen.shot()
    return shot, renderable_lines(shot)


def width(line):
    return int(line.any(axis=0).nonzero()[0].max())


def select(screen, at, settled):
    """Clicks at `at` until the screen shows `settled(shot)`; the last shot. A click whose events all fall into one
    slow frame of a loaded machine can be lost."""
    for _ in range(3):
        screen.click(*at)
        try:
            return screen.wait_for(settled, timeout=4)
        except TimeoutError:
            continue
    pytest.fail(f"a click at {at} never showed what was awaited")


def yellow(image):
    return mask(image, lambda r, g, b: (r > 60) & (g > 60) & (b * 3 < g))


def test_a_click_in_the_viewport_selects_a_body_and_the_selection_tab_names_it(screen):
    process = open_viewer(screen, PAINTED)
    try:
        screen.wait_for(lambda shot: bob(shot)[1] > 300)
        screen.key("space")
        place = still(screen)
        empty = select(screen, SELECTION_TAB, lambda shot: len(panel_rows(shot)) == 1)  # "Selected (0)" alone
        # The bob: the heading, the type line, and its Renderable Info, Geometry, Colliders and Link sections.
        picked = select(screen, (int(place[0]), int(place[1])), lambda shot: len(header_bars(shot[RIGHT_PANEL])) >= 4)
        assert len(panel_rows(picked)) > 10
        # Renderable Info opens on a click: the entity, the material and the mesh lines.
        bar = header_bars(picked[RIGHT_PANEL])[0] + RIGHT_PANEL[0].start + 8
        select(screen, (744, bar), lambda shot: len(panel_rows(shot)) > len(panel_rows(picked)))
        aside, bob_lines = lines_aside(screen)
        # The rod, picked next, has a bare colour and a unit primitive: "Material: {}" and "Mesh: {}".
        rod = centroid(yellow(aside[:376, :666]))
        select(screen, (int(rod[0]), int(rod[1])), lambda shot: not np.array_equal(shot[RIGHT_PANEL], aside[RIGHT_PANEL]))
        rod_lines = lines_aside(screen)[1]
        # 'Material: "bob_paint"' is nine characters longer than "Material: {}"; 'Mesh: "0"' reads unlike "Mesh: {}".
        assert width(bob_lines[1]) > width(rod_lines[1]) + 30, (width(bob_lines[1]), width(rod_lines[1]))
        assert not np.array_equal(bob_lines[2], rod_lines[2])
        # A click on empty space clears the selection.
        # (Its heading alone, as before the first pick: the row it starts on can move by a pixel once headers opened.)
        cleared = lambda shot: len(panel_rows(shot)) == len(panel_rows(empty)) and not header_bars(shot[RIGHT_PANEL])
        select(screen, EMPTY_SKY, cleared)
    finally:
        close(process)
