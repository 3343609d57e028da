"""Step four worlds, show them side by side on a headless render service and
save one PNG per world, taken by the system camera looking at that world.
The scene is coloured boxes and capsules on a checker floor under a sky
(models/coloured_shapes.xml), stepped until they have come to rest.

    PYTHONPATH=build/src/velorin-python /usr/bin/python3 python/examples/render_worlds.py [OUT_DIR]
"""

import argparse
import pathlib
import tempfile

import velorin
from velorin import render

WORLDS = 4
SPACING = 3.0  # metres between neighbouring worlds

scene = pathlib.Path(__file__).resolve().parents[2] / "models" / "coloured_shapes.xml"
parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
parser.add_argument("out_dir", nargs="?", type=pathlib.Path,
                    help="folder for world0.png ... world3.png (default: a new temporary folder)")
out = parser.parse_args().out_dir or pathlib.Path(tempfile.mkdtemp(prefix="render_worlds_"))
out.mkdir(parents=True, exist_ok=True)

model = velorin._load_model_from_mjcf_urdf_file(str(scene))
data = velorin.SceneData(model, [WORLDS])
offsets = [[SPACING * w, 0.0, 0.0] for w in range(WORLDS)]

with render.RenderApp(headless=True) as app:
    app.launch(model, batch=WORLDS, render_offset=offsets)
    camera = app.system_camera
    for _ in range(300):  # 0.6 s: the shapes have landed
        model.step(data)
        app.sync(data)
    for w, (x, y, _) in enumerate(offsets):
        camera.set_view([x, y, 0.3], 2.5, -30.0, 90.0)
        app.sync(data)
        task = camera.capture()
        app.sync(data, wait=True)
        path = out / f"world{w}.png"
        task.take_image().save_to_disk(str(path))
        print(f"world {w}: {path}")
