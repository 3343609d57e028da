"""The MJCF element model through the Python entries: what each element may
hold, unique names, keyframe lengths, default classes and how they reach
the elements, and the reader's own refusals, each failing the load with the
element's line."""
import pytest

import velorin
from velorin import kvr

BODY = '<body name="b"><joint name="j"/><geom name="g" size="0.1"/><site name="s"/></body>'
TWO_GEOMS = '<geom name="a" size="1"/><geom name="c" size="1"/>'


def scene(bodies=BODY, before="", after=""):
    return f"<mujoco>{before}<worldbody>{bodies}</worldbody>{after}</mujoco>"


@pytest.mark.parametrize("text, message", [
    # Section rules run before the name checks.
    (scene(BODY + BODY, after='<sensor><touch site=""/></sensor>'), "site should not be empty at line: 1"),
    (scene(TWO_GEOMS, after='<contact><pair geom1="a" geom2="a"/></contact>'),
     "contact pair geom1 and geom2 must reference different geoms at line: 1"),
    (scene(TWO_GEOMS, after='<contact><pair geom1="a" geom2="c" friction="0.5 1 1 1 1 1"/></contact>'),
     "contact pair friction must contain at most 5 values"),
    # Names are unique per kind, across kinds of one family.
    (scene('<body><joint name="x"/><geom size="1"/></body><body><freejoint name="x"/><geom size="1"/></body>'),
     "Duplicate joint name found: `x`, at line: 1 and at line: 1"),
    (scene(after='<actuator><motor name="m" joint="j"/><position name="m" joint="j"/></actuator>'),
     "Duplicate actuator name found: `m`"),
    (scene('', before='<asset><mesh file="x/part.stl"/><mesh file="y/part.stl"/></asset>'),
     "Duplicate mesh name found: `part`"),
    (scene(before='<asset><material rgba="1 0 0 1"/></asset>'), "Material must have a name: at line: 1"),
    (scene('<body><gsplat asset="cloud"/></body>'), "gsplat '<unnamed>' references unknown asset 'cloud' at line: 1"),
    # Keyframes fit the tree's coordinates and the actuators.
    (scene('<body><freejoint/><geom size="1"/></body>', after='<keyframe><key qpos=""/></keyframe>'),
     "Keyframe  qpos length 0 does not match model nqpos 7"),
    (scene(after='<keyframe><key name="k" ctrl="1"/></keyframe>'),
     "Keyframe k ctrl length 1 does not match model actuators 0"),
    # Default classes.
    (scene(before="<default/><default class=\"robot\"/>"), "the class on top-level default is inconsistency"),
    (scene(before="<default><default/></default>"), "class must be specified on non-top default element at line: 1"),
    (scene(before='<default><default class="main"/></default>'), "duplicated default class main"),
    (scene(before='<default><default class="p"><pair name="n"/></default></default>'),
     "name should not be set when use pair under default element at line: 1"),
    (scene('<body childclass="missing"><geom size="1"/></body>', before="<default/>"), "invalid class missing"),
    (scene('<geom class="main" size="1"/>'), "invalid class main"),
    # Body tree, geoms, lights, cameras.
    (scene('<body><inertial pos="0 0 0" mass="1" diaginertia="1 -1 1"/><geom size="1"/></body>'),
     "Invalid attribute value: `inertia`.`diag_inertia` = `negative inertia is not allowed: [1.0, -1.0, 1.0] "
     "at line: 1`"),
    (scene('<replicate count="0"><geom size="1"/></replicate>'), "Replicate count must be greater than 0 at line: 1"),
    (scene('<joint/>'), "WorldBody should not have joints"),
    (scene('<body><joint type="ball" range="0.5 1"/><geom size="1"/></body>'),
     "The first range parameter should be set to 0 for ball joints: None at line: 1"),
    (scene('<body><joint name="tiny" axis="0 0 0.0001"/><geom size="1"/></body>'),
     'axis too small in joint: Some("tiny") at line: 1'),
    (scene('<geom type="box" size="0.1 0.2"/>'), "Box size must be positive at line: 1"),
    (scene('<geom condim="2" size="1 1 1 1"/>'), "condim must be 1, 3, 4 or 6 at line: 1"),
    (scene('<light dir="0 0 0" range="-1"/>'), "Invalid attribute value: `light`.`dir` = `[0.0, 0.0, 0.0]`"),
    (scene('<light mode="targetbody"/>'), "target should be set when mode is target Light { name: None, class: None, "
     "mode: Some(TargetBody), target: None,"),
    (scene('<camera mode="targetbodycom"/>'), "target should be set when mode is target at line: 1"),
    # Assets.
    (scene(before='<asset><mesh name="m" vertex="0 0 0 1 0 0 0 1 0"/></asset>'),
     "Vertex length:3 should be at least 4 at line: 1"),
    (scene(before='<asset><mesh name="m" vertex="0 0 0 1 0 0 0 1 0 0 0 1" face="0 1 4"/></asset>'),
     "Face index should be less than nvertex:4 at line: 1"),
    (scene(before='<asset><hfield name="h" size="1 1 1 1" nrow="2" elevation="1 2"/></asset>'),
     "Missing Attribute: `ncol`"),
    # An asset without a name, kind by kind.
    (scene(before='<asset><lidar name=""/></asset>'), "name should not be empty at line: 1"),
    (scene(before='<asset><gsplat name="" file="c.ply"/></asset>'),
     "gsplat asset must have a non-empty 'name' attribute at line: 1"),
    (scene(before='<asset><mesh/></asset>'), "name or file should be set at line: 1"),
    (scene(before='<asset><hfield name="" nrow="1" ncol="1" elevation="1" size="1 1 1 1"/></asset>'),
     "name or file should be set, at line: 1"),
    (scene(before='<asset><texture name="" type="2d" builtin="flat" width="1" height="1"/></asset>'),
     "name or file should be set (except for skybox), at line: 1"),
    (scene(before='<asset><material name="m" reflectance="1.5"/></asset>'),
     "reflectance should be between 0 and 1: 1.5 at line: 1"),
    # Actuators, equalities, visual, sensors.
    (scene(after='<actuator><motor joint="j" gear="1 0 0 0 0 0 0"/></actuator>'),
     "Actuator None's gear has too much data at line: 1"),
    (scene(after='<actuator><position joint="j" ctrlrange="0 1" inheritrange="1" kv="1" dampratio="1"/></actuator>'),
     "Actuator None has both ctrlrange and inheritrange at line: 1"),
    (scene(after='<equality><weld anchor="0 0 0"/></equality>'),
     "either site1/site2 or body1 and optional (body2, anchor, relpose) must be defined. at line: 1"),
    (scene(after='<equality><connect name="c" body1="b" body2="b"/></equality>'),
     'Equality constraint cannot connect the same body: b in EqualityConnect:\n            Some("c") at line: 1'),
    (scene(after='<visual><global fovy="180"/></visual>'),
     "perspective visual global fovy should be less than 180 at line: 1"),
    (scene(after='<visual><rgba fog="2 0 0 1" joint="2 0 0 1"/></visual>'), "visual rgba fog should be in [0, 1]"),
    (scene(after='<sensor><contact geom1="g"/></sensor>'), "geom2 must be set if geom1 is set"),
    (scene(after='<sensor><framepos objtype="body" objname="b" reftype="body"/></sensor>'),
     'reftype and refname should be set togethor SensorFrame { object_type: Body, object_name: "b", '
     "ref_type: Some(Body), ref_name: None,"),
    # The reader: repeated, missing and unknown keys, number forms.
    (scene(before='<option><flag gravity="disable"/><flag contact="disable"/></option>'),
     "option: duplicate field `flag` at line: 1"),
    (scene('<body><inertial pos="0 0 0"/><geom size="1"/></body>'), "inertial: missing field `@mass` at line: 1"),
    (scene('<frame><joint/></frame>'), "$value: unknown variant `joint`, expected one of `body`, `replicate`, "
     "`frame`, `geom`, `site`, `gsplat`, `light`, `camera`, `attach` at line: 1"),
    (scene(after='<actuator><muscle joint="j"/></actuator>'), "$value: unknown variant `muscle`"),
    # The world's static geometries never touch: such a sensor read 0 and cost the square of them a step.
    (scene(after='<sensor><contact name="all" body1="world" body2="world"/></sensor>'),
     'Contact sensor cannot sense the world against itself: body1/body2 world in SensorContact:\n'
     '            Some("all") at line: 1'),
    (scene(after='<sensor><contact subtree1="world" subtree2="world"/></sensor>'),
     "Contact sensor cannot sense the world against itself: subtree1/subtree2 world in SensorContact:\n"
     "            None at line: 1"),
    (scene(before='<compiler eulerseq="XYZ"/>'), "compiler@eulerseq: unknown variant `XYZ`"),
    (scene(before='<compiler autolimits="True"/>'), 'compiler@autolimits: invalid type: string "True", expected a '
     "boolean"),
    (scene('<geom size="1" pos="0 0"/>'), "geom@pos: invalid length 2, expected an array of length 3"),
    (scene('<geom size="1" pos="0 0 0 0"/>'), "geom@pos: expected array length 3, but found more elements"),
    (scene(after='<visual><tonemapping/></visual>'), "tonemapping: missing field `@method`"),
    ('<robot><worldbody/></robot>', "root element must be `mujoco`, found `robot`"),
])
def test_element_rules_fail_the_load_naming_the_element(text, message):
    with pytest.raises(RuntimeError) as raised:
        velorin.load_mjcf_str(text)
    assert str(raised.value).startswith("failed to load scene, " + message)


def test_rule_failures_in_files_name_the_file_and_line(tmp_path):
    path = tmp_path / "arm.xml"
    path.write_text('<mujoco>\n<worldbody>\n<body>\n<joint range="1 1"/>\n<geom size="1"/>\n</body>\n'
                    "</worldbody>\n</mujoco>\n")
    message = ("The first range parameter should be less than the second parameter for joint: None "
               f"at line: 4 in: {path}")
    for load in (velorin._load_model_from_mjcf_urdf_file, kvr._from_mjcf_urdf_file):
        with pytest.raises(RuntimeError, match="range parameter") as raised:
            load(str(path))
        assert str(raised.value).endswith(message)


def test_keyframes_of_attached_models_count_the_attached_actuators(tmp_path):
    (tmp_path / "part.xml").write_text('<mujoco><worldbody><body><joint name="hinge"/><geom size="0.1"/></body>'
                                       '</worldbody><actuator><motor name="m" joint="hinge"/></actuator></mujoco>')
    host = tmp_path / "host.xml"
    host.write_text('<mujoco><asset><model name="part" file="part.xml"/></asset><worldbody>'
                    '<body name="a"><attach model="part" prefix="l_"/></body>'
                    '<body name="b"><attach model="part" prefix="r_"/></body></worldbody>'
                    '<keyframe><key name="k" qpos="0.1 0.2" ctrl="1 2"/></keyframe></mujoco>')
    model = velorin._load_model_from_mjcf_urdf_file(str(host))
    assert model.actuator_names == ["l_m", "r_m"]
    assert model.keyframes[0].ctrl.tolist() == [1, 2]


CLASSES = """<mujoco>
<default><joint armature="0.1" frictionloss="0.5"/>
  <default class="a"><geom size="0.3"/><default class="b"><joint frictionloss="0.2"/></default></default>
</default>
<default><joint frictionloss="0.25"/></default>
<worldbody>
  <body childclass="b"><joint name="jb"/><geom name="inherits"/><geom name="own" size="0.2"/>
    <frame childclass="a"><geom name="framed" size="0.4"/></frame>
    <replicate count="1"><geom name="replicated"/></replicate>
    <body><joint name="passed"/><geom name="deep"/></body>
  </body>
  <body><joint name="top"/><joint name="first_section" class="a"/><geom name="classless" size="0.5"/></body>
</worldbody></mujoco>"""


def test_default_classes_reach_elements_by_class_childclass_and_top_class():
    model = velorin.load_mjcf_str(CLASSES)
    sizes = {name: model.get_geom(name).size[0] for name in model.geom_names}
    # b inherits a's geom size; an element's own value wins.
    assert sizes == pytest.approx({"inherits": 0.3, "own": 0.2, "framed": 0.4, "replicated0": 0.3, "deep": 0.3,
                                   "classless": 0.5})
    # Nested classes hold their own section's values; the top class holds the
    # later section's where the two disagree.
    joints = [model.get_joint(name) for name in ("jb", "passed", "top", "first_section")]
    assert [joint.frictionloss for joint in joints] == pytest.approx([0.2, 0.2, 0.25, 0.5])
    assert [joint.armature for joint in joints] == pytest.approx([0.1, 0.1, 0.1, 0.1])


def test_undeclared_keys_are_ignored_with_one_warning(capfd):
    text = scene('<body><freejoint foo="1"/><geom size="1" my_info="2"/></body>', after='<size njmax="9"/>')
    model = velorin.load_mjcf_str(text)
    assert model.num_dof_pos == 7
    err = capfd.readouterr().err
    assert err.count("These fields are not support yet, will be ignored:") == 1
    assert "freejoint@foo at line: 1" in err and "size at line: 1" in err
    # A key naming a position is never listed.
    assert "my_info" not in err
