#!/usr/bin/env python3
"""Fails when a source file includes a header of a higher layer.

Two tables: the libraries under src/ in layers (a library may include its own
headers and those of lower layers), and velorin-core's own layers (the same as
the object libraries of src/velorin-core/CMakeLists.txt). Libraries missing
from the table are not checked; add them with their layer. Test, benchmark
and fixture code is not checked: it may use any layer.

Usage: scripts/check-include-layers.py [repository root]
"""
import pathlib
import re
import sys

# Libraries, lowest layer first; one layer may hold several libraries.
LIBRARY_LAYERS = [
    ["velor-log"],
    ["velor-utils", "korvane-math"],
    ["vslab", "korvane-parallel", "korvane-profiler", "algebra-sparse", "linear-equation-solver",
     "korvane-scene-descriptor"],
    ["velorin-core"],
    ["velorin-actuator"],
    ["velorin-hl"],
    ["mjcf2kvr", "urdf2kvr"],
    ["velorin"],
]

# velorin-core, lowest layer first: path prefixes below include/velorin_core/
# and src/ (first match wins; the last layer's empty prefix takes the rest).
CORE_LAYERS = [
    ("framework", ["anyset/", "graph/", "plugin/", "query/", "utils/", "model/model", "model/default_model",
                   "model/checked", "data/pipeline_data", "data/component_set",
                   "data/any_data", "pipeline/run_context"]),
    ("solver", ["algorithm/impulse_method/"]),
    ("constraints", ["pipeline/constraints/", "pipeline/union/union_stage", "pipeline/explicit_force/joint_",
                     "pipeline/implicit_damping_force/joint_", "pipeline/core_stages"]),
    ("dynamics", [""]),
]
CORE_ORDER = ["framework", "dynamics", "solver", "constraints"]

# Upward includes the design needs, each with its reason.
ALLOWED = {
    ("src/model/default_model.cpp", "constraints"):
        "the default model holds the built-in joint plug-ins",
    ("src/data/builder.cpp", "constraints"):
        "LowDataBuilder creates the per-world joint limit and friction-loss multipliers",
}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def core_layer(relative):
    for prefix in ("include/velorin_core/", "src/"):
        if relative.startswith(prefix):
            relative = relative[len(prefix):]
            break
    for name, prefixes in CORE_LAYERS:
        if any(relative.startswith(p) for p in prefixes):
            return name
    raise AssertionError("unreachable: the last layer takes every path")


def main(root):
    src = root / "src"
    library_rank = {lib: rank for rank, libs in enumerate(LIBRARY_LAYERS) for lib in libs}
    include_owner = {}
    for library in src.iterdir():
        include_dir = library / "include"
        if include_dir.is_dir():
            for top in include_dir.iterdir():
                include_owner[top.name] = library.name
    failures = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".hpp", ".cpp", ".h") or "tests" in path.relative_to(src).parts:
            continue
        library = path.relative_to(src).parts[0]
        if library not in library_rank:
            continue
        relative = path.relative_to(src / library).as_posix()
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            included = match.group(1)
            owner = include_owner.get(included.split("/")[0])
            where = f"src/{library}/{relative}:{number}"
            if owner is None or owner == library:
                if owner == library == "velorin-core":
                    mine = core_layer(relative)
                    theirs = core_layer("include/velorin_core/" + included.split("/", 1)[1])
                    if CORE_ORDER.index(theirs) > CORE_ORDER.index(mine) and (relative, theirs) not in ALLOWED:
                        failures.append(f"{where}: {mine} layer includes {included} of the {theirs} layer")
                continue
            if owner in library_rank and library_rank[owner] > library_rank[library]:
                failures.append(f"{where}: {library} includes {included} of the higher library {owner}")
    for failure in failures:
        print(failure, file=sys.stderr)
    if failures:
        print(f"{len(failures)} upward include(s); see {pathlib.Path(__file__).name} for the layers",
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)))
