"""Edit a scene before compiling it: build a pendulum from scratch, attach a
robot arm twice (once under a prefix each, side by side), add a ground plane,
then compile and step the result."""

import argparse
import math
import pathlib

import velorin
from velorin import kvr

argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter).parse_args()

# A pendulum: one link hanging from a hinge about y, with a capsule rod and a ball.
world = kvr.World()
world.name = "workshop"
pole = kvr.Link()
pole.name = "pole"
pole.local_translation = [0.0, 0.0, 1.5]
hinge = kvr.Joint()
hinge.name = "swing"
hinge.type_ = kvr.JointType.Revolute
hinge.axis = [0.0, 1.0, 0.0]
pole.joints = [hinge]
rod = kvr.Geometry()
rod.name = "rod"
rod.shape = kvr.ShapeType.Capsule
rod.size = [0.02, 0.25, 0.0]
rod.position = [0.0, 0.0, -0.25]
bob = kvr.Geometry()
bob.name = "bob"
bob.size = [0.08, 0.0, 0.0]
bob.position = [0.0, 0.0, -0.5]
pole.geoms = [rod, bob]
body = kvr.Body()
body.link = pole
world.hierarchy.bodies.append(body)

# The arm twice, moved apart and turned to face each other.
scene = pathlib.Path(__file__).resolve().parents[2] / "models" / "arm7.kvr.json"
arm = kvr.from_str(scene.read_text(), "kvr", str(scene))
half_turn = [0.0, 0.0, math.sin(math.pi / 2), math.cos(math.pi / 2)]
world.attach(arm, other_translation=[1.0, 0.0, 0.0], other_prefix="left_")
world.attach(arm, other_translation=[-1.0, 0.0, 0.0], other_rotation=half_turn, other_prefix="right_")
world.add_ground_plane(0.0)

print("bodies:", [b.link.name for b in world.hierarchy.bodies])
model = kvr.build(world)
data = velorin.SceneData(model, [1])
data.set_dof_pos([[0.5] + [0.0] * (model.num_dof_pos - 1)], model)
model.step_n(data, 500)
model.forward_kinematic(data)
poses = model.get_link_poses(data)[0]
for name, pose in zip(model.link_names, poses):
    if name in ("pole", "left_link1", "right_link1"):
        print(f"{name}: position {pose[:3].round(3)}, orientation {pose[3:].round(3)}")
