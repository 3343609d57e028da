"""Sensor values, contact reports and sites of a compiled model, and the
refusal of a step that a rate lidar cannot follow."""

import numpy as np
import pytest

import peer
from conftest import REPO
import velorin

MASS, G = 2.0, 9.81

# A 2 kg box resting on the floor with a touch pad under it, a site 2 m up
# looking down with a lidar, and a fixed frame sensor on that site.
BOX = """<mujoco><option timestep="0.01"/>
<asset>{asset}</asset>
<worldbody><geom name="floor" type="plane" size="10 10 0.1"/>
  <site name="eye" pos="0.5 0 2" euler="180 0 0"/>
  <body name="box" pos="0 0 0.1"><freejoint/><geom name="cube" type="box" size="0.1 0.1 0.1" mass="2"/>
    <site name="pad" pos="0 0 -0.1" type="box" size="0.12 0.12 0.02"/></body></worldbody>
<sensor>{lidar}<touch name="touch" site="pad"/><framepos name="eye_pos" objtype="site" objname="eye"/></sensor>
<keyframe><key qpos="0 0 0.1 1 0 0 0"/></keyframe>
</mujoco>"""
LIDAR_ASSET = '<lidar name="scan" vscan="2" vrange="-10 10" reportrate="100" hzrange="5 20"/>'
LIDAR = '<lidar name="down" asset="scan" site="eye" hz="10"/>'


def box_scene(lidar=True):
    return BOX.format(asset=LIDAR_ASSET if lidar else "", lidar=LIDAR if lidar else "")


@pytest.fixture
def box():
    return velorin.load_mjcf_str(box_scene())


def settled(model, batch=None, steps=300):
    data = velorin.SceneData(model) if batch is None else velorin.SceneData(model, batch)
    model.step_n(data, steps)
    return data


def test_sites_and_sensors_by_name(box):
    assert (box.num_sites, box.site_names) == (2, ["eye", "pad"])
    assert (box.get_site_index("pad"), box.get_site_index("nose")) == (1, None)
    assert box.num_sensors == 3
    data = velorin.SceneData(box)
    with pytest.raises(RuntimeError, match="^cannot get given sensor's view$"):
        box.get_sensor_value("nose", data)
    with pytest.raises(RuntimeError, match="^sensor 'nose' not found$"):
        box.get_sensor_values(["touch", "nose"], data)
    with pytest.raises(TypeError, match="argument 'names'"):
        box.get_sensor_values("touch", data)


def test_resting_box_known_answers(box):
    data = settled(box, [3])
    touch = box.get_sensor_value("touch", data)
    assert touch.shape == (3, 1) and touch.dtype == np.float32
    np.testing.assert_allclose(touch[:, 0], MASS * G, rtol=1e-3)
    # Names in the order given, each sensor's values whole.
    both = box.get_sensor_values(["eye_pos", "touch"], data[velorin.DisjointIndices([0, 2])])
    assert both.shape == (2, 4)
    np.testing.assert_allclose(both[:, :3], [[0.5, 0, 2]] * 2, atol=1e-6)
    np.testing.assert_allclose(both[:, 3], touch[0, 0])
    # Straight down from 2 m: the lidar's beams hit the floor (the box is off to the side).
    hits = box.get_sensor_value("down", data[0]).reshape(-1, 3)
    np.testing.assert_allclose(hits[:, 2], 0.0, atol=1e-4)


@pytest.mark.skipif(not peer.available(), reason="the peer simulator is not installed")
def test_resting_box_against_the_peer(tmp_path):
    scene = box_scene(lidar=False)
    path = tmp_path / "box.xml"
    path.write_text(scene)
    model = velorin.load_mjcf_str(scene)
    data = settled(model, steps=200)
    (values,) = peer.step(path, 200, sections=("SENSOR",))
    np.testing.assert_allclose(model.get_sensor_values(["touch", "eye_pos"], data), values, rtol=2e-3, atol=1e-5)


def test_report_flags_switch_the_contact_model(box):
    reports = box.reports
    # The touch sensor turned the contacting-geometry report on.
    assert (reports.contact_forces, reports.contacting_geoms) == (False, True)
    data = settled(box)
    with pytest.raises(RuntimeError, match="^contact force report is disabled; enable it via"):
        box.get_link_net_contact_forces(data)
    box.reports.contact_forces = True
    assert reports.contact_forces  # one model behind every view
    box.step(data)
    wrench = box.get_link_net_contact_forces(data, [0, 0])
    assert wrench.shape == (2, 6)
    np.testing.assert_allclose(wrench[0], [0, 0, MASS * G, 0, 0, 0], atol=2e-3 * MASS * G)
    np.testing.assert_array_equal(wrench[0], wrench[1])
    out = np.zeros((1, 6), np.float32)
    assert box.get_link_net_contact_forces(data, out=out) is out
    np.testing.assert_array_equal(out, wrench[:1])

    reports.contacting_geoms = True
    reports.contacting_geoms = False
    assert not reports.contacting_geoms
    with pytest.raises(TypeError, match="argument 'enabled'"):
        reports.contact_forces = "yes"
    with pytest.raises(AttributeError, match="can't delete attribute"):
        del reports.contacting_geoms


def test_rate_lidar_refuses_steps_after_the_timestep_changes(box):
    data = velorin.SceneData(box, [3])
    box.step(data)
    box.options.timestep = 0.02
    refused = ("model timestep cannot change after building a model with an in-frame-spreading lidar "
               r"\(built with 0\.01, current 0\.02\)$")
    before = (data.dof_pos.copy(), data.dof_vel.copy(), box.get_sensor_value("down", data).copy())
    for call, world in ((lambda: box.step(data), 0), (lambda: box.step_n(data, 5), 0),
                        (lambda: velorin.step(box, data), 0), (lambda: box.step_n(data[2], 5), 2)):
        with pytest.raises(RuntimeError, match=f"^world {world} refused a step after 0 steps: " + refused):
            call()
        # A refused step changes no world.
        for array, kept in zip((data.dof_pos, data.dof_vel, box.get_sensor_value("down", data)), before):
            np.testing.assert_array_equal(array, kept)
    box.options.timestep = 0.01
    box.step_n(data, 2)
    assert not np.array_equal(data.dof_vel, before[1])


# A mesh box (a convex hull) and a distance-field box of half size 0.2 side by
# side, 1 m up, each under a lidar beam straight down from 3 m.
HULLS = """<mujoco><asset>
  <mesh name="cube" vertex="-0.2 -0.2 -0.2  0.2 -0.2 -0.2  -0.2 0.2 -0.2  0.2 0.2 -0.2
                            -0.2 -0.2 0.2  0.2 -0.2 0.2  -0.2 0.2 0.2  0.2 0.2 0.2"/>
  <lidar name="down" hscan="1" vscan="1" hrange="0 0" vrange="0 0" cutoff="10"/></asset>
<worldbody><geom name="floor" type="plane" size="10 10 0.1"/>
  <body pos="0 0 1"><freejoint/><geom type="mesh" mesh="cube"/></body>
  <body pos="2 0 1"><freejoint/><geom type="sdf" mesh="cube"/></body>
  <site name="over_hull" pos="0.05 0.05 3" euler="180 0 0"/>
  <site name="over_field" pos="2.05 0.05 3" euler="180 0 0"/></worldbody>
<sensor><lidar name="hull" asset="down" site="over_hull"/><lidar name="field" asset="down" site="over_field"/></sensor>
</mujoco>"""


def test_lidar_beams_see_hulls_and_distance_fields():
    model = velorin.load_mjcf_str(HULLS)
    data = velorin.SceneData(model)
    model.step(data)  # the beams are cast from the poses at the start of the step
    np.testing.assert_allclose(model.get_sensor_values(["hull", "field"], data), [0.05, 0.05, 1.2, 2.05, 0.05, 1.2],
                               atol=1e-4)


def test_contact_query_over_a_batch(box):
    floor, cube = box.get_geom_index("floor"), box.get_geom_index("cube")
    data = velorin.SceneData(box, [2])
    lifted = np.array([[0, 0, 5, 0, 0, 0, 1], [0, 0, 0.1, 0, 0, 0, 1]], np.float32)  # quaternions x, y, z, w
    data.set_dof_pos(lifted, box)
    box.reports.contacting_geoms = False
    box.step_n(data, 50)
    query = box.get_contact_query(data)
    # Touching geometries are listed only by steps that ran with their report on.
    assert box.get_contact_query(data[1]).contacting_geoms(cube).tolist() == []
    box.reports.contacting_geoms = True
    assert box.get_contact_query(data[1]).contacting_geoms(cube).tolist() == []
    box.step(data)
    pairs = np.array([[cube, floor], [floor, cube]], np.uint32)
    expected = [[False, False], [True, True]]
    np.testing.assert_array_equal(query.is_colliding(pairs), expected)
    np.testing.assert_array_equal(query.is_colliding(np.asfortranarray(pairs)), expected)
    assert query.is_colliding(np.zeros((0, 2), np.uint32)).shape == (2, 0)
    counts = query.num_contacts
    assert counts.dtype == np.uint32 and counts.shape == (2,)
    assert counts[0] == 0 and counts[1] >= 4  # a face on the floor touches at its corners
    single = box.get_contact_query(data[1])
    assert single.num_contacts.shape == ()
    for geom in (cube, "cube", box.geoms[cube]):
        touching = single.contacting_geoms(geom)
        assert touching.dtype == np.uint32 and touching.tolist() == [floor]
    assert box.get_contact_query(data[0]).contacting_geoms(cube).tolist() == []
    with pytest.raises(IndexError, match="^This API is not supported in batched data$"):
        query.contacting_geoms(cube)


@pytest.mark.parametrize("call, error, text", [
    (lambda q: q.is_colliding([[0, 1]]), TypeError, r"^Expected a numpy array of u32\. got <class 'list'>$"),
    (lambda q: q.is_colliding(None), TypeError, r"^Expected a numpy array of u32\. got <class 'NoneType'>$"),
    (lambda q: q.is_colliding(np.zeros((2, 2), np.int64)), TypeError,
     r"^Expected a numpy array of u32\. got .*ndarray.*\[int64\]$"),
    (lambda q: q.is_colliding(np.zeros(3, np.uint32)), ValueError, r"^geom_pairs must be a 2D array, got shape \[3\]$"),
    (lambda q: q.is_colliding(np.zeros((4, 3), np.uint32)), ValueError,
     r"^The last dimension of geom_pairs must be 2, got \[4, 3\]$"),
    (lambda q: q.is_colliding(np.zeros((4, 2), np.uint32)[::2]), TypeError, "^The given array is not contiguous$"),
    (lambda q: q.is_colliding(np.array([[0, 1], [1, 1]], np.uint32)), ValueError,
     "^OrderedPair cannot have the same indices$"),
    (lambda q: q.contacting_geoms(-1), TypeError, "^geom must be a Geom object, index or name$"),
    (lambda q: q.contacting_geoms(2), ValueError, "^geom index out of range: 2$"),
    (lambda q: q.contacting_geoms("nose"), ValueError, "^unknown geom name: nose$"),
])
def test_contact_query_refusals(box, call, error, text):
    with pytest.raises(error, match=text):
        call(box.get_contact_query(velorin.SceneData(box)))


GHOST = """<mujoco><worldbody><geom name="floor" type="plane" size="5 5 0.1"/>
<body pos="0 0 0.1"><freejoint/><geom name="cube" type="box" size="0.1 0.1 0.1"/>
  <geom name="ghost" type="sphere" size="0.05" contype="0" conaffinity="0"/></body></worldbody></mujoco>"""


def test_a_geometry_paired_with_itself():
    # A geometry without colliders touches nothing, itself included; one with colliders cannot be asked.
    model = velorin.load_mjcf_str(GHOST)
    data = velorin.SceneData(model, [2])
    model.step(data)
    query = model.get_contact_query(data)
    ghost, cube = model.get_geom_index("ghost"), model.get_geom_index("cube")
    assert query.is_colliding(np.array([[ghost, ghost], [ghost, cube]], np.uint32)).tolist() == [[False, False]] * 2
    with pytest.raises(ValueError, match="^OrderedPair cannot have the same indices$"):
        query.is_colliding(np.array([[ghost, ghost], [cube, cube]], np.uint32))


STACKS = """<mujoco><worldbody><geom name="floor" type="plane" size="5 5 0.1"/>{}</worldbody></mujoco>""".format(
    "".join(f'<body pos="{x} 0 {0.1 + 0.2 * level}"><freejoint/><geom name="{name}{level}" type="box" '
            f'size="0.1 0.1 0.1"/></body>' for name, x in (("a", 0), ("b", 1)) for level in range(3)))


def test_every_pair_of_two_stacks():
    # Each box touches the one under it (the lowest the floor) and nothing else, in either order.
    model = velorin.load_mjcf_str(STACKS)
    data = velorin.SceneData(model, [2])
    model.step_n(data, 20)
    names = ["floor", "a0", "a1", "a2", "b0", "b1", "b2"]
    index = {name: model.get_geom_index(name) for name in names}
    touching = {frozenset(p) for s in "ab" for p in (("floor", f"{s}0"), (f"{s}0", f"{s}1"), (f"{s}1", f"{s}2"))}
    pairs = [(a, b) for a in names for b in names if a != b]
    got = model.get_contact_query(data).is_colliding(np.array([[index[a], index[b]] for a, b in pairs], np.uint32))
    expected = [frozenset(p) in touching for p in pairs]
    np.testing.assert_array_equal(got, [expected, expected])


PIN = """<mujoco><option gravity="0 0 0"/><worldbody>
  <geom name="post" type="cylinder" size="0.4 0.5" pos="0 0 0.5"/>
  <body name="pin" pos="0 0 2"><freejoint/><geom name="pin" type="capsule" size="0.2 0.3"/></body>
</worldbody></mujoco>"""


@pytest.mark.parametrize("x", [0.0, 0.15])
def test_capsule_on_a_cylinder_cap_keeps_its_contact_at_any_depth(x):
    # A capsule standing on the post's top (z = 1) sunk ever deeper: one contact
    # 1.5 - z deep at centre height z, pushing it straight up.
    model = velorin.load_mjcf_str(PIN)
    data = velorin.SceneData(model)
    post, pin = model.get_geom_index("post"), model.get_geom_index("pin")
    for z in (1.45, 1.3, 1.25, 1.15):
        data.set_dof_pos(np.array([x, 0, z, 0, 0, 0, 1], np.float32), model)
        model.forward_kinematic(data)
        [contact] = data.low.get_contacts()
        assert contact.depth == pytest.approx(1.5 - z, abs=1e-5), z
        np.testing.assert_allclose(np.abs(contact.normal), [0, 0, 1], atol=1e-5)
        assert model.get_contact_query(data).is_colliding(np.array([[pin, post]], np.uint32)).tolist() == [True]


def test_contact_query_refuses_another_models_geoms_and_data(box):
    other = velorin.load_mjcf_str(box_scene())
    single = velorin.SceneData(box)
    box.step(single)
    query = box.get_contact_query(single)
    cube = other.get_geom("cube")
    with pytest.raises(ValueError, match=f"^geom index out of range: {cube.index}$"):
        query.contacting_geoms(cube)
    foreign = box.get_contact_query(velorin.SceneData(other, [2]))
    text = r"^SceneData belongs to model with UID \d+, but the current model has UID \d+$"
    for call in (lambda: foreign.num_contacts, lambda: foreign.is_colliding(np.zeros((1, 2), np.uint32)),
                 lambda: box.get_contact_query(velorin.SceneData(other)).contacting_geoms(0)):
        with pytest.raises(RuntimeError, match=text):
            call()


def test_bench_arm_pads_rest_on_their_table():
    # The peer bench's sensor arm: its touch pads carry the arm's weight on the table.
    model = velorin._load_model_from_mjcf_urdf_file(str(REPO / "bench" / "models" / "arm7_sensors.xml"))
    data = velorin.SceneData(model)
    model.step_n(data, 500)
    touch3, touch6 = model.get_sensor_values(["touch3", "touch6"], data)
    assert touch3 > 10 and touch6 > 1
    assert np.abs(data.dof_pos).max() < 1e-2


TWO_BOXES = """<mujoco><worldbody><geom name="floor" type="plane" size="5 5 0.1"/>
<body><freejoint/><geom name="a" type="box" size="0.1 0.1 0.1" mass="1"/></body>
<body pos="1 0 0"><freejoint/><geom name="b" type="box" size="0.1 0.1 0.1" mass="1"/></body>
</worldbody></mujoco>"""


def test_forward_kinematics_finds_new_contacts_and_keeps_the_steps_forces():
    # Forward kinematics rebuilds the contact list: the touching geometries
    # are those of the new one, the forces still the last step's, on the
    # contacts they were solved for.
    model = velorin.load_mjcf_str(TWO_BOXES)
    floor, a, b = (model.get_geom_index(name) for name in ("floor", "a", "b"))
    model.reports.contacting_geoms = True
    model.reports.contact_forces = True
    data = velorin.SceneData(model)
    resting, lifted = [0, 0, 0.1, 0, 0, 0, 1], [0, 0, 3, 0, 0, 0, 1]
    data.set_dof_pos(np.array(resting + [1, 0, 3, 0, 0, 0, 1], np.float32), model)
    model.step_n(data, 20)
    query = model.get_contact_query(data)
    assert (query.contacting_geoms(a).tolist(), query.contacting_geoms(b).tolist()) == ([floor], [])
    stepped = model.get_link_net_contact_forces(data)[:, :3]
    assert stepped[0, 2] > 1 and not stepped[1].any()
    # Box a lifted, b put down: the new list holds b's contacts where a's were.
    data.set_dof_pos(np.array(lifted + [1, 0, 0.1, 0, 0, 0, 1], np.float32), model)
    model.forward_kinematic(data)
    query = model.get_contact_query(data)
    assert query.num_contacts > 0
    assert (query.contacting_geoms(a).tolist(), query.contacting_geoms(b).tolist()) == ([], [floor])
    np.testing.assert_array_equal(model.get_link_net_contact_forces(data)[:, :3], stepped)
    model.step(data)
    query = model.get_contact_query(data)
    assert (query.contacting_geoms(a).tolist(), query.contacting_geoms(b).tolist()) == ([], [floor])
    wrench = model.get_link_net_contact_forces(data)
    assert not wrench[0].any() and wrench[1, 2] > 0


# A box resting on the floor, with a touch pad and a contact sensor under it.
RESTING = """<mujoco><option timestep="0.01"/><worldbody><geom name="floor" type="plane" size="5 5 0.1"/>
<body name="box" pos="0 0 0.1"><freejoint/><geom name="cube" type="box" size="0.1 0.1 0.1" mass="2"/>
  <site name="pad" pos="0 0 -0.1" type="box" size="0.12 0.12 0.02"/></body></worldbody>
<sensor><touch name="touch" site="pad"/>
  <contact name="contact" geom1="cube" geom2="floor" num="1" reduce="netforce" data="found force"/></sensor>
</mujoco>"""
FLOOR_CUBE = np.array([[0, 1]], np.uint32)


def program(model, data, sources):
    return model.compile_query(sources).allocate(data).execute(data).buffer


@pytest.mark.parametrize("read", [
    lambda m, d: m.get_link_net_contact_forces(d),
    lambda m, d: program(m, d, {"f": velorin.query.LinkNetContactForces(["box"])}),
    lambda m, d: m.get_sensor_value("touch", d),
    lambda m, d: m.get_sensor_value("contact", d),
    lambda m, d: m.get_contact_query(d).num_contacts,
    lambda m, d: m.get_contact_query(d).is_colliding(FLOOR_CUBE),
    lambda m, d: program(m, d, {"c": velorin.query.GeomPairCollision([("floor", "cube")])}),
    lambda m, d: m.get_contact_query(d).contacting_geoms("floor"),  # [cube]
], ids=["net_contact_forces", "query_net_contact_forces", "touch_sensor", "contact_sensor", "num_contacts",
        "is_colliding", "query_geom_pair_collision", "contacting_geoms"])
def test_forward_kinematics_of_a_resting_box_keeps_every_report_of_its_step(read):
    model = velorin.load_mjcf_str(RESTING)
    model.reports.contact_forces = True
    data = settled(model)
    stepped = np.array(read(model, data), np.float64)
    assert np.abs(stepped).max() > 0.5  # the floor's push, a count or a touching geometry
    model.forward_kinematic(data)
    np.testing.assert_allclose(read(model, data), stepped, rtol=1e-4, atol=1e-4 * MASS * G)


CUBES = """<mujoco><asset><mesh name="cube" vertex="-0.1 -0.1 -0.1  0.1 -0.1 -0.1  -0.1 0.1 -0.1  0.1 0.1 -0.1
    -0.1 -0.1 0.1  0.1 -0.1 0.1  -0.1 0.1 0.1  0.1 0.1 0.1"/></asset>
<worldbody><geom name="floor" type="plane" size="5 5 0.1"/>
  <body pos="0 0 0.1"><freejoint/><geom {shape}/></body>
  <body pos="{dx} 0 0.3" euler="0 0 {yaw}"><freejoint/><geom {shape}/></body></worldbody></mujoco>"""


@pytest.mark.parametrize("yaw, dx", [(0, 0), (30, 0), (0, 0.03)], ids=["aligned", "top turned", "top shifted"])
def test_stacked_mesh_cubes_rest_level_like_boxes(yaw, dx):
    # Each cooked square face is two triangles; the cubes still rest on four corners a face, as boxes do.
    def settle(shape):
        model = velorin.load_mjcf_str(CUBES.format(shape=shape, yaw=yaw, dx=dx))
        data = velorin.SceneData(model)
        model.step_n(data, 1000)
        pairs = [(c.collider_index_a, c.collider_index_b) for c in data.low.get_contacts()]
        return data.dof_pos, {pair: pairs.count(pair) for pair in pairs}

    def tilts(pos):  # each body's z axis against the world's, in degrees
        x, y = pos[[3, 10]], pos[[4, 11]]
        return np.degrees(np.arccos(np.clip(1 - 2 * (x * x + y * y), -1, 1)))

    mesh, mesh_contacts = settle('type="mesh" mesh="cube"')
    box, box_contacts = settle('type="box" size="0.1 0.1 0.1"')
    assert mesh_contacts == box_contacts == {(0, 1): 4, (1, 2): 4}
    assert tilts(mesh).max() < 0.1  # an off-centre top leans as far as a box does
    np.testing.assert_allclose(tilts(mesh), tilts(box), atol=0.01)
    np.testing.assert_allclose(mesh[7:10], box[7:10], atol=2e-4)
