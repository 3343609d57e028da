#pragma once
// The USD importer's entry: a stage file into a validated World, with one
// summary of what it could not represent.

#include <filesystem>
#include <span>

#include "common_compiler/error.hpp"
#include "korvane_scene_descriptor/world.hpp"
#include "usd2kvr/graph.hpp"

namespace usd2kvr {

inline constexpr const char kCompileFailed[] = "failed to compile USD `{}`: {}";
inline constexpr std::string_view kWorldLogTarget = "usd2kvr_rs::graph::compile::world";
// A physics scene's step rate that no time step comes from: the default stays.
inline constexpr const char kIgnoredTimeStepRate[] =
    "ignoring USD time step rate {} at {}#{}.physxScene:timeStepsPerSecond; a rate must be positive and finite, so "
    "the time step stays {}";

velor_utils::Result<korvane_scene_descriptor::World, common_compiler::error::LoadError> compile_file(
    const std::filesystem::path& path);

// The same from the root layer's bytes already read; `path` names the layer
// and anchors the files it composes.
velor_utils::Result<korvane_scene_descriptor::World, common_compiler::error::LoadError> compile_buf(
    std::span<const std::uint8_t> bytes, const std::filesystem::path& path);

// The scene graph into a World, phase by phase (joints, geometries, materials,
// bodies, scene options), validated.
korvane_usd_scene::Result<korvane_scene_descriptor::World> into_world(graph::SceneGraph graph,
                                                                      diagnostic::ConverterDiagnostics& diagnostics);

}  // namespace usd2kvr
