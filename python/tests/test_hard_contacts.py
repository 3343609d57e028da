"""A hard contact (a `_hard` geom, no bounciness) holds bodies apart only while they approach or
rest: a contact whose bodies already part takes no rows, so a sphere leaving the floor flies on
under gravity alone, however deep it starts, and one that approaches is pushed out by the erp."""

import numpy as np
import pytest

import velorin

SCENE = """
<mujoco>
  <custom><text name="solver_type" data="{solver}"/></custom>
  <option timestep="0.002"/>
  <worldbody>
    {floor}
    <body pos="0 0 0.08"><freejoint/><geom type="sphere" size="0.1"/></body>
  </worldbody>
</mujoco>
"""
HARD = '_hard="true" _bounciness="0" _erp="0.2"'
FLOORS = {
    "plane": f'<geom type="plane" size="5 5 0.1" {HARD}/>',
    # A collider on a mocap body moves with it, and a mocap body has no velocity.
    "mocap_box": f'<body mocap="true" pos="0 0 -0.1"><geom type="box" size="1 1 0.1" {HARD}/></body>',
}
H, G, DEPTH, ERP = 0.002, 9.81, 0.02, 0.2


def sphere_after_one_step(vz, solver="pgs", floor="plane"):
    model = velorin.load_mjcf_str(SCENE.format(solver=solver, floor=FLOORS[floor]))
    data = velorin.SceneData(model)
    data.set_dof_vel(np.float32([0, 0, vz, 0, 0, 0]))
    model.step(data)
    return float(np.asarray(data.dof_vel)[2])


@pytest.mark.parametrize("floor", FLOORS)
@pytest.mark.parametrize("solver", ["pgs", "pgs_impr", "newton"])
@pytest.mark.parametrize("vz", [1.0, 0.05])
def test_a_separating_hard_contact_takes_no_rows(vz, solver, floor):
    # 0.02 deep, the erp would push it out at 0.2 * 0.02 / h = 2 m/s.
    assert sphere_after_one_step(vz, solver, floor) == pytest.approx(vz - G * H, abs=1e-5)


@pytest.mark.parametrize("floor", FLOORS)
@pytest.mark.parametrize("solver", ["pgs", "newton"])
def test_an_approaching_hard_contact_is_pushed_out_by_its_erp(solver, floor):
    assert sphere_after_one_step(-0.5, solver, floor) == pytest.approx(ERP * DEPTH / H, abs=1e-3)
