#pragma once
// The row of small tools over a viewport's top edge: items contributed at
// start-up, each deciding per viewport whether it applies, asking for a
// width and drawing into a box of that width, 8 points apart.

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "korvane_editor/view/view.hpp"
#include "velor_app/app.hpp"
#include "velor_utils/fatal.hpp"

namespace korvane_editor::viewport {

inline constexpr std::string_view kViewportToolbarRegistrationFailed = "failed to register Viewport toolbar item: {}";
inline constexpr std::string_view kViewportToolbarItemRegistered = "Viewport toolbar item `{}` is registered";
inline constexpr float kToolbarItemGap = 8.0f;
inline constexpr float kToolbarItemMin = 32.0f;

class ViewportToolbarItem {
public:
    virtual ~ViewportToolbarItem() = default;
    virtual std::string_view id() const = 0;
    virtual bool is_applicable(velor_app::Entity view, std::optional<velor_app::Entity> camera,
                               const velor_app::World& world) const = 0;
    virtual float width() const = 0;
    virtual void draw(view::ViewId id, velor_app::Entity view, velor_app::World& world) = 0;
};

struct ViewportToolbarRegistrationError {
    std::string_view id;
    std::string text() const { return fmt::format(fmt::runtime(kViewportToolbarItemRegistered), id); }
};

// The box an item gets: its width, at least 32 (NaN counts as 32), by 32.
float item_box_width(float requested);

struct ViewportToolbarRegistry {
    std::vector<std::unique_ptr<ViewportToolbarItem>> items;
    // One row for the view; returns the row's width.
    float draw(view::ViewId id, velor_app::Entity view, velor_app::World& world) const;
};

template <class T>
velor_app::App& register_viewport_toolbar_item(velor_app::App& app) {
    ViewportToolbarRegistry& registry = app.world().init_resource<ViewportToolbarRegistry>();
    auto item = std::make_unique<T>();
    for (const auto& existing : registry.items) {
        if (existing->id() == item->id()) {
            velor_utils::fatal(fmt::format(fmt::runtime(kViewportToolbarRegistrationFailed),
                                           ViewportToolbarRegistrationError{item->id()}.text()));
        }
    }
    app.world().resource_mut<ViewportToolbarRegistry>()->items.push_back(std::move(item));
    return app;
}

}  // namespace korvane_editor::viewport
