#pragma once
// Local bounds of the cooked signed-distance-field octrees, in the compiler's order.

#include <string_view>
#include <vector>

#include "velorin_core/model/collider.hpp"
#include "velorin_core/plugin/module.hpp"

namespace velorin_core::model::asset::sdf {

class RuntimeSdfOctreeBounds final : public plugin::ModuleImpl<RuntimeSdfOctreeBounds> {
public:
    static constexpr std::string_view kTypePath = "velorin_core::model::asset::sdf::RuntimeSdfOctreeBounds";
    RuntimeSdfOctreeBounds() = default;

    // Copies each prepared octree's local box (anything with a `local_box` Aabb) in list order.
    template <class Prepared>
    static RuntimeSdfOctreeBounds from_prepared_octrees(const std::vector<Prepared>& octrees) {
        RuntimeSdfOctreeBounds out;
        out.bounds.reserve(octrees.size());
        for (const Prepared& octree : octrees) out.bounds.push_back(octree.local_box);
        return out;
    }

    std::vector<collider::Aabb> bounds;
};

}  // namespace velorin_core::model::asset::sdf
