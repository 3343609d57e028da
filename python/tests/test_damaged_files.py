"""Damaged and hostile files through the scene loaders: each one that used to
crash the process, exhaust its memory or fail without a text now gets a clean
error that names what is wrong."""
import base64
import json
import os
import pathlib
import re
import struct
import threading
import zlib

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
        # Read wherever it sits, its "x" made the reader allocate without end.
        (collada(TRIANGLE).replace(b'<param name="X"', b'<triangles count="1"><p>0 x 2</p></triangles><param name="X"'),
         '<triangles> in "g" sits inside <accessor>, not directly in its <mesh>'),
        (collada(TRIANGLE.replace("</triangles>", "<extra><p>0 1.5 2</p></extra></triangles>")),
         '<p> in "g" sits inside <extra>, not directly in its <triangles>'),
    ],
    ids=["short_triangles", "source_without_array", "huge_array_count", "triangles_in_accessor", "list_in_extra"],
)
def test_collada_files_the_reader_cannot_take_are_refused(tmp_path, content, text):
    with pytest.raises(RuntimeError, match="mesh.dae") as raised:
        load_mesh_file(tmp_path, "mesh.dae", content)
    assert text in str(raised.value)


@pytest.mark.parametrize("content, text", [
    (b"\xff\xfe" + collada(TRIANGLE).decode().encode("utf-16-le") + b"\n", "UTF-16 text of {} bytes ends inside a code unit"),
    (b"\xfe\xff" + collada(TRIANGLE).replace(b'id="g"', b'id="@"').decode().encode("utf-16-be").replace(b"\0@", b"\xdc\0"),
     "UTF-16 text holds an unpaired surrogate U+DC00 at byte {}"),
], ids=["odd_byte_count", "lone_surrogate"])
def test_utf16_collada_files_that_are_not_whole_are_refused(tmp_path, content, text):
    at = content.find(b"\xdc\0")
    with pytest.raises(RuntimeError, match="mesh.dae") as raised:
        load_mesh_file(tmp_path, "mesh.dae", content)
    assert f'mesh.dae": ' + text.format(len(content) if at < 0 else at) in str(raised.value)


def glb(json_bytes):
    json_bytes += b" " * (-len(json_bytes) % 4)
    return struct.pack("<4sII", b"glTF", 2, 20 + len(json_bytes)) + struct.pack("<I4s", len(json_bytes), b"JSON") + json_bytes


def test_mesh_reader_texts_that_are_not_utf8_still_reach_python(tmp_path):
    # The JSON reader quotes the bytes it stopped at; they used to make the
    # exception's text empty.
    with pytest.raises(RuntimeError, match=r"invalid content: <.*\ufffd.*> at file .*bad\.glb"):
        load_mesh_file(tmp_path, "bad.glb", glb(b'{"asset\xff": 1}'))


def test_glb_buffers_shorter_than_their_views_are_refused_naming_the_buffer(tmp_path):
    # A buffer of byteLength 0 under views that read 168 bytes raised the C++
    # library's IndexError "vector::_M_range_check", naming no file or buffer.
    document = (
        b'{"asset":{"version":"2.0"},"buffers":[{"byteLength":0}],'
        b'"bufferViews":[{"buffer":0,"byteLength":144},{"buffer":0,"byteOffset":144,"byteLength":24}],'
        b'"accessors":[{"bufferView":0,"componentType":5126,"count":12,"type":"VEC3"},'
        b'{"bufferView":1,"componentType":5123,"count":12,"type":"SCALAR"}],'
        b'"meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1}]}]}'
    )
    content = bytearray(glb(document))
    content += struct.pack("<I4s", 168, b"BIN\0") + bytes(168)
    content[8:12] = struct.pack("<I", len(content))
    with pytest.raises(RuntimeError, match=r"buffer 0 has a byteLength of 0 at file .*empty_buffer\.glb"):
        load_mesh_file(tmp_path, "empty_buffer.glb", bytes(content))


def tetrahedron_gltf(view_offset):
    """A tetrahedron of four float positions (48 bytes) and twelve u16 indices,
    its positions' view at byte `view_offset` of a buffer that leads with 4
    spare bytes."""
    positions = struct.pack("<12f", 0, 0, 0, 0.1, 0, 0, 0, 0.1, 0, 0, 0, 0.1)
    indices = struct.pack("<12H", 0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3)
    data = bytes(4) + positions + indices
    return json.dumps({
        "asset": {"version": "2.0"},
        "buffers": [{"byteLength": len(data), "uri": "data:application/octet-stream;base64," + base64.b64encode(data).decode()}],
        "bufferViews": [{"buffer": 0, "byteOffset": view_offset, "byteLength": 48},
                        {"buffer": 0, "byteOffset": 52, "byteLength": 24}],
        "accessors": [{"bufferView": 0, "componentType": 5126, "count": 4, "type": "VEC3"},
                      {"bufferView": 1, "componentType": 5123, "count": 12, "type": "SCALAR"}],
        "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "indices": 1}]}],
    }).encode()


@pytest.mark.parametrize("offset, text", [
    # -1 and -96 read as 0 (the spare bytes as positions); 1 read every float
    # shifted across its neighbours.
    (-1, "buffer view 0 has a byteOffset of -1, which is no byte count"),
    (-96, "buffer view 0 has a byteOffset of -96, which is no byte count"),
    (1, "accessor 0 starts at byte 0 of buffer view 0, which starts at byte 1 of its buffer: both must be "
        "multiples of the component size 4"),
])
def test_gltf_view_offsets_that_are_no_byte_count_or_off_their_components_are_refused(tmp_path, offset, text):
    assert load_mesh_file(tmp_path, "good.gltf", tetrahedron_gltf(4)).num_geoms == 1
    with pytest.raises(RuntimeError) as raised:
        load_mesh_file(tmp_path, "shifted.gltf", tetrahedron_gltf(offset))
    assert re.search(re.escape(text) + r", at file .*shifted\.gltf", str(raised.value)), str(raised.value)


def interleaved_box(stride, binary):
    """A 0.2 m box whose POSITION and NORMAL accessors share one view, 24 bytes
    a vertex, with the given byteStride (None: absent)."""
    corners = [(x * 0.1, y * 0.1, z * 0.1) for x in (-1, 1) for y in (-1, 1) for z in (-1, 1)]
    faces = [0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1, 2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3]
    vertices = b"".join(struct.pack("<6f", *p, 0, 0, 1) for p in corners)
    data = vertices + struct.pack("<36H", *faces)
    view = {"buffer": 0, "byteLength": len(vertices)}
    if stride is not None:
        view["byteStride"] = stride
    document = {
        "asset": {"version": "2.0"}, "buffers": [{"byteLength": len(data)}],
        "bufferViews": [view, {"buffer": 0, "byteOffset": len(vertices), "byteLength": 72}],
        "accessors": [{"bufferView": 0, "componentType": 5126, "count": 8, "type": "VEC3"},
                      {"bufferView": 1, "componentType": 5123, "count": 36, "type": "SCALAR"},
                      {"bufferView": 0, "byteOffset": 12, "componentType": 5126, "count": 8, "type": "VEC3"}],
        "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "NORMAL": 2}, "indices": 1}]}],
    }
    if not binary:
        document["buffers"][0]["uri"] = "data:application/octet-stream;base64," + base64.b64encode(data).decode()
        return json.dumps(document).encode()
    content = bytearray(glb(json.dumps(document).encode()))
    content += struct.pack("<I4s", len(data), b"BIN\0") + data
    content[8:12] = struct.pack("<I", len(content))
    return bytes(content)


@pytest.mark.parametrize("binary", [False, True], ids=["gltf", "glb"])
def test_a_view_shared_by_interleaved_accessors_without_a_stride_is_refused(tmp_path, binary):
    # Read tightly packed, the normals came in as vertices: the 8 kg box loaded as a 1.333 kg mesh.
    name = "box.glb" if binary else "box.gltf"
    model = load_mesh_file(tmp_path, name, interleaved_box(24, binary))
    assert model.links[-1].mass == pytest.approx(8.0, rel=1e-4)
    for stride in (None, 0):
        with pytest.raises(RuntimeError) as raised:
            load_mesh_file(tmp_path, name, interleaved_box(stride, binary))
        assert re.search(r"buffer view 0 is shared by the overlapping accessors 0 and 2 without a byteStride, which "
                         r"glTF requires of a view that two accessors share, at file .*box\.gl", str(raised.value))


def test_gltf_indices_of_signed_shorts_are_refused_naming_their_type(tmp_path):
    # They were read as four-byte words: two shorts a word, the last word past the accessor's bytes.
    document = json.loads(tetrahedron_gltf(4))
    document["accessors"][1]["componentType"] = 5122
    with pytest.raises(RuntimeError) as raised:
        load_mesh_file(tmp_path, "signed.gltf", json.dumps(document).encode())
    assert re.search(r"indices of component type 5122 are no unsigned byte, short or int at file .*signed\.gltf "
                     r"mesh 0 primitive 0", str(raised.value)), str(raised.value)


def box_gltf(stride, glb):
    """A 0.2 m box (8 kg at density 1000) whose positions' view has the byteStride `stride`."""
    corners = [(x * 0.1, y * 0.1, z * 0.1) for x in (-1, 1) for y in (-1, 1) for z in (-1, 1)]
    faces = [0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1, 2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3]
    data = b"".join(struct.pack("<3f", *c) for c in corners) + struct.pack("<36H", *faces)
    document = {
        "asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}], "nodes": [{"mesh": 0}],
        "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "indices": 1}]}],
        "accessors": [{"bufferView": 0, "componentType": 5126, "count": 8, "type": "VEC3"},
                      {"bufferView": 1, "componentType": 5123, "count": 36, "type": "SCALAR"}],
        "bufferViews": [{"buffer": 0, "byteLength": 96, "byteStride": stride},
                        {"buffer": 0, "byteOffset": 96, "byteLength": 72}],
        "buffers": [{"byteLength": len(data)}],
    }
    if not glb:
        document["buffers"][0]["uri"] = "data:application/octet-stream;base64," + base64.b64encode(data).decode()
        return json.dumps(document).encode()
    text = json.dumps(document).encode()
    text += b" " * (-len(text) % 4)
    body = struct.pack("<II", len(text), 0x4E4F534A) + text + struct.pack("<II", len(data), 0x004E4942) + data
    return struct.pack("<III", 0x46546C67, 2, 12 + len(body)) + body


@pytest.mark.parametrize("glb", [False, True])
@pytest.mark.parametrize("stride, text", [
    # 4 read every vertex across the next (a 1.333 kg mesh); -12 and 12.5
    # read as tightly packed.
    (4, "with a byteStride of 4, which is less than its element size 12"),
    (-12, "with a byteStride of -12, which is no integer from 4 to 252"),
    (12.5, "with a byteStride of 12.5, which is no integer from 4 to 252"),
    (256, "with a byteStride of 256, which is no integer from 4 to 252"),
])
def test_gltf_strides_that_cannot_hold_their_element_are_refused(tmp_path, glb, stride, text):
    name = "box.glb" if glb else "box.gltf"
    model = load_mesh_file(tmp_path, name, box_gltf(12, glb))
    assert model.links[-1].mass == pytest.approx(8.0, rel=1e-4)
    with pytest.raises(RuntimeError) as raised:
        load_mesh_file(tmp_path, name, box_gltf(stride, glb))
    expected = re.escape("accessor 0 reads buffer view 0 " + text) + r", at file .*box\.gl"
    assert re.search(expected, str(raised.value)), str(raised.value)


def unblock_fifo_after(path, done):
    # Were the load to open the FIFO and wait for a writer, a writer lets it
    # go on (and fail the test) rather than hang.
    while not done.wait(10):
        try:
            os.close(os.open(path, os.O_WRONLY | os.O_NONBLOCK))
        except OSError:
            pass


@pytest.mark.parametrize("kind", ["folder", "fifo"])
def test_gltf_buffers_that_are_no_regular_file_are_refused(tmp_path, kind):
    # A folder gave "invalid content: <std::bad_alloc>"; a FIFO blocked the load.
    buffer = tmp_path / "buffer.bin"
    buffer.mkdir() if kind == "folder" else os.mkfifo(buffer)
    document = json.dumps({"asset": {"version": "2.0"}, "buffers": [{"byteLength": 12, "uri": "buffer.bin"}],
                           "bufferViews": [{"buffer": 0, "byteLength": 12}],
                           "accessors": [{"bufferView": 0, "componentType": 5126, "count": 1, "type": "VEC3"}],
                           "meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}]})
    done = threading.Event()
    guard = threading.Thread(target=unblock_fifo_after, args=(buffer, done))
    guard.start()
    try:
        with pytest.raises(RuntimeError) as raised:
            load_mesh_file(tmp_path, "m.gltf", document.encode())
    finally:
        done.set()
        guard.join()
    assert re.search(r"can't import buffer: <.*buffer\.bin : filesystem-backed file source is not a file> "
                     r"at file .*m\.gltf", str(raised.value))


def test_replicate_counts_beyond_the_element_budget_are_refused():
    # Accepted before, and copied one empty World at a time for hours.
    with pytest.raises(RuntimeError, match=r"replicate count 4294967296 of 1 elements each would take the model's "
                                           r"replicated elements above 1000000 at line: 1"):
        velorin.load_mjcf_str('<mujoco><worldbody><replicate count="4294967296"><geom size="1"/></replicate>'
                              "</worldbody></mujoco>")
    # Nested blocks multiply: 1,000 copies of 1,001 replicated geoms.
    with pytest.raises(RuntimeError, match=r"replicate count 1000 of 1001 elements each"):
        velorin.load_mjcf_str('<mujoco><worldbody><replicate count="1000"><replicate count="1001" sep="_">'
                              '<geom size="1"/></replicate></replicate></worldbody></mujoco>')


def test_replicated_bodies_beyond_the_memory_budget_are_refused_with_the_figure():
    # Ran out of a 4 GiB address space at the first step.
    with pytest.raises(RuntimeError, match=r"^failed to load scene, replicate count 200000: the scene's 200000 bodies, "
                                           r"200000 geometries and 1200000 degrees of freedom would take about 1431 "
                                           r"MiB for the model and one world, more than the 1024 MiB a scene may take "
                                           r"at line: 1"):
        velorin.load_mjcf_str('<mujoco><worldbody><replicate count="200000"><body><freejoint/><geom size="1"/>'
                              "</body></replicate></worldbody></mujoco>")


def test_replicated_bodies_whose_pile_would_pass_the_budget_are_refused_with_the_figure():
    # Within the spread budget, but piled at one point their first step took
    # about 4.3 GB (and std::bad_alloc where less was free).
    with pytest.raises(RuntimeError, match=r"^failed to load scene, replicate count 131000: the scene's 131000 bodies, "
                                           r"131000 geometries and 786000 degrees of freedom would take about 4112 MiB "
                                           r"for the model and one world when its 131000 moving geometries pile up "
                                           r"\(1048576 contacts\), more than the 4096 MiB a scene may take at line: 1"):
        velorin.load_mjcf_str('<mujoco><worldbody><replicate count="131000"><body><freejoint/><geom size="1"/>'
                              "</body></replicate></worldbody></mujoco>")


def test_many_replicated_and_plain_geoms_load():
    replicated = velorin.load_mjcf_str('<mujoco><worldbody><replicate count="16000" offset="0.3 0 0">'
                                       '<geom size="0.1"/></replicate></worldbody></mujoco>')
    plain = velorin.load_mjcf_str("<mujoco><worldbody>" + "".join(
        f'<geom size="0.1" pos="{0.3 * i} 0 0"/>' for i in range(16000)) + "</worldbody></mujoco>")
    assert len(replicated.geoms) == len(plain.geoms) == 16000


HFIELD_SCENE = ('<mujoco><asset><hfield name="h" {}/></asset>'
                '<worldbody><geom type="hfield" hfield="h"/></worldbody></mujoco>')


@pytest.mark.parametrize(
    "attributes, text",
    [
        ('nrow="2" ncol="2" elevation="0 1 0 1" size="1e-20 1 1 0.1"',
         "height field 'h' needs half-extents of at least 0.001 and a finite, non-negative height, has "
         "0.00000000000000000001 1 1"),
        ('nrow="2" ncol="2" elevation="0 1 0 1" size="1 nan 1 0.1"', "has 1 NaN 1"),
        ('nrow="2" ncol="2" elevation="0 1 0 1" size="1 1 inf 0.1"', "has 1 1 inf"),
    ],
    ids=["tiny", "nan", "infinite_height"],
)
def test_height_field_sizes_outside_their_bounds_are_refused(attributes, text):
    with pytest.raises(RuntimeError, match=re.escape(text)):
        velorin.load_mjcf_str(HFIELD_SCENE.format(attributes))


# The sample named is the grid's (row 0 at -y); MJCF writes its rows from +y,
# so an inline value of the second row is a sample of the grid's first.
@pytest.mark.parametrize("heights, text, inline_text", [
    ([0.0, 1.0, float("nan"), 0.0], "sample 2 is NaN, not a finite height", "sample 0 is NaN, not a finite height"),
    ([0.0, 0.0, 0.0, float("-inf")], "sample 3 is -inf, not a finite height", "sample 1 is -inf, not a finite height"),
])
def test_height_fields_with_heights_that_are_not_finite_are_refused(tmp_path, heights, text, inline_text):
    # Accepted before: one NaN made every scaled height NaN.
    raw = tmp_path / "terrain.hfield"
    raw.write_bytes(struct.pack("<II4f", 2, 2, *heights))
    scene = tmp_path / "scene.xml"
    scene.write_text(HFIELD_SCENE.format('file="terrain.hfield" size="1 1 1 0.1"'))
    with pytest.raises(RuntimeError, match=re.escape(f'hfield file "{raw}": {text}')):
        velorin._load_model_from_mjcf_urdf_file(str(scene))
    elevation = " ".join(str(h) for h in heights)
    with pytest.raises(RuntimeError, match=re.escape(f"height field 'h': {inline_text}")):
        velorin.load_mjcf_str(HFIELD_SCENE.format(f'nrow="2" ncol="2" elevation="{elevation}" size="1 1 1 0.1"'))


def png_header_only(width, height):
    # A PNG whose header claims the size and holds no pixels: the reader used
    # to allocate the whole image before it found none.
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 16, 2, 0, 0, 0)) + chunk(
        b"IEND", b"")


def test_height_field_images_above_the_sample_cap_are_refused_before_decoding(tmp_path):
    (tmp_path / "big.png").write_bytes(png_header_only(16384, 16384))
    scene = tmp_path / "scene.xml"
    scene.write_text(HFIELD_SCENE.format('file="big.png" size="1 1 1 0.1"'))
    with pytest.raises(RuntimeError, match=r"height field 'h' has 16384 x 16384 samples, more than the 16777216"):
        velorin._load_model_from_mjcf_urdf_file(str(scene))


@pytest.mark.parametrize("pos", ["inf 0 0", "0 1e39 0", "0 0 nan"])
def test_static_bodies_at_poses_that_are_not_finite_are_refused(pos):
    # A body without joints is welded to the world; its geometry's pose went NaN in silence.
    with pytest.raises(RuntimeError, match=r"Link '<unnamed>' at body index 0, link index 0: pose \[0, 0, 0, 1\] "
                                           r"\[.*(inf|nan).*\] is not finite"):
        velorin.load_mjcf_str(f'<mujoco><worldbody><body pos="{pos}"><geom size="0.1"/></body>'
                              '<body><freejoint/><geom size="0.1"/></body></worldbody></mujoco>')


# The load fuzzer's seeds: a first byte that picks the format, then the document.
CORPUS = pathlib.Path(__file__).resolve().parents[2] / "src" / "velorin" / "fuzz" / "corpus"


@pytest.mark.parametrize("seed, suffix, text", [
    # A welded body with nothing on it, a mocap body (no link of the solver) and
    # a massless URDF link merged into its parent: their link poses went NaN in
    # stepping while failed_worlds stayed False.
    ("mjcf_static_body_inf_nogeom", ".xml",
     "Link 'b' at body index 0, link index 0: pose [0, 0, 0, 1] [inf, 0, 0] is not finite"),
    ("mjcf_mocap_body_1e400_geom", ".xml",
     "Link 'm' at body index 0, link index 0: pose [0, 0, 0, 1] [inf, 0, 0] is not finite"),
    ("urdf_massless_frame_1e308", ".urdf",
     "Link 'base' at body index 0, link index 2: pose [0, 0, 0, 1] [inf, 0, 0] is not finite"),
])
def test_poses_that_are_never_finite_are_refused(tmp_path, seed, suffix, text):
    document = tmp_path / ("scene" + suffix)
    document.write_bytes((CORPUS / seed).read_bytes()[1:])
    with pytest.raises(RuntimeError, match="^failed to load scene, " + re.escape(text) + "$"):
        velorin._load_model_from_mjcf_urdf_file(str(document))


@pytest.mark.parametrize("body, text", [
    ('<body name="m" mocap="true" euler="0 0 nan"><geom size=".1"/></body>',
     "Link 'm' at body index 0, link index 0: pose [nan, nan, nan, nan] [0, 0, 0] is not finite"),
    # Finite each, but not once composed.
    ('<body name="a" pos="3e38 0 0"><body name="b" pos="3e38 0 0"><geom size=".1"/></body></body>',
     "Link 'b' at body index 0, link index 1: pose [0, 0, 0, 1] [3e+38, 0, 0] places it at [0, 0, 0, 1] [inf, 0, 0] "
     "in the world, which is not finite"),
    ('<frame pos="0 0 inf"><body name="f"><geom size=".1"/></body></frame>',
     "Link 'f' at body index 0, link index 0: pose [0, 0, 0, 1] [0, 0, inf] is not finite"),
    ('<body name="a"><joint/><geom size=".1"/><site name="s" pos="inf 0 0"/></body>',
     "Site 's' at index 0 on Link 'a' at body index 0, link index 0: pose [0, 0, 0, 1] [inf, 0, 0] is not finite"),
    ('<camera name="c" pos="0 nan 0"/>', "World Camera 'c' at index 0: pose [0, 0, 0, 1] [0, nan, 0] is not finite"),
    ('<light name="l" dir="0 0 nan"/>', "World Light 'l' at index 0: pose [0, 0, 0] toward [0, 0, nan] is not finite"),
])
def test_authored_poses_that_are_not_finite_name_their_element(body, text):
    with pytest.raises(RuntimeError, match=re.escape(text)):
        velorin.load_mjcf_str(f"<mujoco><worldbody>{body}</worldbody></mujoco>")


def test_scene_documents_get_the_same_pose_check(tmp_path):
    document = tmp_path / "far.kvr.json"
    document.write_text('{"hierarchy": {"bodies": [{"link": {"name": "far", "local_translation": [3e38, 0, 0], '
                        '"children": [{"name": "farther", "local_translation": [3e38, 0, 0]}]}}]}}')
    with pytest.raises(RuntimeError, match=re.escape(
            "Link 'farther' at body index 0, link index 1: pose [0, 0, 0, 1] [3e+38, 0, 0] places it at "
            "[0, 0, 0, 1] [inf, 0, 0] in the world, which is not finite")):
        velorin._load_model_from_mjcf_urdf_file(str(document))


def test_attached_models_beyond_the_memory_budget_are_refused_with_the_figure(tmp_path):
    # Attaching multiplies like a replicate block: 50,000 spheres attached three times.
    (tmp_path / "pile.xml").write_text('<mujoco><worldbody><replicate count="50000"><body><freejoint/>'
                                       '<geom size="1"/></body></replicate></worldbody></mujoco>')
    host = tmp_path / "host.xml"
    host.write_text('<mujoco><asset><model name="pile" file="pile.xml"/></asset><worldbody>'
                    + "".join(f'<attach model="pile" prefix="p{i}_"/>' for i in range(3)) + "</worldbody></mujoco>")
    with pytest.raises(RuntimeError, match=r"^failed to load scene, attaching model 'pile': the scene's 150000 bodies, "
                                           r"150000 geometries and 900000 degrees of freedom would take about 1073 "
                                           r"MiB for the model and one world, more than the 1024 MiB a scene may "
                                           r"take$"):
        velorin._load_model_from_mjcf_urdf_file(str(host))


def tetrahedron_glb():
    positions = struct.pack("<12f", 0, 0, 0, 0.1, 0, 0, 0, 0.1, 0, 0, 0, 0.1)
    indices = struct.pack("<12H", 0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3)
    data = positions + indices
    document = json.loads(tetrahedron_gltf(0))
    document["buffers"] = [{"byteLength": len(data)}]
    document["bufferViews"][1]["byteOffset"] = 48
    text = json.dumps(document).encode()
    text += b" " * (-len(text) % 4)
    body = struct.pack("<I4s", len(text), b"JSON") + text + struct.pack("<I4s", len(data), b"BIN\0") + data
    return struct.pack("<4sII", b"glTF", 2, 12 + len(body)) + body


def grey_png(width, height):
    raw = b"".join(b"\0" + bytes(range(0, 10 * width, 10)) for _ in range(height))

    def chunk(kind, content):
        return struct.pack(">I", len(content)) + kind + content + struct.pack(">I", zlib.crc32(kind + content))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


REPO_MODELS = pathlib.Path(__file__).resolve().parents[2] / "models"
CUT_HFIELD_SCENE = ('<mujoco><asset><hfield name="h" file="{}" size="1 1 0.1 0.1"/></asset>'
                '<worldbody><geom type="hfield" hfield="h"/></worldbody></mujoco>')


# name, content, the scene that reads it (None: the file is the scene).
CUT_FORMATS = [
    ("scene.xml", (REPO_MODELS / "pendulum.xml").read_bytes(), None),
    ("robot.urdf", (REPO_MODELS / "quadruped12.urdf").read_bytes(), None),
    ("scene.kvr.json", (REPO_MODELS / "pendulum.kvr.json").read_bytes(), None),
    ("scene.kvrb", None, None),  # the JSON scene packed, made in the test
    ("mesh.glb", tetrahedron_glb(), MESH_SCENE),
    ("mesh.gltf", tetrahedron_gltf(4), MESH_SCENE),
    ("mesh.dae", collada(TRIANGLE), MESH_SCENE),
    ("terrain.png", grey_png(4, 4), CUT_HFIELD_SCENE),
]


@pytest.mark.parametrize("name, content, scene", CUT_FORMATS, ids=[row[0] for row in CUT_FORMATS])
def test_a_cut_file_is_refused_naming_it(tmp_path, name, content, scene):
    # MJCF, scene documents, GLB and PNG height fields used to refuse a cut
    # file without naming it ("EOF while parsing a value at line 85 column 3").
    if content is None:
        msgpack = pytest.importorskip("msgpack")
        content = msgpack.packb(json.loads((REPO_MODELS / "pendulum.kvr.json").read_text()))
    target = tmp_path / name
    entry = target
    if scene is not None:
        entry = tmp_path / "scene.xml"
        entry.write_text(scene.format(name))
    target.write_bytes(content)
    assert velorin._load_model_from_mjcf_urdf_file(str(entry)) is not None
    for cut in (len(content) // 3, len(content) * 2 // 3):
        target.write_bytes(content[:cut])
        with pytest.raises(RuntimeError) as raised:
            velorin._load_model_from_mjcf_urdf_file(str(entry))
        assert str(target) in str(raised.value), (cut, str(raised.value))


USD_BODY = ('#usda 1.0\n(\n upAxis = "Z"\n)\ndef Xform "B" ( prepend apiSchemas = ["PhysicsRigidBodyAPI", "PhysicsMassAPI"] ) {\n'
            ' float physics:mass = 1\n def Sphere "s" ( prepend apiSchemas = ["PhysicsCollisionAPI"] ) { double radius = 0.1 } }\n')


@pytest.mark.parametrize("name, content, field", [
    ("d.kvrx.json", b'{"includes": [{"path": "inc\\u0000junk.kvr.json"}], "kvr": {}}', "`includes[0].path`"),
    ("d.kvrx.json", b'{"includes": [], "kvr": {"assets": {"meshes": {"m": {"source": {"Path": {"path": "inc\\u0000.obj"}}}}}}}',
     '`assets.meshes["m"]`'),
    ("top.usda", b'#usda 1.0\n(\n subLayers = [@a.usda\x00junk@]\n)\n', "`subLayers`"),
    ("top.usda", b'#usda 1.0\ndef Xform "R" ( prepend references = @a.usda\x00junk@</B> ) {}\n', "`references`"),
    ("top.usda", b'#usda 1.0\ndef Xform "R" ( prepend payload = @a.usda\x00junk@ ) {}\n', "`payload`"),
    ("top.usda", b'#usda 1.0\ndef Shader "t" { asset inputs:file = @a.png\x00junk@ }\n', "`inputs:file`"),
], ids=["include", "mesh", "sublayer", "reference", "payload", "texture"])
def test_a_path_inside_a_file_that_holds_a_nul_is_refused_naming_the_file_and_field(tmp_path, name, content, field):
    # Cut at the NUL, the path opened the file named by what came before it.
    (tmp_path / "inc").write_text('{"name": "the_file_named_inc"}')
    (tmp_path / "a.usda").write_text(USD_BODY)
    (tmp_path / name).write_bytes(content)
    with pytest.raises(RuntimeError) as raised:
        velorin._load_model_from_mjcf_urdf_file(str(tmp_path / name))
    text = str(raised.value)
    assert f"{field} holds " in text and "with a NUL byte: " in text and str(tmp_path / name) in text, text
