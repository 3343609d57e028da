"""Height-field views, GeomHField.sample_height and the terrain scanner:
bilinear heights on the posed grid, the layouts of the query points, and the
scanner's pattern turned by its link's heading."""

import struct
import zlib

import numpy as np
import pytest

import peer
import velorin

# 3 rows (along y) of 4 columns (along x), spacing 1: heights 0 but for
# (row 1, col 1) = 0.5 and (row 2, col 3) = 1 (elevations scaled to [0, 1]).
# MJCF writes the rows from +y down, row 2 first.
TERRAIN = """<mujoco>
<asset>
  <hfield name="terrain" nrow="3" ncol="4" size="1.5 1 1 0.1" elevation="0 0 0 2 0 1 0 0 0 0 0 0"/>
  <hfield name="flat" nrow="2" ncol="2" size="50 50 0.1 0.1" elevation="1 1 1 1"/>
</asset>
<worldbody>
  <geom name="ground" type="hfield" hfield="terrain" pos="{pos}"/>
  <geom name="plain" type="hfield" hfield="flat" pos="0 0 0.1"/>
  <body name="robot" pos="0 0 1"><freejoint/><geom name="torso" type="box" size="0.2 0.1 0.05"/></body>
</worldbody>
</mujoco>"""

HEIGHTS = np.array([[0, 0, 0, 0], [0, 0.5, 0, 0], [0, 0, 0, 1]], np.float32)


def terrain(pos="0 0 0"):
    return velorin.load_mjcf_str(TERRAIN.format(pos=pos))


@pytest.fixture(scope="module")
def still():
    return terrain()


@pytest.fixture(scope="module")
def moved():
    return terrain("1 2 3")


def batch(model, n):
    data = velorin.SceneData(model, [n])
    model.forward_kinematic(data)
    return data


# --- the HField view ----------------------------------------------------------

def test_hfield_view(still):
    assert still.num_hfields == 2
    field = still.get_hfield("terrain")
    assert field.index == still.get_hfield_index("terrain") and field.model is still and field.name == "terrain"
    assert still.get_hfield(field.index).name == "terrain"
    assert (field.nrow, field.ncol) == (3, 4)
    matrix = field.height_matrix
    assert matrix.dtype == np.float32 and matrix.shape == (3, 4)
    np.testing.assert_array_equal(matrix, HEIGHTS)
    assert all(field.get(r, c) == matrix[r, c] for r in range(3) for c in range(4))
    matrix[:] = 9
    np.testing.assert_array_equal(field.height_matrix, HEIGHTS)
    np.testing.assert_array_equal(field.bound, [-1.5, -1, -1000, 1.5, 1, 1])
    assert still.get_hfield(0) is not still.get_hfield(0)
    assert still.get_hfield(2) is None and still.get_hfield("nope") is None
    with pytest.raises(RuntimeError, match=r"^Invalid argument type: <class 'int'>$"):
        still.get_hfield(-1)
    with pytest.raises(TypeError, match="^No constructor defined for HField$"):
        velorin.HField()


@pytest.mark.parametrize("row, col", [(3, 0), (0, 4)])
def test_hfield_get_outside_the_grid(still, row, col):
    with pytest.raises(IndexError, match=fr"^Index out of bounds: row {row}, col {col}, but nrow 3, ncol 4$"):
        still.get_hfield("terrain").get(row, col)
    with pytest.raises((TypeError, OverflowError), match="^argument 'row': "):
        still.get_hfield("terrain").get(-1, 0)


# --- sampling -----------------------------------------------------------------

def grid_point(row, col):
    return -1.5 + col, -1.0 + row


@pytest.mark.parametrize("x, y, height", [
    (*grid_point(1, 1), 0.5),
    (*grid_point(2, 3), 1.0),
    (-1.0, -0.5, 0.125),          # midway in x and y around (row 1, col 1)
    (5.0, 1.0, 1.0),              # beyond +x on the last row: the edge's value
    (5.0, 0.5, 0.5),              # beyond +x halfway between rows 1 and 2
    (9.0, 9.0, 1.0),              # beyond the corner
    (-9.0, -9.0, 0.0),
    (-9.0, 0.0, 0.0),
])
def test_sample_height_is_bilinear_and_clamps_to_the_edges(still, moved, x, y, height):
    data = batch(still, 2)
    out = still.get_geom("ground").sample_height(data, np.array([x, y], np.float32))
    np.testing.assert_allclose(out, [[height]] * 2, atol=1e-6)
    # The moved field has the same grid point 1, 2 further on and 3 higher.
    shifted = moved.get_geom("ground").sample_height(batch(moved, 2), [x + 1, y + 2])
    np.testing.assert_allclose(shifted, [[height + 3]] * 2, atol=1e-6)


def test_nan_gives_nan_in_its_element_only(still):
    out = still.get_geom("ground").sample_height(batch(still, 1), [[np.nan, 0.0], [-0.5, 0.0]])
    assert np.isnan(out[0, 0]) and out[0, 1] == pytest.approx(0.5)


def test_query_point_layouts(still):
    n = 3
    data = batch(still, n)
    ground = still.get_geom("ground")
    per_world = np.tile(np.array(grid_point(0, 0), np.float32), (n, 5, 1))
    per_world[1, :, :] = grid_point(1, 1)
    out = ground.sample_height(data, per_world)
    assert out.shape == (n, 5)
    np.testing.assert_allclose(out, [[0] * 5, [0.5] * 5, [0] * 5])
    shared = np.array([grid_point(1, 1), grid_point(0, 0), grid_point(2, 3)], np.float32)
    np.testing.assert_allclose(ground.sample_height(data, shared), [[0.5, 0, 1]] * n)
    assert ground.sample_height(data, np.zeros(2, np.float32)).shape == (n, 1)
    assert ground.sample_height(data, np.zeros((4, 5, 2), np.float32)).shape == (n, 20)
    assert ground.sample_height(data, np.zeros((0, 2), np.float32)).shape == (n, 0)
    assert ground.sample_height(data[1], per_world).shape == (15,)
    given = np.zeros((n, 3), np.float32)
    assert ground.sample_height(data, shared, out=given) is given
    np.testing.assert_allclose(given[0], [0.5, 0, 1])
    np.testing.assert_allclose(ground.sample_height(data, np.asfortranarray(per_world)), out)


@pytest.mark.parametrize("xy, error, text", [
    (np.zeros((3, 3), np.float32), ValueError, r"^xy must have shape \(\.\.\., 2\)$"),
    (np.float32(1.0), ValueError, r"^xy must have shape \(\.\.\., 2\)$"),
    (np.zeros((6, 2), np.float32)[::2], TypeError, "^The given array is not contiguous$"),
    ("xy", ValueError, "^could not convert string to float: 'xy'$"),
    (None, TypeError, "^argument 'xy': "),
    ({"x": 1}, TypeError, "^argument 'xy': "),
])
def test_query_point_refusals(still, xy, error, text):
    with pytest.raises(error, match=text):
        still.get_geom("ground").sample_height(batch(still, 2), xy)


def test_sampling_refuses_data_of_another_model(still, moved):
    with pytest.raises(RuntimeError, match=r"^SceneData belongs to model with UID \d+, but the current model has"):
        still.get_geom("ground").sample_height(batch(moved, 2), [0, 0])


# --- the terrain scanner --------------------------------------------------------

needs_links = pytest.mark.skipif(not hasattr(velorin.SceneModel, "get_link"), reason="needs the link views")


def robot_at(model, n, x, y, z, yaw_degrees, pitch_degrees=0.0):
    data = velorin.SceneData(model, [n])
    yaw, pitch = np.radians(yaw_degrees) / 2, np.radians(pitch_degrees) / 2
    # The yaw turn about z after the pitch turn about y, x, y, z, w.
    turn = [-np.sin(yaw) * np.sin(pitch), np.cos(yaw) * np.sin(pitch), np.sin(yaw) * np.cos(pitch),
            np.cos(yaw) * np.cos(pitch)]
    qpos = np.tile(np.array([x, y, z, *turn], np.float32), (n, 1))
    data.set_dof_pos(qpos, model)
    model.forward_kinematic(data)
    return data


@needs_links
def test_scanner_turns_offsets_with_the_heading(still):
    link = still.get_link("robot")
    offsets = np.array([[1, 0], [0, 0], [0.5, 0.5]], np.float32)
    scanner = velorin.TerrainScanner(still.get_geom("ground"), link, offsets)
    ground = still.get_geom("ground")
    px, py = grid_point(0, 1)
    data = robot_at(still, 2, px, py, 1.0, 90.0)
    # At yaw 90° the offset (1, 0) points along world +y: (px, py + 1), the bump.
    expected = ground.sample_height(data, [[px, py + 1], [px, py], [px - 0.5, py + 0.5]])
    np.testing.assert_allclose(scanner.scan(data), expected, atol=1e-6)
    np.testing.assert_allclose(scanner.scan(data)[:, 0], [0.5, 0.5], atol=1e-6)
    out = np.zeros((2, 3), np.float32)
    assert scanner.scan(data, out=out) is out
    assert velorin.TerrainScanner(ground, link, np.zeros((0, 2))).scan(data).shape == (2, 0)


@needs_links
def test_pitch_leaves_the_scan_unchanged(still):
    offsets = np.array([[1, 0], [0.3, -0.7], [-1, 0.5]], np.float32)
    scanner = velorin.TerrainScanner(still.get_geom("ground"), still.get_link("robot"), offsets)
    level = scanner.scan(robot_at(still, 2, -0.2, 0.1, 1.0, 30.0))
    np.testing.assert_allclose(scanner.scan(robot_at(still, 2, -0.2, 0.1, 1.0, 30.0, pitch_degrees=40.0)), level,
                               atol=1e-6)


@needs_links
def test_clearance_is_the_link_height_above_the_terrain(still):
    plain = still.get_geom("plain")  # flat at z 0.1
    offsets = np.random.default_rng(1).uniform(-3, 3, (187, 2)).astype(np.float32)
    scanner = velorin.TerrainScanner(plain, still.get_link("robot"), offsets, output="clearance")
    for yaw in (0.0, 37.0, 90.0):
        np.testing.assert_allclose(scanner.scan(robot_at(still, 2, 0.3, -0.2, 0.5, yaw)), 0.4, atol=1e-5)


@needs_links
@pytest.mark.parametrize("kwargs, error, text", [
    (dict(alignment="Yaw"), ValueError, r'^unsupported alignment: "Yaw", expected "yaw"$'),
    (dict(alignment="Yaw", output="heights"), ValueError, r'^unsupported alignment: "Yaw"'),
    (dict(output="heights"), ValueError, r'^unsupported output: "heights", expected "height" or "clearance"$'),
    (dict(offsets=np.zeros(4)), ValueError, r"^offsets must have shape \(N, 2\), got \[4\]$"),
    (dict(offsets=np.zeros((4, 3))), ValueError, r"^offsets must have shape \(N, 2\), got \[4, 3\]$"),
    (dict(offsets=np.zeros((4, 4), np.float32)[:, ::2]), TypeError, "^The given array is not contiguous$"),
    # They scanned NaN in every world.
    (dict(offsets=[[0.1, 0.2], [np.nan, 0.0]]), ValueError, r"^offsets\[2\] is nan, not a finite number$"),
    (dict(offsets=np.array([[0, 0], [0, -np.inf]], np.float32)), ValueError, r"^offsets\[3\] is -inf, not a finite"),
    (dict(terrain="torso"), TypeError, "^argument 'terrain': "),
])
def test_scanner_refusals(still, kwargs, error, text):
    args = dict(terrain="ground", offsets=np.zeros((2, 2), np.float32))
    args.update(kwargs)
    terrain = still.get_geom(args.pop("terrain"))
    with pytest.raises(error, match=text):
        velorin.TerrainScanner(terrain, still.get_link("robot"), **args)


@needs_links
def test_scanner_of_two_loads(still):
    other = terrain()
    with pytest.raises(ValueError, match="^terrain and frame must belong to the same SceneModel$"):
        velorin.TerrainScanner(still.get_geom("ground"), other.get_link("robot"), np.zeros((1, 2)))
    scanner = velorin.TerrainScanner(still.get_geom("ground"), still.get_link("robot"), np.zeros((1, 2)))
    with pytest.raises(RuntimeError, match=r"^SceneData belongs to model with UID \d+, but the current model has"):
        scanner.scan(batch(other, 2))


def test_scanner_needs_a_link_frame(still):
    with pytest.raises(TypeError, match="^argument 'frame': "):
        velorin.TerrainScanner(still.get_geom("ground"), still.get_geom("torso"), np.zeros((1, 2)))


def test_robot_of_models_rests_on_its_terrain():
    from conftest import REPO
    model = velorin._load_model_from_mjcf_urdf_file(str(REPO / "models" / "terrain_robot.xml"))
    data = velorin.SceneData(model, [2])
    model.step_n(data, 400)
    terrain = model.get_geom("terrain")
    for name in ("fl_shin", "fr_shin", "hl_shin", "hr_shin"):
        box = model.get_geom(name).get_world_aabb(data)
        under = terrain.sample_height(data, np.ascontiguousarray(box.mean(axis=1)[:, None, :2]))
        np.testing.assert_allclose(box[:, 0, 2], under[:, 0], atol=0.03)


def write_gray_png(path, pixels):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    rows, cols = pixels.shape
    raw = b"".join(b"\x00" + bytes(row) for row in pixels.astype(np.uint8))
    header = struct.pack(">IIBBBBB", cols, rows, 8, 0, 0, 0, 0)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw)) +
                     chunk(b"IEND", b""))


@pytest.mark.skipif(not peer.available(), reason="the peer simulator is not installed")
def test_heights_along_grid_lines_match_the_peers_surface(tmp_path):
    # A random 6 x 9 image as terrain, loaded by both. Inside a cell the
    # peer's surface is two triangles, so compare where both are linear:
    # along the grid's columns and rows (just inside a cell: a ray exactly
    # on a triangle's edge may slip through the peer's surface).
    write_gray_png(tmp_path / "terrain.png", np.random.default_rng(3).integers(0, 256, (6, 9)))
    path = tmp_path / "terrain.xml"
    path.write_text('<mujoco><asset><hfield name="terrain" file="terrain.png" size="2 1.25 0.7 0.1"/></asset>'
                    '<worldbody><geom name="ground" type="hfield" hfield="terrain" pos="0.5 -0.25 0.2"/>'
                    '</worldbody></mujoco>')
    model = velorin._load_model_from_mjcf_urdf_file(str(path))
    field = model.get_hfield("terrain")
    assert (field.nrow, field.ncol) == (6, 9)
    rng = np.random.default_rng(4)
    inside = 1e-5
    on_columns = np.stack([0.5 - 2 + 0.5 * rng.integers(0, 8, 30) + inside, rng.uniform(-1.5, 1.0, 30)], axis=1)
    on_rows = np.stack([rng.uniform(-1.5, 2.5, 30), -0.25 - 1.25 + 0.5 * rng.integers(0, 5, 30) + inside], axis=1)
    points = np.concatenate([on_columns, on_rows]).astype(np.float32)
    ours = model.get_geom("ground").sample_height(velorin.SceneData(model), points)
    np.testing.assert_allclose(ours, peer.ray_heights(path, points), atol=1e-4)


def test_an_inline_grid_gives_the_heights_of_its_png(tmp_path):
    # The same 2 x 3 grid written as MJCF rows and as an image's rows (both
    # top first): the PNG road is the peer's, whose data for this image is
    # the bottom row first, 0.6 0.8 1 then 0 0.2 0.4 (times the scale 0.5).
    pixels = np.array([[10, 20, 30], [40, 50, 60]])
    write_gray_png(tmp_path / "grid.png", pixels)
    elevation = " ".join(str(v) for v in pixels.ravel())
    path = tmp_path / "grid.xml"
    path.write_text(f'<mujoco><asset><hfield name="png" file="grid.png" size="1 2 0.5 0.1"/>'
                    f'<hfield name="inline" nrow="2" ncol="3" elevation="{elevation}" size="1 2 0.5 0.1"/></asset>'
                    '<worldbody><geom name="png" type="hfield" hfield="png"/>'
                    '<geom name="inline" type="hfield" hfield="inline"/></worldbody></mujoco>')
    model = velorin._load_model_from_mjcf_urdf_file(str(path))
    peer_rows = 0.5 * np.array([[0.6, 0.8, 1.0], [0.0, 0.2, 0.4]], np.float32)
    for name in ("png", "inline"):
        np.testing.assert_allclose(model.get_hfield(name).height_matrix, peer_rows, atol=1e-6, err_msg=name)
    nodes = np.array([[x, y] for y in (-2, 2) for x in (-1, 0, 1)], np.float32)
    data = velorin.SceneData(model)
    heights = [model.get_geom(name).sample_height(data, nodes) for name in ("png", "inline")]
    np.testing.assert_allclose(heights[0], heights[1], atol=1e-6)
    np.testing.assert_allclose(heights[1], peer_rows.ravel(), atol=1e-6)


# --- a tilted cylinder on a flat field --------------------------------------------

# A cylinder (r 0.1, half height 0.05) turned 30° about x on a flat field of
# 0.1 cells, its lowest rim point 0.0098 below the surface, beside the same on
# a plane. Over a grid node far triangles once met the cap's plane beyond
# its rim (depths 0.03 to 0.09), and the cylinder came to rest shoved 11 mm.
FLAT_FIELD = ('<asset><hfield name="flat" nrow="41" ncol="41" size="2 2 0.5 0.1" elevation="%s"/></asset>'
              % " ".join(["0"] * 41 * 41))
GROUNDS = {"field": '<geom type="hfield" hfield="flat"/>', "plane": '<geom type="plane" size="5 5 0.1"/>'}
TILT_OVERLAP = 0.0098
SPOTS = {"grid node": (0.1, 0.1), "cell centre": (0.15, 0.15), "node and cell": (0.05, 0.05),
         "on a diagonal": (0.13, 0.17), "inside a triangle": (0.12, 0.13), "on an edge": (0.1, 0.03)}


def tilted_can_text(ground, x, y):
    z = 0.1 * np.sin(np.radians(30)) + 0.05 * np.cos(np.radians(30)) - TILT_OVERLAP
    return (f'<mujoco>{FLAT_FIELD if ground == "field" else ""}<worldbody>{GROUNDS[ground]}'
            f'<body name="can" pos="{x} {y} {z}" euler="30 0 0"><freejoint/><geom type="cylinder" size="0.1 0.05"/>'
            '</body></worldbody></mujoco>')


def settled_can(model, steps=500):
    data = velorin.SceneData(model)
    model.step_n(data, steps)
    return np.asarray(model.get_body("can").get_pose(data), np.float64).ravel()


@pytest.mark.parametrize("spot", SPOTS)
def test_a_tilted_cylinder_meets_a_flat_field_as_deep_as_a_plane(spot):
    depths = {}
    for ground in GROUNDS:
        model = velorin.load_mjcf_str(tilted_can_text(ground, *SPOTS[spot]))
        data = velorin.SceneData(model)
        model.step(data)
        depths[ground] = [c.depth for c in data.low.get_contacts()]
    assert max(depths["plane"]) == pytest.approx(TILT_OVERLAP, abs=2e-5)
    assert max(depths["field"]) == pytest.approx(max(depths["plane"]), abs=2e-5), depths["field"]


@pytest.mark.parametrize("spot", ["grid node", "on a diagonal"])
def test_a_tilted_cylinder_settles_on_a_flat_field_where_it_settles_on_a_plane(spot):
    poses = {ground: settled_can(velorin.load_mjcf_str(tilted_can_text(ground, *SPOTS[spot]))) for ground in GROUNDS}
    assert poses["plane"][2] == pytest.approx(0.05, abs=1e-3)  # on its cap
    np.testing.assert_allclose(poses["field"][:3], poses["plane"][:3], atol=1e-3)


@pytest.mark.skipif(not peer.available(), reason="the peer simulator is not installed")
def test_a_tilted_cylinder_settles_on_a_plane_where_the_peers_does(tmp_path):
    # On the plane only: the peer's height field, of convex prisms, lets the
    # same cylinder slide 2 cm, so the field is held to the plane above.
    path = tmp_path / "can.xml"
    path.write_text(tilted_can_text("plane", *SPOTS["grid node"]))
    ours = settled_can(velorin._load_model_from_mjcf_urdf_file(str(path)))
    np.testing.assert_allclose(ours[:3], np.ravel(peer.step(path, 500)[0])[:3], atol=2e-3)
