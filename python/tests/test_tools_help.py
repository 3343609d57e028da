"""Every command-line tool and bench answers -h and --help: its usage on stdout and exit 0, with nothing run and
nothing written in the folder it runs in. The table is every executable the CMake files add outside the test
folders (those this build made), every script of bench/ and python/examples, and the set-up, build and check
scripts (whose --help must not install, build or run the tests)."""

import os
import pathlib
import re
import subprocess
import sys

import pytest

import velorin

from conftest import REPO

BUILD = pathlib.Path(velorin.__file__).resolve().parents[2]
# Modules the bench scripts import, not scripts.
BENCH_MODULES = {"median_time.py", "script_help.py"}


def cmake_tools():
    """(name, path in the build) of every add_executable outside tests/ folders."""
    tools = []
    for lists in sorted([*REPO.glob("src/*/CMakeLists.txt"), REPO / "bench" / "CMakeLists.txt",
                         REPO / "demo" / "CMakeLists.txt"]):
        folder = lists.parent.relative_to(REPO)
        for name in re.findall(r"^\s*add_executable\(([\w-]+)\s", lists.read_text(), re.MULTILINE):
            if not name.endswith("-tests"):
                tools.append(pytest.param(BUILD / folder / name, id=name))
    return tools


def scripts():
    found = [p for p in sorted((REPO / "bench").glob("*.py")) if p.name not in BENCH_MODULES]
    found += sorted((REPO / "python" / "examples").glob("*.py"))
    return [pytest.param(p, id=str(p.relative_to(REPO))) for p in found]


def developer_scripts():
    found = [REPO / "setup.sh", REPO / "test.sh", *sorted((REPO / "scripts").glob("*.sh"))]
    commands = [pytest.param(["bash", str(p)], id=str(p.relative_to(REPO))) for p in found]
    commands += [pytest.param([sys.executable, str(p)], id=str(p.relative_to(REPO)))
                 for p in sorted((REPO / "scripts").glob("*.py"))]
    return commands


def test_the_table_holds_the_tools_the_issue_names():
    names = {p.id for p in cmake_tools()}
    assert {"render-scene", "render-service-demo", "batch-render-demo", "interaction-demo", "velorin-demo",
            "blue-noise-image", "ik-osc-bench", "render-service-bench", "humanoid-newton-bench",
            "step-graph-bench"} <= names
    assert len(scripts()) >= 15


def ask_for_help(command, folder):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([str(pathlib.Path(velorin.__file__).parent),
                                                       os.environ.get("PYTHONPATH", "")]))
    for flag in ("--help", "-h"):
        done = subprocess.run([*command, flag], cwd=folder, env=env, capture_output=True, text=True, timeout=60)
        assert done.returncode == 0, f"{flag}: exit {done.returncode}\n{done.stdout}{done.stderr}"
        assert done.stdout.lower().startswith("usage:"), f"{flag}:\n{done.stdout}{done.stderr}"
        assert len(done.stdout.splitlines()) >= 2, done.stdout  # a line on what it does, or its options
        assert list(folder.iterdir()) == [], f"{flag} wrote {list(folder.iterdir())}"


@pytest.mark.parametrize("tool", cmake_tools())
def test_a_tool_answers_help_with_its_usage(tool, tmp_path):
    if not tool.exists():
        pytest.skip(f"{tool.name} is not built here")
    ask_for_help([str(tool)], tmp_path)


@pytest.mark.parametrize("script", scripts())
def test_a_script_answers_help_with_its_usage(script, tmp_path):
    ask_for_help([sys.executable, str(script)], tmp_path)


@pytest.mark.parametrize("command", developer_scripts())
def test_a_developer_script_answers_help_with_its_usage(command, tmp_path):
    ask_for_help(command, tmp_path)
