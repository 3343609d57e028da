#pragma once
// The one place where a scene description becomes a simulation Model: the
// World is checked (names, assets, mesh variants, hierarchy, contact pairs,
// splats, in that order, before any byte is read), its asset files are read,
// every compile plug-in of the table runs, and the components that readers
// outside the step need (height fields, stage graphs, visuals, source file)
// are attached.
//
//     auto model = velorin::compile::compile_kvr(std::move(world), "scenes");

#include <filesystem>

#include "common_compiler/error.hpp"
#include "korvane_scene_descriptor/world.hpp"
#include "velor_utils/result.hpp"
#include "velorin/loader/asset.hpp"
#include "velorin/plugins/gaussian_splat.hpp"
#include "velorin_core/model/model.hpp"
#include "velorin_hl/compile/plugin.hpp"

namespace velorin::compile {

// Plug-ins created with the compiler, in table order.
velorin_hl::compile::PluginRegistry creation_plugins(plugins::gaussian_splat::CloudTable clouds);
// Plug-ins the compile step adds once the model exists, in table order.
velorin_hl::compile::PluginRegistry compile_step_plugins();

// Relative asset paths resolve against asset_directory (the scene file's
// folder, or empty for the working directory). The World is consumed either
// way; a failure leaves no model.
velor_utils::Result<velorin_core::model::Model, common_compiler::error::LoadError> compile_kvr(
    korvane_scene_descriptor::World world, const std::filesystem::path& asset_directory);

// The same with any asset source (files, or bytes fetched beforehand).
velor_utils::Result<velorin_core::model::Model, common_compiler::error::LoadError> compile_kvr_with(
    korvane_scene_descriptor::World world, const loader::LoadAsset& assets);

}  // namespace velorin::compile
