"""Drop a four-legged robot onto rolling terrain in 1,024 worlds and scan the
terrain around its base at every step: 187 points (11 x 17, 10 cm apart) that
turn with the base's heading, as a legged-locomotion policy would see them."""

import argparse
import pathlib
import time

import numpy as np

import velorin

argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter).parse_args()

scene = pathlib.Path(__file__).resolve().parents[2] / "models" / "terrain_robot.kvr.json"
model = velorin._load_model_from_mjcf_urdf_file(str(scene))
worlds = 1024
data = velorin.SceneData(model, [worlds])

# Each world drops the robot at its own place and heading.
rng = np.random.default_rng(0)
qpos = np.tile(model.compute_init_dof_pos(), (worlds, 1)).astype(np.float32)
qpos[:, 0:2] = rng.uniform(-2.5, 2.5, size=(worlds, 2))
qpos[:, 2] = 0.8
yaw = rng.uniform(-np.pi, np.pi, size=worlds)
qpos[:, 3:7] = np.stack([np.zeros(worlds), np.zeros(worlds), np.sin(yaw / 2), np.cos(yaw / 2)], axis=1)  # x, y, z, w
data.set_dof_pos(qpos, model)
model.forward_kinematic(data)

ahead, side = np.meshgrid(np.linspace(-0.8, 0.8, 17), np.linspace(-0.5, 0.5, 11))
offsets = np.stack([ahead.ravel(), side.ravel()], axis=1).astype(np.float32)  # (187, 2) in the heading frame
scanner = velorin.TerrainScanner(model.get_geom("terrain"), model.get_link("base"), offsets, output="clearance")

clearance = np.empty((worlds, len(offsets)), np.float32)
steps = 300
scan_time = 0.0
start = time.perf_counter()
for step in range(steps):
    model.step(data)
    began = time.perf_counter()
    scanner.scan(data, out=clearance)  # fills the one buffer in place
    scan_time += time.perf_counter() - began
elapsed = time.perf_counter() - start

below = clearance[:, (len(offsets) - 1) // 2]  # the point straight under the base
print(f"{worlds} worlds, {len(offsets)} scan points each, {steps} steps")
print(f"base clearance over the terrain: mean {below.mean():.3f} m, min {below.min():.3f} m, max {below.max():.3f} m")
print(f"terrain relief seen by world 0: {np.ptp(clearance[0]):.3f} m across its scan")
print(f"{worlds * steps / elapsed:,.0f} steps/s; scans take {100 * scan_time / elapsed:.1f}% of the loop")
