#pragma once
// Mass properties of the links.

#include <string_view>
#include <vector>

#include "korvane_math/spatial/spatial_inertia.hpp"
#include "velorin_core/model/overridable.hpp"

namespace velorin_core::model::link {

// One inertia per link, in the link frame about its origin; zero for the
// world link and for virtual links.
class LinkInertias final : public OverridableImpl<LinkInertias> {
public:
    static constexpr std::string_view kTypePath = "velorin_core::model::link::LinkInertias";
    LinkInertias() = default;
    explicit LinkInertias(std::vector<korvane_math::spatial::RigidBodyInertia> values) : values(std::move(values)) {}
    std::vector<korvane_math::spatial::RigidBodyInertia> values;
};

}  // namespace velorin_core::model::link

namespace velorin_core::model {
using link::LinkInertias;
}  // namespace velorin_core::model
