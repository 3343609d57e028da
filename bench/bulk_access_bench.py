"""Compiled queries and writes on 4,096 arm worlds against the single calls
that read or write the same values (median microseconds per call over the
rounds, and their ratio).

    PYTHONPATH=build/src/velorin-python /usr/bin/python3 bench/bulk_access_bench.py

The query has six fields: dof positions and velocities, link positions, link
linear and angular velocities, actuator controls; its single calls are
SceneData.dof_pos, SceneData.dof_vel, get_link_poses, get_link_linear_velocities,
get_link_angular_velocities and get_actuator_ctrls, each into its own array.
The write resets every world, then writes joint positions and velocities,
controls and kp overrides; its single calls are SceneData.reset,
set_dof_pos, set_dof_vel and the actuator_ctrls setter (the kp overrides have
no single call, so that side does less work).

It prints:
    CASE arm7_batch4096 query6_us=<t> single_calls_us=<s> query_over_single=<t/s>
    CASE arm7_batch4096 write4_reset_us=<t> single_calls_us=<s> write_over_single=<t/s>
"""

import pathlib

import numpy as np

import median_time
from script_help import answer_help
import velorin
from velorin import query as q, write as w

answer_help(__doc__)

WORLDS = 4096
ROUNDS = 101
SCENE = pathlib.Path(__file__).resolve().parents[1] / "models" / "arm7.kvr.json"


def median_us(call):
    return median_time.median_us(call, ROUNDS)


def query_case(model, data):
    program = model.compile_query({
        "pos": q.DofPosition(), "vel": q.DofVelocity(), "links": q.LinkPosition(),
        "lin": q.LinkLinearVelocity(), "ang": q.LinkAngularVelocity(), "ctrl": q.ActuatorControls(),
    }).allocate(data)
    links = model.num_links
    outs = [np.empty((WORLDS, links, 7), np.float32), np.empty((WORLDS, links, 3), np.float32),
            np.empty((WORLDS, links, 3), np.float32)]

    def singles():
        data.dof_pos
        data.dof_vel
        model.get_link_poses(data, out=outs[0])
        model.get_link_linear_velocities(data, out=outs[1])
        model.get_link_angular_velocities(data, out=outs[2])
        model.get_actuator_ctrls(data)

    return median_us(lambda: program.execute(data)), median_us(singles)


def write_case(model, data):
    plan = model.compile_write({"pos": w.BodyJointPosition(), "vel": w.BodyJointVelocity(),
                                "ctrl": w.ActuatorCtrls(), "kp": w.ActuatorKpOverride()}, reset=True)
    program = plan.allocate(data)
    rng = np.random.default_rng(0)
    program["pos"][:] = rng.uniform(-0.3, 0.3, program["pos"].shape)
    program["kp"][:] = 50.0
    pos = program["pos"].copy()
    vel = np.zeros((WORLDS, model.num_dof_vel), np.float32)
    ctrl = np.zeros((WORLDS, model.num_actuators), np.float32)

    def singles():
        data.reset(model)
        data.set_dof_pos(pos, model)
        data.set_dof_vel(vel)
        data.actuator_ctrls = ctrl

    return median_us(lambda: program.execute(data)), median_us(singles)


def main():
    model = velorin._load_model_from_mjcf_urdf_file(str(SCENE))
    data = velorin.SceneData(model, [WORLDS])
    model.step(data)
    compiled, single = query_case(model, data)
    print(f"CASE arm7_batch{WORLDS} query6_us={compiled:.1f} single_calls_us={single:.1f} "
          f"query_over_single={compiled / single:.3f}")
    compiled, single = write_case(model, data)
    print(f"CASE arm7_batch{WORLDS} write4_reset_us={compiled:.1f} single_calls_us={single:.1f} "
          f"write_over_single={compiled / single:.3f}")


if __name__ == "__main__":
    main()
