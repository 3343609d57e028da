"""Give each world of a batch its own link masses, servo gains and a push,
step them all and read where the arm's tip ends up in each."""

import argparse
import pathlib

import numpy as np

import velorin

argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter).parse_args()

scene = pathlib.Path(__file__).resolve().parents[2] / "models" / "arm7.kvr.json"
model = velorin._load_model_from_mjcf_urdf_file(str(scene))
worlds = 256
data = velorin.SceneData(model, [worlds])
rng = np.random.default_rng(0)

# Every link's mass scaled by its own factor in each world (one value per world).
for link in model.links:
    if link.mass > 0:
        link.set_mass_override(data, (link.mass * rng.uniform(0.8, 1.2, worlds)).astype(np.float32))
# Each position servo gets its own stiffness per world, and a common target.
for actuator in model.actuators:
    if isinstance(actuator, velorin.PositionActuator):
        actuator.set_kp_override(data, (actuator.kp * rng.uniform(0.5, 1.5, worlds)).astype(np.float32))
        actuator.set_ctrl(data, 0.3)
# A push on the tip for the first step, different in every world (world axes).
tip = model.links[-1]
tip.add_external_force(data, rng.normal(0, 5, (worlds, 3)).astype(np.float32), local=False)

model.step_n(data, 200)
model.forward_kinematic(data)
positions = tip.get_position(data)  # float32, shape (worlds, 3)
np.set_printoptions(precision=4, suppress=True)
print(f"tip of {tip.name} after 200 steps, first 4 of {worlds} worlds:")
print(positions[:4])
print(f"spread over the worlds (std per axis): {positions.std(axis=0)}")
