"""A hard contact (a `_hard` geom, no bounciness) holds bodies apart only while they approach or
rest: a contact whose bodies already part takes no rows, so a sphere leaving the floor flies on
under gravity alone, however deep it starts, and one that approaches is pushed out by the erp
(all but a resting depth of 0.1 mm, so that stacks of hard boxes stay in contact and rest). Its
rows yield by 2.5 % of its bodies' inverse weights, so that a box's loaded corners settle to that
depth together and stacks rest at long steps too."""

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
H, G, DEPTH, ERP, RESTING_DEPTH, COMPLIANCE = 0.002, 9.81, 0.02, 0.2, 1e-4, 0.025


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
    # The row's compliance keeps COMPLIANCE / (1 + COMPLIANCE) of the free approach and of the push-out.
    free, pushed = -0.5 - G * H, ERP * (DEPTH - RESTING_DEPTH) / H
    expected = (pushed + COMPLIANCE * free) / (1 + COMPLIANCE)
    assert sphere_after_one_step(-0.5, solver, floor) == pytest.approx(expected, abs=1e-3)


STACK = """
<mujoco>
  <custom><text name="solver_type" data="{solver}"/>{friction_model}</custom>
  <option timestep="0.002"/>
  <worldbody>
    <geom type="plane" size="10 10 0.1" {hard}/>
    {boxes}
  </worldbody>
</mujoco>
"""


def hard_stack(n, solver, friction_model):
    """n boxes of 0.1 m half size, each 1 cm along x off the one below (statically stable)."""
    boxes = "".join(
        f'<body pos="{0.01 * i} 0 {0.1 + 0.2 * i}"><freejoint/><geom type="box" size="0.1 0.1 0.1" {HARD}/></body>'
        for i in range(n)
    )
    fm = f'<text name="friction_model" data="{friction_model}"/>' if friction_model else ""
    return velorin.load_mjcf_str(STACK.format(solver=solver, friction_model=fm, hard=HARD, boxes=boxes))


# Pushed out to zero depth, every contact rested where rounding took it out of contact and back:
# over 8-10 s these stacks kept moving at 0.13-0.39 m/s and 0.6-0.95 rad/s, and the 12 boxes under
# pgs crept 8.9 cm. The same stacks with soft contacts move at up to 0.014 m/s.
@pytest.mark.parametrize(
    "n,solver,friction_model",
    [(8, "newton", 4), (8, "pgs", None), (12, "pgs", None), (12, "pgs", 4), (12, "newton", 4)],
)
def test_a_stack_of_hard_boxes_comes_to_rest(n, solver, friction_model):
    model = hard_stack(n, solver, friction_model)
    data = velorin.SceneData(model)
    model.step_n(data, 4000)
    settled = np.asarray(data.dof_pos).reshape(n, 7)[:, :3].copy()
    linear = angular = 0.0
    for _ in range(1000):
        model.step(data)
        vel = np.asarray(data.dof_vel).reshape(n, 6)
        linear = max(linear, float(np.linalg.norm(vel[:, :3], axis=1).max()))
        angular = max(angular, float(np.linalg.norm(vel[:, 3:], axis=1).max()))
    pos = np.asarray(data.dof_pos).reshape(n, 7)[:, :3]
    assert linear < 0.05 and angular < 0.1, (linear, angular)
    assert np.abs(pos - settled).max() < 2e-3
    # Standing, each contact within its resting depth.
    assert pos[-1, 2] == pytest.approx(0.1 + 0.2 * (n - 1), abs=n * 2e-4)


def staggered_hard_stack(n, solver, timestep):
    """n boxes of 0.1 m half size, every other one 5 mm along x, dropped through 1 mm gaps."""
    boxes = "".join(
        f'<body pos="{0.005 * (i % 2)} 0 {0.1 + 0.2 * i + 0.001}"><freejoint/>'
        f'<geom type="box" size="0.1 0.1 0.1" {HARD}/></body>'
        for i in range(n)
    )
    scene = STACK.format(solver=solver, friction_model="", hard=HARD, boxes=boxes)
    return velorin.load_mjcf_str(scene.replace('timestep="0.002"', f'timestep="{timestep}"'))


# Rigid hard rows let each box tilt freely within its resting depth until an edge left contact
# and it dropped onto the other: at 8 ms these stacks moved at up to 0.58 m/s, and at 10 ms the
# 12 boxes fell under pgs and pgs_impr (0.29 m/s for 8).
@pytest.mark.parametrize("timestep", [0.002, 0.005, 0.008, 0.01])
@pytest.mark.parametrize("solver", ["pgs", "pgs_impr", "newton"])
@pytest.mark.parametrize("n", [8, 12])
def test_a_hard_stack_rests_at_long_time_steps(n, solver, timestep):
    model = staggered_hard_stack(n, solver, timestep)
    data = velorin.SceneData(model)
    last = int(round(2.0 / timestep))
    model.step_n(data, int(round(10.0 / timestep)) - last)
    linear = 0.0
    for _ in range(last):
        model.step(data)
        linear = max(linear, float(np.linalg.norm(np.asarray(data.dof_vel).reshape(n, 6)[:, :3], axis=1).max()))
    assert linear < 0.02, linear
    # Standing, each contact within 0.6 mm of touching.
    top = float(np.asarray(data.dof_pos).reshape(n, 7)[-1, 2])
    assert top == pytest.approx(0.1 + 0.2 * (n - 1), abs=n * 6e-4)
