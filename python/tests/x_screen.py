"""A private X screen for window tests: Xvfb on a free display, screenshots of the whole screen
(ImageMagick's import) and keys and clicks through xdotool, as a user's desktop would send them."""

import os
import subprocess
import tempfile
import time

import numpy as np

WIDTH, HEIGHT = 1280, 720


class XScreen:
    def __init__(self):
        # -noreset: without it the server resets each time its last client leaves (every xdotool call before
        # the viewer's window is up), and a client whose connection is still being set up then is dropped.
        read, write = os.pipe()
        self.log = tempfile.TemporaryFile("w+")
        self.server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", f"{WIDTH}x{HEIGHT}x24",
                                        "-nolisten", "tcp", "-noreset"], pass_fds=(write,), stderr=self.log)
        os.close(write)
        with os.fdopen(read) as numbers:
            number = numbers.readline().strip()
        if not number:
            raise RuntimeError(f"Xvfb did not start: {self.server_log()}")
        self.display = ":" + number
        self.env = dict(os.environ, DISPLAY=self.display)

    def close(self):
        self.server.kill()
        self.server.wait()
        self.log.close()

    def server_log(self):
        """What the server said, and whether it is still running: for a client that could not connect."""
        self.log.seek(0)
        state = "running" if self.server.poll() is None else f"exited with {self.server.returncode}"
        return f"the X server on {getattr(self, 'display', '?')} is {state}; its log:\n{self.log.read()}"

    def run(self, *args, timeout=20):
        return subprocess.run(args, env=self.env, check=True, capture_output=True, text=True, timeout=timeout).stdout

    def wait_for_window(self, name, timeout=60, process=None):
        """The X id of the first window whose title holds `name`, focused; no longer than `process` runs."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline and (process is None or process.poll() is None):
            found = subprocess.run(["xdotool", "search", "--name", name], env=self.env, capture_output=True,
                                   text=True).stdout.split()
            if found:
                self.run("xdotool", "windowfocus", "--sync", found[0])
                return found[0]
            time.sleep(0.2)
        if process is not None and process.poll() is not None:
            raise TimeoutError(f"no window named {name!r}: its process ended with {process.returncode}")
        raise TimeoutError(f"no window named {name!r} within {timeout} s")

    def shot(self):
        """The screen as the X server holds it: an (h, w, 3) uint8 array."""
        raw = subprocess.run(["import", "-display", self.display, "-window", "root", "-depth", "8", "rgb:-"],
                             capture_output=True, check=True, timeout=20).stdout
        return np.frombuffer(raw, np.uint8).reshape(HEIGHT, WIDTH, 3)

    def wait_for(self, test, timeout=60, every=0.25):
        """Screenshots until test(shot) holds; the last shot then, or TimeoutError."""
        deadline = time.monotonic() + timeout
        while True:
            image = self.shot()
            if test(image):
                return image
            if time.monotonic() > deadline:
                raise TimeoutError("the screen never showed what was awaited")
            time.sleep(every)

    def key(self, *keys):
        self.run("xdotool", "key", "--delay", "80", *keys)

    def click(self, x, y):
        self.run("xdotool", "mousemove", "--sync", str(x), str(y))
        time.sleep(0.15)
        self.run("xdotool", "mousedown", "1")
        time.sleep(0.15)
        self.run("xdotool", "mouseup", "1")


    def drag(self, start, end, steps=12, pause=0.12, during=None):
        """Left button down at start, moved in steps to end, released: slow enough for a loaded machine's frames.
        `during` runs just before the release (a screenshot of the drag)."""
        self.run("xdotool", "mousemove", "--sync", str(start[0]), str(start[1]))
        time.sleep(pause)
        self.run("xdotool", "mousedown", "1")
        time.sleep(2 * pause)
        for i in range(1, steps + 1):
            time.sleep(pause)
            x = start[0] + (end[0] - start[0]) * i // steps
            y = start[1] + (end[1] - start[1]) * i // steps
            self.run("xdotool", "mousemove", "--sync", str(x), str(y))
        time.sleep(2 * pause)
        if during is not None:
            during()
        self.run("xdotool", "mouseup", "1")


def mask(image, test):
    r, g, b = (image[..., i].astype(np.int32) for i in range(3))
    return test(r, g, b)


def centroid(m):
    ys, xs = np.nonzero(m)
    return (float(xs.mean()), float(ys.mean())) if len(xs) else None
