/*
 * A binding holds either one material id for all worlds or a list with one id per world, and
 * resolve() picks the id by checking which of the two is stored.
 */
#include "velor_pbr/material_binding.hpp"

#include <fmt/format.h>

#include "velor_log/log.hpp"
#include "velor_utils/fatal.hpp"

namespace velor_pbr {

MaterialBinding MaterialBinding::shared(MaterialId material) {
    MaterialBinding binding;
    binding.binding_ = material;
    return binding;
}

MaterialBinding MaterialBinding::per_world(std::vector<MaterialId> materials) {
    // resolve() falls back to front() of this list, which needs at least one element.
    if (materials.empty()) velor_utils::fatal("a per-world material binding needs at least one material");
    MaterialBinding binding;
    binding.binding_ = std::move(materials);
    return binding;
}

MaterialId MaterialBinding::resolve(uint32_t world) const {
    if (const auto* shared = std::get_if<MaterialId>(&binding_)) return *shared;
    const auto& per_world = std::get<std::vector<MaterialId>>(binding_);
    if (world < per_world.size()) return per_world[world];
    // An index past the list is logged and answered with world 0's material, so drawing can go on.
    velor_log::error("velor_pbr::material_binding", fmt::runtime(kPerWorldOutOfRange), world, per_world.size());
    return per_world.front();
}

}  // namespace velor_pbr
