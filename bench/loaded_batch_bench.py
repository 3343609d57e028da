"""Batches on a loaded machine: run python/examples/step_batch.py N times while
busy processes keep cores spinning, and print the slowest run over the median.

    PYTHONPATH=build/src/velorin-python /usr/bin/python3 bench/loaded_batch_bench.py \
        --runs 60 --busy 16 --load pinned,free

With `--builds DIR,DIR` each run takes the example once per module directory
(put first on PYTHONPATH), so that two builds are compared under the same load.

Each run's stepping time is the example's worlds x steps over its printed rate
(the `step_n` call alone, not the interpreter's start or the scene's load).
With `pinned` busy process i is bound to core i; with `free` the kernel moves
them at will. Several loads listed are taken in turn, run by run, so that the
other work on the machine falls on all of them alike. The load average
(`uptime`) is printed before and after.
"""

import argparse
import os
import pathlib
import re
import statistics
import subprocess
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
EXAMPLE = ROOT / "python" / "examples" / "step_batch.py"
RATE = re.compile(r"([\d,]+) steps/s over (\d+) worlds")
STEPS = re.compile(r"after (\d+) steps")


def spin(core):
    if core is not None:
        os.sched_setaffinity(0, {core})
    while True:
        pass


def start_busy(count, pinned):
    cores = sorted(os.sched_getaffinity(0))
    procs = []
    for i in range(count):
        core = cores[i % len(cores)] if pinned else None
        code = f"import sys; sys.path.insert(0, {str(ROOT / 'bench')!r}); import loaded_batch_bench as b; b.spin({core!r})"
        procs.append(subprocess.Popen([sys.executable, "-c", code]))
    time.sleep(0.5)  # let them reach their loops
    return procs


def stop_busy(procs):
    for p in procs:
        p.kill()
    for p in procs:
        p.wait()


def run_example(example, build):
    env = dict(os.environ)
    if build:
        env["PYTHONPATH"] = os.pathsep.join(p for p in [build, env.get("PYTHONPATH", "")] if p)
    out = subprocess.run([sys.executable, str(example)], check=True, capture_output=True, text=True, env=env).stdout
    rate = RATE.search(out)
    steps = STEPS.search(out)
    if rate is None or steps is None:
        raise SystemExit(f"unexpected output of {example}:\n{out}")
    worlds = int(rate.group(2))
    return worlds * int(steps.group(1)) / float(rate.group(1).replace(",", ""))


def uptime():
    return subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=60, help="runs of the example per load")
    parser.add_argument("--busy", type=int, default=16, help="spinning processes")
    parser.add_argument("--load", default="pinned,free", help="comma-separated: pinned, free, none")
    parser.add_argument("--example", default=str(EXAMPLE))
    parser.add_argument("--builds", default="", help="comma-separated module directories to compare")
    args = parser.parse_args()
    builds = [b.strip() for b in args.builds.split(",") if b.strip()] or [""]
    loads = [name.strip() for name in args.load.split(",") if name.strip()]
    for name in loads:
        if name not in ("pinned", "free", "none"):
            raise SystemExit(f"unknown load {name!r}: expected pinned, free or none")

    print("before:", uptime(), flush=True)
    times = {(build, name): [] for build in builds for name in loads}
    for run in range(args.runs):
        for name in loads:
            procs = start_busy(args.busy, name == "pinned") if name != "none" else []
            try:
                for build in builds:
                    times[(build, name)].append(run_example(args.example, build))
            finally:
                stop_busy(procs)
        if (run + 1) % 10 == 0:
            print(f"{run + 1} runs:", uptime(), flush=True)
    print("after:", uptime())
    for (build, name), t in times.items():
        median = statistics.median(t)
        p90 = statistics.quantiles(t, n=10)[-1] if len(t) > 1 else t[0]
        print(
            (f"BUILD {build} " if build else "") + f"LOAD {name} busy={args.busy if name != 'none' else 0} runs={len(t)} "
            f"median_s={median:.3f} p90_s={p90:.3f} slowest_s={max(t):.3f} fastest_s={min(t):.3f} "
            f"slowest_to_median={max(t) / median:.2f}"
        )


if __name__ == "__main__":
    main()
