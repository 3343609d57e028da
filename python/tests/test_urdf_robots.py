"""Robots as their URDF files are written in the wild, through the user's
loader: frame links welded on fixed joints as point masses or with moments
off the triangle rule, a dummy root link, point masses on hinges, visuals that
share a name. Each loads and steps 10 s; a moving link that is no rigid body
or that nothing around it lets move, and a mesh file whose records are
shifted, are refused with a text that names the culprit."""

import struct

import numpy as np
import pytest

import velorin
from conftest import REPO, public_robot_path

INERTIA = '<inertial><origin xyz="{xyz}"/><mass value="{mass}"/><inertia ixx="{i[0]}" ixy="{i[1]}" ixz="{i[2]}" ' \
          'iyy="{i[3]}" iyz="{i[4]}" izz="{i[5]}"/></inertial>'


def inertial(mass, moments, xyz="0 0 0"):
    return INERTIA.format(mass=mass, i=moments, xyz=xyz)


def link(name, mass, moments, body="", xyz="0 0 0"):
    return f'<link name="{name}">{inertial(mass, moments, xyz)}{body}</link>'


def joint(name, kind, parent, child, xyz="0 0 0", axis="0 1 0"):
    limit = '<limit lower="-1" upper="1" effort="10" velocity="1"/>' if kind == "revolute" else ""
    return (f'<joint name="{name}" type="{kind}"><parent link="{parent}"/><child link="{child}"/>'
            f'<origin xyz="{xyz}"/><axis xyz="{axis}"/>{limit}</joint>')


def collision(shape, name=None):
    named = f' name="{name}"' if name else ""
    return f"<collision{named}><geometry>{shape}</geometry></collision>"


def visual(shape, name=None):
    named = f' name="{name}"' if name else ""
    return f"<visual{named}><geometry>{shape}</geometry></visual>"


SHANK = (0.3, (3e-3, 0, 0, 3e-3, 0, 3e-4))
FOOT = collision('<sphere radius="0.03"/>')

# A leg hanging from the world: a contact frame as a point mass (mass 0.01,
# all moments 0), a sensor mount whose moments break the triangle rule, an
# optical frame with moments near zero, all on fixed joints below the shank.
FRAME_LINKS = ("<robot name='leg'><link name='world'/>"
               + link("hip", 1.0, (1e-2, 0, 0, 1e-2, 0, 1e-2), collision('<box size="0.1 0.1 0.1"/>'))
               + link("shank", *SHANK, collision('<cylinder radius="0.02" length="0.3"/>'), xyz="0 0 -0.15")
               + link("contact", 0.01, (0, 0, 0, 0, 0, 0), FOOT)
               + link("mount", 0.05, (1e-3, 0, 0, 1e-3, 0, 1e-2))
               + link("optical_frame", 1e-5, (1e-11, 0, 0, 1e-11, 0, 0))
               + joint("weld", "fixed", "world", "hip", "0 0 1")
               + joint("knee", "revolute", "hip", "shank", "0 0 -0.05")
               + joint("foot", "fixed", "shank", "contact", "0 0 -0.3")
               + joint("mount_joint", "fixed", "shank", "mount")
               + joint("optical_joint", "fixed", "mount", "optical_frame")
               + "</robot>")

# A floating robot whose root is a dummy footprint with a singular tensor
# (every entry 1e-6), the trunk welded to it.
DUMMY_ROOT = ("<robot name='trunk'>"
              + link("base_link", 1e-6, (1e-6,) * 6, visual('<cylinder length="0.01" radius="0.01"/>'))
              + link("trunk", 10.0, (0.1, 0, 0, 0.3, 0, 0.3), collision('<box size="0.6 0.3 0.2"/>'))
              + link("shank", *SHANK, FOOT, xyz="0 0 -0.15")
              + joint("floating_base", "fixed", "base_link", "trunk")
              + joint("hip", "revolute", "trunk", "shank", "0.3 0 -0.1")
              + "</robot>")

# A hand whose visuals are all called "visual".
HAND = ("<robot name='hand'><link name='world'/>"
        + link("palm", 0.5, (1e-3, 0, 0, 1e-3, 0, 1e-3),
               visual('<box size="0.1 0.1 0.02"/>', "visual") + visual('<sphere radius="0.02"/>', "visual"))
        + link("finger", 0.05, (1e-5, 0, 0, 1e-5, 0, 1e-6), visual('<cylinder radius="0.01" length="0.05"/>', "visual")
               + collision('<cylinder radius="0.01" length="0.05"/>'), xyz="0 0 0.025")
        + joint("mount", "fixed", "world", "palm", "0 0 1")
        + joint("finger_joint", "revolute", "palm", "finger", "0.03 0 0.01")
        + "</robot>")


@pytest.mark.parametrize("text", [FRAME_LINKS, DUMMY_ROOT, HAND], ids=["frame_links", "dummy_root", "repeated_visual_names"])
def test_robot_loads_and_steps_ten_seconds(tmp_path, text):
    path = tmp_path / "robot.urdf"
    path.write_text(text)
    model = velorin._load_model_from_mjcf_urdf_file(str(path))
    data = velorin.SceneData(model, [4])
    model.step_n(data, round(10.0 / model.options.timestep))
    assert not data.failed_worlds.any()
    assert np.isfinite(data.dof_pos).all()


def test_welded_links_keep_their_values_and_names_stay_distinct(tmp_path):
    path = tmp_path / "leg.urdf"
    path.write_text(FRAME_LINKS)
    leg = velorin._load_model_from_mjcf_urdf_file(str(path))
    # One moving link carries the shank, the contact point and the mount; each
    # link still shows its author's mass.
    assert leg.num_dof_pos == 1
    assert [leg.get_link(name).mass for name in ("shank", "contact", "mount")] == pytest.approx([0.3, 0.01, 0.05])
    (tmp_path / "hand.urdf").write_text(HAND)
    hand = velorin._load_model_from_mjcf_urdf_file(str(tmp_path / "hand.urdf"))
    assert sorted(name for name in hand.geom_names if name) == ["visual", "visual_1", "visual_2"]


@pytest.mark.parametrize("finger, text", [
    # A moving link that is a point mass itself.
    (link("finger", 0.01, (0, 0, 0, 0, 0, 0), FOOT),
     'Invalid inertia for Link at link index 2 ("finger"): non-positive principal inertia [[0.0, 0.0, 0.0]]'),
    # A moving link whose moments break the triangle rule.
    (link("finger", 0.05, (1e-3, 0, 0, 1e-3, 0, 1e-2), FOOT),
     'Invalid inertia for Link at link index 2 ("finger"): principal moments must satisfy triangle inequalities'),
], ids=["point_mass", "triangle"])
def test_moving_link_that_is_no_rigid_body_is_refused(tmp_path, finger, text):
    path = tmp_path / "robot.urdf"
    path.write_text("<robot name='r'><link name='world'/>" + link("palm", 0.5, (1e-3, 0, 0, 1e-3, 0, 1e-3)) + finger
                    + joint("mount", "fixed", "world", "palm") + joint("finger_joint", "revolute", "palm", "finger")
                    + "</robot>")
    with pytest.raises(RuntimeError) as refused:
        velorin._load_model_from_mjcf_urdf_file(str(path))
    assert str(refused.value) == "failed to load scene, " + text


def test_stl_with_shifted_records_is_refused_naming_the_file(tmp_path):
    triangles = [((0, 0, 0), (1, 0, 0), (0, 1, 0)), ((0, 0, 0), (0, 1, 0), (0, 0, 1)),
                 ((0, 0, 0), (0, 0, 1), (1, 0, 0)), ((1, 0, 0), (0, 0, 1), (0, 1, 0))]
    records = b"".join(struct.pack("<12fH", 0, 0, 0, *a, *b, *c, 0) for a, b, c in triangles)
    stl = tmp_path / "part.stl"
    stl.write_bytes(b"\0" * 80 + struct.pack("<I", len(triangles)) + b"\0" * 8 + records)
    scene = tmp_path / "scene.xml"
    scene.write_text('<mujoco><asset><mesh name="m" file="part.stl"/></asset><worldbody><body><freejoint/>'
                     '<geom type="mesh" mesh="m"/></body></worldbody></mujoco>')
    with pytest.raises(RuntimeError) as refused:
        velorin._load_model_from_mjcf_urdf_file(str(scene))
    assert str(refused.value) == (f'failed to load scene, Asset loading failed: "{stl}": binary STL declares 4 facets '
                                  "(200 bytes) but holds 208 bytes of facets")


# A body whose welded parts carry rounding for moments: a 1 mg antenna whose
# authored tensor is not positive (principal moments about -3.5e-8, 3.5e-8,
# 9.1e-8) on a 28 kg base, and a moving ankle authored as a point mass but for
# ixz = 1.4e-20 with its foot welded below. Both are point masses of the body
# they end up in.
def rover(antenna_scale=1.0):
    antenna = tuple(antenna_scale * m for m in (2.371e-8, 6.119e-8, 1.179e-8, 2.833e-8, 7.74e-9, 3.849e-8))
    return ("<robot name='rover'>"
            + link("base", 28.0, (0.47, 0, 0, 0.48, 0, 0.55), collision('<box size="0.5 0.5 0.3"/>'))
            + link("antenna", 1e-6, antenna)
            + link("ankle", 0.27, (0, 0, 1.35525e-20, 0, 0, 0), xyz="0.008 0 0.055")
            + link("foot", 0.59, (2.9e-3, -8.7e-6, 6.3e-4, 4.1e-3, -1e-5, 1.8e-3), FOOT, xyz="0.016 0 -0.047")
            + joint("antenna_joint", "fixed", "base", "antenna", "0 0.2 0.2")
            + joint("ankle_joint", "revolute", "base", "ankle", "0 0 -0.2")
            + joint("foot_joint", "fixed", "ankle", "foot")
            + "</robot>")


def test_moments_within_rounding_of_a_point_mass_load(tmp_path):
    path = tmp_path / "rover.urdf"
    path.write_text(rover())
    model = velorin._load_model_from_mjcf_urdf_file(str(path))
    data = velorin.SceneData(model, [2])
    model.step_n(data, round(10.0 / model.options.timestep))
    assert not data.failed_worlds.any()
    assert np.isfinite(data.dof_pos).all()
    # The same antenna ten thousand times heavier in moments is no rounding.
    path.write_text(rover(1e4))
    with pytest.raises(RuntimeError) as refused:
        velorin._load_model_from_mjcf_urdf_file(str(path))
    assert str(refused.value).startswith('failed to load scene, Invalid inertia for Link at link index 1 ("antenna"): '
                                         "non-positive principal inertia [[")


def test_a_mesh_named_by_a_file_uri_loads(tmp_path):
    triangles = [((0, 0, 0), (0, 1, 0), (1, 0, 0)), ((0, 0, 0), (0, 0, 1), (0, 1, 0)),
                 ((0, 0, 0), (1, 0, 0), (0, 0, 1)), ((1, 0, 0), (0, 1, 0), (0, 0, 1))]
    folder = tmp_path / "my meshes"
    folder.mkdir()
    stl = folder / "part.stl"
    stl.write_bytes(b"\0" * 80 + struct.pack("<I", len(triangles))
                    + b"".join(struct.pack("<12fH", 0, 0, 0, *a, *b, *c, 0) for a, b, c in triangles))
    robot = tmp_path / "robots" / "robot.urdf"
    robot.parent.mkdir()
    for uri in (stl.as_uri(), "file://localhost" + stl.as_uri()[len("file://"):]):
        robot.write_text("<robot name='r'>" + link("part", 0.5, (1e-3, 0, 0, 1e-3, 0, 1e-3),
                                                     collision(f'<mesh filename="{uri}"/>')) + "</robot>")
        model = velorin._load_model_from_mjcf_urdf_file(str(robot))
        assert model.num_geoms == 1, uri


@pytest.mark.parametrize("relative", ["quadruped_description/urdf/quadruped.urdf", "pr2_description/urdf/pr2.urdf",
                                      "hyq_description/robots/hyq_no_sensors.urdf",
                                      "alex_description/urdf/alex_nub_hands.urdf",
                                      # The first arm link 2.1 % off the triangle rule.
                                      "tiago_description/robots/tiago.urdf", "tiago_description/robots/tiago_dual.urdf",
                                      "tiago_description/robots/tiago_no_hand.urdf",
                                      # A point-mass floating base, point masses on the right leg's and the neck's
                                      # hinges, a 1 mg dummy root with a rank-one tensor.
                                      "icub_description/robots/icub.urdf",
                                      "icub_description/robots/icub_reduced.urdf"])
def test_public_robot_loads_and_steps_ten_seconds(relative):
    model = velorin._load_model_from_mjcf_urdf_file(str(public_robot_path(relative)))
    data = velorin.SceneData(model, [2])
    model.step_n(data, round(10.0 / model.options.timestep))
    assert not data.failed_worlds.any()
    assert np.isfinite(data.dof_pos).all()


# Every URDF the repository ships, named as from its root.
SHIPPED = sorted(str(path.relative_to(REPO)) for folder in ("fixtures", "models") for path in (REPO / folder).rglob("*.urdf"))


@pytest.mark.parametrize("relative", SHIPPED)
def test_shipped_robot_loads_and_steps(relative, monkeypatch):
    monkeypatch.chdir(REPO)
    model = velorin._load_model_from_mjcf_urdf_file(relative)
    data = velorin.SceneData(model, [1])
    model.step_n(data, 100)
    assert np.isfinite(data.dof_pos).all()


INVALID = "failed to load scene, Invalid inertia for Link at link index "


# A moving link authored as no mass distribution makes: finger_edu's lower
# link a rod (one moment 0).
@pytest.mark.parametrize("relative, text", [
    ("finger_edu_description/robots/finger_edu.urdf",
     '4 ("finger_lower_link"): non-positive principal inertia [[0.00012, 0.00012, 0.0]]'),
], ids=["finger_edu"])
def test_public_robot_with_a_body_that_is_no_rigid_body_is_refused_naming_it(relative, text):
    with pytest.raises(RuntimeError) as refused:
        velorin._load_model_from_mjcf_urdf_file(str(public_robot_path(relative)))
    assert str(refused.value) == INVALID + text


POINT = (0, 0, 0, 0, 0, 0)
SOLID = (1e-3, 0, 0, 1e-3, 0, 1e-3)


def on_palm(*parts):
    return ("<robot name='r'><link name='world'/>" + link("palm", 0.5, SOLID) + joint("mount", "fixed", "world", "palm")
            + "".join(parts) + "</robot>")


def floating(leg_at):
    # The free base a 1 mg dummy with a rank-one tensor about (1, 1, 1), a 4.7 kg point mass
    # welded below; the hip turns about an axis square to the dummy's.
    return ("<robot name='r'>" + link("base_link", 1e-6, (1e-6,) * 6) + link("pelvis", 4.7, POINT)
            + link("leg", 1.0, (1e-2, 0, 0, 1e-2, 0, 1e-3), FOOT, xyz="0 0 -0.2")
            + joint("weld", "fixed", "base_link", "pelvis") + joint("hip", "revolute", "pelvis", "leg", leg_at, "1 -1 0")
            + "</robot>")


# A point mass, or a body of points on a line, moves where the links around it
# give each of its dofs inertia: the mass matrix at the reference pose says.
@pytest.mark.parametrize("text, refusal", [
    # Off its hinge's axis, and the first of a chain of two ending in a solid link.
    (on_palm(link("finger", 0.01, POINT, FOOT, xyz="0.05 0 0"), joint("knuckle", "revolute", "palm", "finger")), None),
    (on_palm(link("wrist", 0.1, POINT), link("hand", 0.2, SOLID, FOOT, xyz="0.03 0 0"),
             joint("wrist_pitch", "revolute", "palm", "wrist", axis="0 1 0"),
             joint("wrist_yaw", "revolute", "wrist", "hand", "0 0 0.05", axis="0 0 1")), None),
    # On its hinge's axis, away from the joint: nothing gives the hinge inertia.
    (on_palm(link("finger", 0.01, POINT, FOOT, xyz="0 0.05 0"), joint("knuckle", "revolute", "palm", "finger")),
     '2 ("finger"): non-positive principal inertia [[0.0, 0.0, 0.0]]'),
    # A floating point mass whose leg hangs 0.1 m aside, and one whose leg turns about its centre.
    (floating("0.1 0 0"), None),
    (floating("0 0 0"), '0 ("base_link"): non-positive principal inertia [[0.0, 2.7105054e-20, 3.0000024e-6]]'),
], ids=["off_axis", "chain", "on_axis", "floating", "floating_on_its_centre"])
def test_point_masses_load_where_the_mass_matrix_is_positive_definite(tmp_path, text, refusal):
    if refusal is not None:
        with pytest.raises(RuntimeError) as refused:
            load_text(tmp_path, text)
        assert str(refused.value) == INVALID + refusal
        return
    model = load_text(tmp_path, text)
    data = velorin.SceneData(model, [2])
    model.step_n(data, round(2.0 / model.options.timestep))
    assert not data.failed_worlds.any()
    assert np.isfinite(data.dof_pos).all()


def load_text(tmp_path, text):
    path = tmp_path / "robot.urdf"
    path.write_text(text)
    return velorin._load_model_from_mjcf_urdf_file(str(path))


def arm(moments):
    return ("<robot name='arm'><link name='world'/>" + link("base", 1.0, (1e-2, 0, 0, 1e-2, 0, 1e-2))
            + link("arm", 1.5, moments, FOOT, xyz="0 0 0.1") + joint("mount", "fixed", "world", "base")
            + joint("shoulder", "revolute", "base", "arm") + "</robot>")


def test_moving_link_moments_off_the_triangle_rule_within_rounding_load_balanced(tmp_path, capfd):
    # 4.9 % of the largest moment over the rule: each smaller moment takes half
    # the excess, with a warning that names the link and both sets.
    model = load_text(tmp_path, arm((1e-3, 0, 0, 0.902e-3, 0, 2e-3)))
    assert ('link 2 ("arm"): principal moments [0.001, 0.000902, 0.002] break the triangle inequality by 4.90% of '
            "the largest; loaded as [0.0010490001, 0.000951, 0.002]") in capfd.readouterr().err
    data = velorin.SceneData(model, [2])
    model.step_n(data, round(1.0 / model.options.timestep))
    assert not data.failed_worlds.any()
    # 5.1 % over is no rounding: today's refusal.
    with pytest.raises(RuntimeError) as refused:
        load_text(tmp_path, arm((1e-3, 0, 0, 0.898e-3, 0, 2e-3)))
    assert str(refused.value) == INVALID + '2 ("arm"): principal moments must satisfy triangle inequalities'


def mjcf_body(joint):
    def scene(moments):
        return velorin.load_mjcf_str(f"""<mujoco><worldbody><body name="b" pos="0 0 1">{joint}
            <inertial pos="0 0 0" mass="1.5" diaginertia="{moments[0]} {moments[1]} {moments[2]}"/>
            <geom type="sphere" size="0.03" contype="0" conaffinity="0"/></body></worldbody></mujoco>""")
    return scene


def urdf_floating_root(tmp_path):
    return lambda moments: load_text(tmp_path, "<robot name='r'>" + link(
        "b", 1.5, (moments[0], 0, 0, moments[1], 0, moments[2]), FOOT) + "</robot>")


@pytest.mark.parametrize("make", [
    lambda _: mjcf_body('<joint type="hinge"/>'), lambda _: mjcf_body('<joint type="slide"/>'),
    lambda _: mjcf_body('<joint type="ball"/>'), lambda _: mjcf_body("<freejoint/>"), urdf_floating_root,
], ids=["mjcf_hinge", "mjcf_slide", "mjcf_ball", "mjcf_free", "urdf_floating_root"])
@pytest.mark.parametrize("moments, excess, loaded", [
    ((1e-3, 0.902e-3, 2e-3), "4.90%", "[0.0010490001, 0.000951, 0.002]"),
    ((1.0, 1.0, 2.0002), "0.01%", "[1.0000999, 1.0000999, 2.0002]"),
], ids=["4.9%", "0.01%"])
def test_every_moving_link_off_the_triangle_rule_within_rounding_loads_balanced(tmp_path, capfd, make, moments,
                                                                                 excess, loaded):
    scene = make(tmp_path)
    model = scene(moments)
    authored = "[" + ", ".join(str(m) for m in moments) + "]"
    assert (f'link 0 ("b"): principal moments {authored} break the triangle inequality by {excess} of the largest; '
            f"loaded as {loaded}") in capfd.readouterr().err
    data = velorin.SceneData(model, [2])
    model.step_n(data, round(1.0 / model.options.timestep))
    assert not data.failed_worlds.any()
    with pytest.raises(RuntimeError) as refused:
        scene((1e-3, 0.898e-3, 2e-3))
    assert str(refused.value) == INVALID + '0 ("b"): principal moments must satisfy triangle inequalities'



def test_tiago_read_through_kvr_rests_on_a_floor():
    path = public_robot_path("tiago_description/robots/tiago.urdf")
    world = velorin.kvr.from_str(path.read_text(), "urdf", file_path=str(path))
    world.add_ground_plane(0.0)
    model = velorin.kvr.build(world)
    data = velorin.SceneData(model, [2])
    model.step_n(data, round(10.0 / model.options.timestep))
    assert not data.failed_worlds.any()
    # The free base's position comes first: it stays where it stood.
    assert np.abs(data.dof_pos[:, :3]).max() < 0.01


def test_a_robot_whose_free_base_is_cleared_is_bolted_down():
    path = public_robot_path("quadruped_description/urdf/quadruped.urdf")
    ends = {}
    for bolted in (False, True):
        world = velorin.kvr.from_str(path.read_text(), "urdf", file_path=str(path))
        if bolted:
            world.hierarchy.bodies[0].free = None
        model = velorin.kvr.build(world)
        data = velorin.SceneData(model)
        model.step_n(data, 100)
        assert not data.failed_worlds.any()
        ends[bolted] = (model.num_dof_pos, model.links[0].get_pose(data), np.abs(data.dof_vel).max())
    (free_coordinates, free_pose, _), (fixed_coordinates, fixed_pose, leg_speed) = ends[False], ends[True]
    assert free_coordinates == fixed_coordinates + 7 and free_pose[2] < -1.0  # a free base falls
    # Bolted, the base keeps its place while gravity swings the legs below it.
    assert fixed_pose.tolist() == [0, 0, 0, 0, 0, 0, 1] and leg_speed > 1.0
