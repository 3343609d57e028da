"""Damaged and hostile files through the scene loaders: each one that used to
crash the process, exhaust its memory or fail without a text now gets a clean
error that names what is wrong."""
import struct

import pytest

import velorin

MESH_SCENE = (
    '<mujoco><asset><mesh name="m" file="{}"/></asset>'
    '<worldbody><body><freejoint/><geom type="mesh" mesh="m"/></body></worldbody></mujoco>'
)


def load_mesh_file(tmp_path, name, content):
    (tmp_path / name).write_bytes(content)
    scene = tmp_path / "scene.xml"
    scene.write_text(MESH_SCENE.format(name))
    return velorin._load_model_from_mjcf_urdf_file(str(scene))


def collada(primitives, positions='<float_array id="pa" count="9">0 0 0 1 0 0 0 1 0</float_array>'):
    return (
        '<?xml version="1.0"?><COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">'
        '<library_geometries><geometry id="g"><mesh><source id="p">' + positions + '<technique_common>'
        '<accessor source="#pa" count="3" stride="3"><param name="X" type="float"/><param name="Y" type="float"/>'
        '<param name="Z" type="float"/></accessor></technique_common></source><vertices id="v">'
        '<input semantic="POSITION" source="#p"/></vertices>' + primitives + '</mesh></geometry>'
        '</library_geometries><library_visual_scenes><visual_scene id="s"><node id="n">'
        '<instance_geometry url="#g"/></node></visual_scene></library_visual_scenes>'
        '<scene><instance_visual_scene url="#s"/></scene></COLLADA>'
    ).encode()


TRIANGLE = '<triangles count="1"><input semantic="VERTEX" source="#v" offset="0"/><p>0 1 2</p></triangles>'


@pytest.mark.parametrize(
    "content, text",
    [
        # The Collada reader's assertion ended the process.
        (collada('<triangles count="90"><input semantic="VERTEX" source="#v" offset="0"/></triangles>'),
         '<triangles> in "g" has 0 <p> lists for its count 90'),
        # It read the positions of a source without an array: a segmentation fault.
        (collada(TRIANGLE, positions=""), '<accessor> names "#pa", which is no array of the document'),
        # It reserved the count before reading: 2^31 values took gigabytes.
        (collada(TRIANGLE, positions='<float_array id="pa" count="2147483648">0 0 0</float_array>'),
         '<float_array> count="2147483648" is more than the file\'s'),
    ],
    ids=["short_triangles", "source_without_array", "huge_array_count"],
)
def test_collada_files_the_reader_cannot_take_are_refused(tmp_path, content, text):
    with pytest.raises(RuntimeError, match="mesh.dae") as raised:
        load_mesh_file(tmp_path, "mesh.dae", content)
    assert text in str(raised.value)


def glb(json_bytes):
    json_bytes += b" " * (-len(json_bytes) % 4)
    return struct.pack("<4sII", b"glTF", 2, 20 + len(json_bytes)) + struct.pack("<I4s", len(json_bytes), b"JSON") + json_bytes


def test_mesh_reader_texts_that_are_not_utf8_still_reach_python(tmp_path):
    # The JSON reader quotes the bytes it stopped at; they used to make the
    # exception's text empty.
    with pytest.raises(RuntimeError, match=r"invalid content: <.*\ufffd.*> at file .*bad\.glb"):
        load_mesh_file(tmp_path, "bad.glb", glb(b'{"asset\xff": 1}'))
