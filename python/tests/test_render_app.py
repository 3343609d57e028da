"""RenderApp on a headless render service (lavapipe): launch, sync, captures, images."""

import json
import math
import pathlib
import subprocess
import sys
import threading

import numpy as np
import pytest

import velorin
from velorin import render

from conftest import REPO, load

# The system camera's view of world w: box0 (at 0, 0, 0.2) in the image centre.
SPACING = 3.0
VIEW = dict(distance=1.5, elevation=-30.0, azimuth=90.0)


@pytest.fixture(scope="module")
def red_model(tmp_path_factory):
    """boxes_capsules with box0 painted red, loaded through the scene loader."""
    scene = json.loads((REPO / "models" / "boxes_capsules.kvr.json").read_text())
    scene["hierarchy"]["bodies"][0]["link"]["geoms"][0]["visual"]["color"] = [1, 0, 0, 1]
    path = tmp_path_factory.mktemp("render") / "red_box.kvr.json"
    path.write_text(json.dumps(scene))
    return load(path)


@pytest.fixture(scope="module")
def launched(red_model):
    """A headless app with two worlds of the red-box scene, one step synced."""
    app = render.RenderApp(headless=True)
    app.launch(red_model, batch=2, render_offset=[[0, 0, 0], [SPACING, 0, 0]])
    data = velorin.SceneData(red_model, [2])
    red_model.step(data)
    app.sync(data)
    yield app, data
    app.close()


@pytest.fixture()
def closed_app():
    app = render.RenderApp(headless=True)
    app.close()
    return app


def capture_world(app, data, world, draw=lambda: None):
    camera = app.system_camera
    camera.set_view([SPACING * world, 0.0, 0.2], **VIEW)
    app.sync(data)
    draw()
    task = camera.capture()
    assert task.state == "pending"
    assert task.take_image() is None
    app.sync(data, wait=True)
    assert task.state == "done"
    image = task.take_image()
    assert task.state == "closed"
    return image


def is_red(pixel):
    """Red under the viewer's lights: its highlight and ambient add some green and blue."""
    return pixel[0] > 100 and 2 * pixel[1] < pixel[0] and 2 * pixel[2] < pixel[0]


@pytest.mark.parametrize("world", [0, 1])
def test_capture_shows_the_box_of_each_world(launched, world):
    app, data = launched
    pixels = capture_world(app, data, world).pixels
    assert pixels.shape == (480, 640, 4) and pixels.dtype == np.uint8
    assert is_red(pixels[240, 320])
    # Sky above, and the box spans only the middle.
    assert not is_red(pixels[5, 5]) and not is_red(pixels[240, 40])
    assert (pixels[..., 3] == 255).all()


def test_capture_repeats_identically(launched, red_model):
    """The same captures after a launch give the same images (the anti-aliasing history starts with the launch)."""
    app, data = launched

    def relaunched():
        app.launch(red_model, batch=2, render_offset=[[0, 0, 0], [SPACING, 0, 0]])
        return [capture_world(app, data, 0).pixels for _ in range(2)]

    assert all(np.array_equal(a, b) for a, b in zip(relaunched(), relaunched()))


def grown(mask):
    """The mask and the pixels beside it (left, right, above, below)."""
    out = mask.copy()
    for axis in (0, 1):
        for step in (1, -1):
            out |= np.roll(mask, step, axis)
    return out


def borders(mask):
    """The pixels of mask next to a pixel outside it, and those outside next to one inside."""
    return grown(mask) & grown(~mask)


@pytest.mark.parametrize("settings", [None, render.RenderSettings.performance(),
                                      render.RenderSettings(False, False, False, False, True)],
                         ids=["default", "performance", "forward"])
def test_captures_are_anti_aliased_over_frames(red_model, settings):
    """Every camera anti-aliases over its captures as the viewer does over its frames, whatever the launch's
    switches: the first capture after the launch is the plain image, later ones of the still view soften the
    box's edges and leave the rest."""
    data = velorin.SceneData(red_model)
    red_model.step(data)
    with render.RenderApp(headless=True) as app:
        app.launch(red_model, render_settings=settings)
        shots = [capture_world(app, data, 0).pixels[..., :3].astype(int) for _ in range(9)]
    first, last = shots[0], shots[-1]
    red = np.array([[is_red(p) for p in row] for row in first])
    assert red.sum() > 1000, "the box"
    edge = borders(red)
    away = ~edge
    for _ in range(3):
        away &= ~borders(~away)
    change = np.abs(last - first).sum(axis=2)
    assert change[edge].mean() > 10, change[edge].mean()
    assert change[away].mean() < 3, change[away].mean()
    assert np.abs(shots[1] - first).sum(axis=2)[edge].mean() < change[edge].mean() / 4  # the history builds up


# The red box on a floor under a sun that casts shadows, in a scene that asks for ambient occlusion.
LIT_RED_BOX = """<mujoco><visual><ssao active="true"/></visual><worldbody>
  <light directional="true" pos="0 0 3" dir="0.5 0.4 -1" castshadow="true"/>
  <geom type="plane" size="3 3 0.1" rgba="0.6 0.6 0.6 1"/>
  <body name="box0" pos="0 0 0.2"><freejoint/><geom type="box" size="0.2 0.2 0.2" rgba="1 0 0 1"/></body>
</worldbody></mujoco>"""


@pytest.fixture(scope="module")
def lit_red_model():
    return velorin.load_mjcf_str(LIT_RED_BOX)


def test_render_settings_reach_the_renderer(lit_red_model):
    """The launch's shadows show in the capture; an omitted render_settings is the launch column of switches."""
    data = velorin.SceneData(lit_red_model)
    lit_red_model.step(data)
    with render.RenderApp(headless=True) as app:
        def shot(**settings):
            app.launch(lit_red_model, **settings)
            return capture_world(app, data, 0).pixels.astype(int)

        flat = shot(render_settings=render.RenderSettings(False, False, False, False, True))
        shadowed = shot(render_settings=render.RenderSettings(False, True, False, False, True))
        darker = shadowed.sum(axis=2) < flat.sum(axis=2) - 6
        assert darker.sum() > 100
        assert not (shadowed.sum(axis=2) > flat.sum(axis=2) + 6).any()
        omitted = shot()
        assert (omitted == shot(render_settings=render.RenderSettings(False, True, True, True, True))).all()
        assert not (omitted == shadowed).all()  # ambient occlusion on top


# Two see-through boxes, one partly in front of the other, over a floor.
CROSSING_GLASS = """<mujoco><worldbody>
  <light pos="1 -1 3" dir="-0.3 0.3 -1" directional="true"/>
  <geom type="plane" size="3 3 0.1" rgba="0.9 0.9 0.9 1"/>
  <geom type="box" pos="0.2 0 0.3" size="0.3 0.3 0.3" rgba="1 0.1 0.1 0.4"/>
  <geom type="box" pos="-0.1 -0.4 0.35" size="0.2 0.2 0.3" rgba="0.1 0.2 1 0.4"/>
</worldbody></mujoco>"""


def test_order_independent_transparency_reaches_the_cameras_when_the_scene_and_the_launch_ask():
    """The scene's `oit` and the launch's enable_oit together change how the crossing boxes blend; either alone
    leaves the image as without both (the switch was only shown in the Scenes view)."""
    def shot(scene_oit, enable_oit):
        world = velorin.kvr.from_str(CROSSING_GLASS, "mjcf", "glass.xml")
        world.visual.oit = scene_oit
        model = velorin.kvr.build(world)
        model.cameras.set_system_render_target("image", 160, 120)
        data = velorin.SceneData(model)
        model.step(data)
        with render.RenderApp(headless=True) as app:
            app.launch(model, render_settings=render.RenderSettings(False, False, False, enable_oit, True))
            app.system_camera.set_view([0.0, 0.0, 0.2], 3.0, -25.0, 90.0)
            app.sync(data)
            task = app.system_camera.capture()
            app.sync(data, wait=True)
            return task.take_image().pixels[..., :3].astype(int)

    sorted_blend = shot(False, False)
    assert (shot(True, False) == sorted_blend).all() and (shot(False, True) == sorted_blend).all()
    changed = np.abs(shot(True, True) - sorted_blend).sum(axis=2) > 6
    assert changed.sum() > 100, changed.sum()


# The red box on the floor under ambient light (a dim head light, no lights of its own), which ambient occlusion
# darkens; the scene asks for ambient occlusion.
AMBIENT_RED_BOX = """<mujoco><visual><ssao active="true"/><headlight ambient="0.6 0.6 0.6" diffuse="0.1 0.1 0.1"/>
</visual><worldbody>
  <geom type="plane" size="3 3 0.1" rgba="0.6 0.6 0.6 1"/>
  <body name="box0" pos="0 0 0.2"><freejoint/><geom type="box" size="0.2 0.2 0.2" rgba="1 0 0 1"/></body>
</worldbody></mujoco>"""


def test_ambient_occlusion_darkens_the_crease_under_the_box():
    """The ambient-occlusion switch (the scene asks for it): the floor along the box's base darkens more than the
    open floor beside it, nothing brightens, a still view repeats exactly and switching it off again restores the
    image."""
    model = velorin.load_mjcf_str(AMBIENT_RED_BOX)
    data = velorin.SceneData(model)
    model.step(data)
    with render.RenderApp(headless=True) as app:
        def shot(ssao):
            app.launch(model, render_settings=render.RenderSettings(False, False, ssao, False, True))
            return capture_world(app, data, 0).pixels[..., :3].astype(float)

        off, on, on_again, off_again = shot(False), shot(True), shot(True), shot(False)
    assert (on == on_again).all()
    assert (off == off_again).all()
    assert not (on.sum(axis=2) > off.sum(axis=2) + 3).any()
    rows, columns = np.nonzero([[is_red(p) for p in row] for row in off.astype(int)])
    base, middle = rows.max(), int(columns.mean())
    linear = lambda v: (v / 255.0) ** 2.2
    ratio = linear(on[..., 0] + 0.5) / linear(off[..., 0] + 0.5)
    band = slice(base + 2, base + 8)
    crease = ratio[band, middle - 20:middle + 20].mean()
    open_floor = np.concatenate([ratio[band, 80:120].ravel(), ratio[band, 540:580].ravel()]).mean()
    assert crease < open_floor - 0.08, (crease, open_floor)
    assert open_floor > 0.8


def test_the_system_camera_fades_far_surfaces_into_the_fog_colour():
    """A floor seen from 150 m away: grey nearer than 100 m, the scene's fog colour past 300 m, between the two
    in between."""
    model = velorin.load_mjcf_str("""<mujoco><visual><rgba fog="1 0 1 1"/></visual><worldbody>
      <geom type="plane" size="1000 1000 0.1" rgba="0.5 0.5 0.5 1"/></worldbody></mujoco>""")
    model.cameras.set_system_render_target("image", 80, 60)
    data = velorin.SceneData(model)
    with render.RenderApp(headless=True) as app:
        app.launch(model)
        app.system_camera.set_view([0.0, 0.0, 0.0], 150.0, -20.0, 90.0)
        app.sync(data)
        task = app.system_camera.capture()
        app.sync(data, wait=True)
        column = task.take_image().pixels[:, 40, :3].astype(int)
    floor = np.nonzero(column.sum(axis=1) > 0)[0]
    far, near = column[floor[0] + 1], column[-1]
    assert far[0] > 240 and far[1] < 10 and far[2] > 240, far
    assert abs(near[0] - near[1]) <= 2 and abs(near[2] - near[1]) <= 2 and 30 < near[1] < 100, near
    middle = column[(floor[0] + len(column)) // 2]
    assert near[0] + 20 < middle[0] < far[0] - 20 and middle[1] < near[1], middle


def test_a_model_with_gaussian_splats_warns_that_they_are_not_drawn(tmp_path, capfd):
    """Two cloud assets and three placements (one in the world, two on a body): the launch warns once with both
    counts and draws the rest of the scene."""
    (tmp_path / "c.ply").write_text("ply\n")
    (tmp_path / "d.ply").write_text("ply\n")
    path = tmp_path / "splats.xml"
    path.write_text("""<mujoco><asset><gsplat name="c" file="c.ply"/><gsplat name="d" file="d.ply"/></asset>
      <worldbody><gsplat asset="c" pos="1 0 0"/>
      <body name="b" pos="0 0 0.2"><geom type="box" size="0.2 0.2 0.2" rgba="1 0 0 1"/>
      <gsplat asset="c"/><gsplat asset="d"/></body></worldbody></mujoco>""")
    model = velorin._load_model_from_mjcf_urdf_file(str(path))
    data = velorin.SceneData(model)
    capfd.readouterr()
    with render.RenderApp(headless=True) as app:
        app.launch(model)
        pixels = capture_world(app, data, 0).pixels
    warning = ("model contains 2 Gaussian Splat asset(s) and 3 instance(s), but velorapp was built without the "
               "`gsrender` feature; skipping Gaussian Splat rendering")
    assert capfd.readouterr().err.count(warning) == 1
    assert is_red(pixels[240, 320])


TOOL_SCENES = REPO / "src" / "velorin-render" / "tests" / "scenes"


@pytest.mark.parametrize("source, held", [("textured_plane.xml", "textured_plane.xml"),
                                          ("./textured_plane.xml", "textured_plane.xml"),
                                          ("text_only.xml", "text_only.xml")])  # no such file: made absolute
def test_a_world_from_text_with_a_relative_source_path_draws_its_texture(monkeypatch, source, held):
    """The source path is taken in the working folder the World is made in: the render service, which reads the
    texture by its stored path, finds it beside the scene as the compiler did."""
    monkeypatch.chdir(TOOL_SCENES)
    world = velorin.kvr.from_str((TOOL_SCENES / "textured_plane.xml").read_text(), "mjcf", source)
    assert world.source_path == str(TOOL_SCENES / held)
    model = velorin.kvr.build(world)
    model.cameras["top"].set_render_target("image", 64, 64)
    data = velorin.SceneData(model)
    with render.RenderApp(headless=True) as app:
        app.launch(model)
        app.sync(data)
        task = app.get_camera(0).capture()
        app.sync(data, wait=True)
        pixels = task.take_image().pixels[..., :3].astype(int)
    # The quadrants' red, green and blue (pixels[y, x]).
    for (y, x), channel in (((16, 16), 0), ((16, 48), 1), ((48, 16), 2)):
        others = [pixels[y, x, c] for c in range(3) if c != channel]
        assert pixels[y, x, channel] > 150 and max(others) < 40, (y, x, pixels[y, x])


@pytest.mark.parametrize("from_file, batch", [(True, 2), (False, 1)])
def test_launch_logs_the_models_source_path(tmp_path, capfd, from_file, batch):
    """The source file in optional debug form, and None for a model built from text."""
    text = '<mujoco><worldbody><geom type="box" size="0.1 0.1 0.1"/></worldbody></mujoco>'
    path = tmp_path / 'say "box".xml'
    path.write_text(text)
    model = load(path) if from_file else velorin.load_mjcf_str(text)
    shown = 'Some("%s")' % str(path).replace('"', '\\"') if from_file else "None"
    capfd.readouterr()
    with render.RenderApp(headless=True, log_level="info") as app:
        app.launch(model, batch=batch)
    assert "Loading model: %s, repeat:%d\n" % (shown, batch) in capfd.readouterr().err


def test_link_poses_move_the_links(launched, red_model):
    app, data = launched
    links = red_model.num_links
    poses = np.zeros((2, links, 7), dtype=np.float32)
    poses[..., 2] = 50.0  # every link far above the camera
    poses[..., 6] = 1.0
    app.sync(poses)
    camera = app.system_camera
    camera.set_view([0.0, 0.0, 0.2], **VIEW)
    app.sync(poses)
    task = camera.capture()
    app.sync(poses, wait=True)
    assert not is_red(task.take_image().pixels[240, 320])
    # The worlds' own poses bring the box back.
    assert is_red(capture_world(app, data, 0).pixels[240, 320])


def test_link_pose_errors(launched, red_model):
    app, _ = launched
    links = red_model.num_links
    cases = [
        (np.zeros((1, links, 7), np.float64), render.InvalidArgumentError, "velorin.real_dtype()"),
        (np.zeros((1, links), np.float32), render.InvalidArgumentError, "velorin.real_dtype()"),
        ([1, 2, 3], render.InvalidArgumentError, "SceneData"),
        (np.zeros((1, links, 6), np.float32), render.InvalidArgumentError,
         "poses must be a 3D array with last dimension of size 7"),
        (np.zeros((1, links + 1, 7), np.float32), render.InvalidArgumentError,
         f"poses must have second dimension of size {links}, got {links + 1}"),
        (np.zeros((2, links, 7), np.float32, order="F"), TypeError, "The given array is not contiguous"),
    ]
    for value, error, text in cases:
        with pytest.raises(error) as raised:
            app.sync(value)
        assert text in str(raised.value)


def test_sync_refuses_data_of_another_model(launched):
    app, _ = launched
    other = load(REPO / "models" / "pendulum.kvr.json")
    data = velorin.SceneData(other)
    with pytest.raises(render.InvalidArgumentError,
                       match=r"^SceneData belongs to model with UID \d+, but the current model has UID \d+$"):
        app.sync(data)


def test_sync_of_a_view_and_argument_forms(launched):
    app, data = launched
    app.sync(data[1])
    app.sync(None)
    app.sync(data=data, wait=False)
    with pytest.raises(TypeError):
        app.sync()


def test_each_instance_shows_the_world_the_sync_gives_it(red_model):
    """Three instances, world 1's red box lifted out of view: a full batch gives instance i world i, a row
    selection fills the first instances in its order (the others keep what they showed), link poses place each
    instance, and hiding instances hides exactly those."""
    with render.RenderApp(headless=True) as app:
        app.launch(red_model, batch=3, render_offset=[[SPACING * i, 0, 0] for i in range(3)])
        data = velorin.SceneData(red_model, [3])
        red_model.step(data)
        positions = np.array(data.dof_pos)
        positions[1, 2] += 50.0  # the red box's free joint height
        data.reset(red_model, dof_pos=positions, dof_vel=np.zeros(red_model.num_dof_vel, np.float32),
                   forward_kinematic=True)

        def shown(synced):
            return [is_red(capture_world(app, synced, i).pixels[240, 320]) for i in range(3)]

        assert shown(data) == [True, False, True]
        assert shown(data[np.array([False, True, True])]) == [False, True, True]
        assert shown(data[0]) == [True, True, True]
        poses = np.ascontiguousarray(red_model.get_link_poses(data), dtype=np.float32)
        assert shown(poses[[1, 0, 2]].copy()) == [False, True, True]
        app.set_scene_vis([0, 2], False)
        assert shown(data) == [False, False, False]
        app.set_all_scene_vis(True)
        app.set_scene_vis([0], False)
        assert shown(data) == [False, False, True]


def test_a_second_thread_waits_for_the_app_and_succeeds(red_model):
    """While one thread syncs in a loop, another thread's app calls, steps of the synced data and close() wait
    for the running call and then succeed; the syncing thread then ends on RenderClosedError."""
    app = render.RenderApp(headless=True)
    app.launch(red_model)
    data = velorin.SceneData(red_model, [1])
    red_model.step(data)
    syncs, sync_errors = [], []
    stop = threading.Event()

    def sync_until_closed():
        try:
            while not stop.is_set():
                app.sync(data, wait=len(syncs) % 2 == 0)
                syncs.append(1)
        except render.RenderClosedError:
            pass
        except Exception as error:  # noqa: BLE001 (reported below)
            sync_errors.append(repr(error))

    syncing = threading.Thread(target=sync_until_closed, daemon=True)
    syncing.start()
    failed = []
    calls = [lambda: app.set_all_scene_vis(True), lambda: red_model.step(data), lambda: app.is_closed,
             lambda: app.get_camera(0)]
    try:
        while len(syncs) < 20 and syncing.is_alive():
            for call in calls:
                try:
                    call()
                except Exception as error:  # noqa: BLE001 (reported below)
                    failed.append(repr(error))
        try:
            app.close()
        except Exception as error:  # noqa: BLE001 (reported below)
            failed.append(repr(error))
    finally:
        stop.set()
        syncing.join(timeout=60)
        app.close()
    assert failed == [] and sync_errors == [], (failed[:3], sync_errors)
    assert app.is_closed


def test_input_before_any_report(launched):
    app, _ = launched
    assert app.input is app.input
    assert app.input.mouse_ray() == [0.0] * 6
    assert not app.input.is_key_pressed("ESC")
    assert not app.input.is_key_just_pressed("a")
    assert not app.input.is_mouse_just_pressed("left")
    assert not app.input.is_ctrl_clicked(3)
    with pytest.raises(OverflowError, match="^argument 'ctrl_id': "):
        app.input.is_ctrl_clicked(-1)
    with pytest.raises(OverflowError, match="^argument 'ctrl_id': "):
        app.input.is_ctrl_clicked(2 ** 64)


# A lidar 2 m over a dark floor looking down, its beams spread over a box whose top stands 1 m up; the hits
# coloured along the viewer's ramp over the lidar's 4 m reach.
LIDAR_OVER_BOX = """<mujoco>
<asset><lidar name="grid" hscan="16" vscan="16" hrange="-30 30" vrange="-30 30" cutoff="4"/></asset>
<worldbody>
  <geom type="plane" size="3 3 0.1" rgba="0.05 0.05 0.05 1"/>
  <body pos="0.4 0 0.5"><geom type="box" size="0.3 0.5 0.5" rgba="0.05 0.05 0.05 1"/></body>
  <site name="eye" pos="0 0 2" euler="180 0 0"/>
</worldbody>
<sensor><lidar name="down" asset="grid" site="eye"/></sensor>
</mujoco>"""


def ramp(distance, reach):
    """The viewer's lidar colour ramp (blue, cyan, yellow, red) at a distance of the reach, as sRGB bytes."""
    stops = np.array([[0.0, 0.25, 1.0], [0.0, 1.0, 0.85], [1.0, 0.95, 0.0], [1.0, 0.05, 0.0]])
    t = min(max(distance / reach, 0.0), 1.0) * 3.0
    k = min(int(t), 2)
    c = stops[k] + (stops[k + 1] - stops[k]) * (t - k)
    return np.where(c <= 0.0031308, 12.92 * c, 1.055 * c ** (1 / 2.4) - 0.055) * 255.0


def lidar_shot(app, data, at, elevation):
    """The system camera's capture from 4 m off `at` at that elevation, synced to `data`: its colour channels."""
    app.system_camera.set_view(at, distance=4.0, elevation=elevation, azimuth=90.0)
    app.sync(data)
    task = app.system_camera.capture()
    app.sync(data, wait=True)
    return task.take_image().pixels[..., :3].astype(float)


def test_lidar_hits_are_drawn_in_the_viewers_distance_colours():
    """With the lidar cloud shown, the floor's hits (2 m off) and the box top's (1 m off) show in their distance's
    colours on the ramp, not in one colour; hidden again, neither shows."""
    model = velorin.load_mjcf_str(LIDAR_OVER_BOX)
    data = velorin.SceneData(model)
    model.step(data)
    with render.RenderApp(headless=True) as app:
        app.launch(model)

        def shot():
            return lidar_shot(app, data, [0.0, 0.0, 0.0], -89.0)

        def near(image, colour):
            return int((np.abs(image - colour).max(axis=2) < 24).sum())

        floor, box = ramp(2.0, 4.0), ramp(1.0, 4.0)
        hidden = shot()
        app.opt.set_lidar_point_vis(True)
        shown = shot()
        app.opt.set_lidar_point_vis(False)
        hidden_again = shot()
    assert near(hidden, floor) == 0 and near(hidden, box) == 0
    assert near(shown, floor) > 60 and near(shown, box) > 30, (near(shown, floor), near(shown, box))
    assert near(hidden_again, floor) == 0 and near(hidden_again, box) == 0


# The lidar over a red box, seen from beside it: the floor's hits past the box lie behind its face.
LIDAR_BESIDE_BOX = LIDAR_OVER_BOX.replace('hscan="16" vscan="16"', 'hscan="24" vscan="24"').replace(
    'size="0.3 0.5 0.5" rgba="0.05 0.05 0.05 1"', 'size="0.3 0.5 0.5" rgba="0.6 0.02 0.02 1"')


def test_lidar_hits_behind_a_body_are_hidden_by_it_and_those_in_front_show():
    """Seen from beside the box, the floor's hits (yellowish green at 2 to 2.7 m) show on the floor around it but
    not over the box's face, which stands in front of those past it; the box itself stays where it was drawn."""
    model = velorin.load_mjcf_str(LIDAR_BESIDE_BOX)
    data = velorin.SceneData(model)
    model.step(data)
    with render.RenderApp(headless=True) as app:
        app.launch(model)

        hidden = lidar_shot(app, data, [0.4, 0.0, 0.5], -20.0)
        app.opt.set_lidar_point_vis(True)
        shown = lidar_shot(app, data, [0.4, 0.0, 0.5], -20.0)
    r, g, b = (hidden[..., c] for c in range(3))
    box = (r > 40) & (r > 3 * g) & (r > 3 * b)
    # Inside the box's outline by more than a disc's radius; its top (the hits on it are cyan) left out.
    inner = box.copy()
    for dy, dx in [(dy, dx) for dy in range(-4, 5) for dx in range(-4, 5)]:
        inner &= np.roll(np.roll(box, dy, 0), dx, 1)
    rows = np.nonzero(box.any(axis=1))[0]
    assert box.sum() > 2000 and len(rows) > 100, box.sum()
    r, g, b = (shown[..., c] for c in range(3))
    floor_hit = (r > 100) & (g > 150) & (b < 160)
    assert floor_hit[inner].sum() == 0, np.argwhere(floor_hit & inner)[:5]
    assert floor_hit[~box].sum() > 200, floor_hit[~box].sum()
    # Where no hit is drawn, the box is as it was.
    face = inner & (np.abs(shown - hidden).max(axis=2) < 3)
    assert face.sum() > 0.8 * inner.sum(), (face.sum(), inner.sum())


def test_render_options(launched):
    app, _ = launched
    opt = app.opt
    assert opt is not app.opt
    assert not opt.is_lidar_point_vis()
    opt.set_lidar_point_vis(True)
    assert opt.is_lidar_point_vis()
    opt.set_lidar_point_vis(False)
    opt.set_left_panel_vis(True)
    assert opt.is_left_panel_vis()
    opt.set_left_panel_vis(False)
    opt.set_group_vis(7, False)
    opt.set_group_vis(7, True)
    with pytest.raises(Exception) as raised:
        opt.set_group_vis(8, True)
    assert type(raised.value) is Exception
    assert str(raised.value) == "Geometry group index must be in range 0-7, got 8"
    with pytest.raises(OverflowError, match="^argument 'group': "):
        opt.set_group_vis(-1, True)
    with pytest.raises(OverflowError, match="^argument 'group': 4294967296 is too large"):
        opt.set_group_vis(2 ** 32, True)
    with pytest.raises(TypeError, match="^argument 'visible': "):
        opt.set_group_vis(0, 1)


@pytest.mark.parametrize("call, name", [
    (lambda app, data: app.sync(data, wait=1), "wait"),
    (lambda app, data: app.sync(data, None), "wait"),
    (lambda app, data: app.create_image(np.zeros((2, 2, 3), np.uint8), is_srgb=1), "is_srgb"),
    (lambda app, data: app.create_image(np.zeros((2, 2, 3), np.uint8), True, "yes"), "keep_in_cpu"),
    (lambda app, data: app.set_all_scene_vis(1), "visible"),
    (lambda app, data: app.set_scene_vis([0], None), "visible"),
    (lambda app, data: app.opt.set_left_panel_vis(1), "enabled"),
    (lambda app, data: app.opt.set_lidar_point_vis(0), "visible"),
])
def test_switches_take_only_bools(launched, call, name):
    app, data = launched
    with pytest.raises(TypeError, match=f"^argument '{name}': "):
        call(app, data)
    assert not app.opt.is_left_panel_vis() and not app.opt.is_lidar_point_vis()


def test_text_arguments_of_another_type_name_the_argument(launched):
    app, _ = launched
    with pytest.raises(TypeError, match=r"^argument 'log_level': 'int' object cannot be converted to 'PyString'$"):
        velorin.render.RenderApp(log_level=5, headless=True)
    with pytest.raises(TypeError, match=r"^argument 'name': 'int' object cannot be converted to 'PyString'$"):
        app.get_texture_image(3)


def test_duplicate_system_capture_fails_at_take(launched):
    app, data = launched
    first = app.system_camera.capture()
    second = app.system_camera.capture()
    assert second.state == "done"
    with pytest.raises(RuntimeError, match="^Capture failed: Duplicate capture request for the same camera in the same frame$"):
        second.take_image()
    assert second.state == "closed"
    with pytest.raises(RuntimeError, match="The capture task has been closed"):
        second.take_image()
    app.sync(data, wait=True)
    assert first.take_image() is not None


def test_system_camera_view_checks(launched):
    camera = launched[0].system_camera
    with pytest.raises(ValueError, match="distance must be a positive finite value"):
        camera.set_view([math.nan, 0, 0], 0.0, 0.0, 0.0)
    with pytest.raises(ValueError, match="lookat, elevation, and azimuth must be finite values"):
        camera.set_view([0, 0, 0], 1.0, math.inf, 0.0)
    with pytest.raises(TypeError, match="lookat"):
        camera.set_view([0, 0], 1.0, 0.0, 0.0)


def test_system_camera_pose(launched):
    app, data = launched
    camera = app.system_camera
    camera.set_pose(position=[0.0, -2.0, 1.0], rotation=(0, 0, 0, 2))
    app.sync(data)
    app.sync(data)
    pose = camera.pose
    assert pose.shape == (7,) and pose.dtype == np.float32
    np.testing.assert_allclose(pose, [0, -2, 1, 0, 0, 0, 1], atol=1e-6)
    with pytest.raises(ValueError, match="rotation"):
        camera.set_pose(rotation=[0, 0, 0, 0])
    assert camera.active is True
    with pytest.raises(TypeError, match="argument 'flag'"):
        camera.active = 1
    with pytest.raises(AttributeError, match="can't delete attribute"):
        del camera.active


def test_system_render_target_sizes_the_capture():
    """An image target set on the model before its launch gives the system camera's captures that size."""
    model = load(REPO / "models" / "boxes_capsules.kvr.json")
    model.cameras.set_system_render_target("image", 200, 100)
    data = velorin.SceneData(model)
    model.step(data)
    with render.RenderApp(headless=True) as app:
        app.launch(model, render_settings=render.RenderSettings(False, False, False, False, True))
        app.sync(data)
        task = app.system_camera.capture()
        app.sync(data, wait=True)
        assert task.take_image().pixels.shape[:2] == (100, 200)


def test_image_pixels_and_save(launched, tmp_path):
    app, data = launched
    image = capture_world(app, data, 0)
    height, width = image.pixels.shape[:2]
    with pytest.raises(render.InvalidArgumentError,
                       match=rf"pixels dimensions \({height}x{width}\) must match current image dimensions "
                             rf"\({width}x{height}\)"):
        image.pixels = np.zeros((width, height, 4), np.uint8)
    with pytest.raises(render.InvalidArgumentError, match="pixels must be a 3D array, got 2 dimensions"):
        image.pixels = np.zeros((height, width), np.uint8)
    with pytest.raises(render.InvalidArgumentError, match="pixels array must be contiguous in memory"):
        image.pixels = np.zeros((height, width, 4), np.uint8, order="F")
    with pytest.raises(TypeError, match="pixels"):
        image.pixels = np.zeros((height, width, 4), np.float32)
    with pytest.raises(AttributeError, match="can't delete attribute"):
        del image.pixels
    rgb = np.full((height, width, 3), 7, np.uint8)
    image.pixels = rgb
    assert image.pixels.shape == (height, width, 3)
    assert np.array_equal(image.pixels, rgb)
    with pytest.raises(OSError, match="Failed to determine image format: "):
        image.save_to_disk(str(tmp_path / "x.qqq"))
    assert not (tmp_path / "x.qqq").exists()
    with pytest.raises(ValueError, match="^argument 'path': embedded null byte$"):
        image.save_to_disk(str(tmp_path / "x.png\0.qqq"))
    assert not (tmp_path / "x.png").exists()
    image.save_to_disk(str(tmp_path / "x.png"))
    assert (tmp_path / "x.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    with pytest.raises(OSError, match="Failed to save image to disk: "):
        image.save_to_disk(str(tmp_path / "missing" / "x.png"))


def test_before_launch_and_after_close(red_model):
    app = render.RenderApp(log_level="debug", headless=True)
    try:
        with pytest.raises(render.OtherRenderError) as raised:
            app.sync(None)
        assert str(raised.value) == "Render app is not launched, please call `launch` a model file first"
        assert app.get_camera(0) is None
        with pytest.raises(render.OtherRenderError) as raised:
            app.launch(red_model, batch=0)
        assert str(raised.value) == "Unknown error:repeat must be greater than 0"
        with pytest.raises(render.OtherRenderError) as raised:
            app.launch(red_model, batch=2, render_offset=[[0, 0, 0]])
        assert str(raised.value) == "Unknown error:repeat and scene_options length must be same"
        with pytest.raises(TypeError, match="Can't extract `str` to `Vec`"):
            app.launch(red_model, render_offset="abc")
        with pytest.raises(TypeError):
            app.launch(red_model, render_offset=[[0, 0]])
        with pytest.raises(TypeError, match="argument 'render_settings'"):
            app.launch(red_model, render_settings=True)
        with pytest.raises(TypeError, match="argument 'model'"):
            app.launch(None)
        # A failed launch still records the model: sync reaches the service.
        app.sync(None)
        assert not app.is_closed
    finally:
        app.close()
    assert app.close() is None
    assert app.is_closed
    # Not None: its capture would fail as an AttributeError.
    with pytest.raises(render.RenderClosedError, match="^Render app is closed$"):
        app.get_camera(0)
    app.set_all_scene_vis(True)
    app.opt.set_group_vis(0, True)
    assert not app.opt.is_left_panel_vis()
    with pytest.raises(Exception, match="got 9"):
        app.opt.set_group_vis(9, True)
    assert app.system_camera.pose.tolist() == [0.0] * 7
    app.system_camera.set_view([0, 0, 0], 1.0, 0.0, 0.0)
    with pytest.raises(render.RenderClosedError, match="^Render app is closed$"):
        app.sync(None)
    with pytest.raises(render.RenderClosedError):
        app.launch(red_model)
    with pytest.raises(render.RenderClosedError):
        app.system_camera.capture()


def test_exit_suppresses_only_render_closed(closed_app):
    assert closed_app.__exit__(render.RenderClosedError, None, None) is True
    assert closed_app.__exit__(render.RenderError, None, None) is False
    assert closed_app.__exit__(None, None, None) is False
    with closed_app as entered:
        assert entered is closed_app
        closed_app.sync(None)
    with pytest.raises(KeyError):
        with closed_app:
            raise KeyError("k")


def green_pixels(pixels):
    p = pixels.astype(int)
    return int(((p[..., 1] > 150) & (p[..., 0] < 80) & (p[..., 2] < 80)).sum())


def test_gizmos_drawn_until_the_next_sync(launched):
    app, data = launched
    gizmos = app.gizmos
    assert gizmos is not app.gizmos
    gizmos.line_width = 8.0

    def draw():
        gizmos.draw_line([-0.6, -0.3, 0.2], [-0.6, 0.3, 0.2], render.Color.rgb(0, 1, 0))
        gizmos.draw_axes()
        gizmos.draw_grid((0, 0, 0), (0, 0, 0, 2))
        gizmos.draw_sphere(0.1, np.array([0.5, 0.0, 0.5]))
        gizmos.draw_cuboid([0.1, 0.1, 0.1], [0, 0, 1], [0, 0, 0, 1], color=render.Color.white())
        gizmos.draw_cylinder(0.1, 0.05, [0, 0, 1], [0, 0, 0, 1])
        gizmos.draw_capsule(half_height=0.1, radius=0.05, pos=[0, 0, 1], rot=[0, 0, 1, 1])
        gizmos.draw_ray([0, 0, 1], [0, 0, 1])
        gizmos.draw_arrow([0, 0, 1], [0, 0, 2])
        gizmos.draw_rect(0.2, 0.1, [0, 0, 1], [0, 0, 0, 1])

    assert green_pixels(capture_world(app, data, 0, draw).pixels) > 100
    # Not redrawn before the next sync: gone.
    assert green_pixels(capture_world(app, data, 0).pixels) == 0
    gizmos.line_width = 80.0
    gizmos.line_width = 2.0
    gizmos.draw_collider = True
    gizmos.draw_collider = False
    gizmos.draw_convex_collider = False
    gizmos.draw_joint = False
    gizmos.draw_site = False
    gizmos.collider_color = render.Color.rgb(0, 1, 0)
    gizmos.joint_color = render.Color.rgb(1, 1, 0)
    gizmos.joint_size = 0.1


def test_line_width_changes_the_drawn_lines(launched, tmp_path):
    app, data = launched
    gizmos = app.gizmos

    def line():
        gizmos.draw_line([-0.6, -0.3, 0.2], [-0.6, 0.3, 0.2], render.Color.rgb(0, 1, 0))

    counts = []
    try:
        for width in (0.0, 10.0, 80.0):  # 0 draws the thinnest line, 80 is held at 50
            gizmos.line_width = width
            image = capture_world(app, data, 0, line)
            image.save_to_disk(str(tmp_path / f"width_{int(width)}.png"))
            counts.append(green_pixels(image.pixels))
    finally:
        gizmos.line_width = 2.0
    # Square pens along a slanted line: a pen of w pixels covers about w times the thinnest one's pixels, and
    # more at the ends.
    assert counts[0] > 0
    assert 8 * counts[0] < counts[1] < 20 * counts[0], counts
    assert 4 * counts[1] < counts[2] < 8 * counts[1], counts


def test_gizmo_argument_errors(launched):
    gizmos = launched[0].gizmos
    red = render.Color.rgb(1, 0, 0)
    cases = [
        (lambda: gizmos.draw_sphere(0.1, [0, 0]), ValueError, "expected a sequence of length 3 (got 2)"),
        (lambda: gizmos.draw_sphere(0.1, 5), TypeError, "'int' object cannot be converted to 'Sequence'"),
        (lambda: gizmos.draw_sphere("r", [0, 0, 0]), TypeError, "argument 'radius'"),
        (lambda: gizmos.draw_line([0, 0, 0], [1, 0, 0], (1, 0, 0)), TypeError, "argument 'color'"),
        (lambda: gizmos.draw_line([0, 0, 0], [1, 0, 0], render.Color.rgb(2, 0, 0)), ValueError,
         "Color must be in the range 0.0..=1.0:[2.0, 0.0, 0.0, 1.0]"),
        (lambda: gizmos.draw_cuboid([1, 1, 1], [0, 0, 0], [0, 0, 1]), ValueError,
         "expected a sequence of length 4 (got 3)"),
        (lambda: gizmos.draw_cuboid([1, 1, 1], [0, 0, 0], [0, 0, 0, 0], red), ValueError, "rot"),
        (lambda: gizmos.draw_grid([0, 0, 0], [0, 0, 0, 1], x_count=-1), OverflowError, "argument 'x_count'"),
        (lambda: gizmos.draw_grid([0, 0, 0], [0, 0, 0, 1], y_count=2**32), OverflowError, "argument 'y_count'"),
        # Counts of a million made the service build trillions of segments, which ended its thread.
        (lambda: gizmos.draw_grid([0, 0, 0], [0, 0, 0, 1], x_count=10**6, y_count=10**6, z_count=10**6), ValueError,
         "a grid of 1000000 x 1000000 x 1000000 cells draws 2999994000003 lines, more than the 1000000 a grid may "
         "draw"),
        (lambda: gizmos.draw_axes(length="x"), TypeError, "argument 'length'"),
        (lambda: setattr(gizmos, "draw_joint", 1), TypeError, "argument 'flag'"),
        (lambda: setattr(gizmos, "line_width", "w"), TypeError, "argument 'width'"),
        (lambda: setattr(gizmos, "joint_color", render.Color.rgb(0, 0, 1.5)), ValueError, "Color must be in"),
        (lambda: delattr(gizmos, "line_width"), AttributeError, "can't delete attribute"),
        (lambda: gizmos.line_width, AttributeError, ""),
    ]
    for call, error, text in cases:
        with pytest.raises(error) as raised:
            call()
        assert text in str(raised.value)


def test_gizmos_of_a_closed_app(closed_app):
    gizmos = closed_app.gizmos
    with pytest.raises(render.RenderClosedError, match="^Render app is closed$"):
        gizmos.draw_line([0, 0, 0], [1, 0, 0])
    gizmos.line_width = 3.0
    gizmos.joint_color = render.Color.white()


CAMERA_SCENE = """<mujoco><worldbody>
  <light pos="0 -2 2" dir="0 1 -0.5"/>
  <camera name="front" pos="0 -2 0.5" euler="90 0 0"/>
  <body name="box" pos="0 0 0.5"><freejoint/><geom type="box" size="0.2 0.2 0.2" rgba="1 0 0 1"/></body>
</worldbody></mujoco>"""


@pytest.fixture(scope="module")
def camera_app():
    model = velorin.load_mjcf_str(CAMERA_SCENE)
    data = velorin.SceneData(model, [2])
    model.step(data)
    app = render.RenderApp(headless=True)
    app.launch(model, batch=2)
    app.sync(data)
    yield app, model, data
    app.close()


def test_a_scene_camera_after_close_says_the_app_is_closed():
    """The user's road: launch, close, then a capture of the model's camera; get_camera gave None and the
    capture an AttributeError. A camera taken before the close says so at its capture."""
    model = velorin.load_mjcf_str(CAMERA_SCENE)
    app = render.RenderApp(headless=True)
    app.launch(model)
    camera = app.get_camera(0)
    app.close()
    for call in (lambda: app.get_camera(0).capture(), camera.capture):
        with pytest.raises(render.RenderClosedError, match="^Render app is closed$"):
            call()


def test_scene_camera_capture(camera_app):
    app, model, data = camera_app
    camera = app.get_camera(0)
    assert isinstance(camera, render.RenderCamera)
    assert app.get_camera(1) is None
    with pytest.raises(OverflowError, match="^argument 'index': "):
        app.get_camera(-1)
    task = camera.capture()
    duplicate = camera.capture()
    with pytest.raises(RuntimeError) as raised:
        duplicate.take_image()
    assert str(raised.value) == "Capture failed: Duplicate capture request for the same camera in the same frame"
    app.sync(data, wait=True)
    pixels = task.take_image().pixels
    height, width = pixels.shape[:2]
    assert is_red(pixels[height // 2, width // 2])
    assert not is_red(pixels[2, 2])


def test_an_orthographic_scene_camera_is_named_as_not_drawn_and_the_next_camera_keeps_its_index():
    """An orthographic camera (looking away from the box) before the scene's perspective one: its capture says
    it is not drawn, naming it; camera 1 is the perspective camera, at its own pose, in every world."""
    scene = CAMERA_SCENE.replace("<worldbody>", '<worldbody><camera name="flat" pos="0 0 3" euler="180 0 0" '
                                                'orthographic="true" fovy="2"/>')
    model = velorin.load_mjcf_str(scene)
    data = velorin.SceneData(model, [2])
    model.step(data)
    with render.RenderApp(headless=True) as app:
        app.launch(model, batch=2)
        app.sync(data)
        flat, front = app.get_camera(0).capture(), app.get_camera(1).capture()
        app.sync(data, wait=True)
        with pytest.raises(RuntimeError) as raised:
            flat.take_image()
        pixels = front.take_image().pixels
    assert str(raised.value) == ('Capture failed: Scene camera (0, 0) "flat" is orthographic: orthographic scene '
                                 'cameras are not drawn')
    assert is_red(pixels[pixels.shape[0] // 2, pixels.shape[1] // 2])


def test_a_switched_off_cameras_capture_fails_with_the_capture_flows_error(camera_app):
    """A scene camera switched off is not drawn: its capture fails with the capture flow's own error text."""
    app, _, data = camera_app
    camera = app.get_camera(0)
    camera.active = False
    try:
        task = camera.capture()
        app.sync(data, wait=True)
        with pytest.raises(RuntimeError) as raised:
            task.take_image()
    finally:
        camera.active = True
    assert str(raised.value) == ("Capture failed: Failed to capture image: "
                                 "Failed to get necessary components on the target camera")
    task = camera.capture()
    app.sync(data, wait=True)
    pixels = task.take_image().pixels  # switched on again, it is drawn for its capture
    assert is_red(pixels[pixels.shape[0] // 2, pixels.shape[1] // 2])


def test_scene_camera_switches(camera_app, capfd):
    app, model, data = camera_app
    camera = app.get_camera(0)
    capfd.readouterr()
    camera.active = False
    camera.active = True
    # Both worlds' cameras are the scene's: switching one warns of nothing.
    assert "is not in the loaded scene" not in capfd.readouterr().err
    with pytest.raises(TypeError, match="argument 'flag'"):
        camera.active = "yes"
    with pytest.raises(AttributeError):
        camera.active
    with pytest.raises(AttributeError, match="can't delete attribute"):
        del camera.active
    app.set_main_camera(model.cameras[0])
    app.sync(data)
    app.set_main_camera(None)
    with pytest.raises(TypeError, match="argument 'camera'"):
        app.set_main_camera(0)
    app.set_scene_vis([1], False)
    app.set_all_scene_vis(True)
    with pytest.raises(TypeError, match="Can't extract `str` to `Vec`"):
        app.set_scene_vis("1", True)
    app.sync(data)


def test_created_images(camera_app):
    app, _, data = camera_app
    image = app.create_image(np.arange(48, dtype=np.uint8).reshape(4, 4, 3))
    assert np.array_equal(image.pixels, np.arange(48).reshape(4, 4, 3))
    image.pixels = np.full((4, 4, 4), 9, np.uint8)
    assert image.pixels.shape == (4, 4, 4)
    app.sync(data)
    with pytest.raises(render.InvalidArgumentError) as raised:
        image.pixels = np.zeros((4, 5, 3), np.uint8)
    assert str(raised.value) == "pixels dimensions (5x4) must match current image dimensions (4x4)"
    cases = [
        (np.zeros((4, 4), np.uint8), render.InvalidArgumentError, "pixels must be a 3D array, got 2 dimensions"),
        (np.zeros((4, 4, 2), np.uint8), render.InvalidArgumentError,
         "Invalid pixel data: Image must have 3 (RGB) or 4 (RGBA) channels, got 2"),
        (np.zeros((0, 4, 3), np.uint8), render.InvalidArgumentError,
         "Invalid pixel data: Image dimensions must be non-zero, got 4x0"),
        (np.zeros((4, 3, 3), np.uint8).transpose(1, 0, 2), render.InvalidArgumentError,
         "pixels array must be contiguous in memory"),
        (np.zeros((4, 4, 3), np.float32), TypeError, "argument 'pixels'"),
    ]
    for pixels, error, text in cases:
        with pytest.raises(error) as raised:
            app.create_image(pixels)
        assert str(raised.value).startswith(text)
    with pytest.raises(render.InvalidArgumentError, match="^No texture with name 'wood' found$"):
        app.get_texture_image("wood")


def test_images_of_a_closed_app(red_model):
    app = render.RenderApp(headless=True)
    image = app.create_image(np.zeros((2, 2, 4), np.uint8), is_srgb=False, keep_in_cpu=True)
    app.close()
    with pytest.raises(render.RenderClosedError):
        image.pixels
    with pytest.raises(render.RenderClosedError):
        image.pixels = np.zeros((2, 2, 4), np.uint8)
    with pytest.raises(render.RenderClosedError):
        app.create_image(np.zeros((2, 2, 4), np.uint8))
    with pytest.raises(render.RenderClosedError):
        app.get_texture_image("any")


def test_capture_equals_the_cpp_client(tmp_path):
    """The same scene, steps and view as render-service-demo's first world, saved as PNG: the same bytes."""
    demo = pathlib.Path(velorin.__file__).resolve().parents[1] / "velor-render" / "render-service-demo"
    scene = REPO / "models" / "boxes_capsules.kvr.json"
    subprocess.run([str(demo), str(scene), "--worlds", "1", "--out", str(tmp_path / "cpp")], check=True,
                   capture_output=True)
    model = load(scene)
    data = velorin.SceneData(model)
    model.step_n(data, 100)
    model.forward_kinematic(data)
    with render.RenderApp(headless=True) as app:
        app.launch(model, batch=1, render_offset=[[0, 0, 0]])
        app.sync(data)
        camera = app.system_camera
        camera.set_view([0, 0, 0.5], 2.5, -30, 90)
        task = camera.capture()
        app.sync(None, wait=True)
        task.take_image().save_to_disk(str(tmp_path / "python.png"))
    assert (tmp_path / "python.png").read_bytes() == (tmp_path / "cpp" / "world0.png").read_bytes()


WINDOWED = """
import sys, velorin
from velorin import render
model = velorin._load_model_from_mjcf_urdf_file(sys.argv[1])
data = velorin.SceneData(model, [2])
model.step(data)
with render.RenderApp(log_level="+3", fps=30) as app:
    app.launch(model, batch=2, render_offset=[[0, 0, 0], [3, 0, 0]])
    app.opt.set_left_panel_vis(True)
    app.sync(data)
    task = app.system_camera.capture()
    app.sync(data, wait=True)
    print("image", task.take_image().pixels.shape)
print("closed", app.is_closed)
"""


def test_windowed_app_under_xvfb():
    """A window on a virtual X server: launch, sync, capture, and the with block closes it."""
    ran = subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 1024x768x24", sys.executable, "-c", WINDOWED,
                          str(REPO / "models" / "boxes_capsules.kvr.json")],
                         capture_output=True, text=True, timeout=120, check=False)
    assert ran.returncode == 0, ran.stderr
    # The system camera draws the window's 3D view: a capture has that view's size.
    shape = ran.stdout.split("image (")[1].split(")")[0].split(", ")
    assert int(shape[0]) > 100 and int(shape[1]) > 100 and shape[2] == "4", ran.stdout
    assert "closed True" in ran.stdout


BESIDE_HEADLESS = """
import sys, numpy as np, velorin
from velorin import render
model = velorin._load_model_from_mjcf_urdf_file(sys.argv[1])
data = velorin.SceneData(model, [1])
model.step(data)
with render.RenderApp() as app:  # no frame rate: the window draws without pause
    app.launch(model, batch=1, render_offset=[[0, 0, 0]])
    app.opt.set_left_panel_vis(True)
    for _ in range(6):
        app.sync(data)
        # Each app's service draws with ImGui on a thread of its own.
        with render.RenderApp(headless=True) as other:
            other.create_image(np.zeros((2, 2, 3), np.uint8))
    app.sync(data, wait=True)
print("done")
"""


def test_windowed_app_beside_headless_apps():
    """Headless apps made and closed while a window draws its panels: each keeps to its own UI state."""
    ran = subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 1024x768x24", sys.executable, "-X", "faulthandler", "-c",
                          BESIDE_HEADLESS, str(REPO / "models" / "boxes_capsules.kvr.json")],
                         capture_output=True, text=True, timeout=120, check=False)
    assert ran.returncode == 0, ran.stderr
    assert "done" in ran.stdout


LOG_LEVELS = """
import sys
from velorin import render
for level in sys.argv[1:]:
    app = render.RenderApp(log_level=level, headless=True)
    print("level", level, file=sys.stderr, flush=True)
    app.close()
"""


# Info-level lines show for info, debug and trace; warn is the fall-back of any other text.
LEVELS_SHOWING_INFO = {"INFO": True, "3": True, "+3": True, "003": True, "Debug": True, "+0004": True, "5": True,
                       "error": False, "1": False, "warn": False, "0": False, "6": False, "+": False, "-3": False,
                       "3.0": False, "loud": False}


def test_log_level_names_and_numbers():
    ran = subprocess.run([sys.executable, "-c", LOG_LEVELS, *LEVELS_SHOWING_INFO], capture_output=True, text=True,
                         timeout=300, check=False)
    assert ran.returncode == 0, ran.stderr
    closes = ("\n" + ran.stderr).split("\nlevel ")[1:]
    assert [c.split("\n")[0] for c in closes] == list(LEVELS_SHOWING_INFO)
    shown = {c.split("\n")[0]: "Stopping render app..." in c for c in closes}
    assert shown == LEVELS_SHOWING_INFO


def test_constructor_arguments():
    with pytest.raises(TypeError):
        render.RenderApp(log_level=3)
    with pytest.raises(OverflowError, match="^argument 'fps': "):
        render.RenderApp(headless=True, fps=-1)
    with pytest.raises(OverflowError, match="^argument 'fps': "):
        render.RenderApp(headless=True, fps=2 ** 32)
    with pytest.raises(TypeError, match="^argument 'headless': "):
        render.RenderApp(headless=1)
    with pytest.raises(TypeError):
        render.RenderApp(headless=True, fps="30")


def test_capture_task_outliving_its_app():
    app = render.RenderApp(headless=True)
    task = app.system_camera.capture()
    assert task.state == "pending"
    app.close()
    assert task.state == "closed"
    with pytest.raises(RuntimeError, match="^The render app has been closed$"):
        task.take_image()
    del task
    assert app.is_closed


@pytest.mark.parametrize("rgb, text", [
    ((2, 0, 0), "[2.0, 0.0, 0.0, 1.0]"),
    ((0.1, 1.5, -1), "[0.1, 1.5, -1.0, 1.0]"),
    ((math.nan, 0, 0), "[NaN, 0.0, 0.0, 1.0]"),
])
def test_colour_range_text(launched, rgb, text):
    with pytest.raises(ValueError) as raised:
        launched[0].gizmos.draw_sphere(0.1, [0, 0, 0], render.Color.rgb(*rgb))
    assert str(raised.value) == "Color must be in the range 0.0..=1.0:" + text
