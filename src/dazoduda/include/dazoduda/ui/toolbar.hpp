#pragma once
// The scene controls in the editor toolbar: reset every world (Ctrl+E) and
// reload the model file (Ctrl+R). The shortcuts take the left Control key
// only, once per press, and act only while the toolbar is drawn.

#include <string_view>

#include "korvane_editor/toolbar.hpp"
#include "velor_app/app.hpp"

namespace dazoduda::ui::toolbar {

inline constexpr std::string_view kParamsInvalid = "scene control system params should be valid";

class SceneControlButtons final : public korvane_editor::toolbar::EditorToolbarItem {
public:
    std::string_view id() const override { return "scene_controls"; }
    std::string_view group() const override { return "simulation"; }
    void draw(velor_app::World& world) override;
};

}  // namespace dazoduda::ui::toolbar
