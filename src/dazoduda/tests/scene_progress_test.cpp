// The progress panel: the bar's approach, the stage rules, hiding after the
// scene is ready and a failure that stays.

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <tuple>

#include <imgui.h>

#include "dazoduda/event.hpp"
#include "dazoduda/scene_progress.hpp"
#include "support.hpp"

namespace {

using dazoduda::event::SceneLoadEvent;
using dazoduda::scene_progress::SceneSwitchProgressOverlay;
using dazoduda::scene_progress::SceneSwitchProgressState;
using Stage = dazoduda::event::SceneLoadEvent::Stage;

// Each step is worked out from at least 0.08, although only 0.045 lies between the start and the
// target here. The first tick therefore adds 0.028, and a second full step would reach 0.056, so
// the bar is cut off at 0.045.
TEST(SceneProgress, TheBarApproachesItsTargetWithAMinimumSpeedAndNeverOvershoots) {
    SceneSwitchProgressState state;
    dazoduda::scene_progress::tick_progress_display(state, 0.1f);
    EXPECT_NEAR(state.displayed, 0.028f, 1e-6f) << "0.08 x 3.5 x 0.1";
    dazoduda::scene_progress::tick_progress_display(state, 0.1f);
    EXPECT_FLOAT_EQ(state.displayed, 0.045f);
    // A tick at the target must leave the value alone, even though the minimum step is still
    // larger than the zero distance left.
    dazoduda::scene_progress::tick_progress_display(state, 0.1f);
    EXPECT_FLOAT_EQ(state.displayed, 0.045f);
}

// An app with one world whose frame is fixed at 150 ms, so the time the panel stays up can be
// counted in whole frames.
struct ProgressApp {
    dazoduda_test::HeadlessLoop loop{dazoduda_test::loaded(dazoduda_test::kFallingSphere), 1,
                                     std::chrono::milliseconds(150)};
    velor_app::World& world() { return loop.app.world(); }
    // Applying the deferred commands at once puts whatever the observers queued into the world
    // before the next assertion reads it.
    void raise(Stage stage, std::string message = {}) {
        world().trigger(SceneLoadEvent{stage, std::move(message)});
        world().apply_deferred();
    }
    // Null while no operation runs. The pointer is looked up on each call because the resource
    // goes away when the operation ends.
    const SceneSwitchProgressState* state() { return world().resource<SceneSwitchProgressState>(); }
    // Dereferenced without a check: unlike the state, the overlay has to exist before the first
    // operation and after the last one.
    const SceneSwitchProgressOverlay& overlay() { return *world().resource<SceneSwitchProgressOverlay>(); }
};

TEST(SceneProgress, StagesMoveForwardOnlyAndTheSpawnCompletes) {
    ProgressApp t;
    t.raise(Stage::Compiled);
    EXPECT_EQ(t.state(), nullptr) << "without an operation stage events are ignored";
    t.raise(Stage::LoadStarted);
    ASSERT_NE(t.state(), nullptr);
    EXPECT_EQ(t.state()->phase, 0);
    t.raise(Stage::Compiled);
    t.raise(Stage::CompileStarted);
    EXPECT_EQ(t.state()->phase, 5) << "0.54 is below 0.9";
    // A stage takes over only with a strictly larger target. The spawn request ties with the
    // compiled stage at 0.9, so the phase and its detail text stay those of phase 5.
    t.raise(Stage::SpawnRequested);
    t.raise(Stage::Compiled);
    EXPECT_EQ(t.state()->phase, 5) << "equal targets";
    t.loop.app.update();
    EXPECT_EQ(t.overlay().title, "Loading resources");
    EXPECT_EQ(t.overlay().detail, "Scene model compiled");
    EXPECT_TRUE(t.overlay().shown);
    // No deferred commands are applied between this trigger and the check below, so the phase has
    // to change inside the event itself.
    t.world().trigger(dazoduda::event::SceneSpawnedEvent{});
    EXPECT_EQ(t.state()->phase, 7);
    // Ready time starts at 0 on the first tick in phase 7, then counts 0.15 s a frame.
    for (int frame = 0; frame < 3; ++frame) {
        // The three frames see ready times of 0, 0.15 and 0.30 s, all too short to hide the panel.
        t.loop.app.update();
        EXPECT_TRUE(t.overlay().shown) << frame;
        EXPECT_EQ(t.overlay().percent, "100%");
        EXPECT_EQ(t.overlay().title, "Preparing scene");
    }
    t.loop.app.update();  // 0.45 s
    // Hiding the panel and removing the state happen in the same update, so neither outlives the
    // other.
    EXPECT_FALSE(t.overlay().shown);
    EXPECT_EQ(t.state(), nullptr) << "the operation is over";
}

TEST(SceneProgress, AFailureFreezesTheBarTurnsItRedAndStays) {
    ProgressApp t;
    t.raise(Stage::LoadStarted);
    t.raise(Stage::AssetsLoaded);
    t.raise(Stage::Failed, "Failed to load a.obj: gone");
    // The first failure's message is the one kept; neither a second failure nor a later stage may
    // change the panel.
    t.raise(Stage::Failed, "a second message");
    t.raise(Stage::Compiled);
    // 40 frames are 6 s, far beyond the 0.45 s after which a finished operation hides. That also
    // lets the bar settle at 0.495, the target of phase 3, which is shown rounded as 50%.
    for (int frame = 0; frame < 40; ++frame) t.loop.app.update();
    ASSERT_NE(t.state(), nullptr);
    EXPECT_EQ(t.state()->phase, 3);
    EXPECT_FLOAT_EQ(t.state()->displayed, 0.495f);
    EXPECT_EQ(t.overlay().title, "Scene loading failed");
    EXPECT_EQ(t.overlay().detail, "Failed to load a.obj: gone");
    EXPECT_EQ(t.overlay().percent, "50%");
    EXPECT_EQ(t.overlay().fill_color, (std::array<float, 4>{0.88f, 0.28f, 0.24f, 1.0f}));
    EXPECT_TRUE(t.overlay().shown);
    t.world().trigger(dazoduda::event::SceneSpawnedEvent{});
    EXPECT_EQ(t.state()->phase, 3) << "a failed operation does not complete";
    t.raise(Stage::LoadStarted);
    EXPECT_FALSE(t.state()->error) << "the next start replaces it";
}

TEST(SceneProgress, AStartUpModelStartsAtTheSpawnPhase) {
    ProgressApp t;
    // The operation starts directly at the given phase, with no load event before it.
    dazoduda::scene_progress::start_scene_switch_operation(t.world(), dazoduda::scene_progress::kSpawnPhase);
    t.loop.app.update();
    EXPECT_EQ(t.overlay().detail, "Preparing scene entities");
}

// The overlay on the interface's foreground: nothing while hidden; shown, the
// bar's fill in its colour spans the record's fraction of the track.
TEST(SceneProgress, TheShownOverlayIsDrawnOnTheForegroundWithItsFill) {
    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1000.0f, 700.0f);
    // Without a file name ImGui neither reads nor writes a settings file, so runs do not influence
    // each other.
    io.IniFilename = nullptr;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // Asking for the pixels builds the font atlas, which NewFrame needs when no renderer backend
    // does it.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    // Draws one frame and returns the vertex count and the x range of the vertices in the fill
    // colour. With no such vertex the range stays inverted, FLT_MAX to -FLT_MAX.
    const auto fill_span = [](const SceneSwitchProgressOverlay& overlay) {
        ImGui::NewFrame();
        dazoduda::scene_progress::draw_progress_overlay(overlay);
        const ImDrawList& list = *ImGui::GetForegroundDrawList();
        const ImU32 fill = ImGui::ColorConvertFloat4ToU32(
            ImVec4(overlay.fill_color[0], overlay.fill_color[1], overlay.fill_color[2], overlay.fill_color[3]));
        float lo = FLT_MAX, hi = -FLT_MAX;
        for (const ImDrawVert& v : list.VtxBuffer) {
            // The outer vertices of an anti-aliased edge have zero alpha, so they do not match and
            // do not widen the range.
            if (v.col != fill) continue;
            lo = std::min(lo, v.pos.x);
            hi = std::max(hi, v.pos.x);
        }
        const int vertices = list.VtxBuffer.Size;
        ImGui::Render();
        return std::make_tuple(vertices, lo, hi);
    };
    SceneSwitchProgressOverlay overlay;
    overlay.title = "Scene loading failed";
    overlay.percent = "50%";
    overlay.fill = 0.5f;
    overlay.fill_color = {0.88f, 0.28f, 0.24f, 1.0f};
    EXPECT_EQ(std::get<0>(fill_span(overlay)), 0) << "hidden";
    overlay.shown = true;
    const auto [vertices, lo, hi] = fill_span(overlay);
    EXPECT_GT(vertices, 0);
    // A 540-pixel panel (54 % of 1000) centred, 16 pixels of padding: the track runs 246 to 754.
    EXPECT_NEAR(lo, 246.0f, 1.0f);  // within the anti-aliasing fringe
    // The track is 540 - 2 x 16 = 508 pixels wide, and half of it ends at 246 + 254 = 500.
    EXPECT_NEAR(hi, 500.0f, 1.0f);
    ImGui::DestroyContext(context);
}

}  // namespace
