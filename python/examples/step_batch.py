"""Load a scene, step a batch of worlds in parallel and read their state back."""

import argparse
import pathlib
import time

import numpy as np

import velorin

argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter).parse_args()

scene = pathlib.Path(__file__).resolve().parents[2] / "models" / "arm7.kvr.json"
model = velorin._load_model_from_mjcf_urdf_file(str(scene))
data = velorin.SceneData(model, [1024])  # 1,024 independent worlds
# Each world starts from its own joint angles (one row per world), at rest,
# with the link poses of those angles.
rng = np.random.default_rng(0)
angles = rng.uniform(-0.3, 0.3, size=(1024, model.num_dof_pos)).astype(np.float32)
data.reset(model, dof_pos=angles, dof_vel=np.zeros(model.num_dof_vel, np.float32), forward_kinematic=True)

steps = 500
start = time.perf_counter()
model.step_n(data, steps)
elapsed = time.perf_counter() - start

model.forward_kinematic(data)
poses = model.get_link_poses(data)  # float32, shape (worlds, links, 7): x, y, z, qx, qy, qz, qw
np.set_printoptions(precision=4, suppress=True)
print(f"{model.num_links} links per world; world 0 after {steps} steps of {model.options.timestep:g} s:")
for name, pose in zip(model.link_names, poses[0]):
    print(f"  {name}: position {pose[:3]}")
print(f"{data.shape[0] * steps / elapsed:,.0f} steps/s over {data.shape[0]} worlds")
