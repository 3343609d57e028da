#pragma once
// Local bounds of the cooked convex hulls, in the compiler's order.

#include <string_view>
#include <vector>

#include "velorin_core/model/asset/local_bounds.hpp"
#include "velorin_core/model/collider.hpp"
#include "velorin_core/plugin/module.hpp"

namespace velorin_core::model::asset::convex {

class RuntimeConvexHullIndex final : public plugin::ModuleImpl<RuntimeConvexHullIndex> {
public:
    static constexpr std::string_view kTypePath = "velorin_core::model::asset::convex::RuntimeConvexHullIndex";
    RuntimeConvexHullIndex() = default;

    // Copies each prepared hull's local box in list order.
    template <class Prepared>
    static RuntimeConvexHullIndex from_prepared_hulls(const std::vector<Prepared>& hulls) {
        RuntimeConvexHullIndex out;
        out.bounds = local_boxes(hulls);
        return out;
    }

    std::vector<collider::Aabb> bounds;
};

}  // namespace velorin_core::model::asset::convex
