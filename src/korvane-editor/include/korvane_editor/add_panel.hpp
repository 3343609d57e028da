#pragma once
// The panels a user can add from a tab group's pane menu, in registration
// order; view types add their entry from on_register.

#include <functional>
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

struct AddPanelRegistry {
    std::vector<RegisteredAddPanelItem> items;
};

struct AddPanelRegistrationError {
    std::string identity;
    std::string text() const { return fmt::format(fmt::runtime(kAddPanelItemRegistered), identity); }
};

template <class T>
velor_app::App& register_add_panel(velor_app::App& app, std::string_view label, bool allow_multiple) {
    AddPanelRegistry& registry = app.world().init_resource<AddPanelRegistry>();
    std::string copy(label);
    for (const RegisteredAddPanelItem& item : registry.items) {
        if (item.identity.text() == T::kIdentity) {
            velor_utils::fatal(fmt::format(fmt::runtime(kAddPanelRegistrationFailed),
                                           AddPanelRegistrationError{std::string(T::kIdentity)}.text()));
        }
    }
    registry.items.push_back(
        {std::move(copy), view::ViewIdentity::borrowed(T::kIdentity), &view::new_view<T>, allow_multiple});
    return app;
}

}  // namespace korvane_editor::add_panel
