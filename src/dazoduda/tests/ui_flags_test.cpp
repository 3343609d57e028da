/*
 * Checks the simulation flags panel, first through the functions that turn an edit into a model
 * change and then through the drawn view. The edit functions report whether they accepted or
 * changed something, and the model must keep its old value when they did not. For the view, a
 * fixture loads a model into an app, draws the panel in headless ImGui frames, and the tests
 * compare the drawn text and clicks with the options in that same model.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "dazoduda/ui/flags.hpp"
#include "korvane_editor/add_panel.hpp"
#include "korvane_editor/toggle_switch.hpp"
#include "korvane_editor/view/registry.hpp"
#include "support.hpp"
#include "ui_support.hpp"
#include "velorin_core/algorithm/impulse_method/solver/common.hpp"

namespace dazoduda::ui::flags {
namespace {

using velorin_broadphase::impls::model::BroadPhaseAlgorithm;
using velorin_broadphase::impls::model::BroadPhaseModel;
using velorin_core::model::options::Options;

TEST(FlagsBroadPhase, TheLinkTreeShowsAsBvhAndAChoiceWritesOnce) {
    // The tree algorithm is shown under another name than its own, so the mapping has to hold in
    // both directions: LinkTree reads as Bvh, and choosing Bvh writes LinkTree.
    EXPECT_EQ(choice_of(BroadPhaseAlgorithm::LinkTree), BroadPhaseChoice::Bvh);
    EXPECT_EQ(choice_of(BroadPhaseAlgorithm::Grid), BroadPhaseChoice::Grid);
    EXPECT_EQ(choice_of(BroadPhaseAlgorithm::BruteForce), BroadPhaseChoice::BruteForce);
    EXPECT_EQ(choice_name(BroadPhaseChoice::Bvh), "Bvh");
    EXPECT_EQ(choice_name(BroadPhaseChoice::BruteForce), "BruteForce");

    BroadPhaseModel model;
    EXPECT_TRUE(apply_broad_phase_choice(model, BroadPhaseChoice::Grid));
    EXPECT_EQ(model.algorithm, BroadPhaseAlgorithm::Grid);
    // The return value tells whether the model changed. Choosing the current algorithm again gives
    // false, so a caller can leave the model unmarked.
    EXPECT_FALSE(apply_broad_phase_choice(model, BroadPhaseChoice::Grid));
    EXPECT_TRUE(apply_broad_phase_choice(model, BroadPhaseChoice::Bvh));
    EXPECT_EQ(model.algorithm, BroadPhaseAlgorithm::LinkTree);
}

TEST(FlagsGravity, ANonFiniteEditIsRefusedAndTheVectorKept) {
    Options options;
    EXPECT_TRUE(apply_gravity(options, {0.0f, 1.0f, -2.0f}));
    EXPECT_EQ(options.gravity[1], 1.0f);
    // One bad component refuses the whole vector. After both attempts gravity is still (0, 1, -2),
    // with no partial write.
    EXPECT_FALSE(apply_gravity(options, {NAN, 0.0f, 0.0f}));
    EXPECT_FALSE(apply_gravity(options, {0.0f, INFINITY, 0.0f}));
    EXPECT_EQ(options.gravity[2], -2.0f);
}

// Owns everything a drawn frame needs. The view reads and writes the model through the app's
// world, so a test can change the model between frames and see the next frame follow.
struct FlagsFixture {
    dazoduda_test::UiFrames ui;
    velor_app::App app{false};
    FlagsInspector view;
    ImVec2 origin;
    FlagsFixture() {
        korvane_editor::view::register_view<FlagsInspector>(app);
        // The model is loaded before the simulator moves into the world, and from then on it is
        // reached only through model().
        velorin::simulator::Velorin sim;
        EXPECT_TRUE(sim.set_model(dazoduda_test::model_file("boxes_capsules.kvr.json")));
        app.world().insert_resource(std::move(sim));
    }
    velorin_core::model::Model& model() {
        return *app.world().resource_mut<velorin::simulator::Velorin>()->model_mut();
    }
    // The closure keeps a pointer to the fixture, which must outlive it. It records the cursor
    // position when it runs, so origin holds nothing useful until a frame has been drawn.
    std::function<void()> body() {
        return [this] {
            origin = ImGui::GetCursorScreenPos();
            korvane_editor::view::ViewDrawContext context{korvane_editor::view::ViewIdentity::borrowed(view.kIdentity),
                                                          korvane_editor::view::ViewId::from_raw(1),
                                                          {},
                                                          {},
                                                          app.world()};
            view.draw({0, 0, 700, 850}, context);
        };
    }
};

TEST(FlagsView, RowsAndTheRelaxationSliderOnlyForPsor) {
    FlagsFixture f;
    std::string text = f.ui.frame(f.body());
    for (const char* s : {"Gravity", "Constraints", "Contacts", "FrictionLoss", "Limit", "Solver Type", "PGS",
                          "Broad Phase Type", "Bvh"}) {
        EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
    }
    // The loaded model starts with PGS, for which the relaxation row is left out. The same search
    // after the switch to PSOR must succeed.
    EXPECT_EQ(text.find("Relaxation"), std::string::npos);
    using velorin_core::algorithm::impulse_method::solver::common::SolverType;
    // The option stores the solver as a byte, hence the cast. The change is made behind the view's
    // back, so the next frame must read the model and not a copy of its own.
    f.model().get_mut<Options>().solver_type = static_cast<uint8_t>(SolverType::PSOR);
    text = f.ui.frame(f.body());
    EXPECT_NE(text.find("PSOR"), std::string::npos);
    EXPECT_NE(text.find("Relaxation"), std::string::npos);
    f.model().get_mut<BroadPhaseModel>().algorithm = BroadPhaseAlgorithm::BruteForce;
    text = f.ui.frame(f.body());
    EXPECT_NE(text.find("BruteForce"), std::string::npos);
    // Registering the view also puts its label in the add-panel list. It is the only view this app
    // registers itself, and its entry is expected first.
    EXPECT_EQ(f.app.world().resource<korvane_editor::add_panel::AddPanelRegistry>()->items[0].label,
              "Simulation Flags");
}

TEST(FlagsView, SwitchingGravityOffSetsTheSwitchAndKeepsTheVector) {
    FlagsFixture f;
    const korvane_math::Vec3 before = f.model().get<Options>().gravity;
    // A frame has to run before the click point is worked out, because it sets origin and gives
    // ImGui a current font for measuring the label.
    f.ui.frame(f.body());
    // The switch follows the label on the first row.
    const float x = f.origin.x + ImGui::CalcTextSize("Gravity").x + ImGui::GetStyle().ItemSpacing.x +
                    korvane_editor::interaction_height() * 0.5f;
    // Half a row height is added on both axes: down to the middle of the first row, and to the
    // right past the label and one item gap, onto the switch.
    const float y = f.origin.y + korvane_editor::interaction_height() * 0.5f;
    f.ui.click(x, y, f.body());
    EXPECT_TRUE(f.model().get<Options>().disable_gravity);
    // Gravity is turned off by a flag while the vector stays in the options, so the second click
    // brings back the earlier value without having to restore it.
    EXPECT_EQ(f.model().get<Options>().gravity[2], before[2]);
    f.ui.click(x, y, f.body());
    EXPECT_FALSE(f.model().get<Options>().disable_gravity);
}

}  // namespace
}  // namespace dazoduda::ui::flags
