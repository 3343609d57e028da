"""Scenes a hostile file can ask for, each loaded and stepped in a process of
its own: wall time and peak memory (max RSS) as `/usr/bin/time -v` reports
them, and what the load said when it refused the scene.

    PYTHONPATH=build/src/velorin-python /usr/bin/python3 bench/hostile_scenes_bench.py

It prints, for each case:
    CASE <name> outcome=<stepped|refused> seconds=<wall> max_rss_mb=<peak> [message=<text>]

The cases: 200,000 replicated free spheres at one point (one step), a flat
4096 x 4096 height field of 1 mm half-extents under a sphere and a box
(20 steps), 10,000 free spheres at one point (their first step), and the
piles at the memory budget of a pile: 125,000 free boxes at one point (the
largest that loads: their first step must stay within 4 GiB) and 131,000
free spheres (refused at the load with their figure).
"""

import os
import pathlib
import re
import subprocess
import sys
import tempfile

from script_help import answer_help

answer_help(__doc__)

# Runs in the child: load, one world, the steps; a refused load prints its message.
CHILD = r"""
import sys
import velorin
text, steps = open(sys.argv[1]).read(), int(sys.argv[2])
try:
    model = velorin.load_mjcf_str(text)
except RuntimeError as error:
    print("REFUSED", error)
    sys.exit(0)
data = velorin.SceneData(model, [1])
model.step_n(data, steps)
print("STEPPED")
"""


def flat_field(directory, samples):
    path = pathlib.Path(directory) / f"flat{samples}.hfield"
    with open(path, "wb") as out:
        out.write(samples.to_bytes(4, "little") * 2)
        out.write(bytes(4 * samples * samples))
    return path


def cases(directory):
    sphere = '<body><freejoint/><geom size=".1"/></body>'
    field = flat_field(directory, 4096)
    yield ("replicated_200000_free_bodies", 1,
           f'<mujoco><worldbody><replicate count="200000">{sphere}</replicate></worldbody></mujoco>')
    yield ("hfield_4096_half_extent_1mm_two_bodies", 20,
           f'<mujoco><asset><hfield name="h" file="{field}" size="0.001 0.001 0.001 0.001"/></asset><worldbody>'
           '<geom type="hfield" hfield="h"/>'
           '<body pos="-0.0005 0 0.0014"><freejoint/><geom size=".0005"/></body>'
           '<body pos="0.0005 0 0.0014"><freejoint/><geom type="box" size=".0004 .0004 .0004"/></body>'
           '</worldbody></mujoco>')
    yield ("spheres_10000_at_one_point", 1, "<mujoco><worldbody>" + sphere * 10000 + "</worldbody></mujoco>")
    box = '<body><freejoint/><geom type="box" size=".1 .1 .1"/></body>'
    yield ("boxes_125000_at_one_point", 1, "<mujoco><worldbody>" + box * 125000 + "</worldbody></mujoco>")
    yield ("spheres_131000_at_one_point", 1, "<mujoco><worldbody>" + sphere * 131000 + "</worldbody></mujoco>")


def run(directory, name, steps, text):
    scene = pathlib.Path(directory) / f"{name}.xml"
    scene.write_text(text)
    result = subprocess.run(["/usr/bin/time", "-v", sys.executable, "-c", CHILD, str(scene), str(steps)],
                            capture_output=True, text=True, env=os.environ)
    wall = re.search(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): (?:(\d+):)?(\d+):([\d.]+)", result.stderr)
    hours, minutes, seconds = (float(g) if g else 0.0 for g in wall.groups())
    rss = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", result.stderr).group(1))
    line = f"CASE {name} seconds={3600 * hours + 60 * minutes + seconds:.2f} max_rss_mb={rss // 1024}"
    if "REFUSED" in result.stdout:
        message = result.stdout.split("REFUSED", 1)[1].strip()
        print(f"{line} outcome=refused message={message}")
    elif "STEPPED" in result.stdout:
        print(f"{line} outcome=stepped")
    else:
        print(f"{line} outcome=failed exit={result.returncode} stderr={result.stderr.strip()[-400:]}")


def main():
    with tempfile.TemporaryDirectory() as directory:
        for name, steps, text in cases(directory):
            run(directory, name, steps, text)


if __name__ == "__main__":
    main()
