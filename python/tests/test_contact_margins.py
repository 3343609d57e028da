"""Contact margins from MJCF: a body that hovers within the margin of the
ground has its contacts, whatever shape the ground has, and rests on the same
cushion on a height field as on a plane or a box."""

import numpy as np
import pytest

import velorin

ASSETS = ('<asset><hfield name="flat" nrow="3" ncol="3" size="2 2 0.1 0.1" elevation="0 0 0 0 0 0 0 0 0"/>'
          '<mesh name="cube" vertex="-0.1 -0.1 -0.1  0.1 -0.1 -0.1  -0.1 0.1 -0.1  0.1 0.1 -0.1'
          '  -0.1 -0.1 0.1  0.1 -0.1 0.1  -0.1 0.1 0.1  0.1 0.1 0.1"/></asset>')
# Each ground's top face lies at z = 0.
GROUNDS = {
    "plane": 'type="plane" size="5 5 0.1"',
    "box": 'type="box" size="2 2 0.1" pos="0 0 -0.1"',
    "height field": 'type="hfield" hfield="flat"',
}
# Each partner with the height of its centre above its lowest point.
PARTNERS = {
    "sphere": ('type="sphere" size="0.1"', 0.1),
    "box": ('type="box" size="0.1 0.1 0.1"', 0.1),
    "capsule": ('type="capsule" size="0.05 0.1"', 0.15),
    "cylinder": ('type="cylinder" size="0.1 0.1"', 0.1),
    "ellipsoid": ('type="ellipsoid" size="0.1 0.15 0.1"', 0.1),
    "mesh": ('type="mesh" mesh="cube"', 0.1),
}


def scene(ground, partner, margin, height, gravity=True):
    shape, low = PARTNERS[partner]
    margins = f'margin="{margin}"' if margin else ""
    option = "" if gravity else '<option gravity="0 0 0"/>'
    return (f'<mujoco>{option}{ASSETS}<worldbody><geom {GROUNDS[ground]} {margins}/>'
            f'<body pos="0 0 {low + height}"><freejoint/><geom {shape} {margins}/></body></worldbody></mujoco>')


def contacts_after_a_step(xml):
    model = velorin.load_mjcf_str(xml)
    data = velorin.SceneData(model)
    model.step(data)
    return len(data.low.get_contacts())


@pytest.mark.parametrize("partner", PARTNERS)
@pytest.mark.parametrize("ground", GROUNDS)
def test_a_body_inside_its_margin_has_contacts_on_every_ground(ground, partner):
    # 5 mm above the ground: no contact without a margin, some within a margin of 1 cm
    assert contacts_after_a_step(scene(ground, partner, 0, 0.005, gravity=False)) == 0
    assert contacts_after_a_step(scene(ground, partner, 0.01, 0.005, gravity=False)) > 0
    # and none once the gap is wider than the margin
    assert contacts_after_a_step(scene(ground, partner, 0.01, 0.02, gravity=False)) == 0


@pytest.mark.parametrize("partner", ["sphere", "box"])
def test_a_body_with_a_margin_rests_as_high_on_a_height_field_as_on_a_plane(partner):
    def rest_height(ground):
        model = velorin.load_mjcf_str(scene(ground, partner, 0.01, 0.1))
        data = velorin.SceneData(model)
        model.step_n(data, 1000)
        assert np.abs(data.dof_vel).max() < 1e-3
        return float(data.dof_pos[2])

    on_plane = rest_height("plane")
    assert on_plane > PARTNERS[partner][1] + 0.005  # held on its margin's cushion
    assert rest_height("height field") == pytest.approx(on_plane, abs=2e-4)
    assert rest_height("box") == pytest.approx(on_plane, abs=2e-4)


@pytest.mark.parametrize("source", ["option override", "contact pair"])
def test_a_margin_from_the_option_or_a_pair_reaches_height_field_contacts(source):
    # a box 5 mm above a height field whose own geometries have no margin
    if source == "option override":
        option, masks, pair = '<flag override="enable"/>', "", ""
        option_attributes = ' o_margin="0.01"'
    else:
        option, masks, option_attributes = "", 'contype="0" conaffinity="0"', ""
        pair = '<contact><pair geom1="box" geom2="ground" margin="0.01"/></contact>'
    xml = (f'<mujoco><option gravity="0 0 0"{option_attributes}>{option}</option>{ASSETS}<worldbody>'
           f'<geom name="ground" type="hfield" hfield="flat" {masks}/><body pos="0 0 0.105"><freejoint/>'
           f'<geom name="box" type="box" size="0.1 0.1 0.1" {masks}/></body></worldbody>{pair}</mujoco>')
    assert contacts_after_a_step(xml) == 4
