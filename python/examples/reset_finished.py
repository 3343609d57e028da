"""Read and write a batch through compiled plans: every step one query reads
the joints and the hand of all worlds, one write sets the controls, and the
worlds whose episode has finished are reset to new start angles by their
environment ids."""

import argparse
import pathlib

import numpy as np

import velorin
from velorin import query, write

argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter).parse_args()

WORLDS = 256
STEPS = 300

scene = pathlib.Path(__file__).resolve().parents[2] / "models" / "arm7.kvr.json"
model = velorin._load_model_from_mjcf_urdf_file(str(scene))
data = velorin.SceneData(model, [WORLDS])
hand = model.link_names[-1]

# Compiled once: names resolved, every field a view of one float32 buffer.
observe = model.compile_query({
    "q": query.JointPosition(list(range(model.num_joints))),
    "hand": query.LinkPosition([hand]),
}).allocate(data)
act = model.compile_write({"ctrl": write.ActuatorCtrls()}).allocate(data)
restart = model.compile_write({"q": write.BodyJointPosition()}, reset=True, forward_kinematic=True).allocate(data)

rng = np.random.default_rng(0)
restart["q"][:] = rng.uniform(-0.5, 0.5, restart["q"].shape)
restart.execute(data)
target = rng.uniform(-1.0, 1.0, (WORLDS, model.num_actuators)).astype(np.float32)
steps_left = rng.integers(50, 150, WORLDS)
episodes = 0

for _ in range(STEPS):
    observe.execute(data)
    act["ctrl"][:] = target
    act.execute(data)
    model.step(data)
    steps_left -= 1
    finished = np.flatnonzero(steps_left == 0)
    if finished.size:
        # Only the finished worlds are reset; their rows of the buffer hold their new start.
        restart["q"][finished] = rng.uniform(-0.5, 0.5, (finished.size, model.num_joints))
        restart.execute(data, env_ids=finished)
        target[finished] = rng.uniform(-1.0, 1.0, (finished.size, model.num_actuators))
        steps_left[finished] = rng.integers(50, 150, finished.size)
        episodes += finished.size

observe.execute(data)
np.set_printoptions(precision=3, suppress=True)
print(f"{episodes} episodes finished and restarted over {STEPS} steps of {WORLDS} worlds")
print(f"world 0: joints {observe['q'][0]}, {hand} at {observe['hand'][0, 0]}")
