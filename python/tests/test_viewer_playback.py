"""The stopped editor started by a quick click on its play button, and the Contacts view's forces as the viewer
plays and single-steps a model whose contact forces are off, read off the X screen."""

import time

from test_viewer_screen import (CLEAR, LAUNCH, PENDULUM, RIGHT_PANEL, bob, close, open_viewer, screen,  # noqa: F401
                                still, swings, text_rows)
from test_viewer_picking import select

STOPPED = LAUNCH.replace("play=True", "play=False")
PLAY = (27, 62)  # the toolbar's play button
CONTACTS_TAB = (1122, 48)
# A 2 kg box resting on the floor: four contacts of 4.905 N each.
BOX = """<mujoco><worldbody><geom type="plane" size="5 5 0.1"/>
  <body name="box" pos="0 0 0.1"><freejoint/><geom type="box" size="0.1 0.1 0.1" mass="2"/></body>
</worldbody></mujoco>"""


def test_a_quick_click_on_play_starts_the_stopped_editor(screen):
    """A press and release that reach the idle editor within one frame: the simulation starts at once, not at the
    idle editor's next frame 5 s later."""
    process = open_viewer(screen, PENDULUM, script=STOPPED)
    try:
        screen.wait_for(lambda shot: bob(shot)[1] > 300, timeout=30)
        still(screen)
        screen.run("xdotool", "mousemove", "--sync", *map(str, PLAY))
        time.sleep(0.5)
        screen.run("xdotool", "click", "1")
        assert swings(screen, within=3.0)
    finally:
        close(process)


def test_the_contacts_view_switches_contact_forces_on_and_lists_every_steps_forces(screen, tmp_path):
    """Before any step the view shows its one "Contact force computation is disabled" line; played, the four
    "force:(x,y,z)" lines of the box's contacts; paused and stepped with F10, still the four lines of that step (the
    forward kinematics that ends a single step had emptied the list)."""
    scene = tmp_path / "box.xml"
    scene.write_text(BOX)
    rows = lambda shot: len(text_rows(shot[RIGHT_PANEL]))
    process = open_viewer(screen, scene, script=STOPPED)
    try:
        screen.wait_for(lambda shot: (abs(shot[RIGHT_PANEL].astype(int) - CLEAR).sum(axis=2) > 6).mean() > 0.5)
        select(screen, CONTACTS_TAB, lambda shot: rows(shot) == 1)
        select(screen, PLAY, lambda shot: rows(shot) == 4)
        screen.key("space")
        for _ in range(3):
            screen.key("F10")
            time.sleep(0.5)
            assert rows(screen.shot()) == 4
    finally:
        close(process)
