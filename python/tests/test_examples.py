"""The shipped examples run as users run them, and the scene documents of
models/ hold what their MJCF sources hold."""

import ast
import colorsys
import os
import pathlib
import subprocess
import sys

import numpy as np
import pytest

import velorin
from conftest import REPO, read_png

EXAMPLES = sorted((REPO / "python" / "examples").glob("*.py"))
# Examples that take a link view (a scanner's frame) run once the module has them.
NEEDS_LINK_VIEWS = {"terrain_scan.py"}


def run_example(script, *arguments, cwd=REPO):
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in [str(pathlib.Path(velorin.__file__).parent),
                                                    env.get("PYTHONPATH", "")] if p)
    done = subprocess.run([sys.executable, str(script), *map(str, arguments)], env=env, cwd=cwd,
                          capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip()
    return done.stdout


@pytest.mark.parametrize("script", EXAMPLES, ids=lambda p: p.name)
def test_example_runs(script):
    if script.name in NEEDS_LINK_VIEWS and not hasattr(velorin.SceneModel, "get_link"):
        pytest.skip("needs the link views")
    run_example(script)


@pytest.mark.parametrize("script", EXAMPLES, ids=lambda p: p.name)
def test_example_help_says_what_it_does_and_makes_nothing(script, tmp_path):
    """`--help` prints the usage and the example's docstring, then stops: no folder named after it, no
    pictures, no run."""
    printed = run_example(script, "--help", cwd=tmp_path)
    assert printed.startswith("usage: ")
    summary = " ".join(docstring_first_line(script).split())
    assert summary in " ".join(printed.split())
    assert not any(tmp_path.iterdir())


def docstring_first_line(script):
    return ast.get_docstring(ast.parse(script.read_text())).split("\n")[0]


def test_rendered_worlds_show_their_shapes_in_colour_on_a_checker_floor(tmp_path):
    """Each world's picture shows the red and amber boxes, the teal and violet capsules, a floor of two
    tones and a sky, not grey shapes on a grey floor."""
    run_example(REPO / "python" / "examples" / "render_worlds.py", tmp_path)
    pictures = sorted(tmp_path.glob("world*.png"))
    assert len(pictures) == 4
    hues = {"red": (-20, 20), "amber": (35, 65), "teal": (160, 190), "violet": (250, 285)}
    for picture in pictures:
        pixels = read_png(picture)
        sample = pixels[::2, ::2]
        hsv = np.array([colorsys.rgb_to_hsv(*p) for p in sample.reshape(-1, 3)]).reshape(sample.shape)
        hue = np.where(hsv[..., 0] > 0.9, hsv[..., 0] - 1.0, hsv[..., 0]) * 360.0
        vivid = (hsv[..., 1] > 0.5) & (hsv[..., 2] > 0.5)
        for name, (low, high) in hues.items():
            assert np.count_nonzero(vivid & (hue >= low) & (hue <= high)) > 25, (picture.name, name)
        floor = hsv[hsv.shape[0] * 5 // 8:, :, 2]  # the picture's lower part, by brightness
        dark = np.count_nonzero(floor < 0.56)  # the checker's tones lie near 0.45 and 0.67
        assert 0.2 * floor.size < dark < 0.8 * floor.size, picture.name
        assert pixels[:20].mean() > 0.6, picture.name  # the sky, not a black band


def test_the_examples_are_found():
    assert {p.name for p in EXAMPLES} >= {"step_batch.py", "kvr_attach.py", "terrain_scan.py"}


def test_arm_document_holds_the_sensors_of_its_source():
    document = velorin._load_model_from_mjcf_urdf_file(str(REPO / "models" / "arm7.kvr.json"))
    source = velorin._load_model_from_mjcf_urdf_file(str(REPO / "models" / "arm7.xml"))
    assert document.num_sensors == source.num_sensors == 14
    names = [f"q{i}" for i in range(7)] + [f"dq{i}" for i in range(7)]
    values = []
    for model in (document, source):
        data = velorin.SceneData(model)
        data.set_dof_pos(np.linspace(-0.3, 0.3, model.num_dof_pos).astype(np.float32), model)
        model.step_n(data, 20)
        values.append(model.get_sensor_values(names, data))
    assert np.allclose(values[0], values[1], atol=1e-5)
    assert np.abs(values[0]).max() > 0


def test_arm_document_holds_the_geometry_of_its_source():
    """Every link of the arm is drawn and collides (a drawn-only and a colliding geometry), over a floor."""
    document = velorin._load_model_from_mjcf_urdf_file(str(REPO / "models" / "arm7.kvr.json"))
    source = velorin._load_model_from_mjcf_urdf_file(str(REPO / "models" / "arm7.xml"))

    def geometry(model):
        return [(g.name, g.link.name if g.link else None, g.shape, g.visual_only, g.collision_group,
                 g.collision_affinity, tuple(np.round(g.size, 6)), tuple(np.round(g.local_pose, 6))) for g in model.geoms]

    assert geometry(document) == geometry(source)
    for link in document.link_names:
        kinds = {g.visual_only for g in document.geoms if g.link is not None and g.link.name == link}
        assert kinds == {True, False}, link
    floor = document.get_geom("floor")
    assert floor.link is None and floor.shape == velorin.Shape.Plane and not floor.visual_only


def test_terrain_document_holds_what_its_source_holds():
    source = velorin._load_model_from_mjcf_urdf_file(str(REPO / "models" / "terrain_robot.xml"))
    document = velorin._load_model_from_mjcf_urdf_file(str(REPO / "models" / "terrain_robot.kvr.json"))
    assert document.geom_names == source.geom_names and document.link_names == source.link_names
    np.testing.assert_array_equal(document.get_hfield("hills").height_matrix, source.get_hfield("hills").height_matrix)
    positions = []
    for model in (document, source):
        data = velorin.SceneData(model, [2])
        start = np.tile(model.compute_init_dof_pos(), (2, 1)).astype(np.float32)
        start[1, :2] = [1.0, -0.5]
        data.set_dof_pos(start, model)
        data.actuator_ctrls = np.array([[0.2, -0.2, 0.1, 0.0]] * 2, np.float32)
        model.step_n(data, 300)
        positions.append(data.dof_pos)
    np.testing.assert_array_equal(positions[0], positions[1])


def settings(value):
    """A visual-settings record as plain values, field by field (nested records likewise)."""
    if isinstance(value, (bool, int, float, str, type(None))):
        return value
    if isinstance(value, (list, tuple)):
        return [settings(v) for v in value]
    if isinstance(value, velorin.kvr.ToneMappingMethod):
        return str(value)
    return {n: settings(getattr(value, n)) for n in dir(value)
            if not n.startswith("_") and not callable(getattr(value, n))}


@pytest.mark.parametrize("name", ["arm7", "boxes_capsules", "pendulum", "terrain_robot"])
def test_scene_documents_carry_the_visual_settings_of_their_sources(name):
    """The lights a document is drawn under are those its MJCF source compiles to (not the brighter defaults)."""
    document, source = (REPO / "models" / f"{name}.kvr.json", REPO / "models" / f"{name}.xml")
    worlds = [velorin.kvr.from_str(path.read_text(), kind, str(path))
              for path, kind in ((document, "kvr"), (source, "mjcf"))]
    assert settings(worlds[0].visual) == settings(worlds[1].visual)
    assert settings(worlds[0].visual) != settings(velorin.kvr.Visual())
