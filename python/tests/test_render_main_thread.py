"""velorin._run_with_render_main_thread: scripts on a spawned thread, the main thread kept for a render service."""

import subprocess
import sys

import pytest

import velorin

from conftest import REPO

RUNNER = "import sys, velorin; velorin._run_with_render_main_thread(sys.argv[1], sys.argv[1:]); print('returned')"

REPORT = """
import os, sys, threading
print("argv", sys.argv)
print("name", __name__)
print("path0", sys.path[0])
print("main thread", threading.get_native_id() == os.getpid())
"""

# A window through the dispatcher: the service runs on the process main thread.
WINDOWED = """
import sys, velorin
from velorin import render
model = velorin._load_model_from_mjcf_urdf_file(sys.argv[1])
data = velorin.SceneData(model, [2])
model.step(data)
with render.RenderApp(fps=30) as app:
    app.launch(model, batch=2, render_offset=[[0, 0, 0], [3, 0, 0]])
    app.sync(data)
    task = app.system_camera.capture()
    app.sync(data, wait=True)
    print("image", task.take_image().pixels.shape)
print("closed", app.is_closed)
"""


def run(script, *args, xvfb=False):
    command = [sys.executable, "-c", RUNNER, str(script), *args]
    if xvfb:
        command = ["xvfb-run", "-a", "-s", "-screen 0 1024x768x24", *command]
    return subprocess.run(command, capture_output=True, text=True, timeout=120, check=False)


def test_the_script_runs_as_main_with_its_arguments(tmp_path):
    script = tmp_path / "scripts" / "report.py"
    script.parent.mkdir()
    script.write_text(REPORT)
    ran = run(script, "one", "two words")
    assert ran.returncode == 0, ran.stderr
    lines = ran.stdout.splitlines()
    assert lines[0] == f"argv {[str(script), 'one', 'two words']}"
    assert lines[1:] == ["name __main__", f"path0 {script.parent}", "main thread False", "returned"]


def test_script_failures_print_and_return(tmp_path):
    script = tmp_path / "fails.py"
    script.write_text("raise ValueError('from the script')\n")
    ran = run(script)
    assert ran.returncode == 0
    assert "ValueError: from the script" in ran.stderr and ran.stdout == "returned\n"
    script.write_text("raise SystemExit(3)\n")
    assert run(script).returncode == 3


def test_a_window_served_on_the_main_thread(tmp_path):
    script = tmp_path / "windowed.py"
    script.write_text(WINDOWED)
    ran = run(script, str(REPO / "models" / "boxes_capsules.kvr.json"), xvfb=True)
    assert ran.returncode == 0, ran.stderr
    # The system camera draws the window's 3D view: a capture has that view's size.
    shape = ran.stdout.split("image (")[1].split(")")[0].split(", ")
    assert int(shape[0]) > 100 and int(shape[1]) > 100 and shape[2] == "4", ran.stdout
    assert "closed True" in ran.stdout and "returned" in ran.stdout


@pytest.mark.parametrize("script_path, args", [(1, []), ("x.py", "x.py"), ("x.py", ["a", 2]), ("x.py", None)])
def test_argument_errors(script_path, args):
    name = "script_path" if script_path == 1 else "args"
    with pytest.raises(TypeError) as raised:
        velorin._run_with_render_main_thread(script_path, args)
    assert str(raised.value).startswith(f"argument '{name}': ")


def test_an_empty_argument_list_is_refused_before_the_script_runs(tmp_path):
    script = tmp_path / "never.py"
    script.write_text("print('ran')\n")
    with pytest.raises(ValueError, match=r"^argument 'args': must not be empty: args\[0\] is the program name$"):
        velorin._run_with_render_main_thread(str(script), [])
    assert "`args[0]` is the program name" in velorin._run_with_render_main_thread.__doc__
