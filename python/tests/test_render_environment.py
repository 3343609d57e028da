"""A scene's environment panorama lights the render app's images (lavapipe): prefiltered on the device."""

import math
import struct

import numpy as np

from render_scenes import one_geom_scene, system_camera_rgb


def write_hdr(path, rgb):
    """rgb (h, w, 3) floats as a flat (not run-length coded) Radiance picture."""
    h, w, _ = rgb.shape
    body = bytearray()
    for r, g, b in rgb.reshape(-1, 3):
        top = max(r, g, b)
        if top < 1e-32:
            body += bytes(4)
            continue
        mantissa, exponent = math.frexp(top)
        scale = mantissa * 256.0 / top
        body += bytes([int(r * scale), int(g * scale), int(b * scale), exponent + 128])
    path.write_bytes(b"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n" + f"-Y {h} +X {w}\n".encode() + bytes(body))


def sphere_scene(directory, with_sky):
    """A dark grey diffuse ball; with_sky: under a panorama red above the horizon and green below."""
    directory.mkdir()
    sky = np.zeros((32, 64, 3))
    sky[:16, :, 0] = 3.0
    sky[16:, :, 1] = 3.0
    write_hdr(directory / "sky.hdr", sky)
    textures = {"sky": {"type_": "EnvHDR", "color_space": "Linear", "gen_mipmaps": False, "compress": False,
                        "source": {"File": "sky.hdr"}}} if with_sky else {}
    return one_geom_scene(directory, "ball", "Sphere", [0.5, 0.5, 0.5],
                          {"color": [0.2, 0.2, 0.2, 1], "roughness": 1.0, "metallic": 0.0}, textures)


def test_the_panorama_lights_the_ball_from_where_its_colours_are(tmp_path):
    """The sky adds red to the ball's upper half and green to its lower half, and nothing to the background."""
    lit = system_camera_rgb(sphere_scene(tmp_path / "sky", True), 3.0, 0.0, 90.0)
    bare = system_camera_rgb(sphere_scene(tmp_path / "bare", False), 3.0, 0.0, 90.0)
    added = lit - bare
    h, w, _ = lit.shape
    top, bottom = added[h // 2 - h // 8, w // 2], added[h // 2 + h // 8, w // 2]
    assert top[0] > 40 and top[0] > top[1] + 30, top
    assert bottom[1] > 40 and bottom[1] > bottom[0] + 30, bottom
    assert np.abs(added[:4, :4]).max() == 0


def mirror_scene(directory, file_name):
    """A mirror ball under a panorama file red above the horizon and blue below, as `file_name` (.hdr: float
    texels; .png: 8-bit sRGB ones)."""
    from test_render_textures import write_rgb_png

    directory.mkdir()
    sky = np.zeros((32, 64, 3))
    sky[:16, :, 0] = 1.0
    sky[16:, :, 2] = 1.0
    if file_name.endswith(".hdr"):
        write_hdr(directory / file_name, sky)
    else:
        write_rgb_png(directory / file_name, (sky * 255).astype(np.uint8))
    textures = {"sky": {"type_": "EnvHDR", "color_space": "Linear", "gen_mipmaps": False, "compress": False,
                        "source": {"File": file_name}}}
    return one_geom_scene(directory, "ball", "Sphere", [0.5, 0.5, 0.5],
                          {"color": [1, 1, 1, 1], "roughness": 0.0, "metallic": 1.0}, textures)


def test_an_8_bit_panorama_is_prefiltered_as_a_float_one_is(tmp_path):
    """The same sky as a PNG and as a float picture: the mirror ball shows red above and blue below, pixel for
    pixel alike (1.0 and 255 are the same texel)."""
    png = system_camera_rgb(mirror_scene(tmp_path / "png", "sky.png"), 3.0, 0.0, 90.0)
    hdr = system_camera_rgb(mirror_scene(tmp_path / "hdr", "sky.hdr"), 3.0, 0.0, 90.0)
    h, w, _ = png.shape
    top, bottom = png[h // 2 - h // 8, w // 2], png[h // 2 + h // 8, w // 2]
    assert top[0] > top[2] + 20 and bottom[2] > bottom[0] + 20, (top, bottom)
    assert np.abs(png - hdr).max() <= 1


SKY = """<mujoco>
<asset><texture type="skybox" builtin="gradient" rgb1="0.9 0.3 0.1" rgb2="0.1 0.2 0.9" width="64" height="384"/></asset>
<worldbody>
  <light pos="0 0 3" dir="0 0 -1" directional="true"/>
  <geom type="plane" size="1 1 0.1" rgba="0.8 0.8 0.8 1"/>
  <geom type="box" pos="0 0 0.3" size="0.2 0.2 0.3" rgba="0.2 0.8 0.2 1"/>
</worldbody></mujoco>"""


def test_the_system_camera_shows_the_scenes_skybox():
    """Looking up: the sky overhead, its first colour (orange); looking level: orange above the horizon, blue
    below it. Never the blue-grey background of a scene without a sky (whose green is high)."""
    import velorin

    model = velorin.load_mjcf_str(SKY)
    up = system_camera_rgb(model, 3.0, 60.0, 90.0)
    level = system_camera_rgb(model, 3.0, -1.0, 90.0)
    overhead, above, below = up[2, 2], level[2, 2], level[-3, 2]
    assert overhead[0] > 3 * overhead[2] and 2 * overhead[1] < overhead[0], overhead
    assert above[0] > above[2] and 2 * above[1] < above[0], above
    assert below[2] > below[0] and 2 * below[1] < below[2], below


# A sky file and a picture file named relative to the model's file, as MJCF models usually name them.
FILES_BESIDE = """<mujoco>
<asset>
  <texture type="skybox" file="sky.png" gridsize="3 4" gridlayout=".U..LFRB.D.."/>
  <texture name="cross" type="2d" file="cross.png"/>
  <material name="crossed" texture="cross"/>
</asset>
<worldbody>
  <light pos="0 0 3" dir="0 0 -1" directional="true"/>
  <geom type="box" size="0.3 0.3 0.3" material="crossed"/>
</worldbody></mujoco>"""


def test_textures_named_beside_the_model_show_in_a_capture(tmp_path):
    """A skybox file (a cross of six orange faces on a black sheet) and a 2D texture (a blue cross on white) named
    relative to the MJCF file: the capture shows the orange sky around the box and the blue cross on its faces."""
    import velorin
    from test_render_textures import write_rgb_png

    sheet = np.zeros((3 * 16, 4 * 16, 3), np.uint8)
    for row, column in ((0, 1), (1, 0), (1, 1), (1, 2), (1, 3), (2, 1)):
        sheet[16 * row:16 * row + 16, 16 * column:16 * column + 16] = (230, 120, 20)
    write_rgb_png(tmp_path / "sky.png", sheet)
    cross = np.full((64, 64, 3), 255, np.uint8)
    cross[24:40, :] = cross[:, 24:40] = (20, 40, 230)
    write_rgb_png(tmp_path / "cross.png", cross)
    (tmp_path / "model.xml").write_text(FILES_BESIDE)
    model = velorin._load_model_from_mjcf_urdf_file(str(tmp_path / "model.xml"))
    image = system_camera_rgb(model, 2.5, -30.0, 60.0)
    corner = image[:8, :8].reshape(-1, 3).mean(axis=0)
    assert corner[0] > 1.5 * corner[1] > 1.5 * corner[2], corner  # the sky's orange
    h, w, _ = image.shape
    middle = image[h // 4:3 * h // 4, w // 4:3 * w // 4].reshape(-1, 3)
    blue = (middle[:, 2] > middle[:, 0] + 60).sum()
    white = ((middle.min(axis=1) > 120) & (np.ptp(middle, axis=1) < 40)).sum()
    assert blue > 500 and white > 500, (blue, white)


HDR_SKY = """<mujoco>
<asset><texture type="skybox" file="sky.hdr"/><texture name="glow" type="2d" file="glow.hdr"/>
  <material name="glowing" texture="glow"/></asset>
<worldbody>
  <light pos="0 0 3" dir="0 0 -1" directional="true"/>
  <geom type="box" size="0.3 0.3 0.3" material="glowing"/>
</worldbody></mujoco>"""

HDR_SKY_CAPTURE = """
import sys
sys.path.insert(0, sys.argv[2])
import velorin
from render_scenes import system_camera_rgb
image = system_camera_rgb(velorin._load_model_from_mjcf_urdf_file(sys.argv[1]), 2.5, -30.0, 60.0)
print(*image[:8, :8].reshape(-1, 3).mean(axis=0))
"""


def test_a_radiance_hdr_skybox_and_texture_load_without_aborting(tmp_path):
    """A skybox and a 2D texture read from a Radiance HDR file are loaded by the image loader of HDR files with
    its own settings: the capture completes (the texture loader's settings once reached that loader and the
    app aborted freeing them). The capture runs in its own process, so that an abort fails this test alone."""
    import subprocess
    import sys
    from pathlib import Path

    for name in ("sky.hdr", "glow.hdr"):
        write_hdr(tmp_path / name, np.broadcast_to(np.array([0.9, 0.3, 0.05]), (16, 32, 3)))
    (tmp_path / "model.xml").write_text(HDR_SKY)
    run = subprocess.run([sys.executable, "-c", HDR_SKY_CAPTURE, str(tmp_path / "model.xml"),
                          str(Path(__file__).parent)], capture_output=True, text=True, timeout=240)
    assert run.returncode == 0, run.stderr[-2000:]
    assert np.isfinite(np.array(run.stdout.split()[-3:], float)).all()


def exr_attribute(name, kind, value):
    return name + b"\0" + kind + b"\0" + struct.pack("<i", len(value)) + value


def write_exr(path, names, width=2, height=2):
    """A scanline OpenEXR file without compression whose float channels have the given names (bytes)."""
    names = sorted(names)
    channels = b"".join(name + b"\0" + struct.pack("<iB3xii", 2, 0, 1, 1) for name in names) + b"\0"
    window = struct.pack("<4i", 0, 0, width - 1, height - 1)
    header = (b"\x76\x2f\x31\x01" + struct.pack("<i", 2) + exr_attribute(b"channels", b"chlist", channels)
              + exr_attribute(b"compression", b"compression", b"\0") + exr_attribute(b"dataWindow", b"box2i", window)
              + exr_attribute(b"displayWindow", b"box2i", window) + exr_attribute(b"lineOrder", b"lineOrder", b"\0")
              + exr_attribute(b"pixelAspectRatio", b"float", struct.pack("<f", 1.0))
              + exr_attribute(b"screenWindowCenter", b"v2f", struct.pack("<2f", 0.0, 0.0))
              + exr_attribute(b"screenWindowWidth", b"float", struct.pack("<f", 1.0)) + b"\0")
    line = struct.pack(f"<{width * len(names)}f", *([0.5] * (width * len(names))))
    start = len(header) + 8 * height
    offsets = b"".join(struct.pack("<Q", start + y * (8 + len(line))) for y in range(height))
    path.write_bytes(header + offsets + b"".join(struct.pack("<ii", y, len(line)) + line for y in range(height)))


EXR_TEXTURE = """<mujoco>
<asset><texture name="depth" type="2d" file="depth.exr"/><material name="m" texture="depth"/></asset>
<worldbody>
  <light pos="0 0 3" dir="0 0 -1" directional="true"/>
  <geom type="box" size="0.3 0.3 0.3" material="m"/>
</worldbody></mujoco>"""


def test_an_exr_texture_without_colour_channels_is_refused_showing_every_byte_of_their_names(tmp_path):
    """A texture whose channels are named "Z" and "\\xff" then the two bytes of "é": each byte is shown as the
    character of its code point ("ÿ", "Ã" and "©"; the byte 0xFF read as U+FFFD), and the scene still draws."""
    import subprocess
    import sys
    from pathlib import Path

    write_exr(tmp_path / "depth.exr", [b"Z\xff", "é".encode()])
    (tmp_path / "model.xml").write_text(EXR_TEXTURE)
    run = subprocess.run([sys.executable, "-c", HDR_SKY_CAPTURE, str(tmp_path / "model.xml"),
                          str(Path(__file__).parent)], capture_output=True, text=True, timeout=240)
    assert run.returncode == 0, run.stderr[-2000:]
    assert (f"Failed to load image {tmp_path / 'depth.exr'}: exr channel layout [Zÿ,Ã©] (deep=false) is not "
            "decodable; only RGB(A) and Y luminance layouts are supported") in run.stderr, run.stderr[-2000:]


HDR_SHEET_SKY = """<mujoco>
<asset><texture type="skybox" file="sky.hdr" gridsize="3 4" gridlayout=".U..LFRB.D.."/></asset>
<worldbody>
  <light pos="0 0 3" dir="0 0 -1" directional="true"/>
  <geom type="box" size="0.3 0.3 0.3" rgba="0.2 0.2 0.8 1"/>
</worldbody></mujoco>"""


def test_a_radiance_hdr_skybox_sheet_is_cut_into_its_cube(tmp_path):
    """A Radiance HDR sheet of six orange faces in a cross on black is cut by its grid as a PNG one is: the sky
    behind the box is orange (it was black: the flat float picture was never made a cube)."""
    import velorin

    sheet = np.zeros((3 * 16, 4 * 16, 3))
    for row, column in ((0, 1), (1, 0), (1, 1), (1, 2), (1, 3), (2, 1)):
        sheet[16 * row:16 * row + 16, 16 * column:16 * column + 16] = (0.9, 0.3, 0.05)
    write_hdr(tmp_path / "sky.hdr", sheet)
    (tmp_path / "model.xml").write_text(HDR_SHEET_SKY)
    model = velorin._load_model_from_mjcf_urdf_file(str(tmp_path / "model.xml"))
    for elevation, azimuth in ((-30.0, 60.0), (60.0, 90.0), (-60.0, 200.0)):
        corner = system_camera_rgb(model, 2.5, elevation, azimuth)[:8, :8].reshape(-1, 3).mean(axis=0)
        assert corner[0] > 100 and corner[0] > 1.5 * corner[1] > 1.5 * corner[2], (elevation, azimuth, corner)


CUT_SKY_CAPTURE = """
import sys
sys.path.insert(0, sys.argv[2])
import velorin
from render_scenes import system_camera_rgb
image = system_camera_rgb(velorin._load_model_from_mjcf_urdf_file(sys.argv[1]), 2.5, -30.0, 60.0)
print(*image[:8, :8].reshape(-1, 3).mean(axis=0))
"""


def test_a_radiance_hdr_skybox_cut_inside_its_pixels_is_refused_naming_it(tmp_path):
    """A skybox sheet cut after half its rows drew its missing faces black, as made-up texels: now the load
    fails naming the file and why, and the sky is drawn as without a skybox."""
    import subprocess
    import sys
    from pathlib import Path

    sheet = np.zeros((3 * 16, 4 * 16, 3))
    sheet[:] = (0.9, 0.3, 0.05)
    write_hdr(tmp_path / "sky.hdr", sheet)
    whole = (tmp_path / "sky.hdr").read_bytes()
    (tmp_path / "sky.hdr").write_bytes(whole[:len(whole) - 24 * 64 * 4])
    (tmp_path / "model.xml").write_text(HDR_SHEET_SKY)
    run = subprocess.run([sys.executable, "-c", CUT_SKY_CAPTURE, str(tmp_path / "model.xml"),
                          str(Path(__file__).parent)], capture_output=True, text=True, timeout=240)
    assert run.returncode == 0, run.stderr[-2000:]
    assert (f"Failed to load image {tmp_path / 'sky.hdr'}: Hdr decoding error: Radiance HDR file too short: its "
            "pixel data holds 24 of its 48 rows") in run.stderr, run.stderr[-2000:]
    corner = np.array(run.stdout.split()[-3:], float)
    assert corner[0] < 100, corner
