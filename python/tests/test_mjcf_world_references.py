"""MJCF names its world body "world": connects, welds, excludes and contact
sensors that name it act on the world, as the peer's figures for the same files
show (the peer run for 250 steps of 2 ms, positions from its qpos)."""

import numpy as np
import pytest

import velorin

# A 1 kg box hung from the world point (0.3, 0, 1) swings down.
HANGING = """<mujoco><worldbody>
  <body name="b" pos="0 0 1"><freejoint/><geom type="box" size="0.1 0.05 0.05" mass="1"/></body>
</worldbody><equality>{constraint}</equality></mujoco>"""
PEER_HANGING_POSITION = [0.571976, 0.0, 0.864832]

# A box turned 30 degrees about z and welded where it stands.
WELDED = """<mujoco><worldbody>
  <body name="b" pos="0 0 1" euler="0 0 30"><freejoint/><geom type="box" size="0.1 0.05 0.05" mass="1"/></body>
</worldbody><equality>{constraint}</equality></mujoco>"""
PEER_WELDED_HEIGHT = 0.999633

# Two boxes on the floor; the world's contacts with one are excluded.
ON_FLOOR = """<mujoco><worldbody>
  <geom name="floor" type="plane" size="5 5 0.1"/>
  <geom name="wall" type="box" pos="3 0 0.5" size="0.1 1 0.5"/>
  <body name="base" pos="0 0 0.2"><freejoint/><geom name="cube" type="box" size="0.1 0.1 0.1" mass="1"/></body>
  <body name="other" pos="1 0 0.2"><freejoint/><geom type="box" size="0.1 0.1 0.1" mass="1"/></body>
</worldbody>{sections}</mujoco>"""
PEER_FALLEN_HEIGHT = -1.031155
PEER_RESTING_HEIGHT = 0.099892


def run(text, steps=250):
    model = velorin.load_mjcf_str(text)
    data = velorin.SceneData(model)
    model.step_n(data, steps)
    return model, data


def position(data, first=0):
    return np.asarray(data.dof_pos)[first:first + 3]


@pytest.mark.parametrize("constraint", [
    '<connect body1="b" body2="world" anchor="0.3 0 0"/>',
    '<connect body1="world" body2="b" anchor="0.3 0 1"/>',
    '<connect body1="b" anchor="0.3 0 0"/>',
], ids=["body2 world", "body1 world", "body2 left out"])
def test_a_connect_to_the_world_swings_where_the_peer_swings(constraint):
    _, data = run(HANGING.format(constraint=constraint))
    np.testing.assert_allclose(position(data), PEER_HANGING_POSITION, atol=5e-3)


@pytest.mark.parametrize("constraint", ['<weld body1="b" body2="world"/>', '<weld body1="world" body2="b"/>'],
                         ids=["body2 world", "body1 world"])
def test_a_weld_to_the_world_holds_the_body_where_the_peer_holds_it(constraint):
    _, data = run(WELDED.format(constraint=constraint))
    np.testing.assert_allclose(position(data), [0, 0, PEER_WELDED_HEIGHT], atol=5e-4)
    quarter = np.radians(15)
    np.testing.assert_allclose(np.asarray(data.dof_pos)[3:7], [0, 0, np.sin(quarter), np.cos(quarter)], atol=1e-4)


@pytest.mark.parametrize("pair", ['body1="world" body2="base"', 'body1="base" body2="world"'])
def test_an_exclude_of_the_world_drops_the_contacts_the_peer_drops(pair):
    _, data = run(ON_FLOOR.format(sections=f"<contact><exclude {pair}/></contact>"))
    assert position(data)[2] == pytest.approx(PEER_FALLEN_HEIGHT, abs=1e-2)
    assert position(data, 7)[2] == pytest.approx(PEER_RESTING_HEIGHT, abs=2e-3)


def test_a_contact_sensor_on_the_world_reads_the_contacts_with_its_geometries():
    sensors = """<sensor><contact name="body_world" body1="base" body2="world"/>
      <contact name="world_subtree" subtree1="world" subtree2="base"/>
      <contact name="geoms" geom1="cube" geom2="floor"/>
      <contact name="bodies" body1="base" body2="other"/></sensor>"""
    model, data = run(ON_FLOOR.format(sections=sensors))
    found = {name: model.get_sensor_value(name, data)[0] for name in ("body_world", "world_subtree", "geoms", "bodies")}
    assert found["geoms"] > 0
    assert found["body_world"] == found["geoms"] == found["world_subtree"]
    assert found["bodies"] == 0


@pytest.mark.parametrize("section, text", [
    ('<equality><connect body1="b" body2="earth" anchor="0 0 0"/></equality>', "invalid link name: earth"),
    ('<contact><exclude body1="earth" body2="base"/></contact>', "invalid link id: earth"),
    ('<sensor><contact body1="base" body2="earth"/></sensor>', "Invalid sensor configuration: failed to get link by name:earth"),
])
def test_other_unknown_body_names_are_still_refused(section, text):
    scene = ON_FLOOR.format(sections=section).replace('name="other"', 'name="b"')
    with pytest.raises(RuntimeError, match=f"^failed to load scene, {text}$"):
        velorin.load_mjcf_str(scene)
