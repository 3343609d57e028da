/*
 * Decides which textures light the environment and how large a dynamic texture must be, without
 * creating any. Both functions work from descriptors alone and log a warning or error when they
 * drop or ignore something.
 */
#include "velorin_render/texture_plan.hpp"

#include <fmt/format.h>

#include <cmath>

#include "velor_log/log.hpp"

namespace velorin_render {

namespace kvr = korvane_scene_descriptor::visuals;

EnvironmentChoice choose_environment(const std::map<std::string, kvr::Texture>& textures) {
    // The map is ordered by name: the first of each type is the smallest.
    std::optional<std::string> diffuse;
    std::optional<std::string> specular;
    std::optional<std::string> hdr;
    for (const auto& [name, texture] : textures) {
        std::optional<std::string>* slot = texture.type_ == kvr::TextureType::EnvDiff   ? &diffuse
                                           : texture.type_ == kvr::TextureType::EnvSpec ? &specular
                                           : texture.type_ == kvr::TextureType::EnvHDR  ? &hdr
                                                                                        : nullptr;
        // Filling only an empty slot keeps the first name in map order, so duplicates of a type
        // are ignored.
        if (slot != nullptr && !*slot) *slot = name;
    }
    EnvironmentChoice choice;
    // The panorama wins unless the diffuse and specular pair is complete; a lone half of the pair
    // is then dropped. Without a panorama, whatever was found is returned, even one half or
    // nothing.
    if (hdr && (!diffuse || !specular)) {
        choice.panorama = hdr;
        return choice;
    }
    if (hdr) velor_log::warn(kTextureTarget, "{}", kAmbiguousEnvironment);
    choice.diffuse = diffuse;
    choice.specular = specular;
    return choice;
}

std::optional<DynamicTexturePlan> plan_dynamic_texture(std::string_view name, const kvr::DynamicTextureDesc& desc,
                                                       uint32_t instance_count) {
    if (desc.width == 0 || desc.height == 0) {
        velor_log::warn(kTextureTarget, fmt::runtime(kDynamicTextureSkipped), name);
        return std::nullopt;
    }
    // A tile no texture can hold would only exhaust memory.
    if (desc.width > kMaxAtlasSide || desc.height > kMaxAtlasSide) {
        velor_log::warn(kTextureTarget, fmt::runtime(kDynamicTooLarge), name, desc.width, desc.height, kMaxAtlasSide);
        return std::nullopt;
    }
    DynamicTexturePlan plan{desc.width, desc.height};
    // Fewer than two instances need no atlas, so one shared tile is planned.
    if (!desc.per_instance || instance_count < 2) return plan;
    plan.per_instance = true;
    // Near-square grid with rows rounded up: 5 instances give 3 columns and (5 + 2) / 3 = 2 rows,
    // leaving one cell spare.
    const uint32_t cols = static_cast<uint32_t>(std::ceil(std::sqrt(static_cast<float>(instance_count))));
    const uint32_t rows = (instance_count + cols - 1) / cols;
    // Widened to 64 bits before multiplying, so an oversized atlas cannot wrap around and pass the
    // limit check.
    const uint64_t atlas_width = uint64_t{desc.width} * cols;
    const uint64_t atlas_height = uint64_t{desc.height} * rows;
    if (atlas_width > kMaxAtlasSide || atlas_height > kMaxAtlasSide) {
        velor_log::error(kTextureTarget, fmt::runtime(kAtlasTooLarge), name, atlas_width, atlas_height, kMaxAtlasSide);
        // The plan still has per_instance set, but cols, rows and count keep their defaults, so
        // callers cannot take the flag alone as proof of an atlas.
        return plan;
    }
    plan.cols = cols;
    plan.rows = rows;
    plan.count = instance_count;
    return plan;
}

}  // namespace velorin_render
