/*
 * Runs small hinge models through the constraint stages with test plug-ins that push hand-written
 * rows, then checks where the rows end up and what the solve does to the velocities. In a step,
 * plug-ins first unite islands or mass groups, then push rows into shared buffers in plug-in
 * order; the rows are regrouped by island, solved, and handed back to each plug-in's post-solve
 * hook as a range in build order. Plug-ins are added to the model before the world is built, and
 * those that record into SolvedLog need it inserted into the world's data before the first step.
 */
#include "velorin_core/pipeline/constraints/build_constraints.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "support/coupling_plugins.hpp"
#include "support/fatal_text.hpp"
#include "velorin_core/pipeline/constraints/constraint_data.hpp"
#include "velorin_core/pipeline/constraints/context.hpp"
#include "velorin_core/pipeline/constraints/plugin.hpp"
#include "velorin_core/pipeline/constraints/plugin_data.hpp"
#include "velorin_core/pipeline/constraints/report_model.hpp"
#include "velorin_core/pipeline/constraints/reports.hpp"
#include "velorin_core/pipeline/constraints/row_placement.hpp"
#include "velorin_core/pipeline/constraints/solve_status.hpp"
#include "velorin_core/pipeline/implicit_damping_force/damping_forces.hpp"
#include "velorin_core/pipeline/implicit_damping_force/plugin.hpp"
#include "velorin_core/pipeline/union/union_context.hpp"
#include "velorin_fixtures/physics_worlds.hpp"
#include "velorin_fixtures/stepping.hpp"

namespace velorin_test {
namespace {

using namespace velorin_core::pipeline;
using constraints::ConstraintData;
using constraints::ConstraintPlugin;
using constraints::ConstraintPluginData;
using constraints::ConstraintPluginSet;
using constraints::plugin::ConstraintBuildContext;
using constraints::plugin::ConstraintSolvedContext;

using Row = std::vector<std::pair<uint64_t, float>>;

// What the post-solve hooks saw, per plug-in call.
class SolvedLog final : public velorin_core::data::DataImpl<SolvedLog> {
public:
    static constexpr std::string_view kTypePath = "velorin_test::SolvedLog";
    struct Call {
        std::string_view name;
        constraints::plugin::RowRange unilateral;
        constraints::plugin::RowRange equality;
        std::vector<float> unilateral_lambdas;  // of the plug-in's rows, in build order
    };
    // Grows by one entry per recorded hook call and isn't cleared between steps, so a test that
    // steps repeatedly reads the last entry.
    std::vector<Call> calls;
};

// Pushes fixed rows; couples the articulations it is told to.
class RowPlugin final : public velorin_core::anyset::Component<RowPlugin, ConstraintPlugin> {
public:
    static constexpr std::string_view kTypePath = "velorin_test::RowPlugin";
    RowPlugin() = default;
    // Each Row is a list of column and coefficient pairs over world dofs. The name is kept as a
    // view and not copied, so callers pass string literals.
    RowPlugin(std::string_view name, std::vector<Row> unilateral, std::vector<Row> equality, bool active = true)
        : name_(name), unilateral_(std::move(unilateral)), equality_(std::move(equality)), active_(active) {}

    std::string_view name() const override { return name_; }
    bool is_active(const Model&) const override { return active_; }
    // The pairs are articulation indices. A row that touches several articulations needs them
    // united here, or placing it ends in a fatal error.
    void build_constraint_island(union_::UnionContext& context) const override {
        for (auto [a, b] : couple) context.dsu.unite_islands(a, b);
    }
    // Pushes the unilateral rows in list order, so row i gets index i past the rows already in the
    // shared buffer. A row whose entries are all near zero would be refused and shift the later
    // ones.
    void build_constraints(ConstraintBuildContext& context) const override {
        for (size_t i = 0; i < unilateral_.size(); ++i) {
            constraints::UnilateralForceParams params;
            params.lambda_lower_bound = lower_bound;
            params.lambda_upper_bound = 1e9f;
            // The stored index goes into the row as it stands, so it counts rows of the whole
            // buffer, not of this plug-in; the two agree when no earlier plug-in pushed rows.
            if (friction_of_last && i + 1 == unilateral_.size()) {
                params.friction = velorin_core::algorithm::impulse_method::solver::constraint::TangentFriction{
                    *friction_of_last, 0.5f};
            }
            context.unilateral.push(constraints::buffer::ColumnValuePairs{unilateral_[i]}, params, 0.0f);
        }
        for (const Row& row : equality_) {
            context.equality.push2(constraints::buffer::ColumnValuePairs{row}, {}, 0.0f);
        }
    }
    void post_constraint_solved(ConstraintSolvedContext& context) const override {
        SolvedLog::Call call{name_, context.unilateral_rows, context.equality_rows, {}};
        for (uint64_t r = context.unilateral_rows.first; r < context.unilateral_rows.second; ++r) {
            // The ranges count rows in build order but the impulses lie in solve order, grouped by
            // island, so each lookup goes through the row map. With build rows on dofs 1 and 0 in
            // separate islands, build row 0 is solved at position 1.
            call.unilateral_lambdas.push_back(context.unilateral_lambdas[context.unilateral_row_map[r]]);
        }
        context.data.get_mut<SolvedLog>().calls.push_back(call);
    }

    std::vector<std::pair<uint64_t, uint64_t>> couple;
    // The last unilateral row becomes a friction row of this normal row.
    std::optional<uint64_t> friction_of_last;
    float lower_bound = 0.0f;  // of every unilateral row

private:
    std::string_view name_ = "unnamed";
    std::vector<Row> unilateral_;
    std::vector<Row> equality_;
    bool active_ = true;
};

// A damper on the relative velocity of dofs 0 and 1 of two articulations, as a tendon damper.
class RelativeDamper final
    : public velorin_core::anyset::Component<RelativeDamper, implicit_damping_force::ImplicitDampingForcePlugin> {
public:
    static constexpr std::string_view kTypePath = "velorin_test::RelativeDamper";
    bool is_active(const Model&) const override { return true; }
    void build_implicit_damping_forces(implicit_damping_force::ImplicitDampingForceContext& context) const override {
        const constraints::buffer::DofCoefficient row[] = {{0, 1.0f}, {1, -1.0f}};
        context.builder.add(constraints::buffer::DofEntries{row}, 10.0f);
    }
    void build_effective_mass_group(union_::UnionContext& context) const override {
        // Unites the mass groups because the term's row has entries in both; with unite off the
        // term spans two blocks and the step is fatal.
        if (unite) context.unite_mass_groups(0, 1);
    }
    bool unite = true;
};

// Four single-hinge articulations (dof i = articulation i), no gravity.
Model four_hinges(velorin_core::model::Options options = options_with(0.01f)) {
    // Without gravity the velocities change only through rows and damping, so the tests can
    // predict them in closed form.
    options.disable_gravity = true;
    LowPhySceneBuilder b(2);
    // Every hinge hangs on link 0, so each is an articulation of its own. The inertia about its
    // axis is 1 * 1² + 1e-4 = 1.0001, the figure the impulse checks use.
    for (int i = 0; i < 4; ++i) b.add_link(pendulum_link(0, v3(static_cast<float>(i), 0, 0), 1.0f, 1.0f));
    return finish(std::move(b), options);
}

// Builds a world whose model carries the given plug-ins in the given order, which is also the
// order of their row ranges. The model is changed before the world takes it over, and the log goes
// in last, ready for the hooks of the first step.
World with_plugins(Model model, std::vector<RowPlugin> plugins, bool reports = false) {
    model.module_scope_mut<ConstraintPluginSet>([&](ConstraintPluginSet& set, Model&) {
        for (RowPlugin& plugin : plugins) set.add(std::move(plugin));
    });
    if (reports) {
        model.module_scope_mut<constraints::ConstraintsReportModel>(
            [](constraints::ConstraintsReportModel& report, Model&) { report.enabled = true; });
    }
    World world(std::move(model));
    world.data.insert(SolvedLog{});
    return world;
}

// The plug-in builds rows 0 to 4 on dofs 1, 0, 1 and 3, 2, 3. Island {1, 3} owns rows 0, 2 and 4,
// which have to end up side by side, in build order within the island.
TEST(BuildConstraints, RowsOfInterleavedIslandsBecomeContiguous) {
    // Articulations 1 and 3 form one island; rows alternate between islands.
    RowPlugin plugin("rows", {{{1, 1.0f}}, {{0, 1.0f}}, {{1, 1.0f}, {3, -1.0f}}, {{2, 1.0f}}, {{3, 1.0f}}},
                     {{{0, 2.0f}}});
    plugin.couple = {{1, 3}};
    World world = with_plugins(four_hinges(), {plugin});
    auto workspace = world.run_stages<forward::ForwardKinematic, forward::ComputeDofWorldAxes,
                                      inertia_force::ComputeInertiaMatrixBiasForce, explicit_force::BuildExplicitForce,
                                      union_::UnionStage, implicit_damping_force::BuildImplicitDampingForce,
                                      constraints::BuildConstraints>();
    const ConstraintData& data = workspace->get<ConstraintData>();
    // Islands in root order: {0}, {1, 3}, {2}.
    EXPECT_EQ(data.unilateral_order, (std::vector<uint64_t>{1, 0, 2, 4, 3}));
    // unilateral_order takes a solve position to a build row and unilateral_row_map goes back, so
    // the two must be inverse permutations.
    for (uint64_t p = 0; p < data.unilateral_order.size(); ++p)
        EXPECT_EQ(data.unilateral_row_map[data.unilateral_order[p]], p);
    const auto& partitions = data.system.partitions;
    ASSERT_EQ(partitions.size(), 3u);
    EXPECT_EQ(partitions[1].unilateral_offset, 1u);
    EXPECT_EQ(partitions[1].num_unilateral, 3u);
    EXPECT_EQ(partitions[1].num_dofs, 2u);
    EXPECT_EQ(partitions[0].num_equality, 1u);
    // The coupled row's columns are island-local.
    const auto block = data.system.unilateral.jacobian.view(1);
    EXPECT_EQ(block.row(1).indices.size(), 2u);
    // Row 1 of this block is build row 2, and its world dof 3 is the second dof of island {1, 3},
    // hence column 1.
    EXPECT_EQ(block.row(1).indices[1], 1u);

    const auto& offsets = workspace->get<ConstraintPluginData>();
    // Running offsets: plug-in k owns the rows from entry k up to entry k + 1. The first two
    // ranges belong to plug-ins that come before this one and push nothing; the last one holds its
    // five rows.
    EXPECT_EQ(offsets.unilateral_offsets, (std::vector<uint64_t>{0, 0, 0, 5}));
    EXPECT_EQ(offsets.equality_offsets, (std::vector<uint64_t>{0, 0, 0, 1}));
}

// A placement kept from the last step (the same columns) places new values, parameters and
// warm starts as a fresh placement does, a row whose island-local columns had to be sorted
// included; rows with other columns are laid out afresh.
TEST(BuildConstraints, KeptPlacementPlacesRowsAsAFreshOne) {
    // Island {0, 1, 2} with mass groups {0, 2} and {1}: a row over two groups maps out of order.
    Model model = four_hinges();
    // The coupling puts articulations 0 and 2 in one mass group. Island-local dofs run group by
    // group, so dof 2 comes before dof 1, and the row on dofs 1 and 2 needs sorting.
    add_mass_coupling(model, 0, 2);
    RowPlugin plugin("rows", {{{1, 1.0f}}}, {});
    plugin.couple = {{0, 1}};
    World world = with_plugins(std::move(model), {plugin});
    auto workspace = world.run_stages<forward::ForwardKinematic, forward::ComputeDofWorldAxes,
                                      inertia_force::ComputeInertiaMatrixBiasForce, explicit_force::BuildExplicitForce,
                                      union_::UnionStage, implicit_damping_force::BuildImplicitDampingForce,
                                      constraints::BuildConstraints>();
    const ConstraintData& built = workspace->get<ConstraintData>();
    const constraints::PlacementInputs in{world.model.get<velorin_core::model::LowPhyScene>(),
                                          workspace->get<union_::ConstraintIslandHierarchy>(), built.dof_island};
    // Builds four rows whose columns depend on last_column only, while scale changes the numbers.
    // Row 2 is friction on normal row 1 and may push both ways, so its lower bound is negative.
    // Row 0 lies on dof 3, outside the big island, so placing has to move it behind the others.
    const auto rows_of = [](float scale, uint64_t last_column) {
        constraints::UnilateralBuffer buffer;
        buffer.reset(4);
        const std::vector<Row> rows = {
            {{3, scale}}, {{0, 2 * scale}, {1, -scale}}, {{1, scale}, {2, 3 * scale}}, {{last_column, -scale}}};
        for (size_t r = 0; r < rows.size(); ++r) {
            constraints::UnilateralForceParams params;
            params.bounciness = 0.1f * scale;
            params.force = {scale, 0.01f * scale, -0.2f * scale};
            params.lambda_lower_bound = r == 2 ? -scale : 0.0f;
            params.lambda_upper_bound = 5.0f * scale;
            if (r == 2)
                params.friction =
                    velorin_core::algorithm::impulse_method::solver::constraint::TangentFriction{1, 0.5f * scale};
            // Rows get different warm starts, 0, scale, 2 * scale and 3 * scale, so one that lands
            // at a wrong position shows up.
            buffer.push(constraints::buffer::ColumnValuePairs{rows[r]}, params, scale * static_cast<float>(r));
        }
        return buffer;
    };
    struct Placed {
        velorin_core::algorithm::impulse_method::islanded::IslandedDynamicSystem system;
        std::vector<uint64_t> order;
        std::vector<uint64_t> row_map;
        constraints::RowPlacement kept;
        void place(const constraints::PlacementInputs& in, const constraints::UnilateralBuffer& buffer) {
            constraints::place_unilateral_rows(in, buffer, system, {order, row_map, kept});
        }
    };
    const auto expect_same = [](const Placed& a, const Placed& b) {
        const auto& x = a.system.unilateral;
        const auto& y = b.system.unilateral;
        EXPECT_EQ(x.jacobian.indices, y.jacobian.indices);
        EXPECT_EQ(x.jacobian.values, y.jacobian.values);
        EXPECT_EQ(x.jacobian.row_offsets, y.jacobian.row_offsets);
        EXPECT_EQ(x.jacobian.ncols, y.jacobian.ncols);
        ASSERT_EQ(x.jacobian.records.size(), y.jacobian.records.size());
        for (size_t k = 0; k < x.jacobian.records.size(); ++k) {
            EXPECT_EQ(x.jacobian.records[k].entry_start, y.jacobian.records[k].entry_start);
            EXPECT_EQ(x.jacobian.records[k].row_offset_count, y.jacobian.records[k].row_offset_count);
        }
        EXPECT_EQ(x.bounciness, y.bounciness);
        EXPECT_EQ(x.position_error, y.position_error);
        EXPECT_EQ(x.inv_eff_mass_scale, y.inv_eff_mass_scale);
        EXPECT_EQ(x.inv_eff_mass_add, y.inv_eff_mass_add);
        EXPECT_EQ(x.lambda_lower_bound, y.lambda_lower_bound);
        EXPECT_EQ(x.lambda_upper_bound, y.lambda_upper_bound);
        ASSERT_EQ(x.friction.size(), y.friction.size());
        for (size_t r = 0; r < x.friction.size(); ++r) {
            EXPECT_EQ(x.friction[r].present, y.friction[r].present);
            EXPECT_EQ(x.friction[r].normal_jacobi_index, y.friction[r].normal_jacobi_index);
            EXPECT_EQ(x.friction[r].friction, y.friction[r].friction);
        }
        EXPECT_EQ(a.system.lambda, b.system.lambda);
        EXPECT_EQ(a.order, b.order);
        EXPECT_EQ(a.row_map, b.row_map);
    };

    // Each stored row holds its buffer row's entries at their island-local columns.
    const auto& dof_map = workspace->get<union_::ConstraintIslandHierarchy>().dof_to_island_dof;
    // Walks the placed rows back to the buffer: position unilateral_offset + r in the island order
    // names the build row. Every source entry must be found and the counts must match, so no entry
    // is lost, added or paired with another column's value.
    const auto expect_rows_of = [&](const Placed& placed, const constraints::UnilateralBuffer& buffer) {
        const auto& jacobian = placed.system.unilateral.jacobian;
        for (uint64_t k = 0; k < jacobian.size(); ++k) {
            const auto matrix = jacobian.view(k);
            for (uint64_t r = 0; r < matrix.nrows(); ++r) {
                const auto row = matrix.row(r);
                const auto source = buffer.row(placed.order[placed.system.partitions[k].unilateral_offset + r]);
                ASSERT_EQ(row.indices.size(), source.indices.size());
                for (size_t e = 0; e < source.indices.size(); ++e) {
                    const auto at = std::find(row.indices.begin(), row.indices.end(), dof_map[source.indices[e]]);
                    ASSERT_NE(at, row.indices.end());
                    EXPECT_EQ(row.values[static_cast<size_t>(at - row.indices.begin())], source.values[e]);
                }
            }
        }
    };

    // Starts from a copy of the system that the stages built, which brings the partitions, with
    // empty orders and no kept layout, so the first placement has nothing to reuse.
    Placed kept{built.system, {}, {}, {}};
    constraints::UnilateralBuffer first = rows_of(1.0f, 0);
    kept.place(in, first);
    // Every stored row ascends, so the out-of-order row was sorted with its values.
    const auto& jacobian = kept.system.unilateral.jacobian;
    for (uint64_t k = 0; k < jacobian.size(); ++k) {
        const auto matrix = jacobian.view(k);
        for (uint64_t r = 0; r < matrix.nrows(); ++r) {
            const auto row = matrix.row(r);
            for (size_t e = 1; e < row.indices.size(); ++e) EXPECT_LT(row.indices[e - 1], row.indices[e]);
        }
    }
    EXPECT_FALSE(kept.kept.in_order);
    expect_rows_of(kept, first);

    // The first pass keeps row 3 on dof 0, so the columns match the last placement and the layout
    // can be reused. The second moves it to dof 2, which calls for a new layout. Both dofs lie in
    // the same island, so the row order and count stay as they were.
    for (const auto& [scale, last_column] : {std::pair{2.0f, uint64_t{0}}, std::pair{3.0f, uint64_t{2}}}) {
        SCOPED_TRACE(scale);
        // Must run while the buffer still holds the rows placed last: their columns are what the
        // next placement is compared with, and the next line overwrites them.
        constraints::take_placed_columns(kept.kept, first);
        first = rows_of(scale, last_column);
        kept.place(in, first);
        Placed fresh{built.system, {}, {}, {}};
        fresh.place(in, first);
        expect_same(kept, fresh);
        expect_rows_of(kept, first);
        EXPECT_TRUE(kept.kept.kept);
    }
}

// A row whose columns lie in two islands (its plug-in did not unite them) is a
// broken invariant, not a row silently mapped into the wrong island.
TEST(BuildConstraints, RowSpanningTwoIslandsIsFatal) {
    World world = with_plugins(four_hinges(), {RowPlugin("rows", {{{0, 1.0f}, {2, 1.0f}}}, {})});
    EXPECT_EQ(fatal_text([&] { world.step(); }), "unilateral constraint row 0 spans islands 0 and 2");
}

// Row 1 follows its normal row 0, so the buffer takes it; the failure comes at placement, where
// the two rows turn out to lie in islands 2 and 0.
TEST(BuildConstraints, FrictionRowMustShareItsNormalRowsIsland) {
    RowPlugin plugin("contact", {{{0, 1.0f}}, {{2, 1.0f}}}, {});
    plugin.friction_of_last = 0;
    World world = with_plugins(four_hinges(), {plugin});
    EXPECT_EQ(fatal_text([&] { world.step(); }), "friction row 1 lies in island 2 but its normal row 0 in island 0");
}

TEST(BuildConstraints, ReportsCountRowsPerPluginAndVanishWhenSwitchedOff) {
    World world = with_plugins(four_hinges(),
                               {RowPlugin("a", {{{0, 1.0f}}}, {}), RowPlugin("eq", {}, {{{1, 1.0f}}}),
                                RowPlugin("off", {{{2, 1.0f}}}, {}, false)},
                               true);
    world.step();
    const auto& report = world.data.get<constraints::BuildConstraintReport>();
    // A plug-in is listed just when it pushed rows of that kind: "eq" has no unilateral entry, and
    // the inactive "off" appears in neither map.
    EXPECT_EQ(report.unilateral_counts.size(), 1u);
    EXPECT_EQ(report.unilateral_counts.at("a"), 1u);
    EXPECT_EQ(report.equality_counts.size(), 1u);
    EXPECT_EQ(report.equality_counts.at("eq"), 1u);
    const auto& solve_report = world.data.get<constraints::SolveConstraintsReport>();
    ASSERT_EQ(solve_report.islands.size(), 4u);
    EXPECT_EQ(solve_report.islands[0].num_articulations, 1u);
    // Ranges are half-open. Link 0 is the world, so the first hinge is link 1 and its range is {1,
    // 2}.
    EXPECT_EQ(solve_report.islands[0].link_ranges, (std::vector<std::pair<uint64_t, uint64_t>>{{1, 2}}));

    world.model.module_scope_mut<constraints::ConstraintsReportModel>(
        [](constraints::ConstraintsReportModel& r, Model&) { r.enabled = false; });
    world.data.model_uid = world.model.uid();  // the changed model is a new model; this world goes along
    world.step();
    // The old reports must be removed, not left in the data, or a reader would take the counts of
    // an earlier step for current ones.
    EXPECT_FALSE(world.data.contains<constraints::BuildConstraintReport>());
    EXPECT_FALSE(world.data.contains<constraints::SolveConstraintsReport>());
}

// Two articulations in one dense block move exactly as they do apart.
TEST(SolveConstraints, SharedMassGroupKeepsArticulationsIndependent) {
    auto two_chains = [] {
        LowPhySceneBuilder b(2);
        const uint64_t upper = b.add_link(pendulum_link(0, v3(0, 0, 0), 1.0f, 0.7f));
        b.add_link(pendulum_link(upper, v3(0, 0, -0.7f), 0.5f, 0.4f));
        b.add_link(pendulum_link(0, v3(2, 0, 0), 2.0f, 1.3f));
        return finish(std::move(b), options_with(0.005f));
    };
    World apart(two_chains());
    Model coupled_model = two_chains();
    // Joins the two articulations in one mass group but adds no force between them, so the motion
    // must not change beyond rounding, which the tolerances below allow for.
    add_mass_coupling(coupled_model, 0, 1);
    World coupled(std::move(coupled_model));
    for (World* world : {&apart, &coupled}) world->kinematics().pos = {0.8f, -0.4f, 0.3f};
    apart.step(50);
    coupled.step(50);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(coupled.kinematics().pos[i], apart.kinematics().pos[i], 1e-5f) << i;
        EXPECT_NEAR(coupled.kinematics().vel[i], apart.kinematics().vel[i], 1e-4f) << i;
    }
    EXPECT_NE(coupled.kinematics().pos[2], 0.3f);
}

// (M + h c j jᵀ) v' = M v with j = (1, −1): for v = (1, −1), v' = ±I / (I + 2 h c).
TEST(SolveConstraints, DampingAcrossArticulationsActsOnTheirRelativeVelocity) {
    velorin_core::model::Options options = options_with(0.01f);
    options.disable_gravity = true;
    LowPhySceneBuilder b(2);
    b.add_link(pendulum_link(0, v3(0, 0, 0), 1.0f, 1.0f));
    b.add_link(pendulum_link(0, v3(2, 0, 0), 1.0f, 1.0f));
    Model model = finish(std::move(b), options);
    model.module_scope_mut<implicit_damping_force::ImplicitDampingForcePluginSet>(
        [](implicit_damping_force::ImplicitDampingForcePluginSet& set, Model&) { set.add(RelativeDamper{}); });
    World world(std::move(model));
    world.kinematics().vel = {1.0f, -1.0f};
    world.step();
    const float inertia = 1.0001f;
    // With h = 0.01 and c = 10, 2 h c = 0.2, so v' = 1.0001 / 1.2001, about 0.8333. The damping is
    // implicit: an explicit step would give about 0.8.
    EXPECT_NEAR(world.kinematics().vel[0], inertia / (inertia + 0.2f), 1e-5f);
    EXPECT_NEAR(world.kinematics().vel[1], -inertia / (inertia + 0.2f), 1e-5f);
}

// A damping term over two mass groups (its plug-in did not unite them) is a
// broken invariant, not a term folded into the wrong block.
TEST(SolveConstraints, DampingTermSpanningTwoMassGroupsIsFatal) {
    LowPhySceneBuilder b(2);
    b.add_link(pendulum_link(0, v3(0, 0, 0), 1.0f, 1.0f));
    b.add_link(pendulum_link(0, v3(2, 0, 0), 1.0f, 1.0f));
    Model model = finish(std::move(b), options_with(0.01f));
    model.module_scope_mut<implicit_damping_force::ImplicitDampingForcePluginSet>(
        [](implicit_damping_force::ImplicitDampingForcePluginSet& set, Model&) {
            RelativeDamper damper;
            damper.unite = false;
            set.add(damper);
        });
    World world(std::move(model));
    EXPECT_EQ(fatal_text([&] { world.step(); }), "damping term 0 spans mass groups 0 and 1");
}

// Three plug-ins, the middle one inactive. It gets no rows and no hook call, so the rows of "last"
// follow those of "first" directly at index 1.
TEST(SolveConstraints, PostSolveHooksGetTheirOwnRows) {
    World world = with_plugins(four_hinges(),
                               {RowPlugin("first", {{{0, 1.0f}}}, {}), RowPlugin("inactive", {{{1, 1.0f}}}, {}, false),
                                RowPlugin("last", {{{2, 1.0f}}, {{3, 1.0f}}}, {{{1, 1.0f}}})});
    world.kinematics().vel = {-1.0f, 0.0f, -2.0f, 0.5f};
    world.step();
    const auto& calls = world.data.get<SolvedLog>().calls;
    // "inactive" gets no call; the ranges follow the built-in joint plug-ins (empty here).
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].name, "first");
    EXPECT_EQ(calls[0].unilateral, (constraints::plugin::RowRange{0, 1}));
    EXPECT_EQ(calls[1].name, "last");
    EXPECT_EQ(calls[1].unilateral, (constraints::plugin::RowRange{1, 3}));
    EXPECT_EQ(calls[1].equality, (constraints::plugin::RowRange{0, 1}));
    // Rows with impulses in [0, ∞) stop the dofs moving backwards: λ = m·|v|.
    EXPECT_NEAR(calls[0].unilateral_lambdas[0], 1.0001f, 1e-3f);
    // Dof 2 moves at -2, so stopping it takes 2 * 1.0001 = 2.0002. Dof 3 already moves forward at
    // 0.5, so its row stays without impulse.
    EXPECT_NEAR(calls[1].unilateral_lambdas[0], 2.0002f, 2e-3f);
    EXPECT_NEAR(calls[1].unilateral_lambdas[1], 0.0f, 1e-5f);
    EXPECT_NEAR(world.kinematics().vel[0], 0.0f, 1e-4f);
    EXPECT_NEAR(world.kinematics().vel[3], 0.5f, 1e-4f);
    EXPECT_NEAR(world.kinematics().vel[1], 0.0f, 1e-4f);
}

// Rows of both plug-ins share one equality buffer, so the second range starts where the first
// ends: {0, 2}, then {2, 3}.
TEST(SolveConstraints, EqualityRangesFollowOneAnother) {
    World world = with_plugins(
        four_hinges(), {RowPlugin("first", {}, {{{0, 1.0f}}, {{1, 1.0f}}}), RowPlugin("second", {}, {{{2, 1.0f}}})});
    world.kinematics().vel = {-1.0f, 0.5f, 2.0f, 0.5f};
    world.step();
    const auto& calls = world.data.get<SolvedLog>().calls;
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].equality, (constraints::plugin::RowRange{0, 2}));
    EXPECT_EQ(calls[1].equality, (constraints::plugin::RowRange{2, 3}));
    // An equality row stops motion in either direction, here a forward speed of 2, which a row
    // with impulses in [0, ∞) would let pass. Dof 3 has no row and keeps its speed.
    EXPECT_NEAR(world.kinematics().vel[2], 0.0f, 1e-4f);
    EXPECT_NEAR(world.kinematics().vel[3], 0.5f, 1e-4f);
}

TEST(SolveConstraints, DisabledConstraintsLeaveEveryRangeEmpty) {
    velorin_core::model::Options options = options_with(0.01f);
    options.disable_constraints = true;
    World world = with_plugins(four_hinges(options), {RowPlugin("rows", {{{0, 1.0f}}}, {})});
    world.kinematics().vel = {-1.0f, 0.0f, 0.0f, 0.0f};
    world.step();
    // Holds whether the hooks are called with empty ranges or not called at all; the velocity
    // check below shows that the row had no effect.
    for (const auto& call : world.data.get<SolvedLog>().calls) {
        EXPECT_EQ(call.unilateral.first, call.unilateral.second);
        EXPECT_EQ(call.equality.first, call.equality.second);
    }
    EXPECT_NEAR(world.kinematics().vel[0], -1.0f, 1e-5f);
    EXPECT_NEAR(world.kinematics().pos[0], -0.01f, 1e-6f);
}

TEST(SolveConstraints, ModelWithoutArticulationsStillRunsHooks) {
    LowPhySceneBuilder b(2);
    // The plug-in has no rows, as there are no dofs to put them on, yet its hook is still expected
    // to run once.
    World world = with_plugins(finish(std::move(b)), {RowPlugin("rows", {}, {})});
    world.step();
    EXPECT_EQ(world.data.get<SolvedLog>().calls.size(), 1u);
}

// A plug-in whose rows no solve can honour has them left out with impulse 0; the other
// plug-ins' rows are solved, and the world's status counts what was left out.
TEST(SolveConstraints, RowsWithUnusableBoundsAreLeftOutAndCountedInTheStatus) {
    RowPlugin good("good", {{{0, 1.0f}}}, {});
    RowPlugin broken("broken", {{{1, 1.0f}}, {{2, 1.0f}}}, {});
    broken.lower_bound = std::numeric_limits<float>::quiet_NaN();
    World world = with_plugins(four_hinges(), {good, broken});
    world.kinematics().vel = {-1.0f, -1.0f, -1.0f, 0.0f};
    EXPECT_NO_THROW(world.step());
    const auto& status = world.data.get<constraints::SolveStatus>();
    EXPECT_EQ(status.left_out_rows, 2u);
    // Rows left out count against their islands: dofs 1 and 2 are two islands, so two are
    // unconverged, while the island of the good row is not.
    EXPECT_EQ(status.unconverged_islands, 2u);
    EXPECT_FALSE(status.converged());
    const auto& calls = world.data.get<SolvedLog>().calls;
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_GT(calls[0].unilateral_lambdas[0], 0.0f);
    EXPECT_EQ(calls[1].unilateral_lambdas, (std::vector<float>{0.0f, 0.0f}));
    EXPECT_NEAR(world.kinematics().vel[0], 0.0f, 1e-4f);
    EXPECT_LT(world.kinematics().vel[1], -0.5f);  // no impulse held it
    world.step();                                 // warned once per model and plug-in; the second step is the same
    // Still 2 and not 4: the count is that of the last step, not a running total.
    EXPECT_EQ(world.data.get<constraints::SolveStatus>().left_out_rows, 2u);
}

// Unites articulations 1 and 3 for two calls, then leaves them apart for two, and so on;
// pushes no rows.
class AlternatingCoupler final : public velorin_core::anyset::Component<AlternatingCoupler, ConstraintPlugin> {
public:
    static constexpr std::string_view kTypePath = "velorin_test::AlternatingCoupler";
    bool is_active(const Model&) const override { return true; }
    void build_constraint_island(union_::UnionContext& context) const override {
        // Calls 0 and 1 unite, 2 and 3 don't, then the cycle starts over.
        if (calls_++ % 4 < 2) context.dsu.unite_islands(1, 3);
    }

private:
    // Mutable because the hooks are const. The count belongs to the plug-in in the model, so
    // states that step the same model share it.
    mutable int calls_ = 0;
};

// Islands whose dofs lie in world order are solved on views of the world, others (here
// {1, 3}) on copies; the layout is reused while the islands stay and by the next world of the
// same model. Without rows every articulation moves exactly as it does alone.
TEST(SolveConstraints, IslandsOnViewsAndOnCopiesMoveAsTheArticulationsAlone) {
    // Unlike four_hinges this keeps gravity on, so the hinges speed up and slow down and a stale
    // or misplaced copy shows in the numbers.
    auto hinges = [] {
        velorin_core::model::Options options = options_with(0.01f);
        LowPhySceneBuilder b(2);
        for (int i = 0; i < 4; ++i) b.add_link(pendulum_link(0, v3(static_cast<float>(i), 0, 0), 1.0f, 1.0f));
        return finish(std::move(b), options);
    };
    Model coupled_model = hinges();
    coupled_model.module_scope_mut<ConstraintPluginSet>(
        [](ConstraintPluginSet& set, Model&) { set.add(AlternatingCoupler{}); });
    World coupled(std::move(coupled_model));
    // A second state of the same model. Stepped right after the first, it meets the layout the
    // first one left, with other positions.
    velorin_core::data::InstanceState second = velorin_core::data::LowDataBuilder::build(coupled.model);
    World apart(hinges());
    velorin_core::data::InstanceState apart_second = velorin_core::data::LowDataBuilder::build(apart.model);
    using velorin_core::data::DofKinematics;
    const std::vector<float> first_pos{0.3f, -0.6f, 0.9f, 0.2f};
    const std::vector<float> second_pos{-0.5f, 0.4f, 0.1f, -1.1f};
    coupled.kinematics().pos = apart.kinematics().pos = first_pos;
    second.get_mut<DofKinematics>().pos = apart_second.get_mut<DofKinematics>().pos = second_pos;
    for (int step = 0; step < 12; ++step) {
        // The two steps of the coupled model make two calls of the coupler, so both states get the
        // same islands in a pass, and the islands change from one pass to the next.
        coupled.step();
        velorin::simulator::step(coupled.model, second);
        apart.step();
        velorin::simulator::step(apart.model, apart_second);
        // No tolerance: being in one island adds neither rows nor coupling, so the results must
        // agree exactly.
        EXPECT_EQ(coupled.kinematics().pos, apart.kinematics().pos) << step;
        EXPECT_EQ(coupled.kinematics().vel, apart.kinematics().vel) << step;
        EXPECT_EQ(second.get<DofKinematics>().pos, apart_second.get<DofKinematics>().pos) << step;
        EXPECT_EQ(second.get<DofKinematics>().vel, apart_second.get<DofKinematics>().vel) << step;
    }
    EXPECT_NE(coupled.kinematics().pos, first_pos);
}

// Pushes a row holding dof 0 from moving backwards on every other call, nothing otherwise.
class AlternatingRow final : public velorin_core::anyset::Component<AlternatingRow, ConstraintPlugin> {
public:
    static constexpr std::string_view kTypePath = "velorin_test::AlternatingRow";
    bool is_active(const Model&) const override { return true; }
    void build_constraint_island(union_::UnionContext&) const override {}
    void build_constraints(ConstraintBuildContext& context) const override {
        // Rows are pushed on calls 0, 2, 4 and so on; the count goes up on either path.
        if (calls_++ % 2 != 0) return;
        constraints::UnilateralForceParams params;
        params.lambda_upper_bound = 1e9f;
        const Row row{{0, 1.0f}};
        context.unilateral.push(constraints::buffer::ColumnValuePairs{row}, params, 0.0f);
    }
    void post_constraint_solved(ConstraintSolvedContext& context) const override {
        context.data.get_mut<SolvedLog>().calls.push_back({"alternating", context.unilateral_rows, {}, {}});
    }

private:
    mutable int calls_ = 0;
};

// Steps with and without rows on one kept layout: a step without rows after one with rows
// leaves no range or impulse behind, and rows come back after steps without.
TEST(SolveConstraints, StepsWithAndWithoutRowsAlternateOnOneLayout) {
    Model model = four_hinges();
    model.module_scope_mut<ConstraintPluginSet>([](ConstraintPluginSet& set, Model&) { set.add(AlternatingRow{}); });
    World world(std::move(model));
    world.data.insert(SolvedLog{});
    for (int step = 0; step < 6; ++step) {
        // Set afresh each step, since a step with the row stops dof 0 and later rows would have
        // nothing left to stop.
        world.kinematics().vel = {-1.0f, 0.0f, 0.0f, 0.0f};
        world.step();
        const bool rows = step % 2 == 0;
        const auto& call = world.data.get<SolvedLog>().calls.back();
        // A step without rows must report {0, 0}, not the {0, 1} of the step before.
        EXPECT_EQ(call.unilateral, (rows ? constraints::plugin::RowRange{0, 1} : constraints::plugin::RowRange{0, 0}))
            << step;
        if (rows) {
            EXPECT_NEAR(world.kinematics().vel[0], 0.0f, 1e-4f) << step;
        } else {
            // Exact, because nothing acts on the dof; an impulse left from the step before would
            // change it.
            EXPECT_EQ(world.kinematics().vel[0], -1.0f) << step;
        }
    }
}

}  // namespace
}  // namespace velorin_test
