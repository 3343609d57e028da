"""The first step of free spheres (radius 1 cm) piled at one point, one world on the default worker
pool: its wall time and peak memory, each pile in processes of its own (median of 3). A pile's pairs
grow with the square of its spheres while its contacts stay at 16 a sphere; a step whose memory or
time follows the pairs rather than the contacts shows here as a 10,000-sphere pile more than four
times the 2,500-sphere one.

    PYTHONPATH=build/src/velorin-python /usr/bin/python3 bench/pile_first_step_bench.py [spheres ...]

It prints, for 2,500, 5,000 and 10,000 spheres (or the counts given):
    CASE spheres_<n>_at_one_point contacts=<c> step_seconds=<t> step_mb=<m> max_rss_mb=<p>
step_mb is the resident size the step adds at its peak (the high-water mark reset before the step,
less the resident size then), max_rss_mb the process's peak, load included.
"""

import statistics
import subprocess
import sys

from script_help import answer_help

answer_help(__doc__, "[spheres ...]")

SPHERES = tuple(int(a) for a in sys.argv[1:]) or (2500, 5000, 10000)
RUNS = 3

# Runs in the child: load, one world, the high-water mark reset, one step.
CHILD = r"""
import sys, time
import numpy as np
import velorin

def status(key):
    for line in open("/proc/self/status"):
        if line.startswith(key + ":"):
            return int(line.split()[1]) // 1024
    raise RuntimeError(key)

n = int(sys.argv[1])
model = velorin.load_mjcf_str(
    "<mujoco><worldbody>" + '<body><freejoint/><geom type="sphere" size="0.01"/></body>' * n + "</worldbody></mujoco>")
data = velorin.SceneData(model, [])
load_peak = status("VmHWM")
with open("/proc/self/clear_refs", "w") as out:
    out.write("5")  # resets the high-water mark to the resident size
before = status("VmRSS")
start = time.perf_counter()
model.step(data)
seconds = time.perf_counter() - start
step_peak = status("VmHWM")
contacts = int(np.asarray(model.get_contact_query(data).num_contacts).reshape(-1)[0])
print(contacts, seconds, step_peak - before, max(load_peak, step_peak))
"""


def run(spheres):
    result = subprocess.run([sys.executable, "-c", CHILD, str(spheres)], capture_output=True, text=True, check=True)
    contacts, seconds, step_mb, peak_mb = result.stdout.split()[-4:]
    return int(contacts), float(seconds), int(step_mb), int(peak_mb)


def main():
    for spheres in SPHERES:
        runs = [run(spheres) for _ in range(RUNS)]
        contacts = runs[0][0]
        seconds, step_mb, peak_mb = (statistics.median(r[k] for r in runs) for k in (1, 2, 3))
        print(f"CASE spheres_{spheres}_at_one_point contacts={contacts} step_seconds={seconds:.2f} "
              f"step_mb={step_mb} max_rss_mb={peak_mb}", flush=True)


if __name__ == "__main__":
    main()
