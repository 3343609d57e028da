#pragma once
// The Scenes view: the render effects of the loaded scene tuned while it
// runs, and a keyframe of the model applied to every world. Every control
// edits the live resources, so a change shows on the next frame.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "dazoduda/ui/scenes.hpp"
#include "korvane_editor/view/view.hpp"
#include "render_toolkit/visual/visual_config.hpp"
#include "velor_app/app.hpp"

namespace dazoduda::ui::scenes {

inline constexpr std::string_view kKeyframeConfigMissing = "keyframe config system params should be valid";

// The sRGB transfer both ways, one channel in 0..1.
float linear_to_srgb(float c);
float srgb_to_linear(float c);
// The ambient colour picked as sRGB, rounded to 8 bits, as linear RGBA with alpha 1.
std::array<float, 4> ambient_from_srgb8(const std::array<float, 3>& srgb);

// A view range ending at v, one unit long where it can be: max(v - 1, 0)..v.
render_toolkit::visual::ViewRange view_range_ending_at(float v);
// The geometry-group mask of the four group toggles (bit g: group g shown; no other bit).
uint32_t group_mask(const std::array<bool, 4>& shown);
// "OIT: On" or "OIT: Off".
std::string_view oit_label(bool enabled);
// "1:1", "1:2", "1:4", "1:8" for those divisors, "None" for any other.
std::string_view ssgi_resolution_text(uint32_t divisor);

// Inserts KeyframeConfig unless one exists.
class ScenesViewPlugin final : public velor_app::Plugin {
public:
    std::string_view name() const override { return "dazoduda::ui::scenes::ScenesViewPlugin"; }
    void build(velor_app::App& app) override;
};

class Scenes final : public korvane_editor::view::View {
public:
    static constexpr std::string_view kIdentity = "velor::scenes";
    static constexpr std::string_view kTitle = "Scenes";
    void on_register(velor_app::App& app) override;
    void draw(const korvane_editor::Rect& area, korvane_editor::view::ViewDrawContext& context) override;
};

// The panel's rows in the current ImGui window; the keyframe event is
// triggered after the rows are drawn.
void draw_scenes(velor_app::World& world);

}  // namespace dazoduda::ui::scenes
