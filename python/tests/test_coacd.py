"""velorin.coacd.decompose on files in a scratch folder."""
import os
import pathlib

import pytest

import velorin

# A U of unit cells: a 3x1 bar with a cell on top at either end.
U_BLOCK = (
    "v 0 0 0\nv 3 0 0\nv 3 1 0\nv 0 1 0\nv 0 0 2\nv 1 0 2\nv 1 0 1\nv 2 0 1\nv 2 0 2\nv 3 0 2\n"
    "v 0 1 2\nv 1 1 2\nv 1 1 1\nv 2 1 1\nv 2 1 2\nv 3 1 2\n"
    "f 1 3 2\nf 1 4 3\nf 1 2 8\nf 1 8 7\nf 1 7 6\nf 1 6 5\nf 2 10 9\nf 2 9 8\n"
    "f 4 12 13\nf 4 11 12\nf 4 13 14\nf 4 14 3\nf 3 14 15\nf 3 15 16\n"
    "f 1 5 11\nf 1 11 4\nf 2 3 16\nf 2 16 10\nf 5 6 12\nf 5 12 11\nf 9 10 16\nf 9 16 15\n"
    "f 6 7 13\nf 6 13 12\nf 8 9 15\nf 8 15 14\nf 7 8 14\nf 7 14 13\n"
)


@pytest.fixture
def meshes(tmp_path):
    (tmp_path / "in" / "x").mkdir(parents=True)
    (tmp_path / "in" / "x" / "u.obj").write_text(U_BLOCK)
    (tmp_path / "in" / "notes.txt").write_text("not a mesh")
    return tmp_path


def test_folder_in_writes_convex_parts_and_reports(meshes):
    report = velorin.coacd.decompose(str(meshes / "in"), threshold=0.05, output=str(meshes / "out"))
    assert isinstance(report, velorin.coacd.DecomposeReport)
    assert len(report.files) == 1
    file = report.files[0]
    assert isinstance(file, velorin.coacd.FileReport)
    assert file.path.endswith("in/x/u.obj") and file.fatal_error is None
    (mesh,) = file.meshes
    assert isinstance(mesh, velorin.coacd.MeshReport)
    assert (mesh.name, mesh.part_files, mesh.skipped_reason) == ("u", ["x/u_convex.obj"], "")
    assert mesh.part_count >= 3
    text = (meshes / "out" / "x" / "u_convex.obj").read_text()
    assert text.startswith("o u_convex\ng u_convex\nv ")
    assert text.count("\no ") + 1 == mesh.part_count


def test_dry_run_and_defaults(meshes):
    source = meshes / "in" / "x" / "u.obj"
    report = velorin.coacd.decompose(source, dry_run=True)  # a path object works too
    assert report.files[0].meshes[0].part_files == ["convex_parts/u_convex.obj"]
    assert not (meshes / "in" / "x" / "convex_parts").exists()
    velorin.coacd.decompose(source)
    assert (meshes / "in" / "x" / "convex_parts" / "u_convex.obj").is_file()


def test_refusals(meshes):
    with pytest.raises(ValueError, match=r"directory input cannot target explicit file '.*parts.stl'"):
        velorin.coacd.decompose(str(meshes / "in"), output=str(meshes / "parts.stl"))
    with pytest.raises(ValueError, match=r"has unsupported extension '\.ply'"):
        velorin.coacd.decompose(str(meshes / "in"), output="parts.ply")
    report = velorin.coacd.decompose(str(meshes / "in" / "notes.txt"))
    assert report.files[0].fatal_error == "unsupported mesh format '.txt' (only .obj/.stl)"
    report = velorin.coacd.decompose(str(meshes / "in" / "x" / "u.obj"), threshold=1.5, dry_run=True)
    assert report.files[0].meshes[0].skipped_reason == (
        "failed: CoACD decomposition failed: threshold must be finite and positive, and <= 1.0 unless "
        "real_metric is enabled, got 1.5")
    with pytest.raises(TypeError):
        velorin.coacd.decompose(str(meshes / "in"), 0.1)  # the options are keyword-only


def test_linked_directories_are_searched_once(meshes):
    """A link back up the tree and a second link to a folder: each real folder is searched once,
    and a file the tree holds is reported under its own path."""
    (meshes / "in" / "x" / "up").symlink_to("..")
    (meshes / "in" / "again").symlink_to("x")
    report = velorin.coacd.decompose(str(meshes / "in"), threshold=0.05, dry_run=True)
    assert [pathlib.Path(f.path).relative_to(meshes / "in").as_posix() for f in report.files] == ["x/u.obj"]


def test_names_that_are_not_utf8_read_with_replacement_characters(tmp_path):
    """A folder name of arbitrary bytes: the report stays readable, each invalid byte a U+FFFD."""
    folder = bytes(tmp_path) + b"/in/sc\xffne"
    os.makedirs(folder)
    with open(folder + b"/u.obj", "w") as mesh:
        mesh.write(U_BLOCK)
    report = velorin.coacd.decompose(str(tmp_path / "in"), threshold=0.05, dry_run=True)
    [file] = report.files
    assert file.path == f"{tmp_path}/in/sc\ufffdne/u.obj" and "\ufffd" in repr(file)
    assert file.fatal_error is None and file.meshes[0].name == "u"

CUBE_VERTICES = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n"
CUBE_SIDES = "f 1 3 2\nf 1 4 3\nf 1 2 6\nf 1 6 5\nf 2 3 7\nf 2 7 6\nf 3 4 8\nf 3 8 7\nf 4 1 5\nf 4 5 8\n"
CUBE_TOP = "f 5 6 7\nf 5 7 8\n"


@pytest.mark.parametrize("text, parts, reason", [
    (CUBE_VERTICES + CUBE_SIDES + CUBE_TOP, 1, ""),
    # Open: the inside comes from the winding number, so the box is one part like the cube.
    (CUBE_VERTICES + CUBE_SIDES, 1, ""),
    (CUBE_VERTICES.replace("v 1 1 1", "v nan 1 1") + CUBE_SIDES + CUBE_TOP, 0,
     "failed: CoACD decomposition failed: invalid input: mesh vertex 6 is not finite: [NaN, 1.0, 1.0]"),
])
def test_open_and_non_finite_meshes(tmp_path, text, parts, reason):
    source = tmp_path / "box.obj"
    source.write_text(text)
    (mesh,) = velorin.coacd.decompose(source, dry_run=True).files[0].meshes
    assert (mesh.part_count, mesh.skipped_reason) == (parts, reason)


def test_report_classes_say_what_they_hold():
    assert velorin.coacd.DecomposeReport.__doc__ == "Aggregate report for offline CoACD decomposition."
    assert velorin.coacd.FileReport.__doc__ == "Per-file report for offline CoACD decomposition."
    assert velorin.coacd.MeshReport.__doc__ == "Per-mesh report for offline CoACD decomposition."
    assert velorin.coacd.FileReport.fatal_error.__doc__.startswith("str | None: Fatal file-level error")
