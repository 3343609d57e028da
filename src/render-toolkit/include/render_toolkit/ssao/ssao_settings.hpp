#pragma once
// A camera's ambient-occlusion settings: a named quality level (or custom
// counts), the sampling radius and the assumed thickness of surfaces, and
// the renderer's settings they stand for.

#include <cstdint>
#include <string_view>

#include "velor_pbr/scene.hpp"

namespace render_toolkit::ssao {

enum class QualityKind { Low, Medium, High, Ultra, Custom };

struct ScreenSpaceAmbientOcclusionQualityLevel {
    QualityKind kind = QualityKind::High;
    uint32_t slice_count = 0;             // Custom only
    uint32_t samples_per_slice_side = 0;  // Custom only
    bool operator==(const ScreenSpaceAmbientOcclusionQualityLevel&) const = default;
};

struct SliceCounts {
    uint32_t slices = 0;
    uint32_t samples_per_slice_side = 0;
    bool operator==(const SliceCounts&) const = default;
};

// Low 1 x 2, Medium 2 x 2, High 3 x 3, Ultra 9 x 3, Custom its own counts.
SliceCounts slice_counts(const ScreenSpaceAmbientOcclusionQualityLevel& level);
std::string_view quality_name(QualityKind kind);

struct ScreenSpaceAmbientOcclusion {
    ScreenSpaceAmbientOcclusionQualityLevel quality_level;
    float radius = 0.5f * 1.457f;
    float constant_object_thickness = 0.25f;
};

// What the deferred renderer draws: custom counts of 0 are raised to 1.
velor_pbr::AmbientOcclusion renderer_settings(const ScreenSpaceAmbientOcclusion& settings);

}  // namespace render_toolkit::ssao
