"""The set-up's dependency check on the tree these tests run from: it passes
with the install script as it is, and fails naming the package when one that
the build or the tests need is taken out of the list."""

import os
import pathlib
import re
import subprocess

import pytest

import velorin
from conftest import REPO

BUILD = pathlib.Path(velorin.__file__).resolve().parents[2]
INSTALL = REPO / "scripts" / "install-deps.sh"


def check(install_script):
    # The system's tools run as the set-up runs them, without the sanitizer runtime a test run preloads.
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    return subprocess.run([str(REPO / "scripts" / "check-deps.sh"), str(BUILD), "--install-script", str(install_script)],
                          capture_output=True, text=True, timeout=120, env=env)


@pytest.fixture(autouse=True)
def built_with_ninja():
    if not (BUILD / "build.ninja").exists():
        pytest.skip(f"{BUILD} is not a Ninja build tree")


def test_the_install_script_covers_the_tree():
    done = check(INSTALL)
    assert done.returncode == 0, done.stderr
    assert re.search(r"\d+ headers and \d+ programs", done.stdout)


# A package taken out, and the packages the check must then name: a header's
# own package, one pulled only through it, and a program the tests run.
# One line a package, with the files that need it.
@pytest.mark.parametrize("removed, named", [
    ("libxrandr-dev", {"libxrandr-dev": "/usr/include/X11/extensions/Xrandr.h",
                       "libxrender-dev": "/usr/include/X11/extensions/Xrender.h"}),
    ("libpugixml-dev", {"libpugixml-dev": "/usr/include/pugixml.hpp"}),
    ("xdotool", {"xdotool": "/usr/bin/xdotool"}),
])
def test_a_package_left_out_is_named(tmp_path, removed, named):
    text = INSTALL.read_text()
    doctored = re.sub(rf"(?<=[ (\n]){re.escape(removed)}(?=[ )\n])", "", text, count=1)
    assert doctored != text
    script = tmp_path / "install-deps.sh"
    script.write_text(doctored)
    done = check(script)
    assert done.returncode == 1
    lines = {line.split()[0]: line for line in done.stderr.splitlines()[1:]}
    assert set(lines) == set(named)
    for package, file in named.items():
        assert file in lines[package]
    assert done.stdout == ""
