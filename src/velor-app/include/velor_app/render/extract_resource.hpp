#pragma once
// The framework's resource extraction: a copy of a main-world resource in
// the render world, made in the extract step when the resource first exists
// and whenever it changed in the main world since the last copy.

#include <memory>
#include <optional>
#include <string>

#include "velor_app/app.hpp"

namespace velor_app::render {

// Nothing without a render world. T must be copyable.
template <class T>
void add_resource_extraction(App& app, std::string name) {
    SubApp* render = app.render();
    if (render == nullptr) return;
    // The main world's change stamp of the copy last made.
    auto copied = std::make_shared<std::optional<Tick>>();
    render->add_system(schedules::kExtract, kDefaultSet, std::move(name), [copied](SystemContext& c) {
        const ChangeTicks* ticks = c.main_world->resource_ticks<T>();
        if (ticks == nullptr || *copied == ticks->changed) return;
        *copied = ticks->changed;
        c.world.insert_resource(*c.main_world->resource<T>());
    });
}

}  // namespace velor_app::render
