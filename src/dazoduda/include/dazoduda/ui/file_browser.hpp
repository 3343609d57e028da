#pragma once
// The Files view: the editor's file explorer as a dockable panel. ".."
// climbs to the parent folder, a folder clicked becomes the root, a file
// clicked is loaded as the new scene.

#include <string_view>

#include "korvane_editor/view/view.hpp"
#include "velor_app/app.hpp"

namespace dazoduda::ui::file_browser {

inline constexpr std::string_view kUnavailable = "File explorer unavailable";

class Files final : public korvane_editor::view::View {
public:
    static constexpr std::string_view kIdentity = "velor::files";
    static constexpr std::string_view kTitle = "Files";
    void on_register(velor_app::App& app) override;
    void draw(const korvane_editor::Rect& area, korvane_editor::view::ViewDrawContext& context) override;
};

// The panel's rows in the current ImGui window; the load is queued on the
// world and applied when the rows are drawn.
void draw_files(velor_app::World& world);

}  // namespace dazoduda::ui::file_browser
