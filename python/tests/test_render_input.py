"""Keys and mouse buttons typed into a render window (Xvfb, xdotool) as a script's Input reads them at each sync:
every named key by its name, whatever its case, and the keypad, modifiers and other unnamed keys and buttons as
"null"."""

import json
import queue
import subprocess
import sys
import threading
import time

import pytest

from conftest import REPO
from x_screen import XScreen

TITLE = "VelorRender"
NAMED = ([str(d) for d in range(10)] + ["=", "-", "enter", "space", "down", "left", "right", "up", "esc"]
         + [chr(c) for c in range(ord("a"), ord("z") + 1)] + [f"f{k}" for k in range(1, 13)])
# Asked in other cases too: the lookup lower-cases its argument.
ASKED = NAMED + ["null", "A", "ESC", "Up", "F5"]

# Prints the held keys whenever they change ("P"), and what went down since the last report ("J" keys, "M" buttons).
WATCH = """
import json, sys, velorin
from velorin import render
asked = json.loads(sys.argv[2])
buttons = ["left", "right", "middle", "null"]
model = velorin._load_model_from_mjcf_urdf_file(sys.argv[1])
data = velorin.SceneData(model, [1])
model.step(data)
with render.RenderApp(fps=60) as app:
    app.launch(model, batch=1, render_offset=[[0, 0, 0]])
    held = None
    while True:
        app.sync(data)
        now = sorted(k for k in asked if app.input.is_key_pressed(k))
        if now != held:
            held = now
            print("P", json.dumps(now), flush=True)
        went_down = sorted(k for k in asked if app.input.is_key_just_pressed(k))
        if went_down:
            print("J", json.dumps(went_down), flush=True)
        clicked = sorted(b for b in buttons if app.input.is_mouse_just_pressed(b))
        if clicked:
            print("M", json.dumps(clicked), flush=True)
"""

# xdotool's key names held together, and the names a script then finds held.
GROUPS = [
    ([str(d) for d in range(10)] + ["minus", "equal"], [str(d) for d in range(10)] + ["-", "="]),
    ([chr(c) for c in range(ord("a"), ord("n"))], [chr(c) for c in range(ord("a"), ord("n"))] + ["A"]),
    ([chr(c) for c in range(ord("n"), ord("z") + 1)], [chr(c) for c in range(ord("n"), ord("z") + 1)]),
    (["Return", "space", "Down", "Left", "Right", "Up", "Escape"],
     ["enter", "space", "down", "left", "right", "up", "Up", "esc", "ESC"]),
    ([f"F{k}" for k in range(1, 13)], [f"f{k}" for k in range(1, 13)] + ["F5"]),
    (["KP_0", "KP_5", "KP_Enter", "KP_Add"], ["null"]),
    (["Tab", "BackSpace", "Shift_L", "Control_R"], ["null"]),
]


class Watched:
    """The watching script's lines, read on a thread as they come."""

    def __init__(self, process):
        self.process = process
        self.lines = queue.Queue()
        self.seen = []
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        for line in self.process.stdout:
            kind, names = line.split(" ", 1)
            self.lines.put((kind, json.loads(names)))

    def wait_for(self, kind, names, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                entry = self.lines.get(timeout=0.2)
            except queue.Empty:
                continue
            self.seen.append(entry)
            if entry == (kind, sorted(names)):
                return
        pytest.fail(f"no {kind} {sorted(names)} within {timeout} s; seen: {self.seen[-8:]}")

    def reported(self, kind):
        return {name for k, names in self.seen if k == kind for name in names}


@pytest.fixture()
def watched():
    screen = XScreen()
    process = subprocess.Popen([sys.executable, "-c", WATCH, str(REPO / "models" / "boxes_capsules.kvr.json"),
                                json.dumps(ASKED)], env=screen.env, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True)
    try:
        screen.wait_for_window(TITLE, process=process)
    except TimeoutError:
        process.kill()
        pytest.fail(process.communicate()[1] + screen.server_log())
    yield screen, Watched(process)
    process.kill()
    process.wait()
    screen.close()


def test_typed_keys_and_buttons_reach_input_by_name(watched):
    screen, script = watched
    script.wait_for("P", [])
    for keys, names in GROUPS:
        screen.run("xdotool", "keydown", "--delay", "20", *keys)
        script.wait_for("P", names)
        screen.run("xdotool", "keyup", "--delay", "20", *keys)
        script.wait_for("P", [])
    assert set(NAMED) | {"null", "A", "ESC", "Up", "F5"} <= script.reported("J")
    screen.run("xdotool", "mousemove", "--sync", "320", "240")
    for button, name in [("1", "left"), ("3", "right"), ("2", "middle"), ("8", "null")]:
        # A click shorter than a frame still reaches the script.
        screen.run("xdotool", "click", button)
        script.wait_for("M", [name])
