#pragma once
// The velocity indices that move a point on a link: the dofs of every joint
// from the link up to a given ancestor.

#include <cstdint>
#include <vector>

#include "velorin_core/model/scene.hpp"

namespace velorin_core::pipeline::union_ {

inline constexpr const char* kChainReachedWorld = "the chain walk reached the world link";

// Appends, for the link, its parent and so on up to `ancestor` (included on
// request), the dofs of each visited link's joint. The walk must end at the
// ancestor before it reaches the world link.
void chain_dofs(const model::LowPhyScene& scene, uint64_t link, uint64_t ancestor, bool include_ancestor,
                std::vector<uint64_t>& out);

}  // namespace velorin_core::pipeline::union_
