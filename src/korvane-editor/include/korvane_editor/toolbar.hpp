#pragma once
// The editor toolbar: a fixed-width strip along the window's left edge with
// the tool items plug-ins register, in named groups, and at its bottom the
// button that restores the initially loaded layout. The playback item is
// built in: play, pause (Space) and single step (F10).

#include <memory>

#include <fmt/format.h>
#include <string_view>
#include <vector>

#include "korvane_editor/rect.hpp"
#include "korvane_editor/style.hpp"
#include "render_toolkit/input.hpp"
#include "velor_app/app.hpp"
#include "velor_utils/fatal.hpp"

namespace korvane_editor::toolbar {

inline constexpr std::string_view kToolbarRegistrationFailed = "failed to register Editor toolbar item: {}";
inline constexpr std::string_view kToolbarItemRegistered = "Editor toolbar item `{}` is registered";
inline constexpr std::string_view kRestoreLayoutHover = "Restore the initially loaded layout";

class EditorToolbarItem {
public:
    virtual ~EditorToolbarItem() = default;
    virtual std::string_view id() const = 0;
    virtual std::string_view group() const = 0;
    // Draws into the item's own area; the registry is out of the world meanwhile.
    virtual void draw(velor_app::World& world) = 0;
};

struct ToolbarGroupSlot {
    std::vector<std::unique_ptr<EditorToolbarItem>> items;
    std::string_view group;
};

struct EditorToolbarRegistrationError {
    std::string_view id;
    std::string text() const { return fmt::format(fmt::runtime(kToolbarItemRegistered), id); }
};

struct EditorToolbarRegistry {
    std::vector<ToolbarGroupSlot> groups;
    bool visible = true;

    bool contains(std::string_view id) const;
    // The strip down the left edge of `area`; true when the restore-layout
    // button was clicked. Nothing is drawn while not visible.
    bool draw(const Rect& area, velor_app::World& world) const;
    void add(std::unique_ptr<EditorToolbarItem> item);
};

// The strip's width: the button side plus both margins (56 at the defaults).
float strip_width(const style::EditorStyle& style);

template <class T>
velor_app::App& register_editor_toolbar_item(velor_app::App& app) {
    EditorToolbarRegistry& registry = app.world().init_resource<EditorToolbarRegistry>();
    auto item = std::make_unique<T>();
    if (registry.contains(item->id())) {
        velor_utils::fatal(fmt::format(fmt::runtime(kToolbarRegistrationFailed),
                                       EditorToolbarRegistrationError{item->id()}.text()));
    }
    registry.add(std::move(item));
    return app;
}

void draw_groups(const std::vector<ToolbarGroupSlot>& groups, velor_app::World& world);

// The square toolbar button: framed while selected, otherwise only while
// hovered or pressed; `hover` (if any) shows as its tooltip.
bool tool_button(bool selected, const char* text, const char* hover = nullptr);

// True in the frame the key went down; the keyboard state is a set-up requirement.
bool just_pressed(const velor_app::World& world, render_toolkit::KeyCode key);

class PlaybackToolbarItem final : public EditorToolbarItem {
public:
    std::string_view id() const override { return "editor_playback"; }
    std::string_view group() const override { return "simulation"; }
    // Space and F10 are left to a text field that takes typing.
    void draw(velor_app::World& world) override;
};

}  // namespace korvane_editor::toolbar
