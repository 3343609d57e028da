"""Instructions per step by stage of velorin's step, from two callgrind runs.

Run the same robot twice for different step counts, in a tree configured with
-DVELORIN_NATIVE=OFF (valgrind does not know every instruction -march=native
may emit):

    valgrind --tool=callgrind --callgrind-out-file=a.out \
        build-cg/bench/dynamics-peer-bench --steps_only=velorin:humanoid:200
    valgrind --tool=callgrind --callgrind-out-file=b.out \
        build-cg/bench/dynamics-peer-bench --steps_only=velorin:humanoid:700
    /usr/bin/python3 bench/callgrind_stage_split.py a.out b.out 200 700

The difference of the two counts over the difference of the steps is the cost
of one step of the later stretch (loading and the first steps cancel out),
split by stage in a table.

A tree configured with -DVELORIN_NATIVE=OFF -DCMAKE_CXX_FLAGS=-march=x86-64-v3
(AVX2: three-operand forms and blends, which valgrind runs) counts code closer to
what a native build runs: the dense solver's wider lane groups are taken there as in
the native build.
"""

import re
import subprocess
import sys

from script_help import answer_help

answer_help(__doc__, "<first.out> <second.out> <first steps> <second steps>")

# callgrind_annotate's inclusive lines: "<count> (<share>)  <file>:<function> [<object>]".
LINE = re.compile(r"\s*([\d,]+)\s+\([^)]*\)\s+\S*?:(.*?)(\s+\[.*\])?$")


def inclusive_costs(path):
    out = subprocess.run(
        # Instructions only: a run with --cache-sim or --branch-sim adds columns.
        ["callgrind_annotate", "--inclusive=yes", "--threshold=100", "--show=Ir", path],
        capture_output=True,
        text=True,
        check=True,
    ).stdout
    # With debug lines (-g) a function is listed once per source file its inlined code came
    # from, each with nearly the whole inclusive count (its calls are counted under each): the
    # largest is the function's.
    costs = {}
    for line in out.splitlines():
        match = LINE.match(line)
        if match:
            costs[match.group(2)] = max(costs.get(match.group(2), 0), int(match.group(1).replace(",", "")))
    return costs


def main():
    if len(sys.argv) != 5:
        sys.exit("usage: callgrind_stage_split.py <first.out> <second.out> <first steps> <second steps>")
    first, second = inclusive_costs(sys.argv[1]), inclusive_costs(sys.argv[2])
    steps = int(sys.argv[4]) - int(sys.argv[3])
    if steps <= 0:
        sys.exit("the second run must take more steps than the first")
    per_step = {name: (second.get(name, 0) - first.get(name, 0)) / steps for name in set(first) | set(second)}

    def cost(prefix, exact=False):
        found = [v for name, v in per_step.items() if (name == prefix if exact else name.startswith(prefix))]
        return max(found) if found else 0.0

    step = cost("velorin::simulator::(anonymous namespace)::run_step(")
    if step <= 0:
        sys.exit("no step found in the two counts: were they made by --steps_only runs of velorin?")
    contact_rows = cost(
        "velorin_collision::low::ContactConstraints::build_constraints("
        "velorin_core::pipeline::constraints::plugin::ConstraintBuildContext&) const",
        exact=True,
    )
    plugin_rows = cost("velorin_core::pipeline::constraints::(anonymous namespace)::collect_plugin_rows(")
    build = cost("velorin_core::pipeline::constraints::BuildConstraints::run_with_mems(")
    solve_stage = cost("velorin_core::pipeline::constraints::SolveConstraints::run(")
    solve = cost("velorin_core::algorithm::impulse_method::islanded::IslandedDynamicSystem::solve(")
    integrate = cost("velorin_core::pipeline::constraints::integrate_position(")
    union = cost("velorin_core::pipeline::union_::UnionStage::run_with_mems(")
    smooth = sum(
        cost(prefix)
        for prefix in (
            "velorin_core::pipeline::forward::ForwardKinematic::run(",
            "velorin_core::pipeline::forward::ComputeDofWorldAxes::run(",
            "velorin_core::pipeline::inertia_force::ComputeInertiaMatrixBiasForce::run_with_mems(",
            "velorin_core::pipeline::explicit_force::BuildExplicitForce::run_with_mems(",
            "velorin_core::pipeline::implicit_damping_force::BuildImplicitDampingForce::run(",
            "velorin_core::pipeline::clear::ClearAccumulatedForce::run(",
        )
    )
    rows = [
        ("broad phase", cost("velorin_broadphase::impls::plugin::BroadPhase::run(")),
        ("pair dispatch (narrow phase, active contacts)", cost("velorin_collision::plugin::CollisionStage::run(")),
        ("contact rows", contact_rows),
        ("other rows (joint limits, friction loss)", plugin_rows - contact_rows),
        ("island assembly", union + (build - plugin_rows) + (solve_stage - solve - integrate)),
        ("solve", solve),
        ("integration", integrate),
        ("smooth dynamics (kinematics, mass matrix, forces)", smooth),
    ]
    rows.append(("the rest (contact forces, step bookkeeping)", step - sum(v for _, v in rows)))
    print("| stage | instructions per step | share |")
    print("|---|---:|---:|")
    for name, value in rows:
        print(f"| {name} | {value:,.0f} | {100 * value / step:.1f} % |")
    print(f"| whole step | {step:,.0f} | |")


if __name__ == "__main__":
    main()
