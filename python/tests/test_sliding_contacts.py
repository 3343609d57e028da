"""A box sliding on default contacts under the Newton solver keeps its face on the surface and
slows by Coulomb's law: along the surface it accelerates by g (sin a - mu cos a)."""

import numpy as np
import pytest

import velorin

SCENE = """
<mujoco>
  <custom><text name="solver_type" data="newton"/></custom>
  <option timestep="0.002"/>
  <worldbody>
    <geom type="plane" size="10 10 0.1" euler="0 {angle} 0" friction="0.3 0.005 0.0001"/>
    <body pos="{x} 0 {z}" euler="0 {angle} 0"><freejoint/>
      <geom type="box" size="0.1 0.1 0.1" friction="0.3 0.005 0.0001"/></body>
  </worldbody>
</mujoco>
"""
MU, G, STEPS, H, HALF = 0.3, 9.81, 300, 0.002, 0.1


# Over 0.6 s; the peer (its Newton solver, same file) beside each case, and what a cone that lets a
# sliding contact part at mu times its slip gave:
#   flat, 2 m/s:  peer height 0.1010, |w| 1.53 rad/s, final speed 0.238 (Coulomb 0.234);
#                 parting: height 0.119, normal speed 0.60, |w| 4.6 rad/s, final speed 0.292
#   30°, at rest: peer height 0.1007, |w| 0.99 rad/s, normal speed 0.094, final 1.439 (Coulomb 1.414);
#                 parting: height 0.111, normal speed 0.44, |w| 2.9 rad/s, final speed 1.349
@pytest.mark.parametrize("angle,start_speed", [(0.0, 2.0), (30.0, 0.0)], ids=["flat", "incline_30"])
def test_sliding_box_keeps_contact_and_slows_by_coulomb(angle, start_speed):
    a = np.radians(angle)
    normal = np.array([np.sin(a), 0.0, np.cos(a)])
    downhill = np.array([np.cos(a), 0.0, -np.sin(a)])
    centre = HALF * normal
    model = velorin.load_mjcf_str(SCENE.format(angle=angle, x=centre[0], z=centre[2]))
    data = velorin.SceneData(model)
    data.set_dof_vel(np.array([*(start_speed * downhill), 0, 0, 0], np.float32))
    height = normal_speed = spin = 0.0
    for _ in range(STEPS):
        model.step(data)
        pos, vel = np.asarray(data.dof_pos, float), np.asarray(data.dof_vel, float)
        height = max(height, pos[:3] @ normal)
        normal_speed = max(normal_speed, vel[:3] @ normal)
        spin = max(spin, np.abs(vel[3:6]).max())
    coulomb = start_speed + G * (np.sin(a) - MU * np.cos(a)) * STEPS * H
    assert height < 1.015 * HALF
    assert normal_speed < 0.15
    assert spin < 2.0
    assert vel[:3] @ downhill == pytest.approx(coulomb, abs=0.03)


PYRAMID_SCENE = """
<mujoco>
  <custom><text name="solver_type" data="{solver}"/><text name="friction_model" data="{fm}"/></custom>
  <option timestep="0.002"/>
  <worldbody>
    <geom type="plane" size="10 10 0.1" friction="0.5 0.005 0.0001"/>
    <body pos="0 0 0.1"><freejoint/><geom type="box" size="0.1 0.1 0.1" friction="0.5 0.005 0.0001"/></body>
  </worldbody>
</mujoco>
"""


def slid(solver, fm, heading, steps=100):
    model = velorin.load_mjcf_str(PYRAMID_SCENE.format(solver=solver, fm=fm))
    model.reports.contact_forces = True
    data = velorin.SceneData(model)
    a = np.radians(heading)
    data.set_dof_vel(np.float32([2 * np.cos(a), 2 * np.sin(a), 0, 0, 0, 0]))
    ratios = []
    for _ in range(steps):
        model.step(data)
        f = model.get_link_net_contact_forces(data)[0]
        if f[2] > 0.5 * G:
            ratios.append(np.hypot(f[0], f[1]) / f[2])
    return max(ratios), float(np.hypot(*np.asarray(data.dof_vel)[:2])), float(np.asarray(data.dof_pos)[2])


# A pyramid of three to five directions over half a turn takes its edges, n ± mu u: each of its
# rows bounded by mu alone, four directions held a box sliding along x at |ft|/fn 0.707 (Newton)
# and 1.207 (PGS) and slowed it to 0.52 and 0.43 m/s in 0.2 s where Coulomb's law gives 1.02.
# Along an edge the friction is mu, between two edges down to mu cos(90° / M).
@pytest.mark.parametrize("fm,aligned", [(3, 30.0), (4, 0.0), (5, 18.0)])
def test_a_pyramid_keeps_friction_within_mu_under_both_solvers(fm, aligned):
    coulomb = 2.0 - 0.5 * G * 0.2
    headings = (aligned, 22.5, 45.0)
    speeds = {}
    for solver in ("pgs", "pgs_impr", "newton"):
        for heading in headings:
            ratio, speed, height = slid(solver, fm, heading)
            assert ratio <= 0.5 * 1.001, (solver, heading)
            assert coulomb - 0.01 <= speed <= 2.0 - 0.5 * G * 0.2 * np.cos(np.pi / 2 / fm) + 0.01, (solver, heading)
            assert height < 0.1005, (solver, heading)
            speeds[solver, heading] = speed
    for heading in headings:
        assert speeds["pgs", heading] == pytest.approx(speeds["newton", heading], abs=0.01)
    assert speeds["pgs", aligned] == pytest.approx(coulomb, abs=0.01)


STACK_SCENE = """
<mujoco>
  <custom><text name="solver_type" data="{solver}"/><text name="friction_model" data="4"/></custom>
  <option timestep="0.002"/>
  <worldbody>
    <geom type="plane" size="10 10 0.1"/>
    <body pos="0 0 0.1"><freejoint/><geom type="box" size="0.1 0.1 0.1"/></body>
    <body pos="0.02 0 0.3"><freejoint/><geom type="box" size="0.1 0.1 0.1"/></body>
    <body pos="0.04 0 0.5"><freejoint/><geom type="box" size="0.1 0.1 0.1"/></body>
    <body pos="0.06 0 0.7"><freejoint/><geom type="box" size="0.1 0.1 0.1"/></body>
  </worldbody>
</mujoco>
"""


@pytest.mark.parametrize("solver", ["pgs", "pgs_impr", "newton"])
def test_a_stack_rests_on_pyramid_edges(solver):
    model = velorin.load_mjcf_str(STACK_SCENE.format(solver=solver))
    data = velorin.SceneData(model)
    model.step_n(data, 200)
    settled = np.asarray(data.dof_pos).copy()
    model.step_n(data, 1000)
    assert np.abs(np.asarray(data.dof_pos) - settled).max() < 1e-3
    assert np.asarray(data.dof_pos)[-5] == pytest.approx(0.7, abs=2e-3)
