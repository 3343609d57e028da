/*
 * Couples articulations through small plugins, runs the union stage and checks the island
 * hierarchy it builds: which articulations share an island, how an island splits into mass groups,
 * and where their dofs and mass entries sit. A coupling goes into the model's plugin set before
 * the model moves into its world, and the union stage then collects the couplings of the active
 * plugins. Some tests change the coupling or the model between runs, because the workspace is
 * reused. The last test checks the walk that collects dofs from a link up to an ancestor.
 */
#include "velorin_core/pipeline/union/union_stage.hpp"

#include <gtest/gtest.h>

#include <initializer_list>

#include "support/coupling_plugins.hpp"
#include "velorin_core/pipeline/constraints/buffer.hpp"
#include "velorin_core/pipeline/constraints/plugin.hpp"
#include "velorin_core/pipeline/union/chain_dofs.hpp"
#include "velorin_core/pipeline/union/hierarchy.hpp"
#include "velorin_core/pipeline/union/union_context.hpp"
#include "velorin_fixtures/stepping.hpp"
#include "velorin_fixtures/worlds.hpp"

namespace velorin_test {
namespace {

using velorin_core::pipeline::constraints::ConstraintPlugin;
using velorin_core::pipeline::constraints::ConstraintPluginSet;
using velorin_core::pipeline::forward::ComputeDofWorldAxes;
using velorin_core::pipeline::forward::ForwardKinematic;
using velorin_core::pipeline::union_::ConstraintIslandHierarchy;
using velorin_core::pipeline::union_::UnionContext;
using velorin_core::pipeline::union_::UnionStage;

// Couples two links the way a contact does.
class LinkPairCoupling final : public velorin_core::anyset::Component<LinkPairCoupling, ConstraintPlugin> {
public:
    static constexpr std::string_view kTypePath = "velorin_test::LinkPairCoupling";
    LinkPairCoupling(uint64_t a = 0, uint64_t b = 0) : a(a), b(b) {}
    bool is_active(const Model&) const override { return true; }
    void build_constraint_island(UnionContext& context) const override { context.unite_two_link_constraint(a, b); }
    uint64_t a, b;
};

// Couples the articulations of a tendon's dofs.
class TendonCoupling final : public velorin_core::anyset::Component<TendonCoupling, ConstraintPlugin> {
public:
    static constexpr std::string_view kTypePath = "velorin_test::TendonCoupling";
    bool is_active(const Model&) const override { return true; }
    void build_constraint_island(UnionContext& context) const override {
        // In the three-pendulum model dofs 2 and 0 belong to articulations 2 and 0, so the tendon
        // must give the same islands as a contact between links 3 and 1.
        const velorin_core::pipeline::constraints::buffer::DofCoefficient tendon[] = {{2, 1.0f}, {0, -0.5f}};
        context.unite_dof_constraint(tendon);
    }
};

// Couples two links while a flag shared with the test is set.
class SwitchedCoupling final : public velorin_core::anyset::Component<SwitchedCoupling, ConstraintPlugin> {
public:
    static constexpr std::string_view kTypePath = "velorin_test::SwitchedCoupling";
    // The plugin keeps the pointer and reads the flag at each build, so the flag must outlive the
    // world that holds the plugin. A null pointer couples nothing.
    explicit SwitchedCoupling(const bool* on = nullptr) : on(on) {}
    bool is_active(const Model&) const override { return true; }
    void build_constraint_island(UnionContext& context) const override {
        if (on != nullptr && *on) context.unite_two_link_constraint(1, 3);
    }
    const bool* on;
};

// Would couple two links, but is never active.
class InactiveCoupling final : public velorin_core::anyset::Component<InactiveCoupling, ConstraintPlugin> {
public:
    static constexpr std::string_view kTypePath = "velorin_test::InactiveCoupling";
    bool is_active(const Model&) const override { return false; }
    // Links 1 and 2 are the two pendulums of the test's model, so a call would leave one island
    // instead of two.
    void build_constraint_island(UnionContext& context) const override { context.unite_two_link_constraint(1, 2); }
};

// The same for mass groups.
class InactiveMassCoupling final
    : public velorin_core::anyset::Component<
          InactiveMassCoupling, velorin_core::pipeline::implicit_damping_force::ImplicitDampingForcePlugin> {
public:
    static constexpr std::string_view kTypePath = "velorin_test::InactiveMassCoupling";
    bool is_active(const velorin_core::model::Model&) const override { return false; }
    void build_implicit_damping_forces(
        velorin_core::pipeline::implicit_damping_force::ImplicitDampingForceContext&) const override {}
    void build_effective_mass_group(UnionContext& context) const override { context.unite_mass_groups(0, 1); }
};

// `count` single-hinge articulations hanging from the world.
Model pendulums(int count, velorin_core::model::Options options = {}) {
    LowPhySceneBuilder b(2);
    for (int i = 0; i < count; ++i) {
        // Each link has parent 0 and one hinge, so articulation i, dof i and link i + 1 are the
        // same pendulum. The tests rely on this when they mix the three kinds of index.
        b.add_link(link(0, JointType::Hinge, pose(v3(static_cast<float>(i), 0, 0)),
                        body(1.0f, v3(0, 0, -1), v3(0.1f, 0.1f, 0.1f)), v3(0, 1, 0)));
    }
    return finish(std::move(b), options);
}

// Takes link ids, not articulation indices: 3 and 1 couple articulations 2 and 0, and link 0 is
// the world.
void add_coupling(Model& model, uint64_t link_a, uint64_t link_b) {
    model.module_scope_mut<ConstraintPluginSet>(
        [&](ConstraintPluginSet& set, Model&) { set.add(LinkPairCoupling(link_a, link_b)); });
}

// Returns a copy of the hierarchy, so the result stays valid when the workspace is used again for
// the next run.
ConstraintIslandHierarchy islands_of(World& world) {
    auto workspace = world.run_stages<ForwardKinematic, ComputeDofWorldAxes, UnionStage>();
    return workspace->get<ConstraintIslandHierarchy>();
}

// Three articulations, one contact from articulation 2 to articulation 0:
// 2 becomes the root, giving island {1} then island {0, 2} with two groups.
TEST(UnionStage, ContactBetweenTwoOfThreeArticulations) {
    Model model = pendulums(3);
    add_coupling(model, 3, 1);
    World world(std::move(model));
    const ConstraintIslandHierarchy h = islands_of(world);
    ASSERT_EQ(h.islands.size(), 2u);
    EXPECT_EQ(h.islands[0].num_articulation, 1u);
    // Entries run island by island: entry 0 belongs to island 0, entries 1 and 2 to island 1.
    EXPECT_EQ(h.articulations[0].articulation, 1u);
    EXPECT_EQ(h.islands[1].num_articulation, 2u);
    EXPECT_EQ(h.islands[1].num_mass_groups, 2u);
    EXPECT_EQ(h.articulations[1].articulation, 0u);
    EXPECT_EQ(h.articulations[2].articulation, 2u);
    // Articulation 0's hinge takes dof 0 of the island, so articulation 2 starts at 1 there, but
    // at 0 in its own mass group.
    EXPECT_EQ(h.articulations[2].island_dof_offset, 1u);
    EXPECT_EQ(h.articulations[2].group_dof_offset, 0u);
    // A group's mass offset counts from its island's start, here past the 1 × 1 block of
    // articulation 0. The island's offset counts from the start of all mass entries, so group 2
    // begins at 1 + 1 = 2 overall.
    EXPECT_EQ(h.mass_groups[2].mass_offset, 1u);
    EXPECT_EQ(h.islands[1].mass_offset, 1u);
    EXPECT_EQ(h.islands[1].mass_size, 2u);
    EXPECT_EQ(h.total_mass_size, 3u);
    EXPECT_EQ(h.articulation_to_entry, (std::vector<uint64_t>{1, 0, 2}));
    // Indexed by model dof: dofs 0 and 1 each come first in their own island, and dof 2 comes
    // second, after dof 0.
    EXPECT_EQ(h.dof_to_island_dof, (std::vector<uint64_t>{0, 0, 1}));
    // Stepping again gives the same hierarchy.
    const ConstraintIslandHierarchy again = islands_of(world);
    EXPECT_EQ(again.articulation_to_entry, h.articulation_to_entry);
    EXPECT_EQ(again.dof_to_island_dof, h.dof_to_island_dof);
}

// The workspace keeps its hierarchy between steps: it must follow couplings
// that come and go.
TEST(UnionStage, HierarchyFollowsCouplingsFromStepToStep) {
    bool coupled = false;
    Model model = pendulums(3);
    model.module_scope_mut<ConstraintPluginSet>(
        [&](ConstraintPluginSet& set, Model&) { set.add(SwitchedCoupling(&coupled)); });
    World world(std::move(model));
    // The sequence turns the coupling on, keeps it for a run and turns it off again, so data left
    // over from a coupled run would show in an uncoupled one, and the other way round.
    for (const bool on : {false, true, true, false, true}) {
        coupled = on;
        const ConstraintIslandHierarchy h = islands_of(world);
        SCOPED_TRACE(on);
        if (on) {
            ASSERT_EQ(h.islands.size(), 2u);
            // The links are named in the opposite order to the contact test, and the islands swap
            // places: {0, 2} comes first and articulation 1 moves to entry 2.
            EXPECT_EQ(h.articulation_to_entry, (std::vector<uint64_t>{0, 2, 1}));
            EXPECT_EQ(h.dof_to_island_dof, (std::vector<uint64_t>{0, 0, 1}));
            EXPECT_EQ(h.islands[0].num_mass_groups, 2u);
        } else {
            ASSERT_EQ(h.islands.size(), 3u);
            EXPECT_EQ(h.articulation_to_entry, (std::vector<uint64_t>{0, 1, 2}));
            EXPECT_EQ(h.dof_to_island_dof, (std::vector<uint64_t>{0, 0, 0}));
        }
        EXPECT_EQ(h.total_mass_size, 3u);
    }
}

// One articulation per joint type, each a single link hanging from the world.
Model single_links(std::initializer_list<JointType> types) {
    LowPhySceneBuilder b(2);
    float x = 0.0f;
    for (const JointType type : types) {
        b.add_link(link(0, type, pose(v3(x, 0, 0)), body(1.0f, v3(0, 0, -1), v3(0.1f, 0.1f, 0.1f)), v3(0, 1, 0)));
        x += 1.0f;
    }
    return finish(std::move(b), {});
}

// Two models with as many articulations and dofs, uniting alike but ordering
// their dofs differently, share one thread's workspace; each step must see its
// own model's layout.
TEST(UnionStage, HierarchyFollowsTheArticulationLayoutOfEachModel) {
    World hinge_first(single_links({JointType::Hinge, JointType::T3}));
    World hinge_last(single_links({JointType::T3, JointType::Hinge}));
    // The second round runs the hinge-first model right after the other one, so a layout kept from
    // the previous model would fail in either direction.
    for (int round = 0; round < 2; ++round) {
        const ConstraintIslandHierarchy a = islands_of(hinge_first);
        EXPECT_EQ(a.dof_to_island_dof, (std::vector<uint64_t>{0, 0, 1, 2}));
        ASSERT_EQ(a.islands.size(), 2u);
        // A mass group takes its dof count squared: 1 for the hinge and 9 for the T3, 10 together.
        // The second island therefore starts at 1 here and at 9 when the T3 comes first.
        EXPECT_EQ(a.islands[1].mass_offset, 1u);
        EXPECT_EQ(a.total_mass_size, 10u);
        const ConstraintIslandHierarchy b = islands_of(hinge_last);
        EXPECT_EQ(b.dof_to_island_dof, (std::vector<uint64_t>{0, 1, 2, 0}));
        ASSERT_EQ(b.islands.size(), 2u);
        EXPECT_EQ(b.islands[1].mass_offset, 9u);
        EXPECT_EQ(b.total_mass_size, 10u);
    }
}

TEST(UnionStage, TendonUnitesTheArticulationsOfItsDofs) {
    Model model = pendulums(3);
    model.module_scope_mut<ConstraintPluginSet>([](ConstraintPluginSet& set, Model&) { set.add(TendonCoupling{}); });
    World world(std::move(model));
    const ConstraintIslandHierarchy h = islands_of(world);
    ASSERT_EQ(h.islands.size(), 2u);
    EXPECT_EQ(h.islands[1].num_articulation, 2u);
    EXPECT_EQ(h.articulations[1].articulation, 0u);
    EXPECT_EQ(h.articulations[2].articulation, 2u);
}

TEST(UnionStage, DampingCouplingMergesMassGroups) {
    Model model = pendulums(3);
    add_coupling(model, 3, 1);
    add_mass_coupling(model, 0, 2);
    World world(std::move(model));
    const ConstraintIslandHierarchy h = islands_of(world);
    ASSERT_EQ(h.islands.size(), 2u);
    EXPECT_EQ(h.islands[1].num_mass_groups, 1u);
    EXPECT_EQ(h.mass_groups[1].num_dofs, 2u);
    // The merged group of two dofs takes a 2 × 2 block, 4 entries, where two separate hinges take
    // 1 + 1. With articulation 1's single entry the total is 5 instead of 3.
    EXPECT_EQ(h.islands[1].mass_size, 4u);
    EXPECT_EQ(h.total_mass_size, 5u);
}

TEST(UnionStage, DisableFlagsCutCouplings) {
    velorin_core::model::Options options;
    options.disable_constraints = true;
    Model model = pendulums(3, options);
    add_coupling(model, 3, 1);
    World no_constraints(std::move(model));
    EXPECT_EQ(islands_of(no_constraints).islands.size(), 3u);

    // Clears the constraint flag, so the second half tests the damping flag alone.
    options = {};
    options.disable_damping = true;
    model = pendulums(2, options);
    add_mass_coupling(model, 0, 1);
    World no_damping(std::move(model));
    EXPECT_EQ(islands_of(no_damping).islands.size(), 2u);
}

TEST(UnionStage, InactivePluginsCoupleNothing) {
    Model model = pendulums(2);
    model.module_scope_mut<ConstraintPluginSet>([](ConstraintPluginSet& set, Model&) { set.add(InactiveCoupling()); });
    World no_islands(std::move(model));
    EXPECT_EQ(islands_of(no_islands).islands.size(), 2u);

    model = pendulums(2);
    using velorin_core::pipeline::implicit_damping_force::ImplicitDampingForcePluginSet;
    model.module_scope_mut<ImplicitDampingForcePluginSet>(
        [](ImplicitDampingForcePluginSet& set, Model&) { set.add(InactiveMassCoupling()); });
    World no_groups(std::move(model));
    EXPECT_EQ(islands_of(no_groups).mass_groups.size(), 2u);
}

TEST(UnionStage, WorldLinkCouplesNothingAndEmptyModelHasNoIslands) {
    Model model = pendulums(2);
    add_coupling(model, 0, 2);
    World world(std::move(model));
    // If the world joined islands, all articulations in contact with it would merge into one. Link
    // 2 stays in an island of its own.
    EXPECT_EQ(islands_of(world).islands.size(), 2u);

    // A model without links must still pass through the stages and give a total mass size of 0.
    World empty(pendulums(0));
    const ConstraintIslandHierarchy h = islands_of(empty);
    EXPECT_TRUE(h.islands.empty());
    EXPECT_EQ(h.total_mass_size, 0u);
}

TEST(ChainDofs, WalksUpToTheAncestor) {
    // mixed_tree: links 1 (T3), 2 (R3), 3 (hinge, dof 6), 4 (slide, dof 7).
    const Model model = mixed_tree();
    const auto& scene = model.get<velorin_core::model::LowPhyScene>();
    std::vector<uint64_t> dofs;
    // Links are visited from the child upwards, so the slide's dof 7 precedes the hinge's dof 6,
    // and link 2 itself is left out.
    velorin_core::pipeline::union_::chain_dofs(scene, 4, 2, false, dofs);
    EXPECT_EQ(dofs, (std::vector<uint64_t>{7, 6}));
    dofs.clear();
    // With the flag set the ancestor's own dofs follow, in rising order within the link: 3, 4, 5.
    velorin_core::pipeline::union_::chain_dofs(scene, 4, 2, true, dofs);
    EXPECT_EQ(dofs, (std::vector<uint64_t>{7, 6, 3, 4, 5}));
    dofs.clear();
    // Link 0 is the world, which has no dofs to include, so the request is refused.
    EXPECT_THROW(velorin_core::pipeline::union_::chain_dofs(scene, 4, 0, true, dofs), velor_utils::FatalError);
}

}  // namespace
}  // namespace velorin_test
