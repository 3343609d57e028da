#pragma once
// The Gizmos view: the debug drawing switches, colours and sizes of
// GizmosSettings, assembled from panel functions that other gizmo
// inspectors draw as well.

#include <string_view>

#include "dazoduda/gizmos_settings.hpp"
#include "korvane_editor/view/view.hpp"
#include "velor_app/app.hpp"

namespace dazoduda::ui::gizmos {

using dazoduda::gizmos::GizmosSettings;

// Each draws its rows into the current ImGui window.
void site_frame(GizmosSettings& settings);
void joint_frame(GizmosSettings& settings);
void collider_frame(GizmosSettings& settings);
void camera_frustum_frame(GizmosSettings& settings);
// The default debug-line group's width and style, from the world's
// configuration store (both must exist); an edit marks the store changed.
void line_frame(velor_app::World& world);

inline constexpr std::string_view kLineConfigMissing =
    "the debug-line configuration store and its default group should exist";
// The style "Dashed" stores.
inline constexpr float kDashedGapScale = 5.0f;
inline constexpr float kDashedLineScale = 3.0f;

class Gizmos final : public korvane_editor::view::View {
public:
    static constexpr std::string_view kIdentity = "velor::gizmos";
    static constexpr std::string_view kTitle = "Gizmos";
    void on_register(velor_app::App& app) override;
    void draw(const korvane_editor::Rect& area, korvane_editor::view::ViewDrawContext& context) override;
};

}  // namespace dazoduda::ui::gizmos
