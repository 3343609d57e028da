#pragma once
// Model components the compile entry attaches for readers outside the step:
// the scene's visual settings and the file the scene came from.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvane_scene_descriptor/visuals/visual.hpp"
#include "velorin_core/plugin/module.hpp"

namespace velorin::compile {

class Visuals final : public velorin_core::plugin::ModuleImpl<Visuals> {
public:
    static constexpr std::string_view kTypePath = "velorin::compile::Visuals";
    korvane_scene_descriptor::visuals::Visual visual;
};

// Present only when the scene came from a file.
class FileInfo final : public velorin_core::plugin::ModuleImpl<FileInfo> {
public:
    static constexpr std::string_view kTypePath = "velorin::compile::FileInfo";
    std::string path;
};

// Where each of the scene's actuators went: its compiled index, or none when
// the compiler left it out. Keyframes list controls in scene order.
class ActuatorSceneOrder final : public velorin_core::plugin::ModuleImpl<ActuatorSceneOrder> {
public:
    static constexpr std::string_view kTypePath = "velorin::compile::ActuatorSceneOrder";
    std::vector<std::optional<uint64_t>> compiled;
    uint64_t compiled_count = 0;
};

}  // namespace velorin::compile
