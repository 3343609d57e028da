#!/usr/bin/env python3
"""Fails when a source file includes a header of a higher layer.

Two tables: the libraries under src/ in layers (a library may include its own
headers and those of lower layers), and velorin-core's own layers (the same as
the object libraries of src/velorin-core/CMakeLists.txt). A library is a folder
under src/ with its own CMakeLists.txt (src/collision/ only groups some), named
by its leaf; a library missing from the table fails the check until it is
given its layer. Test, benchmark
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
     "korvane-scene-descriptor", "morton-octree", "phys-geom", "qchull", "phys-inertia", "velor-gpu"],
    ["velor-image"],
    ["velor-pbr"],
    ["phys-raycast", "common-compiler", "ibl-sampler"],
    ["velor-ibl-baker"],
    ["phys-collision", "kvr-loader", "vazo-vivaru", "velorin-coacd", "korvane-usd-scene"],
    ["velorin-core", "velorin-sdf-cooking", "velorin-mesh-cooking", "mjcf2kvr", "urdf2kvr", "usd2kvr"],
    ["velor-app"],
    ["gpu-ext"],
    ["velorin-hl"],
    ["velorin-broadphase"],
    ["velorin-collision"],
    ["velorin-raycast"],
    ["velorin-sites", "velorin-tendon"],
    ["velorin-equality"],
    ["velorin-actuator", "velorin-conveyor"],
    ["velorin-sensors"],
    ["velorin"],
    ["velorin-ik", "velorin-osc"],
    ["velorin-render", "render-toolkit"],
    ["korvane-editor"],
    ["dazoduda"],
    ["velor-render"],
    ["velor-viewer"],
    ["korvane-scene-descriptor-pybindings"],
    ["velorin-python"],
]

# Libraries nested inside another library's folder (folder below src/ ->
# library); their headers sit under the parent's include folder, one level down.
NESTED_LIBRARIES = {
    "korvane-scene-descriptor/pybindings": "korvane-scene-descriptor-pybindings",
}

# velorin-core, lowest layer first: path prefixes below include/velorin_core/
# and src/ (first match wins; the last layer's empty prefix takes the rest).
CORE_LAYERS = [
    ("framework", ["anyset/", "graph/", "plugin/", "query/", "utils/", "model/model", "model/default_model",
                   "model/checked", "data/pipeline_data", "data/component_set",
                   "data/any_data", "pipeline/run_context", "pipeline/step_environment"]),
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


def upward_includes(path, folder, library, src, include_owner, library_rank):
    failures = []
    relative = path.relative_to(folder).as_posix()
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        match = INCLUDE.match(line)
        if not match:
            continue
        included = match.group(1)
        owner = include_owner.get("/".join(included.split("/")[:2]), include_owner.get(included.split("/")[0]))
        where = f"src/{folder.relative_to(src)}/{relative}:{number}"
        if owner is None or owner == library:
            if owner == library == "velorin-core":
                mine = core_layer(relative)
                theirs = core_layer("include/velorin_core/" + included.split("/", 1)[1])
                if CORE_ORDER.index(theirs) > CORE_ORDER.index(mine) and (relative, theirs) not in ALLOWED:
                    failures.append(f"{where}: {mine} layer includes {included} of the {theirs} layer")
            continue
        if owner in library_rank and library_rank[owner] > library_rank[library]:
            failures.append(f"{where}: {library} includes {included} of the higher library {owner}")
    return failures


def main(root):
    src = root / "src"
    library_rank = {lib: rank for rank, libs in enumerate(LIBRARY_LAYERS) for lib in libs}
    library_dirs = {}
    for list_file in src.rglob("CMakeLists.txt"):
        folder = list_file.parent
        relative = folder.relative_to(src).as_posix()
        if relative in NESTED_LIBRARIES:
            library_dirs[folder] = NESTED_LIBRARIES[relative]
        elif "tests" not in folder.relative_to(src).parts and not (folder.parent / "CMakeLists.txt").exists():
            library_dirs[folder] = folder.name
    include_owner = {}
    for folder, library in library_dirs.items():
        include_dir = folder / "include"
        if include_dir.is_dir():
            for top in include_dir.iterdir():
                if folder.relative_to(src).as_posix() in NESTED_LIBRARIES:
                    for inner in top.iterdir():
                        include_owner[f"{top.name}/{inner.name}"] = library
                else:
                    include_owner[top.name] = library
    failures = [f"src/{folder.relative_to(src)}: library {library} has no layer"
                for folder, library in sorted(library_dirs.items()) if library not in library_rank]
    for folder, library in sorted(library_dirs.items()):
        nested = [other for other in library_dirs if other != folder and folder in other.parents]
        for path in sorted(folder.rglob("*")):
            if any(inside in path.parents for inside in nested):
                continue
            if path.suffix in (".hpp", ".cpp", ".h") and "tests" not in path.relative_to(folder).parts:
                failures += upward_includes(path, folder, library, src, include_owner, library_rank)
    for failure in failures:
        print(failure, file=sys.stderr)
    if failures:
        print(f"{len(failures)} upward include(s); see {pathlib.Path(__file__).name} for the layers",
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    if sys.argv[1:2] in (["-h"], ["--help"]):
        print(__doc__.strip().split("\n\n")[-1])
        print()
        print(__doc__.strip().split("\n\n")[0])
        sys.exit(0)
    sys.exit(main(pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)))
