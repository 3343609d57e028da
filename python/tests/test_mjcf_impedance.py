"""MJCF impedances (solimp, solimplimit, solimpfriction): a width at or below
zero is a flat curve at the mean of d0 and dmax, as the peer reads it, and a
broken impedance is refused naming its attribute, element, line and file."""
import numpy as np
import pytest

import velorin
from velorin import kvr

import peer


def _scene(solimp):
    return f"""<mujoco><option timestep="0.002"/><worldbody>
<geom type="plane" size="5 5 .1" solimp="{solimp}"/>
<body pos="0 0 0.1"><freejoint/><geom type="sphere" size="0.1" solimp="{solimp}"/></body>
<body pos="1 0 1"><joint type="hinge" axis="0 1 0" limited="true" range="-0.01 0.01" solimplimit="{solimp}"
  frictionloss="0.05" solimpfriction="{solimp}"/>
  <geom type="capsule" fromto="0 0 0 0.5 0 0" size="0.05" contype="0" conaffinity="0"/></body>
</worldbody><keyframe><key qpos="0 0 0.1 1 0 0 0 0"/></keyframe></mujoco>"""


@pytest.mark.skipif(not peer.available(), reason="the peer library is not installed")
@pytest.mark.parametrize("solimp", ["0.5 0.95 0", "0.3 0.6 -1", ".95 .95 0", "0.5 0.95 0.001"])
def test_a_sphere_and_a_limited_hinge_rest_where_the_peers_do(tmp_path, solimp):
    path = tmp_path / "flat.xml"
    path.write_text(_scene(solimp))
    theirs = np.ravel(peer.step(str(path), 1000)[0])
    model = velorin._load_model_from_mjcf_urdf_file(str(path))
    data = velorin.SceneData(model)
    for _ in range(1000):
        velorin.step(model, data)
    ours = np.ravel(data.dof_pos)
    np.testing.assert_allclose(ours[[2, 7]], theirs[[2, 7]], atol=1e-6)


def test_a_width_of_zero_keeps_width_zero_and_a_friction_loss_takes_the_flat_level():
    world = kvr.from_str(
        '<mujoco><default><default class="c"><geom solimp="0.9 0.95 0"/></default></default><worldbody><body>'
        '<joint type="hinge" frictionloss="0.1" solimpfriction="0.5 0.95 0" limited="true" range="-1 1" '
        'solimplimit="0.9 0.95 0"/><geom size="0.1" class="c"/></body></worldbody></mujoco>')
    link = world.hierarchy.bodies[0].link
    joint = link.joints[0]
    assert joint.friction_damping.impedance == pytest.approx(0.725)
    assert "width: 0.0, middle: 0.5" in repr(joint.limit_force)
    assert "d0: 0.9, dmax: 0.95, width: 0.0" in repr(link.geoms[0].physics_material.contact_model)


BODY = '<body name="b"><joint name="j" type="hinge" {joint}/><geom name="g" size="0.1" {geom}/></body>'
MIDDLE = "assertion failed: slf.middle > 0.0 && slf.middle < 1.0"


@pytest.mark.parametrize(
    "section, attribute, element, rule",
    [
        (BODY.format(joint='limited="true" range="-1 1" solimplimit="0.9 0.95 0.001 1"', geom=""),
         "solimplimit", "joint", MIDDLE),
        (BODY.format(joint='frictionloss="1" solimpfriction="0.9 0.95 0 0.5 0.5"', geom=""),
         "solimpfriction", "joint", "assertion failed: slf.power >= 1.0"),
        (BODY.format(joint="", geom='solimp="-1 0.95"'), "solimp", "geom", "assertion failed: slf.d0 >= 0.0"),
        (BODY.format(joint="", geom="") + '</worldbody><equality><weld body1="b" solimp="0.9 2"/></equality><worldbody>',
         "solimp", "weld", "assertion failed: slf.dmax <= 1.0"),
        (BODY.format(joint="", geom="") + '</worldbody><tendon><fixed solimplimit="0.9 0.95 0.001 0">'
         '<joint joint="j" coef="1"/></fixed></tendon><worldbody>', "solimplimit", "fixed", MIDDLE),
    ],
    ids=["joint limit", "joint friction", "geom", "weld", "tendon"],
)
def test_a_broken_impedance_names_its_attribute_element_line_and_file(tmp_path, section, attribute, element, rule):
    path = tmp_path / "broken.xml"
    path.write_text(f"<mujoco>\n<worldbody>\n{section}\n</worldbody>\n</mujoco>\n")
    with pytest.raises(RuntimeError) as raised:
        velorin._load_model_from_mjcf_urdf_file(str(path))
    assert (f"invalid impedance in attribute `{attribute}` of element `{element}`: {rule} at line: 3 in: {path}"
            in str(raised.value)), str(raised.value)
