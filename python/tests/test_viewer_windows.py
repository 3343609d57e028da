"""The viewer's analysis windows read off the X screen: a world that fails its step brings up the panic
window over the viewport, naming the link whose velocity blew up."""

import subprocess
import sys
import time

import pytest

from conftest import SCENES
from test_viewer_screen import TITLE, screen, text_rows  # noqa: F401 (the fixture)
from x_screen import mask

BLOWN = SCENES / "blown_pendulum.xml"
PLAYING = """
import sys, velorin
from velorin import viewer
viewer.launch(velorin._load_model_from_mjcf_urdf_file(sys.argv[1]), play=True)
"""
# The panic window opens at the top left of the viewport pane, 200 wide; its rows start below its title.
PANIC = (slice(62, 330), slice(58, 262))
LINK_HEADER = (115, 115)


def blue_bar(image):
    """Pixels of a selected header: the editor's blue, which the scene and the viewport's toolbar lack."""
    return int(mask(image[PANIC], lambda r, g, b: (b > 180) & (b - r > 120) & (g < 130)).sum())


def red_text(image):
    return int(mask(image[PANIC], lambda r, g, b: (r > 180) & (g < 60) & (b < 60)).sum())


def test_a_world_that_fails_its_step_brings_up_the_panic_window(screen):
    process = subprocess.Popen([sys.executable, "-c", PLAYING, str(BLOWN)], env=screen.env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        try:
            screen.wait_for_window(TITLE)
        except TimeoutError:
            process.kill()
            pytest.fail(process.communicate()[1])
        # The window comes up by itself (the panic stops the editor, which then draws on input only): its
        # title, "Potential issues detected:" and the link's collapsed header, blue.
        shot = screen.wait_for(lambda image: blue_bar(image) > 200, timeout=30)
        closed_rows = text_rows(shot[PANIC])
        assert len(closed_rows) == 3, closed_rows
        assert red_text(shot) == 0
        # Opened, the link lists its name, its geometries and its velocities, these in red. A click that a
        # slow frame loses is sent again.
        for _ in range(3):
            screen.click(*LINK_HEADER)
            try:
                shot = screen.wait_for(lambda image: red_text(image) > 10, timeout=5)
                break
            except TimeoutError:
                continue
        assert red_text(shot) > 10
        assert len(text_rows(shot[PANIC])) == len(closed_rows) + 3, text_rows(shot[PANIC])
        assert process.poll() is None
    finally:
        process.kill()
        process.wait()
