/*
 * Keeps sets of render layers as a growing bit mask and works out which layers instances and
 * cameras use in a frame of several worlds. Each world owns a block of consecutive layers, and a
 * group is a position in that block. The camera functions add a second run of blocks after the
 * first, starting at world_count * layers_per_world.
 */
#include "velor_pbr/render_layers.hpp"

#include <algorithm>
#include <bit>

namespace velor_pbr {

LayerMask LayerMask::single(uint32_t layer) {
    LayerMask mask;
    mask.insert(layer);
    return mask;
}

void LayerMask::insert(uint32_t layer) {
    // Layer 70 is bit 6 of word 1, since 70 / 64 = 1 and 70 % 64 = 6.
    const size_t word = layer / 64;
    if (word >= words_.size()) words_.resize(word + 1, 0);
    words_[word] |= uint64_t{1} << (layer % 64);
}

bool LayerMask::contains(uint32_t layer) const {
    const size_t word = layer / 64;
    // The size is tested first: a layer past the stored words is simply not in the mask.
    return word < words_.size() && (words_[word] >> (layer % 64) & 1) != 0;
}

bool LayerMask::intersects(const LayerMask& other) const {
    // Words that one mask lacks count as zero, so comparing the shared ones is enough.
    const size_t n = std::min(words_.size(), other.words_.size());
    for (size_t i = 0; i < n; ++i) {
        if ((words_[i] & other.words_[i]) != 0) return true;
    }
    return false;
}

bool LayerMask::empty() const {
    return std::all_of(words_.begin(), words_.end(), [](uint64_t w) { return w == 0; });
}

std::vector<uint32_t> LayerMask::layers() const {
    std::vector<uint32_t> result;
    for (size_t i = 0; i < words_.size(); ++i) {
        // w & (w - 1) clears the lowest set bit, so the layers come out in rising order: 0b1010
        // gives 1, then 3.
        for (uint64_t w = words_[i]; w != 0; w &= w - 1) {
            result.push_back(static_cast<uint32_t>(i * 64 + static_cast<size_t>(std::countr_zero(w))));
        }
    }
    return result;
}

// Comparing the listed layers makes trailing zero words irrelevant; comparing words_ would tell
// such equal sets apart.
bool LayerMask::operator==(const LayerMask& other) const { return layers() == other.layers(); }

LayerMask render_layers_for_mesh(uint32_t world_id, uint32_t group) {
    return LayerMask::single(world_id * kLayersPerWorld + group);
}

LayerMask default_system_render_layers(uint32_t world_count, uint32_t layers_per_world) {
    const uint32_t groups[] = {0, 1, 2};
    return calculate_system_camera_render_layers(groups, world_count, layers_per_world);
}

LayerMask calculate_system_camera_render_layers(std::span<const uint32_t> visible_groups, uint32_t world_count,
                                                uint32_t layers_per_world) {
    LayerMask mask;
    if (world_count == 0) return mask;
    // World 0 gets its block in both runs. With 2 worlds, 4 layers per world and groups {0, 1}
    // this adds 0, 1 and 8, 9; the loop below adds 4, 5 for world 1, first run only.
    for (uint32_t g : visible_groups) {
        mask.insert(g);
        mask.insert(world_count * layers_per_world + g);
    }
    for (uint32_t j = 1; j < world_count; ++j) {
        for (uint32_t g : visible_groups) mask.insert(j * layers_per_world + g);
    }
    return mask;
}

LayerMask calculate_scene_camera_render_layers(std::span<const uint32_t> visible_groups, uint32_t world_id,
                                               uint32_t world_count, uint32_t layers_per_world) {
    LayerMask mask;
    for (uint32_t g : visible_groups) {
        mask.insert(world_id * layers_per_world + g);
        // For world 1 of 2 with 4 layers each, group 2 gives layers 6 and (2 + 1) * 4 + 2 = 14.
        mask.insert((world_count + world_id) * layers_per_world + g);
    }
    return mask;
}

LayerMask world_layers(uint32_t world_id, uint32_t world_count, uint32_t layers_per_world) {
    LayerMask mask;
    for (uint32_t g = 0; g < layers_per_world; ++g) {
        mask.insert(world_id * layers_per_world + g);
        mask.insert((world_count + world_id) * layers_per_world + g);
    }
    return mask;
}

}  // namespace velor_pbr
