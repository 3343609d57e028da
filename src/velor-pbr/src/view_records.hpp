#pragma once
// The host side of one view's GPU records: its view record and its lights',
// and the checks a frame passes before anything is drawn.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "velor_pbr/gpu_records.hpp"
#include "velor_pbr/scene.hpp"
#include "velor_pbr/shadow_plan.hpp"
#include "velor_utils/result.hpp"

namespace velor_pbr {

// The frame's instances name registered meshes and materials, its
// environment maps are cubes, its views have sizes, sample counts and
// cameras that can be drawn.
velor_utils::Result<void> check_frame(const Frame& frame, std::span<const View> views, size_t mesh_count,
                                      size_t material_count, const std::function<bool(TextureId)>& is_cube);

// The tone-mapping pass's constants: the background's colour, and the
// skybox's scale, the view's half-angle tangent and aspect, whether there is
// one, and the turn from view directions to the cube's.
struct TonemapConstants {
    std::array<float, 4> clear_color;
    std::array<float, 4> sky;
    std::array<float, 16> sky_from_view;
};
TonemapConstants tonemap_constants(const View& view, const std::array<float, 3>& clear_color);

// light is placed: its world's offset applied, its direction of unit length.
LightRecord light_record(const Light& light, const LightShadow& shadow, float exposure);

// The projection a view draws with: jittered for temporally anti-aliased deferred views.
Mat4 view_projection(const View& view);

// specular_levels: the mip levels of the environment's radiance map, when there is one;
// probe_levels: those of each of the frame's probes.
ViewRecord view_record(const View& view, const Frame& frame, uint32_t light_count, uint32_t shadow_layers,
                       uint32_t shadow_size, std::optional<uint32_t> specular_levels,
                       std::span<const uint32_t> probe_levels = {});

// Per instance, the probe that lights it: 0 for the frame's environment, p for
// probe p - 1, the smallest box that holds the instance's origin.
std::vector<uint32_t> instance_probes(const Frame& frame);

}  // namespace velor_pbr
