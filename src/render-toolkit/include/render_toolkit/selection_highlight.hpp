#pragma once
// Selected, hovered and pressed objects are shown with another material by
// swapping the handle in the entity's mesh-material component: the own
// material is recorded once, replaced while highlighted and put back after.
// Material assets are never changed. Selection wins over hover and press.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "render_toolkit/picking/picking.hpp"
#include "render_toolkit/scene_selection.hpp"
#include "velor_app/asset/assets.hpp"
#include "velor_app/material/boxed_material.hpp"
#include "velor_pbr/scene.hpp"

namespace render_toolkit {

using velor_app::material::MeshMaterial;

struct Highlightable {};

template <class T>
struct InitialHighlight {
    velor_app::asset::Handle<T> handle;
};

template <class T>
struct HighlightHandles {
    std::optional<velor_app::asset::Handle<T>> hovered;
    std::optional<velor_app::asset::Handle<T>> pressed;
    std::optional<velor_app::asset::Handle<T>> selected;
};
// Per-entity override.
template <class T>
struct SelectionHighlight : HighlightHandles<T> {};
// Fallback for every entity.
template <class T>
struct GlobalSelectionHighlight : HighlightHandles<T> {};

struct SelectionHighlightPluginSettings {
    bool enabled = true;
    static bool should_run(const velor_app::World& world) {
        const auto* s = world.resource<SelectionHighlightPluginSettings>();
        return s != nullptr && s->enabled;
    }
};

namespace highlight_detail {

enum class State { Hovered, Pressed, Selected };

template <class T>
const std::optional<velor_app::asset::Handle<T>>& field(const HighlightHandles<T>& h, State state) {
    return state == State::Hovered ? h.hovered : state == State::Pressed ? h.pressed : h.selected;
}

// The entity's own override, else the global record, else its own material.
template <class T>
velor_app::asset::Handle<T> choose(const velor_app::World& world, velor_app::Entity entity, State state) {
    if (const auto* own = world.get<SelectionHighlight<T>>(entity); own && field(*own, state)) {
        return *field(*own, state);
    }
    if (const auto* global = world.resource<GlobalSelectionHighlight<T>>(); global && field(*global, state)) {
        return *field(*global, state);
    }
    return world.get<InitialHighlight<T>>(entity)->handle;
}

template <class T>
void set_material(velor_app::World& world, velor_app::Entity entity, velor_app::asset::Handle<T> handle) {
    world.get_mut<MeshMaterial<T>>(entity)->handle = std::move(handle);
}

}  // namespace highlight_detail

template <class T>
void get_initial_highlight_asset(velor_app::SystemContext& context) {
    velor_app::World& world = context.world;
    for (const velor_app::Entity entity : world.with<Highlightable, MeshMaterial<T>>()) {
        if (!context.is_new(world.component_ticks<Highlightable>(entity)->added)) continue;
        const velor_app::asset::Handle<T> own = world.get<MeshMaterial<T>>(entity)->handle;
        if (auto* initial = world.get_mut<InitialHighlight<T>>(entity)) {
            initial->handle = own;
        } else {
            // World::insert refuses an entity that is gone by the time commands run.
            context.commands.insert(entity, InitialHighlight<T>{own});
        }
    }
}

template <class T>
void update_highlight_assets(velor_app::SystemContext& context) {
    using highlight_detail::State;
    velor_app::World& world = context.world;
    for (const velor_app::Entity entity :
         world.with<MeshMaterial<T>, InitialHighlight<T>, ScenePickSelection, picking::PickingInteraction>()) {
        if (!context.component_changed<picking::PickingInteraction>(entity)) continue;
        if (world.get<ScenePickSelection>(entity)->is_selected) continue;
        switch (*world.get<picking::PickingInteraction>(entity)) {
            case picking::PickingInteraction::None:
                highlight_detail::set_material(world, entity, world.get<InitialHighlight<T>>(entity)->handle);
                break;
            case picking::PickingInteraction::Hovered:
                highlight_detail::set_material(world, entity, highlight_detail::choose<T>(world, entity, State::Hovered));
                break;
            case picking::PickingInteraction::Pressed:
                highlight_detail::set_material(world, entity, highlight_detail::choose<T>(world, entity, State::Pressed));
                break;
        }
    }
}

template <class T>
void update_selection(velor_app::SystemContext& context) {
    velor_app::World& world = context.world;
    for (const velor_app::Entity entity : world.with<MeshMaterial<T>, InitialHighlight<T>, ScenePickSelection>()) {
        if (!context.component_changed<ScenePickSelection>(entity) &&
            !context.component_changed<picking::PickingInteraction>(entity)) {
            continue;
        }
        if (world.get<ScenePickSelection>(entity)->is_selected) {
            highlight_detail::set_material(
                world, entity, highlight_detail::choose<T>(world, entity, highlight_detail::State::Selected));
            continue;
        }
        const auto* interaction = world.get<picking::PickingInteraction>(entity);
        if (interaction == nullptr || *interaction == picking::PickingInteraction::None) {
            highlight_detail::set_material(world, entity, world.get<InitialHighlight<T>>(entity)->handle);
        }
    }
}

template <class T>
class SelectionHighlightPlugin final : public velor_app::Plugin {
public:
    using Factory = std::function<GlobalSelectionHighlight<T>(velor_app::asset::Assets<T>&)>;
    // A second material kind's plug-in in the same app needs a name of its own.
    explicit SelectionHighlightPlugin(Factory make_global_highlight, std::string name = "SelectionHighlightPlugin")
        : make_global_highlight_(std::move(make_global_highlight)), name_(std::move(name)) {}

    std::string_view name() const override { return name_; }
    void build(velor_app::App& app) override {
        namespace s = velor_app::schedules;
        app.world().init_resource<velor_app::asset::Assets<T>>();
        // The framework has no start-up schedule: the first frame's First runs it once.
        auto installed = std::make_shared<bool>(false);
        app.add_system(s::kFirst, velor_app::kDefaultSet, "selection_highlight::install_global",
                       [factory = make_global_highlight_, installed](velor_app::SystemContext& c) {
                           if (std::exchange(*installed, true)) return;
                           auto& assets = *c.world.resource_mut<velor_app::asset::Assets<T>>();
                           c.commands.insert_resource(factory(assets));
                       });
        const auto gate = SelectionHighlightPluginSettings::should_run;
        app.add_system(s::kPreUpdate, picking::kLastSet, "selection_highlight::get_initial_highlight_asset",
                       get_initial_highlight_asset<T>, gate);
        app.add_system(s::kPreUpdate, picking::kLastSet, "selection_highlight::update_highlight_assets",
                       update_highlight_assets<T>, gate);
        app.add_system(s::kPreUpdate, picking::kLastSet, "selection_highlight::update_selection",
                       update_selection<T>, gate);
    }

private:
    Factory make_global_highlight_;
    std::string name_;
};

// The renderer's standard material.
using StandardMaterial = velor_pbr::Material;

// Selected objects green (linear 0.2, 0.9, 0.3, 1), hover and press unmarked;
// the plug-in marks both material kinds the scene spawn gives its parts (the
// standard one, and the textured one, whose highlight is the plain green).
GlobalSelectionHighlight<StandardMaterial> default_global_highlight(velor_app::asset::Assets<StandardMaterial>& assets);

class DefaultSelectionHighlightPlugin final : public velor_app::Plugin {
public:
    std::string_view name() const override { return "DefaultSelectionHighlightPlugin"; }
    void build(velor_app::App& app) override;
};

}  // namespace render_toolkit
