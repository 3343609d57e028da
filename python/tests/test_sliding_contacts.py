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
