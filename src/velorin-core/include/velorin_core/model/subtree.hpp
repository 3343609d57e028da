#pragma once
// Subtree masses.

#include <string_view>
#include <vector>

#include "velorin_core/model/link.hpp"
#include "velorin_core/model/scene.hpp"
#include "velorin_core/plugin/module.hpp"

namespace velorin_core::model::subtree {

inline constexpr std::string_view kParentMustExist = "parent must exist";

// Per link: the mass of the subtree rooted there (entry 0: the whole scene).
class SubtreeModel final : public plugin::ModuleImpl<SubtreeModel> {
public:
    static constexpr std::string_view kTypePath = "velorin_core::model::subtree::SubtreeModel";
    SubtreeModel() = default;
    SubtreeModel(const scene::LowPhyScene& scene, const link::LinkInertias& link_inertias);
    std::vector<float> masses;
};

}  // namespace velorin_core::model::subtree

namespace velorin_core::model {
using subtree::SubtreeModel;
}  // namespace velorin_core::model
