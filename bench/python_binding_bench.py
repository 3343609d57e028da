"""Steps per second of 1,024 arm worlds stepped through `velorin.step`, beside
the same batch stepped in C++ (python-binding-cpp-side) with the same parallel
loop. Rounds alternate between the two in one run, so both see the same
machine state; the figures are the medians over the rounds.

    PYTHONPATH=build/src/velorin-python /usr/bin/python3 bench/python_binding_bench.py build

On a shared machine pin both to the same few cores, so that the two
processes' worker pools see the same machine:

    PYTHONPATH=build/src/velorin-python taskset -c 8-11 /usr/bin/python3 bench/python_binding_bench.py build

It prints one line:
    CASE arm7_batch1024 python_steps_per_s=<x> cpp_steps_per_s=<y> binding_cost=<1 - x/y as a percentage>
"""

import pathlib
import statistics
import subprocess
import sys
import time

import velorin

WORLDS = 1024
STEPS_PER_ROUND = 100
ROUNDS = 31
SCENE = pathlib.Path(__file__).resolve().parent / "models" / "arm7.kvr.json"


def python_round(model):
    data = velorin.SceneData(model, [WORLDS])
    start = time.perf_counter()
    for _ in range(STEPS_PER_ROUND):
        velorin.step(model, data)
    return WORLDS * STEPS_PER_ROUND / (time.perf_counter() - start)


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


if __name__ == "__main__":
    main()
