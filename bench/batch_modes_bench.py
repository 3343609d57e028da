"""Batched world images per second from Python: 64 worlds of one lit box under
a scene camera, captured as the exported batch buffer of an exporting
`RenderApp` (headless, lavapipe without a GPU) and read as a NumPy array
through DLPack, for colour, depth and segmentation cameras at 64x64 and
128x128.

    PYTHONPATH=build/src/velorin-python /usr/bin/python3 bench/batch_modes_bench.py

It prints one line per case, the median of the timed captures:
    CASE batch mode=<colour|depth|segmentation> size=<s> worlds=64 images_per_s=<f>
A build whose cameras render colour whatever their mode prints the colour
figure under every mode name, and `(mode not honoured)` after it.
"""

import numpy as np

import velorin
from velorin.render import _exper

from median_time import median_us
from script_help import answer_help

answer_help(__doc__)

WORLDS = 64
CAPTURES = 20
SCENE = """<mujoco><worldbody>
  <light pos="0 -1 3" dir="0 0.3 -1"/>
  <camera name="top" pos="0 0 3" resolution="{size} {size}"/>
  <geom type="plane" size="1 1 0.1" rgba="0.3 0.3 0.3 1"/>
  <body name="box" pos="0 0 0.2"><freejoint/><geom type="box" size="0.3 0.3 0.2" rgba="0.8 0.1 0.1 1"/></body>
</worldbody></mujoco>"""


def model_of(mode, size):
    model = velorin.load_mjcf_str(SCENE.replace("{size}", str(size)))
    camera = model.cameras[0]
    if mode == "depth":
        camera.depth_only = True
    elif mode == "segmentation":
        camera.segmentation = "id"
    return model


def images_per_second(mode, size):
    model = model_of(mode, size)
    data = velorin.SceneData(model, [WORLDS])
    model.step(data)
    app = _exper.exporting_render_app()
    try:
        app.launch(model, batch=WORLDS, render_offset=[[3.0 * (w % 8), 3.0 * (w // 8), 0.0] for w in range(WORLDS)])
        app.sync(data)
        channels = []

        def capture():
            task = app.get_camera(0).capture()
            app.sync(data, wait=True)
            tiles = np.from_dlpack(_exper.image_to_tensor(task.take_image()))
            channels[:] = [tiles.shape[1]]

        seconds = median_us(capture, CAPTURES) * 1e-6
    finally:
        app.close()
    honoured = (channels[0] == 1) == (mode != "colour")
    return WORLDS / seconds, honoured


def main():
    for size in (64, 128):
        for mode in ("colour", "depth", "segmentation"):
            rate, honoured = images_per_second(mode, size)
            note = "" if honoured else " (mode not honoured)"
            print(f"CASE batch mode={mode} size={size} worlds={WORLDS} images_per_s={rate:.0f}{note}", flush=True)


if __name__ == "__main__":
    main()
