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
    CASE python lidar_capture points=hidden|shown frames_per_s=<f>
(the last: one lidar of 64 x 64 beams over a box, its hits drawn as a point
cloud or not, one capture a frame) and then the C++ bench's own lines. The Python app's system camera draws
the service's default 640x480; the C++ bench asks for 320x240.
"""

import pathlib
import subprocess
import time

import velorin
from velorin import render

from script_help import answer_help

answer_help(__doc__)

WORLDS = 16
FRAMES = 60
REPO = pathlib.Path(__file__).resolve().parents[1]


def frames_per_second(frame):
    frame()  # warm-up
    start = time.perf_counter()
    for _ in range(FRAMES):
        frame()
    return FRAMES / (time.perf_counter() - start)


# A lidar of 64 x 64 beams 2 m over a floor and a box, for the point-cloud path.
LIDAR_SCENE = """<mujoco>
<asset><lidar name="grid" hscan="64" vscan="64" hrange="-40 40" vrange="-40 40" cutoff="4"/></asset>
<worldbody>
  <geom type="plane" size="3 3 0.1"/>
  <body pos="0.4 0 0.5"><geom type="box" size="0.3 0.5 0.5"/></body>
  <site name="eye" pos="0 0 2" euler="180 0 0"/>
</worldbody>
<sensor><lidar name="down" asset="grid" site="eye"/></sensor>
</mujoco>"""


def lidar_capture():
    model = velorin.load_mjcf_str(LIDAR_SCENE)
    data = velorin.SceneData(model)
    model.step(data)
    with render.RenderApp(headless=True) as app:
        app.launch(model)
        camera = app.system_camera
        camera.set_view([0.4, 0.0, 0.5], distance=4.0, elevation=-25.0, azimuth=90.0)

        def capture():
            task = camera.capture()
            app.sync(data, wait=True)
            task.take_image()

        for shown in (False, True):
            app.opt.set_lidar_point_vis(shown)
            rate = frames_per_second(capture)
            print(f"CASE python lidar_capture points={'shown' if shown else 'hidden'} frames_per_s={rate:.1f}")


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
    lidar_capture()
    cpp = REPO / "build" / "bench" / "render-service-bench"
    if cpp.exists():
        print(subprocess.run([str(cpp)], capture_output=True, text=True, check=False).stdout, end="")
    else:
        print(f"({cpp.relative_to(REPO)} is not built)")


if __name__ == "__main__":
    main()
