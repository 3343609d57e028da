#pragma once
// The heads-up display: a text block near the lower left corner of the
// window, with the frame rate (when counted) and the first scene
// instance's steps, mean step cost and solver iteration counts. The text
// is a record on an entity marked Hud, rewritten every frame and drawn on
// the UI's foreground.

#include <cstdint>
#include <string>
#include <string_view>

#include "velor_app/app.hpp"

namespace velorin::simulator {
class Velorin;
}

namespace dazoduda::hud {

inline constexpr std::string_view kNoCamera = "No camera found for hud text";
inline constexpr std::string_view kInitialText = "Step:";
inline constexpr float kFontSize = 15.0f;
inline constexpr float kLeftOffset = 20.0f;
inline constexpr float kBottomOffset = 20.0f;
inline constexpr uint64_t kFramesPerRate = 60;

struct Hud {};

struct HudText {
    std::string content;
    velor_app::Entity camera;  // the 2D camera it is drawn for
};

struct FpsCounter {
    uint64_t frames = 0;
    float elapsed = 0.0f;
    uint32_t fps = 0;

    // Counts a frame; every 60 frames the rate becomes floor(frames / elapsed).
    void tick(float delta_seconds);
};

// floor(frames / seconds) as unsigned 32-bit: beyond the range the largest
// value, NaN 0.
uint32_t saturating_rate(uint64_t frames, float seconds);

// The block of the first instance: empty without one, "-" before its first step.
std::string simulation_block(const velorin::simulator::Velorin& sim);
// "FPS: {}\n" and the block with a counter, the block alone without.
std::string hud_text(const velorin::simulator::Velorin& sim, const FpsCounter* counter);

// The systems, callable directly (the plug-in schedules them).
void generate_hud_text(velor_app::World& world);
void update_hud(velor_app::World& world);
// Draws every Hud text on the current ImGui frame's foreground.
void draw_hud(const velor_app::World& world);

class HudViewPlugin final : public velor_app::Plugin {
public:
    explicit HudViewPlugin(bool fps_counter) : fps_counter_(fps_counter) {}
    std::string_view name() const override { return "dazoduda::hud::HudViewPlugin"; }
    void build(velor_app::App& app) override;

private:
    bool fps_counter_;
};

}  // namespace dazoduda::hud
