"""A scene's light probe in the render app (lavapipe): a camera inside the probe's box sees by its cube."""

import json

import numpy as np

import velorin
from conftest import load
from render_scenes import one_geom_scene, system_camera_rgb
from test_render_environment import write_hdr


def probed_scene(directory, probe_scale):
    """A smooth metal ball under a grey sky; with probe_scale, a probe of that box size about the
    origin whose specular cube is a blue sky baked from a panorama."""
    directory.mkdir()
    write_hdr(directory / "sky.hdr", np.full((32, 64, 3), 1.0))
    blue = np.zeros((32, 64, 3))
    blue[..., 2] = 12.0
    write_hdr(directory / "blue.hdr", blue)
    velorin._bake_ibl_map(str(directory / "blue.hdr"), str(directory / "room"), sample_count=16)
    textures = {
        "sky": {"type_": "EnvHDR", "color_space": "Linear", "gen_mipmaps": False, "compress": False,
                "source": {"File": "sky.hdr"}},
        "room": {"type_": "Probe", "color_space": "Linear", "gen_mipmaps": False, "compress": False,
                 "source": {"File": "room/specular.ktx2"}},
    }
    model = one_geom_scene(directory, "ball", "Sphere", [0.5, 0.5, 0.5],
                           {"color": [0.9, 0.9, 0.9, 1], "roughness": 0.1, "metallic": 1.0}, textures)
    if probe_scale is None:
        return model
    path = directory / "ball.kvr.json"
    scene = json.loads(path.read_text())
    scene["visual"] = {"probes": [{"texture": "room", "position": [0, 0, 0], "scale": [probe_scale] * 3}]}
    path.write_text(json.dumps(scene))
    return load(path)


def test_a_camera_inside_the_probes_box_sees_by_the_probes_cube(tmp_path):
    inside = system_camera_rgb(probed_scene(tmp_path / "inside", 7.0), 3.0, 0.0, 90.0)
    outside = system_camera_rgb(probed_scene(tmp_path / "outside", 2.0), 3.0, 0.0, 90.0)
    bare = system_camera_rgb(probed_scene(tmp_path / "bare", None), 3.0, 0.0, 90.0)
    h, w, _ = inside.shape
    ball, seen = inside[h // 2, w // 2], outside[h // 2, w // 2]
    assert ball[2] > seen[2] + 30 and ball[2] > ball[0] + 30, (ball, seen)  # the blue sky reflected
    assert abs(seen[2] - seen[0]) <= 2, seen  # the grey one
    assert np.array_equal(outside, bare)  # the box holds the ball, not the camera
