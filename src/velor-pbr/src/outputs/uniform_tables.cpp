/*
 * Packs small records into byte vectors laid out for dynamic uniform buffers and returns the byte
 * offset at which each record is bound. uniform_stride() spaces the records, and the outer index
 * of the returned offsets follows the input order, with an absent entry where nothing was written.
 * batch_mesh_records() has to run before set_lighting(), which patches the lighting fields of
 * records already packed.
 */
#include "velor_pbr/outputs/uniform_tables.hpp"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "velor_pbr/outputs/id_depth.hpp"

namespace velor_pbr::outputs {
namespace {

template <class T>
void write_record(std::vector<std::byte>& bytes, uint64_t offset, const T& record) {
    std::memcpy(bytes.data() + offset, &record, sizeof(T));
}

}  // namespace

// Rounds size up to a multiple of the alignment: 100 bytes at alignment 64 give (100 + 63) / 64 *
// 64 = 128. An alignment of 0 counts as 1.
uint32_t uniform_stride(uint32_t size, uint32_t alignment) {
    const uint32_t a = alignment == 0 ? 1 : alignment;
    return (size + a - 1) / a * a;
}

std::vector<std::optional<uint32_t>> SegmentationTable::prepare(std::span<const std::optional<uint32_t>> tags,
                                                                uint32_t alignment) {
    const uint32_t stride = uniform_stride(sizeof(uint32_t), alignment);
    uint64_t tagged = 0;
    for (const auto& tag : tags) tagged += tag.has_value();
    // The size only grows, and the whole of it is zeroed each time, so no value of an earlier call
    // survives past the records written now.
    buffer_bytes_ = std::max(buffer_bytes_, tagged * stride);
    staged_.assign(buffer_bytes_, std::byte{0});
    std::vector<std::optional<uint32_t>> offsets(tags.size());
    uint32_t offset = 0;
    for (size_t e = 0; e < tags.size(); ++e) {
        // Untagged entries take no space: with a stride of 256, tags {5, none, 7} give offsets {0,
        // none, 256}.
        if (!tags[e]) continue;
        write_record(staged_, offset, segmentation_value(*tags[e]));
        offsets[e] = offset;
        offset += stride;
    }
    return offsets;
}

BatchMeshUniform batch_mesh_uniform(const Mat4& m, bool active) {
    BatchMeshUniform record{};
    record.world_from_local = m.m;
    record.mesh_active = active ? 1u : 0u;
    const auto column = [&](int c) { return Vec3{{m(0, c), m(1, c), m(2, c)}}; };
    const Vec3 c0 = column(0);
    const Vec3 c1 = column(1);
    const Vec3 c2 = column(2);
    // The cross products of the columns over the determinant are the columns of the inverse
    // transpose, which keeps normals perpendicular under uneven scale. The translation plays no
    // part.
    const float det = korvane_math::dot(korvane_math::cross(c0, c1), c2);
    Mat4 normal = Mat4::identity();
    // A flat or non-finite transform has no inverse, so its normal matrix stays the identity.
    if (std::isfinite(det) && det != 0.0f) {
        const Vec3 columns[3] = {(1.0f / det) * korvane_math::cross(c1, c2), (1.0f / det) * korvane_math::cross(c2, c0),
                                 (1.0f / det) * korvane_math::cross(c0, c1)};
        for (int c = 0; c < 3; ++c) {
            for (int r = 0; r < 3; ++r) normal(r, c) = columns[c][r];
        }
    }
    record.normal_from_local = normal.m;
    record.determinant_sign = std::isfinite(det) && det < 0.0f ? -1.0f : 1.0f;
    return record;
}

void set_lighting(BatchRecords& records, size_t e, size_t i, uint32_t base, uint32_t mask, uint32_t probe) {
    // Entry e must hold offsets and i must lie within them; neither is checked here.
    const uint32_t offset = (*records.offsets[e])[i];
    std::memcpy(records.bytes.data() + offset + offsetof(BatchMeshUniform, light_mask), &mask, sizeof(mask));
    std::memcpy(records.bytes.data() + offset + offsetof(BatchMeshUniform, light_base), &base, sizeof(base));
    std::memcpy(records.bytes.data() + offset + offsetof(BatchMeshUniform, probe), &probe, sizeof(probe));
}

BatchRecords batch_view_records(std::span<const std::vector<Mat4>> clip_from_worlds, uint32_t alignment) {
    const uint32_t stride = uniform_stride(sizeof(BatchViewUniform), alignment);
    uint64_t total = 0;
    for (const auto& views : clip_from_worlds) total += views.size();
    BatchRecords records;
    records.offsets.resize(clip_from_worlds.size());
    // Without any view the outer entries stay absent, while an empty list next to a filled one
    // gets an empty vector.
    if (total == 0) return records;
    records.bytes.assign(total * stride, std::byte{0});
    uint32_t offset = 0;
    for (size_t c = 0; c < clip_from_worlds.size(); ++c) {
        std::vector<uint32_t> offsets;
        for (const Mat4& view : clip_from_worlds[c]) {
            write_record(records.bytes, offset, BatchViewUniform{view.m});
            offsets.push_back(offset);
            offset += stride;
        }
        records.offsets[c] = std::move(offsets);
    }
    return records;
}

std::optional<BatchRecords> batch_mesh_records(std::span<const BatchInstanceState> instances,
                                               std::optional<uint32_t> view_count, uint32_t alignment) {
    if (!view_count) return std::nullopt;
    const uint32_t stride = uniform_stride(sizeof(BatchMeshUniform), alignment);
    uint64_t total = 0;
    for (const auto& instance : instances) total += instance.world_from_locals.size();
    BatchRecords records;
    records.offsets.resize(instances.size());
    if (total == 0) return records;
    records.bytes.assign(total * stride, std::byte{0});
    uint32_t offset = 0;
    for (size_t e = 0; e < instances.size(); ++e) {
        const BatchInstanceState& instance = instances[e];
        // An instance with a transform count other than the view count gets no records. Its share
        // of the bytes was counted in total and stays as zeros at the end.
        if (instance.world_from_locals.size() != *view_count) continue;
        const size_t n = std::min<size_t>(*view_count, instance.active.size());
        std::vector<uint32_t> offsets;
        for (size_t i = 0; i < n; ++i) {
            write_record(records.bytes, offset, batch_mesh_uniform(instance.world_from_locals[i], instance.active[i]));
            offsets.push_back(offset);
            offset += stride;
        }
        records.offsets[e] = std::move(offsets);
    }
    return records;
}

}  // namespace velor_pbr::outputs
