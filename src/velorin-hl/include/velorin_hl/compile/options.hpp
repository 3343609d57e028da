#pragma once
// The plug-ins without dependencies: the scene's simulation options as the
// core Options, and its keyframes with an index by name.

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "korvane_scene_descriptor/keyframe.hpp"
#include "velorin_core/model/options.hpp"
#include "velorin_core/plugin/module.hpp"
#include "velorin_hl/compile/plugin.hpp"

namespace velorin_hl::compile::options {

inline constexpr std::string_view kTimestepNotPositive = "Timestep must be positive.";
inline constexpr std::string_view kGravityNotFinite = "Gravity must be finite, got {}";
// The integration kind every compiled model runs with.
inline constexpr uint64_t kIntegrationKind = 2;

// Core solver kinds: PGS 0, PVSOR 1, PSOR 2, Newton 3.
uint8_t core_solver_type(korvane_scene_descriptor::physics::SolverType type);

// The options record of a scene; a time step that is not finite and positive,
// or a gravity that is not finite, is refused.
velor_utils::Result<velorin_core::model::Options, CompileError> compile_options(
    const korvane_scene_descriptor::physics::SimulateOption& option);

struct CompileSolverOptions final : PluginImpl<CompileSolverOptions> {
    static constexpr std::string_view kTypePath = "velorin_hl::compile::options::CompileSolverOptions";
    velor_utils::Result<void, CompileError> build(BuildContext& context) const override;
};

class KeyFrames final : public velorin_core::plugin::ModuleImpl<KeyFrames> {
public:
    static constexpr std::string_view kTypePath = "velorin_hl::compile::keyframe::KeyFrames";
    std::vector<korvane_scene_descriptor::keyframe::Keyframe> frames;  // file order
    std::unordered_map<std::string, size_t> by_name;                   // a repeated name keeps the last
};

struct CompileKeyFrames final : PluginImpl<CompileKeyFrames> {
    static constexpr std::string_view kTypePath = "velorin_hl::compile::keyframe::CompileKeyFrames";
    velor_utils::Result<void, CompileError> build(BuildContext& context) const override;
};

}  // namespace velorin_hl::compile::options
