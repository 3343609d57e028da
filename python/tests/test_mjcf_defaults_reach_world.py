"""An MJCF attribute given through a default class reaches the World field it
reaches when written on the element: by the element's class, by the
childclass of its body or of an enclosing body, by a frame's childclass;
and a replicated, framed or attached body carries the fields of its elements.
Worlds are compared whole, every property of every record."""
import inspect

import pytest

from velorin import kvr

# A dedicated body b3 holds the element under test; g2 has a class of its own
# that no childclass may override.
DOC = """<mujoco>
<default><default class="c">{klass}</default><default class="d"><geom rgba="0 0 1 1"/></default></default>
<asset><material name="m1" rgba="0 1 0 1"/><texture name="t" type="2d" builtin="checker" width="8" height="8"/>
{asset}</asset>
<worldbody>
<body name="b0" pos="0 0 1"><joint name="j0" type="hinge"/><geom name="g0" type="box" size=".1 .1 .1"/>
<body name="b1" pos="0.3 0 0"><joint name="j1" type="hinge"/><geom name="g1" type="sphere" size=".1"/>
{user}</body></body>
<body name="b2" pos="1 0 1" {outer}><geom name="g2" type="box" size=".1 .1 .1" class="d"/>
<body name="b3" pos="0 0 0.2" {inner}><joint name="j3" type="hinge" {joint}/>{open}{element}{close}</body>
</body>
</worldbody>
{section}
</mujoco>"""

BODY_TREE = {
    "geom": ('<geom name="gx" type="capsule" size=".05 .1" {}/>', [
        'contype="3"', 'conaffinity="5"', 'condim="6"', 'group="2"', 'priority="2"', 'material="m1"',
        'rgba="1 0 0 1"', 'friction="0.7 0.01 0.001"', 'mass="2"', 'density="300"', 'margin="0.01"',
        'gap="0.005"', 'pos="0.1 0 0"', 'quat="0 1 0 0"', 'euler="0 90 0"', 'fromto="0 0 0 0.2 0 0"',
        'solmix="0.5"', 'solref="0.03 1.1"', 'solimp="0.8 0.9 0.002 0.4 3"', '_hard="true" _bounciness="0.3"']),
    "site": ('<site name="sx" {}/>', ['type="box"', 'group="3"', 'material="m1"', 'rgba="1 0 0 1"',
                                      'size="0.02 0.03 0.04"', 'zaxis="1 0 0"', 'fromto="0 0 0 0.2 0 0"']),
    "camera": ('<camera name="cx" {}/>', ['mode="track"', 'orthographic="true"', 'fovy="60"', 'pos="0.1 0.2 0.3"',
                                          'resolution="320 240"', 'xyaxes="0 1 0 -1 0 0"', 'znear="0.05"',
                                          'zfar="20"', 'depth="true"']),
    "light": ('<light name="lx" {}/>', ['type="point" bulbradius="0.1"', 'mode="track"', 'directional="true"',
                                        'castshadow="false"', 'dir="0 1 -1"', 'cutoff="30"',
                                        'attenuation="1 0.1 0.01" intensity="100"', 'diffuse="0.2 0.4 0.6"',
                                        'innerangle="10"', 'nearz="0.2"']),
    "joint": (None, ['axis="1 0 0"', 'stiffness="5" springref="0.3"', 'range="-1 1"', 'damping="0.7"',
                     'armature="0.1"', 'frictionloss="0.2"', 'springdamper="1 0.5"', 'solreflimit="0.03 1.2"',
                     'actuatorfrcrange="-3 3"', 'solimpfriction="0.8 0.9 0.002 0.4 3"']),
}

# Elements outside the body tree take their own class (or the top class).
OUTSIDE = {
    "motor": ('section', '<actuator><motor name="ax" joint="j0" {}/></actuator>',
              ['ctrllimited="true" ctrlrange="-2 2"', 'forcelimited="true" forcerange="-5 5"', 'gear="3"']),
    "general": ('section', '<actuator><general name="ax" joint="j0" {}/></actuator>',
                ['dyntype="filter" dynprm="0.5"', 'gaintype="affine" gainprm="2 1 0"',
                 'biastype="affine" biasprm="0 -1 -0.5"', 'dyntype="integrator" actlimited="true" actrange="-1 1"']),
    "position": ('section', '<actuator><position name="ax" joint="j0" {}/></actuator>',
                 ['kp="50"', 'kv="3"', 'timeconst="0.1"', 'ctrlrange="-1 1"']),
    "velocity": ('section', '<actuator><velocity name="ax" joint="j0" {}/></actuator>', ['kv="4"']),
    "pair": ('section', '<contact><pair name="px" geom1="g0" geom2="g1" {}/></contact>',
             ['condim="4"', 'friction="0.5 0.5 0.01 0.001 0.001"', 'solref="0.03 1.1"', 'margin="0.01"',
              'gap="0.002"', 'solreffriction="0.03 1.1"']),
    "tendon": ('section', '<tendon><fixed name="tx" {}><joint joint="j0" coef="1"/>'
                          '<joint joint="j1" coef="-1"/></fixed></tendon>',
               ['limited="true" range="-1 1"', 'solreflimit="0.03 1.2"', 'frictionloss="0.3"', 'springlength="0.1"',
                'stiffness="5"', 'damping="0.4"', 'solimpfriction="0.8 0.9 0.002 0.4 3"']),
    "equality": ('section', '<equality><joint name="ex" joint1="j0" joint2="j1" {}/></equality>',
                 ['active="false"', 'solref="0.03 1.1"', 'solimp="0.8 0.9 0.002 0.4 3"']),
    "material": ('asset', '<material name="mx" {}/>',
                 ['rgba="0.2 0.4 0.6 1"', 'texuniform="true" texture="t"', 'texrepeat="2 3"', 'reflectance="0.3"',
                  'metallic="0.2"', 'roughness="0.7"', 'emission="0.5 0.5 0.5 1"', 'emissionintensity="10"',
                  'castshadow="false"']),
    "mesh": ('asset', '<mesh name="mx" vertex="0 0 0 1 0 0 0 1 0 0 0 1" {}/>',
             ['scale="2 2 2"', 'refpos="0.1 0 0"', 'refquat="0 1 0 0"']),
}
USERS = {"material": '<geom name="gm" type="box" size=".1 .1 .1" material="mx"/>',
         "mesh": '<geom name="gme" type="mesh" mesh="mx"/>'}


def as_data(value, depth=0):
    """Every property of a World record, recursively, as plain data."""
    assert depth < 60
    if value is None or isinstance(value, (bool, int, float, str)):
        return value
    if isinstance(value, (list, tuple)):
        return [as_data(item, depth + 1) for item in value]
    if isinstance(value, dict):
        return {str(key): as_data(item, depth + 1) for key, item in value.items()}
    names = [name for name in dir(value) if not name.startswith("_") and not name[0].isupper()
             and isinstance(inspect.getattr_static(type(value), name, None), property)]
    if not names:
        return repr(value)
    record = {"type": type(value).__name__}
    for name in names:
        if name != "source_path":
            record[name] = as_data(getattr(value, name), depth + 1)
    return record


@pytest.fixture
def world(tmp_path):
    def load(text):
        path = tmp_path / "model.xml"
        path.write_text(text)
        return as_data(kvr._from_mjcf_urdf_file(str(path)))
    return load


def body_tree_doc(kind, template, attribute="", klass="", outer="", inner="", framed=False):
    element = template.format(attribute) if template else ""
    return DOC.format(klass=f"<{kind} {klass}/>" if klass else "", asset="", user="", outer=outer, inner=inner,
                      joint=attribute if template is None else "", open='<frame childclass="c">' if framed else "",
                      element=element, close="</frame>" if framed else "", section="")


@pytest.mark.parametrize("kind, attribute", [(kind, attribute) for kind, (_, attributes) in BODY_TREE.items()
                                             for attribute in attributes])
def test_a_body_tree_attribute_reaches_the_same_world_by_class_childclass_and_frame(world, kind, attribute):
    template = BODY_TREE[kind][0]
    inline = world(body_tree_doc(kind, template, attribute))
    assert inline != world(body_tree_doc(kind, template)), "the attribute changes nothing"
    by_class = template.format('class="c"') if template else None
    assert world(body_tree_doc(kind, by_class, 'class="c"' if template is None else "", klass=attribute)) == inline
    assert world(body_tree_doc(kind, template, klass=attribute, inner='childclass="c"')) == inline
    assert world(body_tree_doc(kind, template, klass=attribute, outer='childclass="c"')) == inline
    if template is not None:
        assert world(body_tree_doc(kind, template, klass=attribute, framed=True)) == \
            world(body_tree_doc(kind, template, attribute, framed=True))


@pytest.mark.parametrize("kind, attribute", [(kind, attribute) for kind, (_, _, attributes) in OUTSIDE.items()
                                             for attribute in attributes])
def test_an_attribute_outside_the_body_tree_reaches_the_same_world_by_its_class(world, kind, attribute):
    place, template, _ = OUTSIDE[kind]

    def doc(text, klass=""):
        parts = {"asset": "", "section": ""}
        parts[place] = template.format(text)
        return DOC.format(klass=f"<{kind} {klass}/>" if klass else "", user=USERS.get(kind, ""), outer="", inner="",
                          joint="", open="", element="", close="", **parts)
    inline = world(doc(attribute))
    assert inline != world(doc("")), "the attribute changes nothing"
    assert world(doc('class="c"', klass=attribute)) == inline


BODY = ('<body name="b" pos="0 0 1"><joint name="j" type="hinge" damping="0.3" stiffness="2" range="-1 1" '
        'armature="0.1"/><geom name="g" type="capsule" size=".05 .1" contype="3" condim="4" friction="0.7 0.01 '
        '0.001" mass="2" margin="0.01" solref="0.03 1.1" rgba="1 0 0 1"/><site name="s" size="0.02"/>'
        '<camera name="c" fovy="50"/><light name="l" intensity="30" type="point"/></body>')
POSE_AND_NAMES = {"name", "local_translation", "local_rotation"}


def without_pose_and_names(record):
    if isinstance(record, dict):
        return {key: without_pose_and_names(value) for key, value in record.items() if key not in POSE_AND_NAMES}
    if isinstance(record, list):
        return [without_pose_and_names(value) for value in record]
    return record


def test_replicated_framed_and_attached_bodies_carry_their_elements_fields(world, tmp_path):
    single = without_pose_and_names(world(f"<mujoco><worldbody>{BODY}</worldbody></mujoco>")["hierarchy"])
    replicated = world(f'<mujoco><worldbody><replicate count="3" offset="1 0 0" euler="0 0 30">{BODY}</replicate>'
                       "</worldbody></mujoco>")["hierarchy"]
    assert len(replicated["bodies"]) == 3
    for copy in replicated["bodies"]:
        assert without_pose_and_names({"bodies": [copy]}) == without_pose_and_names(
            {"bodies": single["bodies"]})
    framed = world(f'<mujoco><worldbody><frame pos="1 0 0" euler="0 0 90">{BODY}</frame></worldbody></mujoco>')
    assert without_pose_and_names(framed["hierarchy"]) == single
    # The sub-model's own classes apply inside it.
    sub = ('<mujoco><default><default class="k"><geom condim="6" solmix="0.25"/><joint damping="0.9"/></default>'
           '</default><worldbody>' + BODY.replace("<geom ", '<geom class="k" ').replace(' condim="4"', "")
           .replace("<joint ", '<joint class="k" ').replace(' damping="0.3"', "") + "</worldbody></mujoco>")
    (tmp_path / "sub.xml").write_text(sub)
    alone = without_pose_and_names(world(sub)["hierarchy"]["bodies"][0]["link"])
    assert alone["geoms"][0]["physics_material"]["condim"] == 6
    attached = world('<mujoco><asset><model name="sub" file="sub.xml"/></asset><worldbody><body name="host">'
                     '<attach model="sub" body="b" prefix="p_"/></body></worldbody></mujoco>')
    child = attached["hierarchy"]["bodies"][0]["link"]["children"][0]
    assert child["name"] == "p_b" and child["geoms"][0]["name"] == "p_g"
    assert without_pose_and_names(child) == alone
