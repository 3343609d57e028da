"""A RenderApp shared by two Python threads while its window's buttons are clicked (xdotool on a private X
screen): a button's callback runs inside the main thread's sync and lets the interpreter switch threads; the
other thread's calls into the app (sync among them) wait until that sync returns instead of failing, the
callback's own call back into its app is refused at once, and an exception a callback raises reaches the user."""

import subprocess
import sys
import time

import pytest

from test_render_window_screen import MODEL, TITLE, VIEWPORT, click
from test_viewer_screen import screen  # noqa: F401 (the fixture)

# The program's buttons in the left pane, one under the other.
BUTTONS = {"Slow": (74, 295), "Again": (74, 319), "Join": (74, 343), "Raise": (74, 367)}

SCRIPT = """
import sys, threading, time, velorin
from velorin import render
model = velorin._load_model_from_mjcf_urdf_file(sys.argv[1])
data = velorin.SceneData(model, [1])
model.step(data)
state = {"slow": 0, "in_callback": False, "callback_thread": None}
calls = {"waited": 0, "failed": {}}

def slow():
    state["in_callback"] = True
    state["callback_thread"] = threading.get_ident()
    time.sleep(0.3)  # Python work inside sync: the other thread runs meanwhile
    state["in_callback"] = False
    state["slow"] += 1
    print("slow", state["slow"], flush=True)

def again():
    try:
        app.sync(data)
    except RuntimeError as error:
        print("re-entered:", error, flush=True)

def join():
    # Waits for a thread that needs the app this callback's sync holds.
    def reader():
        try:
            app.get_camera(0)
            print("joined thread: got the camera", flush=True)
        except RuntimeError as error:
            print("joined thread:", error, flush=True)
    worker = threading.Thread(target=reader)
    worker.start()
    worker.join()
    print("join returned", flush=True)

def fail_loudly():
    raise ValueError("the callback's own error")

def call_app(call):
    # A call into the app; one that a callback of the other thread's sync overlaps waits for that sync.
    before = state["slow"]
    try:
        call()
        if state["slow"] != before and state["callback_thread"] != threading.get_ident():
            calls["waited"] += 1
        assert not state["in_callback"] or state["callback_thread"] == threading.get_ident(), \
            "a call ran inside the other thread's callback"
    except RuntimeError as error:  # the borrow errors; a callback's own error passes through
        text = f"{type(error).__name__}: {error}"
        calls["failed"][text] = calls["failed"].get(text, 0) + 1

def other_thread(stop):
    work = (lambda: app.get_camera(0), lambda: app.set_scene_vis([0], True), lambda: app.opt.is_left_panel_vis,
            lambda: app.sync(data))
    while not stop.is_set():
        for call in work:
            call_app(call)
        time.sleep(0.001)

with render.RenderApp(fps=30) as app:
    app.launch(model)
    app.opt.set_left_panel_vis(True)
    app.ui.add_button("Slow", slow)
    app.ui.add_button("Again", again)
    app.ui.add_button("Join", join)
    app.ui.add_button("Raise", fail_loudly)
    stop = threading.Event()
    worker = threading.Thread(target=other_thread, args=(stop,))
    if int(sys.argv[2]) > 0:  # the slow callbacks to count, with the other thread calling meanwhile
        worker.start()
    try:
        while True:
            call_app(lambda: app.sync(data, wait=True))
            if state["slow"] == int(sys.argv[2]):
                stop.set()
                worker.join()
                print("calls: waited", calls["waited"], "failed", calls["failed"], flush=True)
                state["slow"] += 1
    finally:
        stop.set()
"""


class Program:
    """The script in its window; what it prints goes to a file read while it runs."""

    def __init__(self, screen, folder, slow_clicks):
        self.out_path, self.err_path = folder / "out.txt", folder / "err.txt"
        with open(self.out_path, "w") as out, open(self.err_path, "w") as err:
            self.process = subprocess.Popen([sys.executable, "-c", SCRIPT, str(folder / "box.xml"), str(slow_clicks)],
                                            env=screen.env, stdout=out, stderr=err, text=True)

    def said(self):
        return self.out_path.read_text() + self.err_path.read_text()

    def wait_for(self, text, timeout=30, fail=True):
        deadline = time.monotonic() + timeout
        while text not in self.out_path.read_text():
            if time.monotonic() > deadline or self.process.poll() is not None:
                if fail:
                    pytest.fail(f"the program never said {text!r}; it said:\n{self.said()}")
                return None
            time.sleep(0.2)
        return self.out_path.read_text()

    def click_until(self, screen, button, text, timeout=20):
        """A click on the button, again if a loaded machine's slow frame missed it, until the program says text."""
        for _ in range(3):
            click(screen, *BUTTONS[button], hold=0.2)
            out = self.wait_for(text, timeout=timeout, fail=False)
            if out is not None:
                return out
        return self.wait_for(text, timeout=1)


@pytest.fixture()
def program(screen, tmp_path):
    (tmp_path / "box.xml").write_text(MODEL)
    started = []

    def start(slow_clicks):
        started.append(Program(screen, tmp_path, slow_clicks))
        try:
            screen.wait_for_window(TITLE, process=started[-1].process)
        except TimeoutError:
            pytest.fail(started[-1].said() + screen.server_log())
        screen.wait_for(lambda shot: ((shot[VIEWPORT][..., 0].astype(int) - shot[VIEWPORT][..., 2]) > 80).sum() > 500)
        time.sleep(1.0)  # the buttons laid out
        return started[-1]

    yield start
    for p in started:
        p.process.kill()
        p.process.wait()


def test_the_other_threads_calls_wait_for_the_callbacks_sync_and_its_own_reentry_is_refused(program, screen):
    p = program(slow_clicks=3)
    p.click_until(screen, "Again", "re-entered: Already borrowed", timeout=5)
    for clicks in range(1, 4):
        p.click_until(screen, "Slow", f"slow {clicks}", timeout=5)
    out = p.wait_for("calls:")
    report = next(line for line in out.splitlines() if line.startswith("calls:"))
    assert report.endswith("failed {}"), report
    assert int(report.split()[2]) > 0, report  # calls made while a callback ran, each one waited


def test_a_callback_waiting_for_a_thread_blocked_on_the_app_ends_and_a_raised_error_reaches_the_user(
        program, screen):
    p = program(slow_clicks=-1)
    # The thread gives up a wait that could never end; the callback, and the window, go on.
    out = p.click_until(screen, "Join", "join returned", timeout=20)
    assert "joined thread: Already mutably borrowed" in out, out  # get_camera shares the app
    # (The window may take a click or two to come back to its pace after the stall.)
    for _ in range(5):
        click(screen, *BUTTONS["Raise"])
        try:
            p.process.wait(timeout=5)
            break
        except subprocess.TimeoutExpired:
            pass
    assert p.process.returncode != 0
    err = p.err_path.read_text()
    assert "in fail_loudly" in err and "ValueError: the callback's own error" in err, err
