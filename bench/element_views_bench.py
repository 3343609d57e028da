"""The cost of the element views' per-world calls on 4,096 worlds, beside
one step of the same batch: median microseconds per call and its ratio to
the median step.

    PYTHONPATH=build/src/velorin-python /usr/bin/python3 bench/element_views_bench.py

The actuated arm (models/arm7.kvr.json) serves the link and actuator calls,
the free boxes and capsules of models/boxes_capsules.kvr.json the floating
base's. It prints, per call:
    CASE <model>_batch4096 call=<call> us_per_call=<t> step_us=<s> ratio_to_step=<t / s>
"""

import pathlib

import numpy as np

import median_time
from script_help import answer_help
import velorin

answer_help(__doc__)

WORLDS = 4096
CALLS = 101
REPO = pathlib.Path(__file__).resolve().parents[1]


def microseconds(call):
    return median_time.median_us(call, CALLS)


def report(name, model, data, calls):
    step = microseconds(lambda: model.step(data))
    for call, run in calls.items():
        us = microseconds(run)
        print(f"CASE {name}_batch{WORLDS} call={call} us_per_call={us:.1f} step_us={step:.1f} "
              f"ratio_to_step={us / step:.4f}")


def main():
    rng = np.random.default_rng(0)
    arm = velorin._load_model_from_mjcf_urdf_file(str(REPO / "models" / "arm7.kvr.json"))
    data = velorin.SceneData(arm, [WORLDS])
    link = arm.links[-1]
    actuator = arm.actuators[0]
    masses = (link.mass * rng.uniform(0.5, 1.5, WORLDS)).astype(np.float32)
    ctrls = rng.uniform(-1, 1, WORLDS).astype(np.float32)
    report("arm7", arm, data, {
        "Link.get_pose": lambda: link.get_pose(data),
        "Link.set_mass_override_per_world": lambda: link.set_mass_override(data, masses),
        "Actuator.set_ctrl_per_world": lambda: actuator.set_ctrl(data, ctrls),
    })
    boxes = velorin._load_model_from_mjcf_urdf_file(str(REPO / "models" / "boxes_capsules.kvr.json"))
    data = velorin.SceneData(boxes, [WORLDS])
    base = boxes.floating_bases[0]
    start = base.get_translation(data)
    translations = (start + rng.uniform(-0.01, 0.01, start.shape)).astype(np.float32)
    report("boxes_capsules", boxes, data, {
        "FloatingBase.set_translation": lambda: base.set_translation(data, translations),
    })


if __name__ == "__main__":
    main()
