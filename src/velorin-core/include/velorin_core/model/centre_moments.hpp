#pragma once
// Moments about the centre of mass of links whose float32 tensor about the link's
// origin has rounded them away (a free body far from its frame): the compiler keeps
// them exact beside the inertia they belong to.
#include <cstdint>
#include <string_view>
#include <vector>

#include "korvane_math/spatial/spatial_inertia.hpp"
#include "korvane_math/vec.hpp"
#include "velorin_core/plugin/module.hpp"

namespace velorin_core::model {

struct CentreMoment {
    uint64_t link = 0;
    // The link inertia these moments belong to: they stand only while the link still has it
    // bit for bit, so a later change of that inertia falls back to what the tensor holds.
    korvane_math::spatial::RigidBodyInertia about_origin;
    korvane_math::SymMat3 about_com;
};

class LinkCentreMoments final : public plugin::ModuleImpl<LinkCentreMoments> {
public:
    static constexpr std::string_view kTypePath = "velorin_core::model::LinkCentreMoments";
    std::vector<CentreMoment> moments;  // ascending links
};

}  // namespace velorin_core::model
