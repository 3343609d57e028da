"""Steps per second of 1,024 arm worlds stepped through `velorin.step`, beside
the same batch stepped in C++ (python-binding-cpp-side) with the same parallel
loop. Rounds alternate between the two in one run, so both see the same
machine state; the figures are the medians over the rounds.

    PYTHONPATH=build/src/velorin-python /usr/bin/python3 bench/python_binding_bench.py build

On a shared machine pin both to the same few cores, so that the two
processes' worker pools see the same machine:

    PYTHONPATH=build/src/velorin-python taskset -c 8-11 /usr/bin/python3 bench/python_binding_bench.py build

Then the cost of the batched state calls on 4,096 arm worlds (median
microseconds per call) and of stepping n times in one call against n calls.

It prints:
    CASE arm7_batch1024 python_steps_per_s=<x> cpp_steps_per_s=<y> binding_cost=<1 - x/y as a percentage>
    CASE arm7_batch4096 call=<reset_shared|reset_per_world|dof_pos|set_dof_vel> us_per_call=<t>
    CASE arm7_batch1024 step_n_100_over_100_steps=<time of step_n(d, 100) / time of 100 step calls>
"""

import pathlib
import statistics
import subprocess
import sys
import time

import numpy as np

import median_time
from script_help import answer_help
import velorin

answer_help(__doc__, "[build folder, default build]")

WORLDS = 1024
STATE_WORLDS = 4096
STATE_CALLS = 201
STEPS_PER_ROUND = 100
ROUNDS = 31
SCENE = pathlib.Path(__file__).resolve().parent / "models" / "arm7.kvr.json"


def python_round(model):
    data = velorin.SceneData(model, [WORLDS])
    start = time.perf_counter()
    for _ in range(STEPS_PER_ROUND):
        velorin.step(model, data)
    return WORLDS * STEPS_PER_ROUND / (time.perf_counter() - start)


def microseconds_per_call(call):
    return median_time.median_us(call, STATE_CALLS)


def state_calls(model):
    data = velorin.SceneData(model, [STATE_WORLDS])
    rng = np.random.default_rng(0)
    positions = rng.uniform(-0.3, 0.3, (STATE_WORLDS, model.num_dof_pos)).astype(np.float32)
    velocities = rng.uniform(-0.3, 0.3, (STATE_WORLDS, model.num_dof_vel)).astype(np.float32)
    calls = {
        "reset_shared": lambda: data.reset(model),
        "reset_per_world": lambda: data.reset(model, positions, velocities),
        "dof_pos": lambda: data.dof_pos,
        "set_dof_vel": lambda: data.set_dof_vel(velocities),
    }
    for name, call in calls.items():
        print(f"CASE arm7_batch{STATE_WORLDS} call={name} us_per_call={microseconds_per_call(call):.1f}")


def step_n_ratio(model):
    data = velorin.SceneData(model, [WORLDS])
    model.step_n(data, STEPS_PER_ROUND)  # warm-up
    ratios = []
    for _ in range(ROUNDS // 4):
        start = time.perf_counter()
        model.step_n(data, STEPS_PER_ROUND)
        in_one = time.perf_counter() - start
        start = time.perf_counter()
        for _ in range(STEPS_PER_ROUND):
            model.step(data)
        ratios.append(in_one / (time.perf_counter() - start))
    print(f"CASE arm7_batch{WORLDS} step_n_{STEPS_PER_ROUND}_over_{STEPS_PER_ROUND}_steps="
          f"{statistics.median(ratios):.3f}")


def main():
    build = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "build")
    cpp_side = subprocess.Popen([str(build / "bench" / "python-binding-cpp-side"), str(SCENE), str(WORLDS),
                                 str(STEPS_PER_ROUND)], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    model = velorin._load_model_from_mjcf_urdf_file(str(SCENE))

    def cpp_round():
        cpp_side.stdin.write("round\n")
        cpp_side.stdin.flush()
        return float(cpp_side.stdout.readline())

    python_round(model), cpp_round()  # warm-up: pools, caches, first-touch pages
    python_figures, cpp_figures = [], []
    for _ in range(ROUNDS):
        python_figures.append(python_round(model))
        cpp_figures.append(cpp_round())
    cpp_side.stdin.close()
    cpp_side.wait()
    python_rate, cpp_rate = statistics.median(python_figures), statistics.median(cpp_figures)
    print(f"CASE arm7_batch1024 python_steps_per_s={python_rate:.0f} cpp_steps_per_s={cpp_rate:.0f} "
          f"binding_cost={100 * (1 - python_rate / cpp_rate):.1f}%")
    state_calls(model)
    step_n_ratio(model)


if __name__ == "__main__":
    main()
