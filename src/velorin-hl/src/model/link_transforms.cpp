/*
 * Gives each mapped apparent link a world pose taken from the low scene. Both entry points read
 * one list laid out as low link poses first, then mocap poses in scene order.
 * compute_link_transforms builds that list from dof positions, while
 * compute_link_transforms_from_low expects the caller to have appended the mocap poses already.
 */
#include "velorin_hl/model/link_transforms.hpp"

#include <algorithm>

#include "velor_utils/fatal.hpp"
#include "velorin_core/algorithm/forward_kinematics.hpp"
#include "velorin_core/model/scene.hpp"

namespace velorin_hl::model::apparent {

namespace {
inline constexpr std::string_view kOutputTooShort = "link transform output holds fewer entries than links";
}  // namespace

uint64_t low_slot(const LowLinkMap& map, uint64_t low_link_count) {
    // Mocap poses follow the links, so mocap 2 in a scene of 10 low links reads slot 12.
    if (const auto* mocap = std::get_if<LowLinkMap::Mocap>(&map.target)) return mocap->index + low_link_count;
    const auto& span = std::get<LowLinkMap::Link>(map.target);
    // A span resolves to its last low link: start 4, count 3 gives slot 6. An empty span uses
    // start itself, since subtracting one would name the slot before it, or wrap at 0.
    return span.count == 0 ? span.start : span.start + span.count - 1;
}

PluckerTransform link_transform(const LowLinkMap& map, std::span<const PluckerTransform> low, uint64_t low_link_count) {
    PluckerTransform t = low[low_slot(map, low_link_count)];
    if (const auto* span = std::get_if<LowLinkMap::Link>(&map.target); span && span->offset) {
        // The translation is in the low link's frame, so it must be turned by the rotation before
        // the next line changes that.
        t.position = t.position + t.rotation * span->offset->translation;
        t.rotation = t.rotation * span->offset->rotation;
    }
    return t;
}

void compute_link_transforms_from_low(const velorin_core::model::Model& model, std::span<const PluckerTransform> low,
                                      std::span<PluckerTransform> out) {
    const auto& apparent = model.modules().query_ref<ApparentModel>();
    const uint64_t low_links = model.modules().query_ref<velorin_core::model::LowPhyScene>().links.size();
    // Entries of out beyond this count are left untouched.
    const size_t count = std::min(apparent.links.size(), apparent.link_low_maps.size());
    if (out.size() < count) velor_utils::fatal(kOutputTooShort);
    for (size_t i = 0; i < count; ++i) out[i] = link_transform(apparent.link_low_maps[i], low, low_links);
}

velor_utils::mem::Guard<std::vector<PluckerTransform>> compute_link_transforms(const velorin_core::model::Model& model,
                                                                               std::span<const float> dof_pos,
                                                                               velor_utils::mem::ObjectPools& pools) {
    const auto& scene = model.modules().query_ref<velorin_core::model::LowPhyScene>();
    auto low = velorin_core::algorithm::forward_kinematics::get_link_transforms_from_dofpos(scene, dof_pos, pools);
    // Appending in scene order is what makes low_slot's mocap indices valid.
    for (const auto& mocap : scene.mocaps) low->push_back(mocap.pose);
    auto out = pools.take<std::vector<PluckerTransform>>();
    // Both pooled lists serve either role on a later call: give each room for both.
    const size_t links = model.modules().query_ref<ApparentModel>().links.size();
    out->reserve(std::max(links, low->size()));
    // The callee checks size, not capacity, so reserving alone would be fatal.
    out->resize(links);
    compute_link_transforms_from_low(model, *low, *out);
    return out;
}

}  // namespace velorin_hl::model::apparent
