#pragma once
// The per-frame tables of records that shaders read with a dynamic offset:
// segmentation ids, one slot per tagged entity, and the records of batched
// cameras and their instances, one per view. Each record sits at a multiple
// of its stride (the record size rounded up to the device's minimum uniform
// offset alignment); its dynamic offset is its byte offset. Offsets hold for
// the frame that wrote them; the tables are rebuilt every frame and their
// buffers only grow.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "velor_pbr/transform.hpp"

namespace velor_pbr::outputs {

// The least multiple of alignment (0 counts as 1) that holds size bytes.
uint32_t uniform_stride(uint32_t size, uint32_t alignment);

// Segmentation slots: one little-endian u32 a slot, the tag plus one.
class SegmentationTable {
public:
    // tags[e]: entity e's tag, none when untagged. Untagged entities get no
    // offset (an entity that lost its tag draws no stale id); the buffer
    // grows to the tagged count times the stride and never shrinks.
    std::vector<std::optional<uint32_t>> prepare(std::span<const std::optional<uint32_t>> tags, uint32_t alignment);

    uint64_t buffer_bytes() const { return buffer_bytes_; }  // 0: no buffer yet
    std::span<const std::byte> staged() const { return staged_; }

private:
    uint64_t buffer_bytes_ = 0;
    std::vector<std::byte> staged_;
};

struct BatchViewUniform {
    std::array<float, 16> clip_from_world;
};
struct BatchMeshUniform {
    std::array<float, 16> world_from_local;
    uint32_t mesh_active;
    // The instance's window of its world's lights (bit b: light light_base + b).
    uint32_t light_mask;
    uint32_t light_base;
    uint32_t probe;  // 0: the frame's environment; p: the frame's probe p - 1
    std::array<float, 16> normal_from_local;  // inverse transpose of the linear part, or identity when singular
    float determinant_sign;                   // -1 for a mirroring transform, else +1
    float padding1[3];
};
static_assert(sizeof(BatchViewUniform) == 64);
static_assert(sizeof(BatchMeshUniform) == 160);

BatchMeshUniform batch_mesh_uniform(const Mat4& world_from_local, bool active);

// One object in every world: a transform and an active flag per world.
struct BatchInstanceState {
    std::vector<Mat4> world_from_locals;
    std::vector<bool> active;
};

struct BatchRecords {
    std::vector<std::byte> bytes;  // records back to back at the stride, from byte 0
    // Per camera or instance: its offsets, view i at entry i; none: it has
    // none this frame and draws nothing.
    std::vector<std::optional<std::vector<uint32_t>>> offsets;
};

// The light window and the light probe of instance e in view i, into its record (which it must have).
void set_lighting(BatchRecords& records, size_t e, size_t i, uint32_t base, uint32_t mask, uint32_t probe);

// clip_from_worlds[c]: camera c's views. Views of all cameras lie one after
// another in camera order; a camera without views gets an empty list; no
// views at all: no camera has offsets.
BatchRecords batch_view_records(std::span<const std::vector<Mat4>> clip_from_worlds, uint32_t alignment);

// Records for the instances whose transform count equals view_count (the
// last batched camera's), min(views, active flags) each; other instances
// lose their offsets and draw nothing rather than with stale ones. None
// when there is no batched camera: nothing changes this frame.
std::optional<BatchRecords> batch_mesh_records(std::span<const BatchInstanceState> instances,
                                               std::optional<uint32_t> view_count, uint32_t alignment);

}  // namespace velor_pbr::outputs
