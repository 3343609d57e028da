"""The cost of the terrain scanner and of contact-pair queries on a batch of
4,096 worlds of models/terrain_robot.kvr.json, each beside one step of the same
batch (median microseconds per call over 101 calls).

    PYTHONPATH=build/src/velorin-python /usr/bin/python3 bench/terrain_query_bench.py

It prints:
    CASE terrain_robot_batch4096 call=step us_per_call=<t>
    CASE terrain_robot_batch4096 call=scan_out offsets=187 us_per_call=<t> mpoints_per_s=<p> over_step=<t/step>
    CASE terrain_robot_batch4096 call=is_colliding pairs=64 us_per_call=<t> over_step=<t/step>
"""

import pathlib

import numpy as np

import median_time
from script_help import answer_help
import velorin

answer_help(__doc__)

WORLDS = 4096
OFFSETS = 187
PAIRS = 64
CALLS = 101
SCENE = pathlib.Path(__file__).resolve().parents[1] / "models" / "terrain_robot.kvr.json"


def microseconds_per_call(call):
    return median_time.median_us(call, CALLS)


def main():
    model = velorin._load_model_from_mjcf_urdf_file(str(SCENE))
    data = velorin.SceneData(model, [WORLDS])
    rng = np.random.default_rng(0)
    qpos = np.tile(model.compute_init_dof_pos(), (WORLDS, 1)).astype(np.float32)
    qpos[:, 0:2] = rng.uniform(-2.5, 2.5, size=(WORLDS, 2))
    data.set_dof_pos(qpos, model)
    model.step_n(data, 200)  # resting on the terrain, in contact

    ahead, side = np.meshgrid(np.linspace(-0.8, 0.8, 17), np.linspace(-0.5, 0.5, 11))
    offsets = np.stack([ahead.ravel(), side.ravel()], axis=1).astype(np.float32)
    assert len(offsets) == OFFSETS
    scanner = velorin.TerrainScanner(model.get_geom("terrain"), model.get_link("base"), offsets)
    out = np.empty((WORLDS, OFFSETS), np.float32)

    geoms = model.num_geoms
    firsts = rng.integers(0, geoms, PAIRS)
    seconds = (firsts + rng.integers(1, geoms, PAIRS)) % geoms  # never the same geometry twice
    pairs = np.stack([firsts, seconds], axis=1).astype(np.uint32)
    query = model.get_contact_query(data)

    step = microseconds_per_call(lambda: model.step(data))
    scan = microseconds_per_call(lambda: scanner.scan(data, out=out))
    colliding = microseconds_per_call(lambda: query.is_colliding(pairs))
    case = f"CASE terrain_robot_batch{WORLDS}"
    print(f"{case} call=step us_per_call={step:.1f}")
    print(f"{case} call=scan_out offsets={OFFSETS} us_per_call={scan:.1f} "
          f"mpoints_per_s={WORLDS * OFFSETS / scan:.1f} over_step={scan / step:.3f}")
    print(f"{case} call=is_colliding pairs={PAIRS} us_per_call={colliding:.1f} over_step={colliding / step:.3f}")


if __name__ == "__main__":
    main()
