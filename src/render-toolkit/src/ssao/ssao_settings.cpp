/*
 * Maps quality levels to their names and sample counts through one table, and builds the
 * renderer's ambient occlusion settings from them.
 */
#include "render_toolkit/ssao/ssao_settings.hpp"

#include <algorithm>
#include <array>

namespace render_toolkit::ssao {

namespace {

struct QualityRow {
    QualityKind kind;
    std::string_view name;
    SliceCounts counts;
};

// Rows must stay in the numeric order of QualityKind, because row() indexes by the enum value
// without a check. The zeros for Custom are placeholders: slice_counts reads that level's own
// fields instead.
constexpr std::array<QualityRow, 5> kQualities{{
    {QualityKind::Low, "Low", {1, 2}},
    {QualityKind::Medium, "Medium", {2, 2}},
    {QualityKind::High, "High", {3, 3}},
    {QualityKind::Ultra, "Ultra", {9, 3}},
    {QualityKind::Custom, "Custom", {0, 0}},
}};

const QualityRow& row(QualityKind kind) { return kQualities[static_cast<size_t>(kind)]; }

}  // namespace

SliceCounts slice_counts(const ScreenSpaceAmbientOcclusionQualityLevel& level) {
    if (level.kind == QualityKind::Custom) return {level.slice_count, level.samples_per_slice_side};
    return row(level.kind).counts;
}

std::string_view quality_name(QualityKind kind) { return row(kind).name; }

velor_pbr::AmbientOcclusion renderer_settings(const ScreenSpaceAmbientOcclusion& settings) {
    const SliceCounts counts = slice_counts(settings.quality_level);
    // Both counts are raised to at least 1, so a Custom level with 0 and 5 reaches the renderer as
    // 1 and 5.
    return {.slice_count = std::max(counts.slices, 1u),
            .samples_per_slice_side = std::max(counts.samples_per_slice_side, 1u),
            .radius = settings.radius,
            .thickness = settings.constant_object_thickness};
}

}  // namespace render_toolkit::ssao
