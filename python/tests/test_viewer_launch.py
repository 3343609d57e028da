"""velorin.viewer.launch: argument checks before anything opens, and the viewer window under Xvfb."""

import os
import re
import signal
import subprocess
import sys
import threading

import pytest

import velorin
from velorin import viewer

from conftest import REPO

MODEL = REPO / "models" / "boxes_capsules.kvr.json"


@pytest.fixture()
def keep_sigint():
    """launch resets the interrupt handler for good; give pytest its own back."""
    handler = signal.getsignal(signal.SIGINT)
    yield
    signal.signal(signal.SIGINT, handler)


@pytest.fixture(scope="module")
def model():
    return velorin._load_model_from_mjcf_urdf_file(str(MODEL))


def test_argument_errors(model, keep_sigint):
    other = velorin._load_model_from_mjcf_urdf_file(str(MODEL))
    cases = [
        (dict(data=[1, 2]), viewer.ViewerInvalidArgumentError, "Unsupported data type: expected SceneData, got list"),
        (dict(data=velorin.SceneData(model, [4])), viewer.ViewerInvalidArgumentError,
         r"Interactive viewer does not support multiple Data instances\. Got 4 instances, expected 1"),
        (dict(data=velorin.SceneData(other)), viewer.ViewerInvalidArgumentError,
         r"SceneData belongs to model with UID \d+, but the current model has UID \d+"),
    ]
    for kwargs, error, text in cases:
        with pytest.raises(error) as raised:
            viewer.launch(model, **kwargs)
        assert re.fullmatch(text, str(raised.value))
        assert issubclass(error, viewer.ViewerError)
    assert signal.getsignal(signal.SIGINT) is signal.SIG_DFL
    with pytest.raises(TypeError) as raised:
        viewer.launch(model, play=1)
    assert str(raised.value).startswith("argument 'play': ")
    with pytest.raises(TypeError):
        viewer.launch("model.xml")


# The viewer on one world of a batch; the first frame's callback tells the test it is up.
WINDOWED = """
import os, sys, velorin
from velorin import viewer
model = velorin._load_model_from_mjcf_urdf_file(sys.argv[1])
data = velorin.SceneData(model, [4])
model.step(data)
frames = []
def callback():
    frames.append(1)
    if len(frames) == 30:
        print("frames", os.getpid(), flush=True)
viewer.launch(model, data[2], callback=callback, play=True)
print("returned", flush=True)
"""


def test_the_viewer_window_and_the_interrupt_under_xvfb():
    process = subprocess.Popen(["xvfb-run", "-a", "-s", "-screen 0 1280x800x24", sys.executable, "-c", WINDOWED,
                                str(MODEL)], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    # A viewer that never comes up is ended, so the read below returns.
    guard = threading.Timer(120, process.kill)
    guard.start()
    try:
        line = process.stdout.readline()
        assert line.startswith("frames "), process.stderr.read()
        os.kill(int(line.split()[1]), signal.SIGINT)
        out, err = process.communicate(timeout=60)
    finally:
        guard.cancel()
        if process.poll() is None:
            process.kill()
    # The default disposition: the process ends at once, no KeyboardInterrupt, launch never returns.
    assert "returned" not in out
    assert "KeyboardInterrupt" not in err
    # The model spawned once, and the copied world state steps without a panic.
    assert "WorldModel and 1 instances spawned" in err and "panic" not in err
    # Behind the loading overlay, the host's world state applied once after the spawn.
    assert err.count("Successfully synced managed data using UI flow") == 1
    assert "Failed to set file explorer directory" not in err
    assert process.returncode != 0


NO_WINDOW = """
import sys, velorin
from velorin import viewer
try:
    viewer.launch(velorin._load_model_from_mjcf_urdf_file(sys.argv[1]))
except viewer.ViewerLaunchError as error:
    print("raised", error, flush=True)
"""


def test_a_viewer_that_cannot_open_its_window_raises():
    """No X server on the display named: launch raises with the window's own reason, it does not return as if
    the user had closed the window."""
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env["DISPLAY"] = ":65000"
    ran = subprocess.run([sys.executable, "-c", NO_WINDOW, str(MODEL)], env=env, capture_output=True, text=True,
                         timeout=120)
    assert ran.stdout.startswith("raised Failed to launch viewer: cannot open a window: "), ran.stdout + ran.stderr
    assert "Failed to open display :65000" in ran.stdout
