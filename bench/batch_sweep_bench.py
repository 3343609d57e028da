"""World steps a second of batched `step_n` from Python as the batch grows, beside the peer's own threads.

For arm7 (bench/models/arm7.xml) and the peer's humanoid sample, W = 1 to 4,096 worlds and `step_n(data, 1)`
and `step_n(data, 5)`: velorin steps a `SceneData` of W worlds in a Python loop of calls, and the peer
(peer-threads, built beside the module) steps W worlds of the same file on one thread a core but one, each
thread its share, with a spinning barrier after each call's steps. Both take their file's solver and
options. Every round runs every case on both sides, the two in turn, so both see the same machine; each
round starts the worlds from their initial state.

    PYTHONPATH=build/src/velorin-python /usr/bin/python3 bench/batch_sweep_bench.py [build] [--rounds=5]

It prints one line per case, the median of the rounds and their spread (the fastest over the slowest):
    CASE <arm7|humanoid> n=<1|5> worlds=<W> velorin=<steps/s> [<spread>] peer=<steps/s> [<spread>] ratio=<x>
then the table of bench/README.md; then a Gymnasium-style loop (read `dof_pos` and `dof_vel`, write
`actuator_ctrls`, `step_n(data, 5)`) on 32 humanoids against one, in env-steps a second:
    CASE gym_loop worlds=32 env_steps_per_s=<x> one_world=<y> ratio=<x / y>
and what the idle pool costs: the process's CPU time (utime + stime of /proc/self/stat) over the second
that follows a 10 ms pause after a batch, as a share of one core:
    CASE idle_pool after_ms=10 cpu_percent_of_one_core=<p>
with the load average before and after.
"""

import os
import pathlib
import statistics
import subprocess
import sys
import time

from script_help import answer_help

answer_help(__doc__, "[build folder, default build] [--rounds=N]")

import velorin  # noqa: E402 (after the help answer, which loads nothing)

BENCH = pathlib.Path(__file__).resolve().parent
MODELS = {"arm7": BENCH / "models" / "arm7.xml", "humanoid": pathlib.Path("/usr/share/mujoco/model/humanoid/humanoid.xml")}
WORLDS = [1, 2, 4, 8, 16, 32, 64, 128, 256, 1024, 4096]
STEPS = [1, 5]
# World steps a case takes a round (at least MIN_CALLS calls), the same count on both sides.
STEPS_A_ROUND = 20000
MIN_CALLS = 20
# Calls of the Gymnasium-style loop a round, from the initial state (1 s of the humanoid's motion).
GYM_CALLS = 200


def calls_for(worlds, n):
    return max(MIN_CALLS, STEPS_A_ROUND // (worlds * n))


# Untimed calls before a case's timed ones, for at least this long: the peer's
# side times its threads once they run, and velorin's crew, idle while the peer
# ran, is brought back to its workers by the first calls.
WARM_UP_SECONDS = 0.002


def velorin_rate(model, data, n, calls):
    data.reset(model)
    until = time.perf_counter() + WARM_UP_SECONDS
    model.step_n(data, n)
    while time.perf_counter() < until:
        model.step_n(data, n)
    data.reset(model)
    start = time.perf_counter()
    for _ in range(calls):
        model.step_n(data, n)
    return data_worlds(data) * n * calls / (time.perf_counter() - start)


def data_worlds(data):
    return data.shape[0] if data.shape else 1


def peer_rate(peer, worlds, n, calls):
    peer.stdin.write(f"{worlds} {n} {calls}\n")
    peer.stdin.flush()
    line = peer.stdout.readline()
    if not line:
        sys.exit(f"peer-threads stopped: {peer.stderr.read()}")
    return float(line)


def gym_rate(model, data, calls):
    """Env-steps a second of the loop a Gymnasium-style environment runs."""
    data.reset(model)
    ctrl = data.actuator_ctrls
    start = time.perf_counter()
    for _ in range(calls):
        pos, vel = data.dof_pos, data.dof_vel
        ctrl[...] = 0.01 * (pos[..., 7:7 + ctrl.shape[-1]] - vel[..., 6:6 + ctrl.shape[-1]])
        data.actuator_ctrls = ctrl
        model.step_n(data, 5)
    return data_worlds(data) * calls / (time.perf_counter() - start)


def cpu_seconds():
    fields = pathlib.Path("/proc/self/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def idle_cost(model):
    """The process's CPU over the second after a 10 ms pause that follows a batch, in % of one core."""
    data = velorin.SceneData(model, [1024])
    for _ in range(20):
        model.step_n(data, 1)
    time.sleep(0.010)
    before, start = cpu_seconds(), time.perf_counter()
    time.sleep(1.0)
    return 100 * (cpu_seconds() - before) / (time.perf_counter() - start)


def median_and_spread(rates):
    return statistics.median(rates), max(rates) / min(rates)


def rate_text(rate):
    if rate >= 1e6:
        return f"{rate / 1e6:.2f}M"
    return f"{rate / 1e3:.0f}k"


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--rounds=")]
    rounds = next((int(a.split("=", 1)[1]) for a in sys.argv[1:] if a.startswith("--rounds=")), 5)
    build = pathlib.Path(args[0] if args else "build")
    helper = build / "bench" / "peer-threads"
    if not helper.exists():
        sys.exit(f"{helper} is not built (cmake --build {build} --target peer-threads)")
    print(f"load average before: {os.getloadavg()}")
    cases = [(name, n, w) for name in MODELS for n in STEPS for w in WORLDS]
    rates = {case: {"velorin": [], "peer": []} for case in cases}
    for name, path in MODELS.items():
        model = velorin._load_model_from_mjcf_urdf_file(str(path))
        datas = {w: velorin.SceneData(model) if w == 1 else velorin.SceneData(model, [w]) for w in WORLDS}
        peer = subprocess.Popen([str(helper), str(path)], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)
        for r in range(rounds):
            for n in STEPS:
                for w in WORLDS:
                    calls = calls_for(w, n)
                    sides = [("velorin", lambda: velorin_rate(model, datas[w], n, calls)),
                             ("peer", lambda: peer_rate(peer, w, n, calls))]
                    for side, run in sides if r % 2 == 0 else reversed(sides):
                        rates[(name, n, w)][side].append(run())
        peer.stdin.close()
        peer.wait()
    humanoid = velorin._load_model_from_mjcf_urdf_file(str(MODELS["humanoid"]))
    gym = {32: [], 1: []}
    for _ in range(rounds):
        for w in gym:
            # The same calls on both sides: the humanoid's motion, and so a step's cost, changes as it falls.
            gym[w].append(gym_rate(humanoid, velorin.SceneData(humanoid, [w]), GYM_CALLS))
    idle = idle_cost(humanoid)
    print(f"load average after: {os.getloadavg()}")
    table = {}
    for case in cases:
        v, vs = median_and_spread(rates[case]["velorin"])
        p, ps = median_and_spread(rates[case]["peer"])
        table[case] = (v, vs, p, ps)
        name, n, w = case
        print(f"CASE {name} n={n} worlds={w} velorin={v:.4g} [{vs:.2f}] peer={p:.4g} [{ps:.2f}] ratio={v / p:.2f}")
    g32, g1 = statistics.median(gym[32]), statistics.median(gym[1])
    print(f"CASE gym_loop worlds=32 env_steps_per_s={g32:.4g} one_world={g1:.4g} ratio={g32 / g1:.2f}")
    print(f"CASE idle_pool after_ms=10 cpu_percent_of_one_core={idle:.2f}")
    print()
    print("| case | " + " | ".join(f"{w:,}" for w in WORLDS) + " |")
    print("|---|" + "---:|" * len(WORLDS))
    for name in MODELS:
        for n in STEPS:
            cells = [f"{rate_text(table[(name, n, w)][0])} ({table[(name, n, w)][1]:.1f})" for w in WORLDS]
            print(f"| {name}, n = {n}: velorin (spread) | " + " | ".join(cells) + " |")
            cells = [f"{rate_text(table[(name, n, w)][2])} ({table[(name, n, w)][3]:.1f})" for w in WORLDS]
            print(f"| the peer's threads | " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()
