#pragma once
// The panels a user can add from a tab group's pane menu, in registration
// order; view types add their entry from on_register. Windows of their own
// (not panes) follow them in the menu.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "korvane_editor/view/view.hpp"
#include "velor_utils/fatal.hpp"

namespace korvane_editor::add_panel {

inline constexpr std::string_view kAddPanelRegistrationFailed = "failed to register Add Panel item: {}";
inline constexpr std::string_view kAddPanelItemRegistered = "Add Panel item `{}` is registered";

struct RegisteredAddPanelItem {
    std::string label;
    view::ViewIdentity identity;
    std::function<view::ViewerLayout()> factory;
    bool allow_multiple = false;
};

// A window of its own rather than a pane (the profiler's), opened and
// closed from the same menu: `state` says whether it is open, or nothing
// while the app has no such window; `set_open` opens or closes it.
struct RegisteredWindowItem {
    std::string label;
    std::optional<bool> (*state)(const velor_app::World&);
    void (*set_open)(velor_app::World&, bool);
};

struct AddPanelRegistry {
    std::vector<RegisteredAddPanelItem> items;
    std::vector<RegisteredWindowItem> windows;  // listed after the panels
};

struct AddPanelRegistrationError {
    std::string identity;
    std::string text() const { return fmt::format(fmt::runtime(kAddPanelItemRegistered), identity); }
};

template <class T>
RegisteredAddPanelItem add_panel_item(AddPanelRegistry& registry, std::string_view label, bool allow_multiple) {
    for (const RegisteredAddPanelItem& item : registry.items) {
        if (item.identity.text() == T::kIdentity) {
            velor_utils::fatal(fmt::format(fmt::runtime(kAddPanelRegistrationFailed),
                                           AddPanelRegistrationError{std::string(T::kIdentity)}.text()));
        }
    }
    return {std::string(label), view::ViewIdentity::borrowed(T::kIdentity), &view::new_view<T>, allow_multiple};
}

template <class T>
velor_app::App& register_add_panel(velor_app::App& app, std::string_view label, bool allow_multiple) {
    AddPanelRegistry& registry = app.world().init_resource<AddPanelRegistry>();
    registry.items.push_back(add_panel_item<T>(registry, label, allow_multiple));
    return app;
}

// T's entry in the place of the entry of `replaced`, so that a view standing
// in for another (a window's own gizmo inspector) is listed once, where the
// other was; appended when `replaced` has no entry.
template <class T>
velor_app::App& replace_add_panel(velor_app::App& app, std::string_view replaced, std::string_view label,
                                  bool allow_multiple) {
    AddPanelRegistry& registry = app.world().init_resource<AddPanelRegistry>();
    RegisteredAddPanelItem item = add_panel_item<T>(registry, label, allow_multiple);
    for (RegisteredAddPanelItem& entry : registry.items) {
        if (entry.identity.text() != replaced) continue;
        entry = std::move(item);
        return app;
    }
    registry.items.push_back(std::move(item));
    return app;
}

inline velor_app::App& register_add_window(velor_app::App& app, std::string_view label,
                                           std::optional<bool> (*state)(const velor_app::World&),
                                           void (*set_open)(velor_app::World&, bool)) {
    app.world().init_resource<AddPanelRegistry>().windows.push_back({std::string(label), state, set_open});
    return app;
}

}  // namespace korvane_editor::add_panel
