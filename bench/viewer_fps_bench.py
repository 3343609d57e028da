"""Frames per second of the viewer a user opens (velorin.viewer.launch), playing Debian's libmujoco-samples
humanoid in a 1280x720 window under Xvfb (the device is lavapipe's, on the CPU).

    PYTHONPATH=build/src/velorin-python /usr/bin/python3 bench/viewer_fps_bench.py [--seconds 10] [--model PATH]

The launch callback runs once per frame of the window loop (UI, update, render, present); after a warm-up of
three seconds the frames of the next --seconds are counted. Each run is a fresh process on a fresh X server.
"""

import argparse
import os
import subprocess
import sys

HUMANOID = "/usr/share/mujoco/model/humanoid/humanoid.xml"

RUN = """
import os, sys, time, velorin
from velorin import viewer
model = velorin._load_model_from_mjcf_urdf_file(sys.argv[1])
seconds = float(sys.argv[2])
marks = []
def callback():
    now = time.monotonic()
    if not marks:
        marks.append(now + 3.0)  # the warm-up ends
        marks.append(0)
    elif now >= marks[0]:
        marks[1] += 1
        if now >= marks[0] + seconds:
            print(f"{marks[1] / (now - marks[0]):.1f} frames/s", flush=True)
            os._exit(0)
viewer.launch(model, callback=callback, play=True)
"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=10.0)
    parser.add_argument("--model", default=HUMANOID)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    env = dict(os.environ)
    for run in range(args.runs):
        out = subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 1280x720x24", sys.executable, "-c", RUN,
                              args.model, str(args.seconds)], env=env, capture_output=True, text=True,
                             timeout=120 + args.seconds)
        line = out.stdout.strip().splitlines()[-1] if out.stdout.strip() else "no frames: " + out.stderr[-400:]
        print(f"run {run + 1}: {line}")


if __name__ == "__main__":
    main()
