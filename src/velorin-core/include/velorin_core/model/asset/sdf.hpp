#pragma once
// Local bounds of the cooked signed-distance-field octrees, in the compiler's order.

#include <string_view>
#include <vector>

#include "velorin_core/model/asset/local_bounds.hpp"
#include "velorin_core/model/collider.hpp"
#include "velorin_core/plugin/module.hpp"

namespace velorin_core::model::asset::sdf {

class RuntimeSdfOctreeBounds final : public plugin::ModuleImpl<RuntimeSdfOctreeBounds> {
public:
    static constexpr std::string_view kTypePath = "velorin_core::model::asset::sdf::RuntimeSdfOctreeBounds";
    RuntimeSdfOctreeBounds() = default;

    // Copies each prepared octree's local box in list order.
    template <class Prepared>
    static RuntimeSdfOctreeBounds from_prepared_octrees(const std::vector<Prepared>& octrees) {
        RuntimeSdfOctreeBounds out;
        out.bounds = local_boxes(octrees);
        return out;
    }

    std::vector<collider::Aabb> bounds;
};

}  // namespace velorin_core::model::asset::sdf
