"""Batched reads and writes from Python as the batch grows, on the whole pool and on the calling thread alone.

For arm7 (bench/models/arm7.xml), W = 1 to 4,096 worlds: `dof_pos`, `dof_vel`, `get_link_poses(data, out=...)`,
the `actuator_ctrls` setter and a compiled query of positions and velocities, each timed over 5 rounds of calls.
The same cases run again in a child process bound to one core (its pool's one worker steps aside for its
caller there, so every copy is made on the calling thread alone).

    PYTHONPATH=build/src/velorin-python /usr/bin/python3 bench/batch_reads_bench.py [--rounds=N]

It prints one line per case, microseconds a call (median of the rounds, and the slowest over the fastest
round), the whole pool first, then the calling thread alone, and their ratio:
    CASE <read> worlds=<W> pool_us=<t> [<spread>] caller_us=<c> [<spread>] ratio=<t / c>
"""

import json
import os
import statistics
import subprocess
import sys
import time

from script_help import answer_help

answer_help(__doc__, "[--rounds=N]")

ONE_CORE = "--one-core"
if ONE_CORE in sys.argv:
    # Before the pool exists: the default pool then has one worker, on this core.
    os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})

import numpy as np  # noqa: E402
import pathlib  # noqa: E402

import velorin  # noqa: E402 (after the help answer and the affinity)
from velorin import query as q  # noqa: E402

MODEL = pathlib.Path(__file__).resolve().parent / "models" / "arm7.xml"
WORLDS = [1, 2, 4, 8, 16, 32, 64, 128, 256, 1024, 4096]
# Calls a round: the same count of world copies in every case, at least MIN_CALLS calls.
COPIES_A_ROUND = 40000
MIN_CALLS = 50


def cases(model, data):
    worlds = data.shape[0]
    poses = np.empty((worlds, model.num_links, 7), np.float32)
    ctrl = np.zeros((worlds, model.num_actuators), np.float32)
    program = model.compile_query({"pos": q.DofPosition(), "vel": q.DofVelocity()}).allocate(data)

    def write_ctrl():
        data.actuator_ctrls = ctrl

    return {
        "dof_pos": lambda: data.dof_pos,
        "dof_vel": lambda: data.dof_vel,
        "link_poses": lambda: model.get_link_poses(data, out=poses),
        "set_ctrls": write_ctrl,
        "query": lambda: program.execute(data),
    }


def round_us(call, calls):
    call()  # not timed: the first call after another case's
    start = time.perf_counter()
    for _ in range(calls):
        call()
    return (time.perf_counter() - start) / calls * 1e6


def measure(rounds):
    model = velorin._load_model_from_mjcf_urdf_file(str(MODEL))
    times = {}
    for worlds in WORLDS:
        data = velorin.SceneData(model, [worlds])
        model.step(data)
        calls = max(MIN_CALLS, COPIES_A_ROUND // worlds)
        named = cases(model, data)
        per_round = {name: [] for name in named}
        for _ in range(rounds):
            for name, call in named.items():
                per_round[name].append(round_us(call, calls))
        for name, values in per_round.items():
            times[f"{name} {worlds}"] = values
    return times


def main():
    rounds = next((int(a.split("=", 1)[1]) for a in sys.argv[1:] if a.startswith("--rounds=")), 5)
    if ONE_CORE in sys.argv:
        print(json.dumps(measure(rounds)))
        return
    pool = measure(rounds)
    child = subprocess.run([sys.executable, __file__, ONE_CORE, f"--rounds={rounds}"], capture_output=True,
                           text=True, check=False)
    if child.returncode != 0:
        sys.exit(f"the one-core run failed: {child.stderr}")
    alone = json.loads(child.stdout.strip().splitlines()[-1])
    for key, values in pool.items():
        name, worlds = key.split()
        t, c = statistics.median(values), statistics.median(alone[key])
        print(f"CASE {name} worlds={worlds} pool_us={t:.2f} [{max(values) / min(values):.2f}] "
              f"caller_us={c:.2f} [{max(alone[key]) / min(alone[key]):.2f}] ratio={t / c:.2f}")


if __name__ == "__main__":
    main()
