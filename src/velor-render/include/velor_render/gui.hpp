#pragma once
// Buttons and toggles a client adds to the render window's Scenes view: the
// client numbers them and queues each for the next sync frame; a windowed
// service places them in the editor's inspector controls of the Scenes view
// ("velor::scenes"), where the editor draws them and records what the user
// did. A headless service has no editor: controls are dropped there. The
// window's gizmo inspector view ("velor-render::gizmos") shows the viewer
// core's gizmo settings; RenderGuiPlugin registers it.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "korvane_editor/view/view.hpp"
#include "velor_app/app.hpp"
#include "velor_render/command.hpp"
#include "velor_render/input.hpp"

namespace velor_render::gui {

inline constexpr std::string_view kScenesView = "velor::scenes";
inline constexpr std::string_view kNoGizmosSettings = "Resource does not exist: dazoduda::gizmos::GizmosSettings";

struct Button {
    std::string label;
};
struct Toggle {
    std::string label;
    bool value = false;  // the initial state
};
using UIType = std::variant<Button, Toggle>;

struct UIControl {
    UIType ui_type;
    uint64_t id = 0;
};

// Client: the next control id, shared by buttons and toggles.
struct CtrlIdState {
    static constexpr std::string_view kTypePath = "velor_render::gui::CtrlIdState";
    uint64_t next = 0;
};

class GuiCommand final : public command::SyncCommand {
public:
    explicit GuiCommand(UIControl c) : control(std::move(c)) {}
    void apply(ServiceWorld& world) override;
    UIControl control;
};

// One addition over the client states it touches.
class UiOperator {
public:
    UiOperator(command::CommandQueue& queue, CtrlIdState& ids, input::Input& input)
        : queue_(queue), ids_(ids), input_(input) {}
    uint64_t add(UIType control);

private:
    command::CommandQueue& queue_;
    CtrlIdState& ids_;
    input::Input& input_;
};

// The viewer core's gizmo settings: camera view volumes, colliders, joints, sites and lines.
class MiniGizmosInspector final : public korvane_editor::view::View {
public:
    static constexpr std::string_view kIdentity = "velor-render::gizmos";
    static constexpr std::string_view kTitle = "Gizmos";
    void on_register(velor_app::App& app) override;
    void draw(const korvane_editor::Rect& area, korvane_editor::view::ViewDrawContext& context) override;
};

class RenderGuiPlugin final : public velor_app::Plugin {
public:
    std::string_view name() const override { return "velor_render::gui::RenderGuiPlugin"; }
    void build(velor_app::App& app) override;
};

}  // namespace velor_render::gui
