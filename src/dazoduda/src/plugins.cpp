#include "dazoduda/plugins.hpp"

#include "dazoduda/fullscreen.hpp"
#include "dazoduda/physdrag.hpp"
#include "dazoduda/update.hpp"
#include "dazoduda/visual/camera/viewport.hpp"
#include "korvane_editor/editor.hpp"
#include "velorin/simulator/velorin.hpp"

namespace dazoduda::plugins {

void MultibodyScenePlugin::build(velor_app::App& app) { app.world().init_resource<velorin::simulator::Velorin>(); }

std::vector<std::unique_ptr<velor_app::Plugin>> MultibodyPlugins::build() const {
    std::vector<std::unique_ptr<velor_app::Plugin>> group;
    auto join = [&](Slot slot) {
        for (const Extra& e : extra) {
            if (e.slot != slot) continue;
            for (auto& plugin : e.make(*this)) group.push_back(std::move(plugin));
        }
    };
    group.push_back(std::make_unique<MultibodyScenePlugin>(no_file_drop));
    group.push_back(std::make_unique<update::MultibodySimulatePlugin>());
    group.push_back(std::make_unique<fullscreen::FullscreenPlugin>());
    group.push_back(std::make_unique<physdrag::PhysDragPlugin>());
    group.push_back(std::make_unique<visual::camera::viewport::MultibodyCameraViewportPlugin>());
    join(Slot::Render);
    if (gui) {
        group.push_back(std::make_unique<korvane_editor::EditorControlPlugin>(gui->start_in_editor));
        join(Slot::Gui);
    }
    return group;
}

void MultibodyPlugins::add_to(velor_app::App& app) const {
    for (auto& plugin : build()) app.add_plugin(std::move(plugin));
}

}  // namespace dazoduda::plugins
