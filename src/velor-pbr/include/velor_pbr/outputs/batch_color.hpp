#pragma once
// The colour of a batch of worlds, drawn in one pass into the tiles of one
// square target (batch_output): tile k shows world k through its camera, in
// the world's own frame. The frame's per-world instances are folded into
// shared ones (one transform and active flag a world), each drawn once a
// tile from the batch view and mesh tables (uniform_tables). A tile holds
// what a single-camera render of its world shows, tone-mapped and
// sRGB-encoded, without shadows, on transparent black, in an rgba8unorm
// target; it is rewritten on the device into the flat [T^2, t, t, c] buffer
// of three (Rgb) or four floats a pixel: alpha (Rgba) or the linear view
// depth, +inf where nothing is drawn (RgbDepth).

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "velor_pbr/outputs/batch_output.hpp"
#include "velor_pbr/outputs/batch_plan.hpp"
#include "velor_pbr/outputs/uniform_tables.hpp"
#include "velor_pbr/scene.hpp"

namespace velor_pbr::outputs {

inline constexpr std::string_view kBatchColorMode = "a colour batch needs mode Rgb, Rgba or RgbDepth, got {}";

struct BatchColorRequest {
    uint32_t width = 64;  // the view size; the tile side is the smaller of the two
    uint32_t height = 64;
    uint32_t batch_resolution = 1;  // T
    BatchOutputMode mode = BatchOutputMode::Rgb;
    ToneMapping tone_mapping = ToneMapping::AcesFitted;  // as the single-camera view of the worlds has it
    uint32_t group_mask = 15;  // bit g: display group g shown (its low five bits count)
};

struct BatchColor {
    BatchOutputLayout layout;
    RenderedImage target;     // S x S, the stored unsigned-normalised bytes, rows top first
    std::vector<float> data;  // the flat buffer, layout.elements() values: colours in [0, 1]; empty when written to a device buffer
};

// One object of a batch build shared by every world: its mesh, material and
// display group, and its transform and active flag in each world.
struct BatchInstance {
    MeshId mesh = 0;
    MaterialId material = 0;
    uint32_t group = 0;
    BatchInstanceState state;
};

// The per-world instances a colour batch of view_count worlds draws: world
// k's copy where it is active. An instance whose transform count differs
// from view_count draws in no world (its records would be another frame's).
std::vector<Instance> batch_instances(std::span<const BatchInstance> instances, uint32_t view_count);

// A frame's per-world instances folded into shared ones: the n-th copy of one
// (mesh, material kind, display group) in each world forms one, in the order
// the copies first appear. A world without such a copy has the identity and
// inactive there (mesh_row_state), as has one whose copy is not shown or
// whose group is not in group_mask; worlds from view_count on are left out.
// source[w]: the frame instance that is world w's copy; materials[w] its
// material (the row's first where the world has no copy). The material kind
// is the material itself unless material_kind says which materials may share
// a row (those one draw can take in turn, a world's own tile of a texture).
struct FoldedInstance {
    BatchInstance instance;
    std::vector<std::optional<size_t>> source;
    std::vector<MaterialId> materials;
};
std::vector<FoldedInstance> fold_instances(std::span<const Instance> instances, uint32_t view_count,
                                           const std::function<bool(size_t)>& shown, uint32_t group_mask = 15,
                                           const std::function<uint64_t(MaterialId)>& material_kind = {});

}  // namespace velor_pbr::outputs
