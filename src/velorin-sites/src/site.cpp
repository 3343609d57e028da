/*
 * Answers where a site is and how the joints move it, from the compiled model plus the current
 * instance data. A site's apparent link is first mapped to the low link or mocap slot that carries
 * it; the world pose, the dof list and the Jacobian build on that mapping. The Jacobian needs dof
 * axes computed for the same pose as the transforms, since it combines both.
 */
#include "velorin_sites/model/site.hpp"

#include <fmt/format.h>

#include <variant>

#include "velor_utils/fatal.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/model/scene.hpp"
#include "velorin_core/pipeline/forward/dof_world_axes.hpp"

namespace velorin_sites::model {

namespace {
constexpr std::string_view kSiteIndex = "site index {} is out of range ({} sites)";
constexpr std::string_view kLinkIndex = "link index {} is out of range ({} links)";
}  // namespace

Site Site::make(std::optional<uint64_t> parent, korvane_scene_descriptor::multibody::site::Site site) {
    // Copied out before site is moved from. The matrix keeps the quaternion's scale, so a norm of
    // 2 gives entries four times as large.
    const korvane_math::Quat q = site.orientation;
    return Site{parent, std::move(site), q.rotation_matrix()};
}

LowLinkPlacement low_link_placement(const velorin_core::model::Model& model, uint64_t apparent_link) {
    const auto& apparent = model.get<velorin_hl::model::apparent::ApparentModel>();
    if (apparent_link >= apparent.link_low_maps.size()) {
        velor_utils::fatal(fmt::format(kLinkIndex, apparent_link, apparent.link_low_maps.size()));
    }
    const auto& target = apparent.link_low_maps[apparent_link].target;
    if (const auto* mocap = std::get_if<velorin_hl::model::apparent::LowMocapSlot>(&target)) {
        const auto& scene = model.get<velorin_core::model::LowPhyScene>();
        // Mocap transforms follow those of the links: with 5 low links, mocap slot 1 is transform
        // 6.
        return {scene.link_count() + mocap->index, 0, true, std::nullopt};
    }
    const auto& span = std::get<velorin_hl::model::apparent::LowLinkSpan>(target);
    // The last low link of the span carries the apparent link: start 4 and count 3 give 6. An
    // empty span falls back to start, which also keeps the unsigned subtraction from wrapping at
    // start 0.
    const uint64_t low = span.count == 0 ? span.start : span.start + span.count - 1;
    LowLinkPlacement placement{low, low, false, std::nullopt};
    if (span.offset) placement.offset = PluckerTransform{span.offset->rotation, span.offset->translation};
    return placement;
}

SiteView::SiteView(const velorin_core::model::Model& model, uint64_t index) : model_(&model) {
    const auto& sites = model.get<SiteModel>().sites;
    if (index >= sites.size()) velor_utils::fatal(fmt::format(kSiteIndex, index, sites.size()));
    // Points into the model's own vector, so the view is valid only while the model stays in place
    // and its site list is not resized.
    site_ = &sites[index];
}

PluckerTransform SiteView::get_world_transform(const velorin_core::data::InstanceState& data) const {
    const PluckerTransform local = site_->local_transform();
    if (!site_->parent) return local;
    const LowLinkPlacement placement = low_link_placement(*model_, *site_->parent);
    const auto& transforms = data.get<velorin_core::data::GlobalTransforms>().transforms;
    PluckerTransform link = transforms.at(placement.transform_index);
    // The inner frame is the first argument: offset within carrier here, then site within link
    // below.
    if (placement.offset) link = PluckerTransform::mul_transform(*placement.offset, link);
    return PluckerTransform::mul_transform(local, link);
}

std::vector<uint64_t> SiteView::dof_vel_indices() const {
    std::vector<uint64_t> dofs;
    if (!site_->parent) return dofs;
    const LowLinkPlacement placement = low_link_placement(*model_, *site_->parent);
    if (placement.mocap) return dofs;
    const auto& scene = model_->get<velorin_core::model::LowPhyScene>();
    // Reaching link 0 ends the walk without adding its dofs. A nonzero link without a parent adds
    // its own dofs and then ends it.
    for (uint64_t link = placement.low_link; link != 0;) {
        const auto& joint = scene.joints[scene.links.at(link).joint];
        for (uint64_t k = 0; k < joint.dof_count(); ++k) dofs.push_back(joint.dof_vel_index + k);
        if (!scene.links[link].parent) break;
        link = *scene.links[link].parent;
    }
    return dofs;
}

std::vector<float> SiteView::get_jacobian(const velorin_core::data::InstanceState& data) const {
    const std::vector<uint64_t> dofs = dof_vel_indices();
    std::vector<float> jacobian(6 * dofs.size(), 0.0f);
    // World and mocap sites leave here, before the dof axes are queried, so they need none in the
    // data.
    if (dofs.empty()) return jacobian;
    const Vec3 p = get_world_transform(data).position;
    // The axes of the world's last step or forward-kinematics run; a world that
    // neither has reached holds none ("Type not found").
    const auto& axes = data.query<const velorin_core::pipeline::forward::DofWorldAxes&>();
    for (size_t j = 0; j < dofs.size(); ++j) {
        const std::span<const float, 6> a = axes.axis(dofs[j]);
        const Vec3 w{{a[0], a[1], a[2]}};
        const Vec3 v{{a[3], a[4], a[5]}};
        // v is the velocity at the world origin, so ω × p carries it to the site. A hinge about z
        // through the origin has ω = (0, 0, 1) and v = 0; a site at (1, 0, 0) then gets (0, 1, 0).
        const Vec3 lin = v + korvane_math::cross(w, p);
        for (size_t r = 0; r < 3; ++r) {
            jacobian[6 * j + r] = w[r];
            jacobian[6 * j + 3 + r] = lin[r];
        }
    }
    return jacobian;
}

}  // namespace velorin_sites::model
