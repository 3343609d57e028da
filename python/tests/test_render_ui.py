"""RenderUI: buttons and toggles numbered per app, their argument errors, and the window drawing them (Xvfb)."""

import subprocess
import sys

import pytest

import velorin
from velorin import render

from conftest import REPO


def test_controls_are_numbered_from_zero_per_app():
    with render.RenderApp(headless=True) as app:
        ui = app.ui
        assert isinstance(ui, render.RenderUI)
        assert ui.add_button("A", lambda: None) == 0
        assert app.ui.add_toggle("B", True, lambda on: None) == 1
        assert ui.add_button("C", "not called") == 2
    with render.RenderApp(headless=True) as other:
        assert other.ui.add_toggle("first", False, print) == 0


def test_argument_errors_and_a_closed_app():
    app = render.RenderApp(headless=True)
    ui = app.ui
    cases = [(lambda: ui.add_button(1, print), "label"), (lambda: ui.add_toggle(1, True, print), "label"),
             (lambda: ui.add_toggle("B", 1, print), "default")]
    for call, name in cases:
        with pytest.raises(TypeError) as raised:
            call()
        assert str(raised.value).startswith(f"argument '{name}': ")
    assert ui.add_button("A", print) == 0  # the refused calls took no id
    app.close()
    with pytest.raises(render.RenderClosedError, match="^Render app is closed$"):
        ui.add_button("A", print)
    with pytest.raises(TypeError):
        render.RenderUI()


def test_members_in_their_order():
    names = [name for name in vars(render) if not name.startswith("_")]
    assert names.index("RenderOpt") + 1 == names.index("RenderUI")
    assert names.index("RenderUI") + 1 == names.index("Color")


WINDOWED = """
import sys, velorin
from velorin import render
model = velorin._load_model_from_mjcf_urdf_file(sys.argv[1])
data = velorin.SceneData(model, [1])
model.step(data)
with render.RenderApp(fps=30) as app:
    app.launch(model)
    app.opt.set_left_panel_vis(True)
    ids = [app.ui.add_button("Reset", print), app.ui.add_toggle("Slow", True, print)]
    for _ in range(10):
        app.sync(data, wait=True)
    print("ids", ids)
"""


def test_controls_in_a_window_under_xvfb():
    ran = subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 1024x768x24", sys.executable, "-c", WINDOWED,
                          str(REPO / "models" / "boxes_capsules.kvr.json")],
                         capture_output=True, text=True, timeout=120, check=False)
    assert ran.returncode == 0, ran.stderr
    assert "ids [0, 1]" in ran.stdout


def test_a_callback_holding_its_app_is_collected():
    import gc
    import weakref

    app = render.RenderApp(headless=True)
    app.ui.add_button("A", lambda: app.close())
    ref = weakref.ref(app)
    del app  # only the cycle through the callback holds it now
    gc.collect()
    assert ref() is None
