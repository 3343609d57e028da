"""What a scene material's fields and a point light's bulb radius do to the render app's picture (lavapipe),
read by its pixels: each field against the same scene without it."""

import json
import struct
import zlib

import numpy as np
import pytest

import velorin
from velorin import render

from conftest import load
from render_scenes import DIMMED, sun, system_camera_rgb


def plate_scene(directory, plate):
    """directory/plate.kvr.json: a 0.6 x 0.6 plate of the scene material fields `plate` (over a light grey
    diffuse one) 0.4 above a red ground, under a sun from almost straight above, loaded."""
    directory.mkdir()

    def geom(name, z, size, material):
        return {"name": name, "shape": "Box", "size": size, "position": [0, 0, z],
                "visual": {"material": material, "group": 0}}

    materials = {"ground": {"name": "ground", "color": [0.9, 0.1, 0.1, 1], "roughness": 1.0, "metallic": 0.0},
                 "plate": dict({"color": [0.8, 0.8, 0.8, 1], "roughness": 1.0, "metallic": 0.0}, **plate,
                               name="plate")}
    scene = {"name": "plate", "visual": dict(DIMMED), "assets": {"materials": materials},
             "hierarchy": {"bodies": [{"link": {"name": "table", "local_translation": [0, 0, 0], "geoms": [
                 geom("ground", 0.0, [1.0, 1.0, 0.01], "ground"), geom("plate", 0.4, [0.3, 0.3, 0.005], "plate")]}}],
                 "lights": [sun(3000.0, [0.05, 0.0, -1.0])]}}
    path = directory / "plate.kvr.json"
    path.write_text(json.dumps(scene))
    return load(path)


def plate_centre(directory, plate):
    """The plate's middle pixel (r, g, b) seen from 2 above."""
    image = system_camera_rgb(plate_scene(directory, plate), 2.0, -89.0, 90.0)
    h, w, _ = image.shape
    return image[h // 2, w // 2]


GLASS = {"transmisive": 1.0}
BLACK_GLOSS = {"color": [0, 0, 0, 1], "reflectance": 1.0, "roughness": 0.3}
GREY = {"color": [0.5, 0.5, 0.5, 1]}


def red_shows_through(changed, baseline):
    assert baseline[1] > 150, baseline  # the opaque plate: light grey
    assert changed[0] > 3 * changed[1] + 60, changed  # the red ground behind the glass


def less_comes_through(changed, baseline):
    # Index 2.4 reflects 17 % at normal incidence, index 1 nothing.
    assert changed[0] > 3 * changed[1] + 60, changed
    assert changed[0] + 8 < baseline[0], (changed, baseline)


def highlight_turns_blue(changed, baseline):
    assert baseline[0] > 100 and abs(int(baseline[0]) - int(baseline[2])) < 5, baseline  # the sun's white
    assert changed[0] < 30 and changed[2] > 100, changed


def ground_is_multiplied(changed, baseline):
    assert baseline[1] > 100, baseline  # blending draws the grey over the ground
    assert changed[1] < 30 and 100 < changed[0] < 230, changed  # the red ground, darkened


@pytest.mark.parametrize("baseline, changed, check", [
    pytest.param({}, GLASS, red_shows_through, id="transmisive"),
    pytest.param(GLASS, dict(GLASS, ior=2.4), less_comes_through, id="ior"),
    pytest.param(BLACK_GLOSS, dict(BLACK_GLOSS, specular_color=[0, 0, 1, 1]), highlight_turns_blue,
                 id="specular_color"),
    pytest.param(dict(GREY, alpha_mode="Blend"), dict(GREY, alpha_mode="Multiply"), ground_is_multiplied,
                 id="multiply"),
])
def test_a_material_field_changes_the_picture_as_it_says(tmp_path, baseline, changed, check):
    check(plate_centre(tmp_path / "changed", changed), plate_centre(tmp_path / "baseline", baseline))


# A point light 1.2 above a floor and a 0.6 high post at x = 0.6 beside it, seen from straight above.
BULB = """<mujoco>
<visual><headlight active="0" ambient="0 0 0" diffuse="0 0 0" specular="0 0 0"/></visual>
<worldbody>
  <camera name="top" pos="0 0 3" resolution="128 128" fovy="60"/>
  <geom type="plane" size="3 3 0.1" rgba="0.8 0.8 0.8 1"/>
  <geom type="box" pos="0.6 0 0.3" size="0.1 0.1 0.3" rgba="0.5 0.5 0.5 1"/>
  <light type="point" pos="0 0 1.2" {radius} castshadow="true" intensity="100000"/>
</worldbody></mujoco>"""


def bulb_row(radius):
    """Brightness along the image's middle row, through the post's shadow, lit by a bulb of `radius`."""
    model = velorin.load_mjcf_str(BULB.replace("{radius}", radius))
    data = velorin.SceneData(model)
    model.step(data)
    with render.RenderApp(headless=True) as app:
        app.launch(model, render_settings=render.RenderSettings(False, True, False, False, True))
        app.sync(data)
        task = app.get_camera(0).capture()
        app.sync(data, wait=True)
        return task.take_image().pixels[64, :, :3].astype(int).sum(axis=1)


def test_a_point_lights_bulb_radius_softens_the_shadows_it_casts():
    """The post's shadow runs out from x = 0.6 (pixel 86): under a point its far end is cut sharp, under a bulb
    of radius 0.1 it fades over a penumbra; the shadow's start by the post stays dark, the floor before it lit
    alike."""
    point, bulb = bulb_row('bulbradius="0"'), bulb_row('bulbradius="0.1"')
    dark, lit = point[100], point[120]
    assert lit > dark + 300, (dark, lit)

    def penumbra(row):
        return int(((row[90:128] > dark + 30) & (row[90:128] < lit - 30)).sum())

    assert penumbra(bulb) >= penumbra(point) + 3, (point[90:128], bulb[90:128])
    assert bulb[100] < lit - 300
    np.testing.assert_allclose(bulb[10:70], point[10:70], atol=6)
    # Without the attribute the bulb is MJCF's 0.02: a point light's picture no more.
    assert not np.array_equal(bulb_row(""), point)


# A 2 m cube, every corner at texture coordinate (0.5, 0.5), drawn with the material of its MTL library.
MTL_CUBE = "mtllib cube.mtl\nusemtl m\n" + "".join(
    f"v {x} {y} {z}\n" for x in (-1, 1) for y in (-1, 1) for z in (-1, 1)) + "vt 0.5 0.5\n" + "".join(
    "f " + " ".join(f"{i}/1" for i in face) + "\n"
    for face in ((1, 3, 4, 2), (5, 6, 8, 7), (1, 2, 6, 5), (3, 7, 8, 4), (1, 5, 7, 3), (2, 4, 8, 6)))
URDF_CUBE = ('<robot name="r"><link name="b"><visual><geometry><mesh filename="cube.obj"/></geometry></visual>'
             '<inertial><mass value="1"/><inertia ixx="1" iyy="1" izz="1" ixy="0" ixz="0" iyz="0"/></inertial>'
             '</link></robot>')


def blue_png():
    """A 2 x 2 RGB PNG of pure blue."""
    raw = b"".join(b"\x00" + bytes([0, 0, 255]) * 2 for _ in range(2))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 2, 2, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def obj_cube_centre(directory, mtl):
    """The middle pixel of the cube of cube.obj with `mtl` as its library, through a URDF visual that names no
    material, so that the file's own material is drawn."""
    (directory / "textures").mkdir(parents=True)
    (directory / "textures" / "blue.png").write_bytes(blue_png())
    (directory / "cube.obj").write_text(MTL_CUBE)
    (directory / "cube.mtl").write_text("newmtl m\n" + mtl)
    (directory / "cube.urdf").write_text(URDF_CUBE)
    model = velorin._load_model_from_mjcf_urdf_file(str(directory / "cube.urdf"))
    pixels = system_camera_rgb(model, 8.0, -30.0, 45.0)
    return pixels[pixels.shape[0] // 2, pixels.shape[1] // 2]


@pytest.mark.parametrize("mtl, check", [
    ("", lambda c: abs(c[0] - c[2]) < 5 and c[0] > 100),  # no Kd: the grey of 0.5
    ("Kd 1 0 0\n", lambda c: c[0] > 200 and c[1] < 80 and c[2] < 80),
    ("Kd 0 0 0\nKe 0 1 0\n", lambda c: c[1] > 200 and c[0] < 80),  # emission shows on black
    ("Kd 1 0 0\nd 0.2\n", lambda c: 100 < c[0] < 230 and c[1] < 40),  # blended over the dark sky
    ("Kd 1 1 1\nmap_Kd textures\\blue.png\n", lambda c: c[2] > 150 and c[0] < 80 and c[1] < 80),
], ids=["default", "Kd", "Ke", "d", "map_Kd"])
def test_an_obj_files_mtl_material_is_drawn(tmp_path, mtl, check):
    centre = obj_cube_centre(tmp_path, mtl)
    assert check(centre.astype(int)), centre


def collada_cube(diffuse):
    """A closed cube of edge 1 whose effect has `diffuse` (its <diffuse> element, or nothing)."""
    corners = " ".join(f"{x} {y} {z}" for x in (-0.5, 0.5) for y in (-0.5, 0.5) for z in (-0.5, 0.5))
    faces = "0 2 3 0 3 1 4 5 7 4 7 6 0 1 5 0 5 4 2 6 7 2 7 3 0 4 6 0 6 2 1 3 7 1 7 5"
    return f"""<?xml version="1.0"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
 <library_effects><effect id="e"><profile_COMMON><technique sid="t"><lambert>{diffuse}</lambert></technique>
 </profile_COMMON></effect></library_effects>
 <library_materials><material id="m" name="m"><instance_effect url="#e"/></material></library_materials>
 <library_geometries><geometry id="cube"><mesh>
  <source id="p"><float_array id="pa" count="24">{corners}</float_array><technique_common>
   <accessor source="#pa" count="8" stride="3"><param name="X" type="float"/><param name="Y" type="float"/>
   <param name="Z" type="float"/></accessor></technique_common></source>
  <vertices id="v"><input semantic="POSITION" source="#p"/></vertices>
  <triangles material="s" count="12"><input semantic="VERTEX" source="#v" offset="0"/><p>{faces}</p></triangles>
 </mesh></geometry></library_geometries>
 <library_visual_scenes><visual_scene id="vs"><node id="n"><instance_geometry url="#cube"><bind_material>
  <technique_common><instance_material symbol="s" target="#m"/></technique_common></bind_material>
 </instance_geometry></node></visual_scene></library_visual_scenes>
 <scene><instance_visual_scene url="#vs"/></scene>
</COLLADA>
"""


def test_a_collada_material_without_a_diffuse_colour_is_drawn_in_the_defaults_grey(tmp_path):
    # The platform's Collada reader filled the missing colour with its own
    # grey of 0.6.
    centres = {}
    for name, diffuse in [("none", ""), ("half", "<diffuse><color>0.5 0.5 0.5 1</color></diffuse>"),
                          ("six_tenths", "<diffuse><color>0.6 0.6 0.6 1</color></diffuse>")]:
        (tmp_path / name).mkdir()
        (tmp_path / name / "cube.dae").write_text(collada_cube(diffuse))
        (tmp_path / name / "cube.urdf").write_text(URDF_CUBE.replace("cube.obj", "cube.dae"))
        model = velorin._load_model_from_mjcf_urdf_file(str(tmp_path / name / "cube.urdf"))
        pixels = system_camera_rgb(model, 8.0, -30.0, 45.0)
        centres[name] = pixels[pixels.shape[0] // 2, pixels.shape[1] // 2]
    assert np.abs(centres["none"] - centres["half"]).max() <= 2, centres
    assert (centres["six_tenths"] - centres["half"]).min() >= 8, centres
