"""Milliseconds to turn a 10,000-geometry World into drafts and back: the
scene is made as drafts, converted to a World (`deepcopy` converts the whole
draft to its model value and builds new drafts from it), and its hierarchy
assigned to another World (one more conversion each way). The figures are
medians over the rounds.

    PYTHONPATH=build/src/velorin-python /usr/bin/python3 bench/kvr_drafts_bench.py

prints one line:
    CASE geoms10000 build_drafts_ms=<a> round_trip_ms=<b> assign_hierarchy_ms=<c>
"""

import statistics
import time

from velorin import kvr

from script_help import answer_help

answer_help(__doc__)

GEOMETRIES = 10_000
ROUNDS = 9


def make_world():
    world = kvr.World()
    body = kvr.Body()
    body.link.name = "base"
    geoms = body.link.geoms
    for i in range(GEOMETRIES):
        geom = kvr.Geometry()
        geom.name = f"g{i}"
        geom.shape = kvr.ShapeType.Box
        geom.position = (i * 0.01, 0.0, 0.0)
        geoms.append(geom)
    world.hierarchy.bodies.append(body)
    return world


def timed(fn):
    start = time.perf_counter()
    result = fn()
    return result, (time.perf_counter() - start) * 1e3


def main():
    build, trip, assign = [], [], []
    for _ in range(ROUNDS):
        world, ms = timed(make_world)
        build.append(ms)
        copy, ms = timed(world.deepcopy)
        trip.append(ms)
        target = kvr.World()
        _, ms = timed(lambda: setattr(target, "hierarchy", copy.hierarchy))
        assign.append(ms)
    print(f"CASE geoms{GEOMETRIES} build_drafts_ms={statistics.median(build):.1f} "
          f"round_trip_ms={statistics.median(trip):.1f} assign_hierarchy_ms={statistics.median(assign):.1f}")


if __name__ == "__main__":
    main()
