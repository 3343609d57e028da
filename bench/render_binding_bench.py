"""What the Python render bridge costs: 16 worlds of boxes_capsules stepped,
synced through `velorin.render.RenderApp` with one system-camera capture a
frame (waited for and taken as an Image), on a headless service (lavapipe
without a GPU), beside the same loop of the C++ client
(`build/bench/render-service-bench`) when it is built.

    PYTHONPATH=build/src/velorin-python /usr/bin/python3 bench/render_binding_bench.py

It prints frames per second of each loop:
    CASE python step_only frames_per_s=<f>
    CASE python step_sync frames_per_s=<f>
    CASE python step_sync_capture frames_per_s=<f> image=<w>x<h>
and then the C++ bench's own lines. The Python app's system camera draws
the service's default 640x480; the C++ bench asks for 320x240.
"""

import pathlib
import subprocess
import time

import velorin
from velorin import render

WORLDS = 16
FRAMES = 60
REPO = pathlib.Path(__file__).resolve().parents[1]


def frames_per_second(frame):
    frame()  # warm-up
    start = time.perf_counter()
    for _ in range(FRAMES):
        frame()
    return FRAMES / (time.perf_counter() - start)


def main():
    model = velorin._load_model_from_mjcf_urdf_file(str(REPO / "models" / "boxes_capsules.kvr.json"))
    data = velorin.SceneData(model, [WORLDS])
    offsets = [[3.0 * (w % 4), 3.0 * (w // 4), 0.0] for w in range(WORLDS)]
    app = render.RenderApp(headless=True)
    try:
        app.launch(model, batch=WORLDS, render_offset=offsets)
        camera = app.system_camera
        camera.set_view([4.5, 4.5, 0.0], 12.0, -40.0, 45.0)
        shape = []

        def step():
            model.step(data)

        def step_sync():
            model.step(data)
            app.sync(data)

        def step_sync_capture():
            model.step(data)
            task = camera.capture()
            app.sync(data, wait=True)
            image = task.take_image()
            if not shape:
                shape.extend(image.pixels.shape[:2])

        print(f"CASE python step_only frames_per_s={frames_per_second(step):.1f}")
        print(f"CASE python step_sync frames_per_s={frames_per_second(step_sync):.1f}")
        captured = frames_per_second(step_sync_capture)
        print(f"CASE python step_sync_capture frames_per_s={captured:.1f} image={shape[1]}x{shape[0]}")
    finally:
        app.close()
    cpp = REPO / "build" / "bench" / "render-service-bench"
    if cpp.exists():
        print(subprocess.run([str(cpp)], capture_output=True, text=True, check=False).stdout, end="")
    else:
        print(f"({cpp.relative_to(REPO)} is not built)")


if __name__ == "__main__":
    main()
