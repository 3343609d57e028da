"""The editor read off the X screen: the scene tree's labels under "Unique Name", names in Chinese drawn in their
own glyphs (joints and links in the tree, a material in the Selection view), the Files view started from a folder
without ./assets, a file dropped on the stopped editor, and the depth display mode."""

import time

import numpy as np

from conftest import SCENES
from test_viewer_picking import SELECTION_TAB, header_bars, lines_aside, panel_rows, select
from test_viewer_screen import (CLEAR, HIERARCHY_TAB, LAUNCH, PENDULUM, RIGHT_PANEL, TITLE,  # noqa: F401
                                VIEWPORT, bob, close, ink, open_viewer, same_glyph, screen, still, text_rows,
                                typed_in_log_search)
from x_drop import drop

NAMED = SCENES / "named_joints.xml"
MATERIAL_NAMED = SCENES / "material_named_pendulum.xml"  # the bob painted "材料甲"
# The Scene Hierarchy tab's boxes, 24 rows apart: Low Level, Unique Name, Geometries, Joints, Expand All.
UNIQUE_NAME, JOINTS, EXPAND_ALL = (686, 121), (686, 169), (686, 193)
TREE = (slice(208, 376), slice(672, 1000))

STOPPED = LAUNCH.replace("play=True", "play=False")


def rows(image, region=TREE):
    """Each text row of the region: its pixels brighter than the panel, as a mask."""
    panel = image[region]
    bright = panel.max(axis=2) > 70  # the fallback font's thin strokes are dimmer than Latin text
    # A row's glyphs lie within 14 pixels below its first bright one; the next row begins 17 below.
    return [bright[max(0, top - 1):top + 14] for top in text_rows(panel)]


def extent(row):
    """The first and last column holding ink."""
    xs = np.nonzero(row.any(axis=0))[0]
    return int(xs[0]), int(xs[-1])


def cells(row):
    """The row's glyphs: runs of inked columns split at blank ones, each cropped to its ink."""
    columns = row.any(axis=0)
    out, start = [], None
    for x, inked in enumerate(list(columns) + [False]):
        if inked and start is None:
            start = x
        elif not inked and start is not None:
            cell = row[:, start:x]
            ys = np.nonzero(cell.any(axis=1))[0]
            out.append(cell[ys[0]:ys[-1] + 1])
            start = None
    return out


def question_mark(screen):
    """The missing-glyph mark as this text style draws it: a "?" typed into the log's search field."""
    return typed_in_log_search(screen, "?")


def test_joint_labels_follow_unique_name_and_chinese_names_draw_their_glyphs(screen):
    process = open_viewer(screen, NAMED)
    try:
        screen.wait_for(lambda shot: text_rows(shot[(slice(62, 100), slice(672, 800))]) != [], timeout=30)
        mark = question_mark(screen)
        screen.click(*HIERARCHY_TAB)
        time.sleep(0.5)
        # Two bodies, their joints below them: arm, Joint-0, 关节一, Joint-1.
        select(screen, JOINTS, lambda shot: True)
        off = rows(select(screen, EXPAND_ALL, lambda shot: len(rows(shot)) == 4))
        on = rows(select(screen, UNIQUE_NAME, lambda shot: extent(rows(shot)[1])[1] < extent(off[1])[1] - 20))
        assert len(on) == 4
        # robot/j1: "🔗Joint-0" off, "🔗j1" on (the link rows show their names either way).
        width = lambda row: extent(row)[1] - extent(row)[0]
        assert width(off[1]) > 35 and width(on[1]) < 20, (width(off[1]), width(on[1]))
        # 关节一 as a link (either way) and as a joint (on): its last three cells are 关 and 节, each wider than
        # any Latin glyph of this size ("?" is 5 or 6 pixels), and 一, a flat line; none of them the "?" mark.
        for row in (off[2], on[2], on[3]):
            guan, jie, yi = cells(row)[-3:]
            assert not any(same_glyph(glyph, mark) for glyph in (guan, jie, yi))
            for glyph in (guan, jie):
                assert glyph.shape[0] >= 8 and glyph.shape[1] >= 8, (glyph.shape, mark.shape)
            assert yi.shape[0] <= 3 and yi.shape[1] >= 6, (yi.shape, mark.shape)
    finally:
        close(process)


def test_a_material_named_in_chinese_draws_its_glyphs_in_the_renderable_info(screen):
    """The picked bob's 'Material: "材料甲"' in the Selection view's Renderable Info, each of the name's characters in
    its own glyph, none of them the "?" mark."""
    process = open_viewer(screen, MATERIAL_NAMED)
    try:
        screen.wait_for(lambda shot: bob(shot)[1] > 300, timeout=30)
        mark = question_mark(screen)
        screen.key("space")
        place = still(screen)
        select(screen, SELECTION_TAB, lambda shot: len(panel_rows(shot)) == 1)
        picked = select(screen, (int(place[0]), int(place[1])), lambda shot: len(header_bars(shot[RIGHT_PANEL])) >= 4)
        bar = header_bars(picked[RIGHT_PANEL])[0] + RIGHT_PANEL[0].start + 8
        select(screen, (744, bar), lambda shot: len(panel_rows(shot)) > len(panel_rows(picked)))
        shot = lines_aside(screen)[0]  # its three lines: entity, material, mesh
        # The material's line at the fallback font's dimmer strokes, its glyphs after 'Material: "'.
        top = header_bars(shot[RIGHT_PANEL])[0] + 20
        starts = [top + y for y in text_rows(shot[RIGHT_PANEL][top:])]
        line = shot[RIGHT_PANEL][starts[1] - 1:starts[1] + 14].max(axis=2) > 70
        glyphs = cells(line)
        # 'Material: "' then 材, 料 and 甲, then '"': each name cell taller than any Latin glyph of this size (8
        # rows) and as wide as its own height nearly, none of them the "?" mark.
        shapes = [glyph.shape for glyph in glyphs]
        assert len(glyphs) >= 5, shapes
        for glyph in glyphs[-4:-1]:
            assert not same_glyph(glyph, mark), (shapes, mark.shape)
            assert glyph.shape[0] >= 9 and glyph.shape[1] >= 7, (shapes, mark.shape)
    finally:
        close(process)


FILES_TAB, FILES = (139, 391), (slice(410, 600), slice(60, 660))  # above the frame-rate overlay
ASSETS_ROW = (96, 447)  # below ".."


def test_the_files_view_in_a_folder_without_assets_shows_a_folder_to_open_not_a_file(screen, tmp_path):
    """Started where ./assets is missing, the view lists ".." and the folder "assets", folded: a click on it loads
    nothing; once the folder exists on disk, a click opens it and lists its scene."""
    process = open_viewer(screen, PENDULUM, cwd=tmp_path)
    try:
        screen.wait_for(lambda shot: bob(shot)[1] > 300, timeout=30)
        select(screen, FILES_TAB, lambda shot: len(text_rows(shot[FILES])) == 2)
        screen.click(*ASSETS_ROW)
        time.sleep(1.0)
        shot = screen.shot()
        assert len(text_rows(shot[FILES])) == 2
        assert bob(shot)[1] > 300  # the scene shown stays
        (tmp_path / "assets").mkdir()
        (tmp_path / "assets" / "pendulum.xml").write_text(PENDULUM.read_text())
        select(screen, ASSETS_ROW, lambda shot: len(text_rows(shot[FILES])) == 3)
    finally:
        close(process)


DISPLAY_MODE, DEPTH_ENTRY = (347, 90), (373, 156)


def test_display_mode_depth_shows_the_depth_spread_over_the_scene(screen):
    process = open_viewer(screen, PENDULUM)
    try:
        screen.wait_for(lambda shot: bob(shot)[1] > 300, timeout=30)
        select(screen, DISPLAY_MODE, lambda shot: ink(shot[(slice(150, 162), slice(356, 400))]) is not None)
        red = lambda shot: (shot[VIEWPORT][..., 1].astype(int) < 10) & (shot[VIEWPORT][..., 0] > 40)
        shot = select(screen, DEPTH_ENTRY, lambda shot: red(shot).mean() > 0.2)
        view = shot[VIEWPORT].astype(int)
        surface = red(shot)
        # Only red: the bob is no longer magenta; the background stays black.
        assert bob(shot)[1] == 0
        assert (view[~surface].max(axis=1) < 30).mean() > 0.95
        # Near and far differ as a person sees it: the floor's near edge against its far edge, the arm and bob
        # (nearest) bright.
        values = view[..., 0][surface]
        assert np.percentile(values, 95) - np.percentile(values, 5) > 80, np.percentile(values, [5, 95])
        assert np.percentile(values, 2) >= 55  # the farthest surface stays apart from the black background
    finally:
        close(process)


def test_a_file_dropped_on_the_stopped_editor_shows_before_its_idle_timeout(screen):
    process = open_viewer(screen, script=STOPPED)
    try:
        window = int(screen.wait_for_window(TITLE))
        screen.wait_for(lambda shot: (abs(shot[RIGHT_PANEL].astype(int) - CLEAR).sum(axis=2) > 6).mean() > 0.5)
        time.sleep(6.0)  # past a wait of the idle editor's: the drop must wake it, not its next timeout
        assert bob(screen.shot())[1] == 0
        start = time.monotonic()
        assert drop(screen.display, window, [PENDULUM], 300, 200)
        screen.wait_for(lambda shot: bob(shot)[1] > 300, timeout=30, every=0.05)
        # A drop left to the idle editor's next timeout shows up to 5 s later; loading and drawing the
        # pendulum took 1.07 s in the sanitizer build beside a parallel build, so 2 s tells the two apart.
        assert time.monotonic() - start < 2.0, time.monotonic() - start
    finally:
        close(process)
