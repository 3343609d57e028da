#pragma once
// How a visual gets its material: one for every world, or one per world
// (world w takes entry w). A per-world list is never empty.

#include <cstdint>
#include <string_view>
#include <variant>
#include <vector>

#include "velor_pbr/scene.hpp"

namespace velor_pbr {

inline constexpr std::string_view kPerWorldOutOfRange =
    "PerWorld material binding out of range: world_id={}, count={}, falling back to first";

class MaterialBinding {
public:
    static MaterialBinding shared(MaterialId material);
    // Fatal for an empty list: whoever builds bindings never makes one.
    static MaterialBinding per_world(std::vector<MaterialId> materials);

    // A world past a per-world list logs kPerWorldOutOfRange and gets the first entry.
    MaterialId resolve(uint32_t world) const;

private:
    std::variant<MaterialId, std::vector<MaterialId>> binding_;
};

}  // namespace velor_pbr
