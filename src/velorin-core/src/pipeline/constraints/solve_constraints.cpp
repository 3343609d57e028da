/*
 * Runs the constraint solve of one step and moves the world by its result. The run binds the
 * island system to the world's velocity and acceleration arrays, checks the inputs, solves, and
 * brings results back into world order and joint velocities before anything is judged or
 * integrated. Positions advance only when the status check reports no failure; after a failed
 * solve the saved velocities return instead. The plug-ins' post-solve hooks come last and run
 * whether or not the step succeeded. The end of the code reads the solver back end from the
 * process environment, either by value or as a reference to a constant.
 */
#include "velorin_core/pipeline/constraints/solve_constraints.hpp"

#include <algorithm>
#include <memory>

#include "velor_utils/fatal.hpp"
#include "velorin_core/algorithm/impulse_method/solver/common.hpp"
#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/model/checked.hpp"
#include "velorin_core/model/options.hpp"
#include "velorin_core/model/scene.hpp"
#include "velorin_core/pipeline/constraints/constraint_data.hpp"
#include "velorin_core/pipeline/constraints/context.hpp"
#include "velorin_core/pipeline/constraints/integrate.hpp"
#include "velorin_core/pipeline/constraints/island_trees.hpp"
#include "velorin_core/pipeline/constraints/plugin.hpp"
#include "velorin_core/pipeline/constraints/plugin_data.hpp"
#include "velorin_core/pipeline/constraints/reports.hpp"
#include "velorin_core/pipeline/constraints/solve_status.hpp"
#include "velorin_core/pipeline/inertia_force/centre_basis.hpp"
#include "velorin_core/pipeline/union/hierarchy.hpp"

namespace velorin_core::pipeline::constraints {

namespace {

namespace solver = algorithm::impulse_method::solver::common;

constexpr const char* kSolvedBeyondWorld = "index out of bounds: solved dofs beyond the world's dof vectors";

// The back end VELORIN_SOLVER_BACKEND names for this step: the batch's reading, or read now.
solver::SolverBackend backend_of_step(const RunContext& context) {
    if (context.environment != nullptr) return context.environment->solver_backend;
    return solver::backend_from_environment();
}

// Leaves the island trees unset: the caller adds them before the solve. Timing is switched on only
// together with reports.
solver::SolverConfig settings_of(const model::Options& options, solver::SolverBackend backend, bool reporting) {
    solver::SolverConfig settings;
    settings.max_iterations = options.max_iterations;
    settings.relaxation = options.relaxation;
    settings.tolerance = options.tolerance;
    settings.solver_type = static_cast<solver::SolverType>(options.solver_type);
    settings.timestep = options.timestep;
    settings.backend = backend;
    settings.timed = reporting;
    return settings;
}

void copy_block(std::span<const float> source, uint64_t from, std::vector<float>& target, uint64_t to, uint64_t n) {
    // Both ends are checked before the copy, so a block that overruns either array ends in a fatal
    // error and nothing is written. A block may end exactly at the size: from 4 with n 3 fits a
    // source of 7.
    if (from + n > source.size() || to + n > target.size()) {
        velor_utils::fatal(kSolvedBeyondWorld);
    }
    std::copy_n(source.begin() + static_cast<std::ptrdiff_t>(from), n,
                target.begin() + static_cast<std::ptrdiff_t>(to));
}

// Writes the results of the islands solved on copies back into the world (the others were
// solved on views of it).
void scatter(const model::LowPhyScene& scene, const union_::ConstraintIslandHierarchy& hierarchy,
             const algorithm::impulse_method::islanded::IslandedDynamicSystem& system,
             data::DofKinematics& kinematics) {
    using algorithm::impulse_method::islanded::DofArray;
    using algorithm::impulse_method::islanded::kDofArrays;
    // Islands and partitions are paired by index, so the walk stops at the shorter of the two
    // lists.
    const size_t count = std::min(hierarchy.islands.size(), system.partitions.size());
    for (size_t k = 0; k < count; ++k) {
        const auto& partition = system.partitions[k];
        // These islands wrote straight into the world's arrays, so their results are already in
        // place.
        if (partition.in_world_order) continue;
        const union_::ConstraintIsland& island = hierarchy.islands[k];
        for (uint64_t a = island.articulation_start; a < island.articulation_start + island.num_articulation; ++a) {
            const union_::IslandArticulation& entry = hierarchy.articulations[a];
            const model::Articulation& articulation = scene.articulations[entry.articulation];
            // The articulation's first row in the solved arrays, while its place in the world
            // comes from dof_start. With a partition offset of 10 and an island offset of 6, an
            // articulation of 3 dofs starting at world dof 30 has rows 16 to 18 copied to 30 to
            // 32.
            const uint64_t r = partition.dof_offset + entry.island_dof_offset;
            algorithm::impulse_method::islanded::for_each_dof_array([&](auto i) {
                constexpr auto row = kDofArrays[i];
                if constexpr (row.written_back) {
                    // Every written-back row that is not the velocity lands in the accelerations,
                    // so a new kind of written-back array would need its own target here.
                    std::vector<float>& target = row.array == DofArray::Velocity ? kinematics.vel : kinematics.acc;
                    copy_block(system.*row.store, r, target, articulation.dof_start, articulation.dof_count);
                }
            });
        }
    }
}

// The bodies solved in their centre's velocities back in their joint's.
void velocities_from_centre(data::InstanceState& data, data::DofKinematics& kinematics) {
    const inertia_force::CentredBodies* centred = data.try_get<inertia_force::CentredBodies>();
    if (centred == nullptr) return;
    for (const inertia_force::CentredBody& body : centred->bodies) {
        if (!body.solved_in_centre) continue;
        // Each such body takes six consecutive dofs. With 12 velocities a body at dof 6 just fits,
        // and one at dof 7 is fatal. The check comes before the raw pointers below, which carry no
        // length.
        if (body.dof + 6 > kinematics.vel.size() || body.dof + 6 > kinematics.acc.size()) {
            velor_utils::fatal(kSolvedBeyondWorld);
        }
        // Velocity and acceleration are both converted in place, so this must happen exactly once
        // per solve; a second pass would convert values already in the joint's terms.
        inertia_force::velocities_from_centre(body, kinematics.vel.data() + body.dof);
        inertia_force::velocities_from_centre(body, kinematics.acc.data() + body.dof);
    }
}

// The bodies solved in their centre's velocities, unless held, move about their centre
// (see centre_basis.hpp).
void step_centred_bodies(const data::InstanceState& data, data::DofKinematics& kinematics, float dt) {
    const inertia_force::CentredBodies* centred = data.try_get<inertia_force::CentredBodies>();
    if (centred == nullptr) return;
    for (const inertia_force::CentredBody& body : centred->bodies) {
        if (body.solved_in_centre && !body.held) {
            inertia_force::step_about_centre(body, kinematics.pos, kinematics.vel, dt);
        }
    }
}

// Adds to each island's record which links it covers. It needs the solve to have run first,
// because only records already in the report are filled.
void fill_report_links(const model::LowPhyScene& scene, const union_::ConstraintIslandHierarchy& hierarchy,
                       SolveConstraintsReport& report) {
    const size_t count = std::min(hierarchy.islands.size(), report.islands.size());
    for (size_t k = 0; k < count; ++k) {
        const union_::ConstraintIsland& island = hierarchy.islands[k];
        auto& record = report.islands[k];
        // The report is kept in the instance data from step to step, so ranges of an earlier step
        // are dropped before new ones are appended.
        record.link_ranges.clear();
        for (uint64_t a = island.articulation_start; a < island.articulation_start + island.num_articulation; ++a) {
            const model::Articulation& articulation = scene.articulations[hierarchy.articulations[a].articulation];
            // Half-open range: a start of 4 and a count of 3 give 4 to 7, with link 7 left out.
            record.link_ranges.emplace_back(articulation.link_start, articulation.link_start + articulation.link_count);
        }
        record.num_articulations = island.num_articulation;
    }
}

// Hands each active plug-in the whole impulse and row-map views together with the bounds of its
// own rows, so a hook has to stay within its range.
void post_solve(const RunContext& context, const ConstraintData* constraint_data) {
    const model::Model& model = context.model;
    const auto& plugins = model.get<ConstraintPluginSet>();
    const auto& plugin_data = context.pipeline.get<ConstraintPluginData>();
    const auto& system = constraint_data->system;
    // The same views for every hook, formed once; the hooks may write the tables behind them, not resize them.
    const std::span<const float> unilateral_lambdas = system.lambda;
    const std::span<const uint64_t> unilateral_row_map = constraint_data->unilateral_row_map;
    const std::span<const float> equality_lambdas = system.eq_lambda;
    const std::span<const uint64_t> equality_row_map = constraint_data->equality_row_map;
    const std::span<const uint64_t> unilateral_offsets = plugin_data.unilateral_offsets;
    const std::span<const uint64_t> equality_offsets = plugin_data.equality_offsets;
    const size_t count = plugins.size();
    // Plug-in k's rows run from offsets[k] to offsets[k + 1]: the build stage sizes both to count + 1.
    if (unilateral_offsets.size() <= count) model::index_out_of_bounds(unilateral_offsets.size(), count);
    if (equality_offsets.size() <= count) model::index_out_of_bounds(equality_offsets.size(), count);
    for (size_t k = 0; k < count; ++k) {
        const ConstraintPlugin& plugin = plugins[k];
        // An inactive plug-in still uses up its index, which keeps the offsets of those after it
        // lined up.
        if (!plugin.is_active(model)) continue;
        plugin::ConstraintSolvedContext solved{
            model,
            unilateral_lambdas,
            unilateral_row_map,
            {unilateral_offsets[k], unilateral_offsets[k + 1]},
            equality_lambdas,
            equality_row_map,
            {equality_offsets[k], equality_offsets[k + 1]},
            context.data,
            context.pipeline,
        };
        plugin.post_constraint_solved(solved);
    }
}

}  // namespace

void SolveConstraints::run(const RunContext& context) {
    const model::Model& model = context.model;
    data::InstanceState& data = context.data;
    const auto& scene = model.get<model::LowPhyScene>();
    const auto& options = model.get<model::Options>();
    // Without reports the build stage of this step has removed both.
    const bool reporting = reports_enabled(model);

    // Solved in place: the post-solve hooks are handed the rows they need, not the workspace's copy.
    ConstraintData* constraint_data = context.pipeline.try_get_mut<ConstraintData>();
    if (constraint_data == nullptr) anyset::detail::type_not_found(ConstraintData::kTypePath);
    const auto& hierarchy = context.pipeline.get<union_::ConstraintIslandHierarchy>();

    SolveConstraintsReport* report = nullptr;
    if (reporting) {
        report = data.try_get_mut<SolveConstraintsReport>();
        if (report == nullptr) report = &data.insert(SolveConstraintsReport{});
    }

    auto& system = constraint_data->system;
    auto& kinematics = data.query<data::DofKinematics&>();
    // Bound before the input check, which reads the velocities through the system. From here until
    // the solve is over the two vectors must not be resized.
    system.world.velocity = kinematics.vel;
    system.world.acceleration = kinematics.acc;
    // A non-finite or blown-up input would only spread through the solve: the islands keep their state.
    const SolveInputs inputs = check_solve_inputs(options, data, system);
    std::vector<float>& velocity_before = constraint_data->velocity_before_step;
    if (inputs.usable()) {
        // Some islands are solved on views of the world's velocities: kept to be put back if the step fails.
        velocity_before.assign(kinematics.vel.begin(), kinematics.vel.end());
        auto settings = settings_of(options, backend_of_step(context), reporting);
        settings.trees = island_trees(context, hierarchy);
        system.solve(settings, report);
        scatter(scene, hierarchy, system, kinematics);
        velocities_from_centre(data, kinematics);
    } else {
        // One fresh result per partition replaces those of the previous step, so nobody reads old
        // outcomes as this step's. Velocities stay untouched and accelerations become zero.
        system.results.assign(system.partitions.size(), {});
        std::fill(kinematics.acc.begin(), kinematics.acc.end(), 0.0f);
    }
    // A failed step leaves the world where its last whole step put it, velocities too.
    if (report_solve_status(context, *constraint_data, inputs, kinematics.vel, kinematics.acc) == StepFailure::None) {
        integrate_position(scene.links, scene.joints, kinematics.vel, kinematics.pos, options.timestep);
        step_centred_bodies(data, kinematics, options.timestep);
    } else if (inputs.usable()) {
        // The rejected velocities are stored before the copy below overwrites them;
        // velocities_of_last_step hands them out. The status exists by now because
        // report_solve_status inserts it when absent.
        data.get_mut<SolveStatus>().failed_velocity = kinematics.vel;
        std::copy(velocity_before.begin(), velocity_before.end(), kinematics.vel.begin());
    }
    if (report != nullptr) fill_report_links(scene, hierarchy, *report);

    // After a failed step the hooks see the restored velocities but the impulses still held by the
    // system.
    post_solve(context, constraint_data);
}

}  // namespace velorin_core::pipeline::constraints

namespace velorin_core::pipeline {

StepEnvironment StepEnvironment::read() {
    return {algorithm::impulse_method::solver::common::backend_from_environment()};
}

// Reads the environment on each call, yet returns a reference to one of three static entries,
// which stays valid after the call and needs no owner.
const StepEnvironment& StepEnvironment::read_constant() {
    static constexpr StepEnvironment kEach[] = {{SolverBackend::Automatic}, {SolverBackend::Sparse},
                                                {SolverBackend::Dense}};
    // The enumerator's value is the index, so the table must keep the order of the enumerators,
    // and a new back end needs an entry of its own.
    return kEach[static_cast<uint8_t>(read().solver_backend)];
}

}  // namespace velorin_core::pipeline
