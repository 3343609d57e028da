"""A scene's light probe in the render app (lavapipe): a camera inside the probe's box sees by its cube,
and the objects inside the box are lit by it wherever the camera is."""

import json

import numpy as np

import velorin
from conftest import load
from render_scenes import one_geom_scene, system_camera_rgb
from test_render_environment import write_hdr


def write_probe_textures(directory):
    """A grey sky panorama and a probe cube of a blue sky baked from a panorama; their texture records."""
    directory.mkdir()
    write_hdr(directory / "sky.hdr", np.full((32, 64, 3), 1.0))
    blue = np.zeros((32, 64, 3))
    blue[..., 2] = 12.0
    write_hdr(directory / "blue.hdr", blue)
    velorin._bake_ibl_map(str(directory / "blue.hdr"), str(directory / "room"), sample_count=16)
    return {
        "sky": {"type_": "EnvHDR", "color_space": "Linear", "gen_mipmaps": False, "compress": False,
                "source": {"File": "sky.hdr"}},
        "room": {"type_": "Probe", "color_space": "Linear", "gen_mipmaps": False, "compress": False,
                 "source": {"File": "room/specular.ktx2"}},
    }


def probed_scene(directory, probe_scale, ball_heights=(0.0,), probe_height=0.0):
    """Smooth metal balls (radius 0.5, or 0.4 for several) at ball_heights on z under a grey sky, without the
    head light (whose highlight would whiten their centres); with probe_scale, a probe of that box size centred
    at probe_height on z, whose specular cube is a blue sky."""
    textures = write_probe_textures(directory)
    radius = 0.5 if len(ball_heights) == 1 else 0.4
    one_geom_scene(directory, "ball", "Sphere", [radius] * 3,
                   {"color": [0.9, 0.9, 0.9, 1], "roughness": 0.1, "metallic": 1.0}, textures)
    path = directory / "ball.kvr.json"
    scene = json.loads(path.read_text())
    bodies = scene["hierarchy"]["bodies"]
    first = json.dumps(bodies[0])
    bodies.clear()
    for k, z in enumerate(ball_heights):
        body = json.loads(first.replace('"ball', f'"ball{k}'))
        body["link"]["local_translation"] = [0, 0, z]
        bodies.append(body)
    scene["visual"]["head_light"]["luminous_power"] = 0.0
    if probe_scale is not None:
        scene["visual"]["probes"] = [{"texture": "room", "position": [0, 0, probe_height], "scale": [probe_scale] * 3}]
    path.write_text(json.dumps(scene))
    return load(path)


def is_blue(pixel):
    return pixel[2] > pixel[0] + 30


def is_grey(pixel):
    return abs(pixel[2] - pixel[0]) <= 2


def test_a_camera_inside_the_probes_box_sees_by_the_probes_cube(tmp_path):
    inside = system_camera_rgb(probed_scene(tmp_path / "inside", 7.0), 3.0, 0.0, 90.0)
    bare = system_camera_rgb(probed_scene(tmp_path / "bare", None), 3.0, 0.0, 90.0)
    h, w, _ = inside.shape
    ball, seen = inside[h // 2, w // 2], bare[h // 2, w // 2]
    assert ball[2] > seen[2] + 30 and is_blue(ball), (ball, seen)  # the blue sky reflected
    assert is_grey(seen), seen


def test_a_ball_inside_the_probes_box_reflects_the_probe_and_one_outside_the_sky(tmp_path):
    # The box (side 1.2 about z = 0.7) holds the upper ball's centre, not the lower one's nor the camera.
    heights = (0.7, -0.7)
    probed = system_camera_rgb(probed_scene(tmp_path / "probed", 1.2, heights, 0.7), 4.0, 0.0, 90.0)
    bare = system_camera_rgb(probed_scene(tmp_path / "bare", None, heights), 4.0, 0.0, 90.0)
    h, w, _ = probed.shape
    # Half the view's height at the balls' distance is 4 tan(22.5 deg) = 1.66 scene units.
    rows = [round(h / 2 * (1 - z / 1.66)) for z in heights]
    upper, lower = probed[rows[0], w // 2], probed[rows[1], w // 2]
    assert is_blue(upper) and is_grey(bare[rows[0], w // 2]), (upper, bare[rows[0], w // 2])
    assert is_grey(lower), lower
    assert np.abs(lower - bare[rows[1], w // 2]).max() <= 2, (lower, bare[rows[1], w // 2])


def test_a_probe_stands_in_every_world_at_its_offset(tmp_path):
    # Two worlds side by side; the camera looks at the second world's ball, which the probe's box
    # (side 1.2 about the scene's origin) holds in that world's own frame.
    offsets = [[0.0, 0.0, 0.0], [3.0, 0.0, 0.0]]
    probed = system_camera_rgb(probed_scene(tmp_path / "probed", 1.2), 3.0, 0.0, 90.0, offsets, (3.0, 0.0, 0.0))
    bare = system_camera_rgb(probed_scene(tmp_path / "bare", None), 3.0, 0.0, 90.0, offsets, (3.0, 0.0, 0.0))
    h, w, _ = probed.shape
    ball, seen = probed[h // 2, w // 2], bare[h // 2, w // 2]
    assert is_blue(ball) and is_grey(seen), (ball, seen)
