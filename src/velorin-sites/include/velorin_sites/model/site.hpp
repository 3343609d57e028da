#pragma once
// Sites: named frames fixed to a link or to the world. They carry no mass and
// never collide; sensors, lidar mounts and constraints refer to them by index.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "korvane_math/spatial/transform.hpp"
#include "korvane_scene_descriptor/multibody/site.hpp"
#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/model/model.hpp"
#include "velorin_core/plugin/module.hpp"
#include "velorin_hl/model/apparent.hpp"

namespace velorin_sites::model {

using korvane_math::Mat3;
using korvane_math::Vec3;
using korvane_math::spatial::transform::PluckerTransform;

struct Site {
    std::optional<uint64_t> parent;  // apparent link index; absent: a world site
    korvane_scene_descriptor::multibody::site::Site site;
    Mat3 local_rotation = Mat3::identity();  // of site.orientation, not normalised

    static Site make(std::optional<uint64_t> parent, korvane_scene_descriptor::multibody::site::Site site);
    PluckerTransform local_transform() const { return {local_rotation, site.position}; }
};

class SiteModel final : public velorin_core::plugin::ModuleImpl<SiteModel> {
public:
    static constexpr std::string_view kTypePath = "velorin_sites::model::SiteModel";
    std::vector<Site> sites;  // world sites first, then link sites in link order
    std::unordered_map<std::string, uint64_t> names;
};

// Where an apparent link sits in the low-level tree: the low link that
// carries it (or its mocap slot) and its frame in that carrier's frame.
struct LowLinkPlacement {
    uint64_t transform_index = 0;  // into GlobalTransforms: a low link, or link count + mocap slot
    uint64_t low_link = 0;         // the carrying low link; 0 for a mocap link
    bool mocap = false;
    std::optional<PluckerTransform> offset;  // apparent frame in the carrier's frame
};

LowLinkPlacement low_link_placement(const velorin_core::model::Model& model, uint64_t apparent_link);

// A read-only view of one site of a compiled model.
class SiteView {
public:
    // Fatal when index is not below the number of sites.
    SiteView(const velorin_core::model::Model& model, uint64_t index);

    const Site& site() const { return *site_; }
    PluckerTransform get_world_transform(const velorin_core::data::InstanceState& data) const;
    // 6 × k, column by column: (ω; v + ω × p) per dof of dof_vel_indices().
    std::vector<float> get_jacobian(const velorin_core::data::InstanceState& data) const;
    // The site's own link first, then its ancestors, ascending within a joint.
    std::vector<uint64_t> dof_vel_indices() const;

private:
    const velorin_core::model::Model* model_;
    const Site* site_;
};

}  // namespace velorin_sites::model
