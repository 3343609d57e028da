/*
 * Turns the names in a scene's sensor descriptions into the link, geometry, site and frame indices
 * that the low-level sensors read. An object is first looked up in the model, which gives an
 * apparent link, an optional offset and a target; the link is then mapped to its low link and the
 * two offsets are combined. Poses that need an entry of their own are appended to the caller's
 * `frames` vector and referred to by index, so entries already there must keep their place.
 * Separate helpers gather the colliders a lidar ignores and build its beam provider.
 */
#include "velorin_sensors/builtin/builder/resolve.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "phys_inertia/inertia.hpp"
#include "velor_utils/fatal.hpp"
#include "velorin_hl/model/apparent.hpp"
#include "velorin_sensors/builder/sensor_model_builder.hpp"
#include "velorin_sites/model/site.hpp"

namespace velorin_sensors::builtin::builder {

namespace {

namespace kvr = korvane_scene_descriptor;
namespace object_type = kvr::sensor::object_type;
using korvane_math::Mat3;
using korvane_math::Vec3;
using velorin_hl::model::apparent::ApparentLinkInertias;
using velorin_hl::model::apparent::ApparentModel;
using velorin_sensors::low::model::RefTo;
using velorin_sensors::low::model::SiteLocation;
using velorin_sensors::model::SensorTarget;
using velorin_sites::model::SiteModel;

const ApparentModel& apparent(const velorin_core::model::Model& model) { return model.get<ApparentModel>(); }

// The index returned counts apparent links, so it has to go through on_low_link before low-level
// data can be read with it.
velor_utils::Result<uint64_t, Error> find_link(const velorin_core::model::Model& model, const std::string& name) {
    const auto& links = apparent(model).link_by_name;
    const auto it = links.find(name);
    if (it == links.end()) return velor_utils::error(fmt::format(kInvalidLinkName, name));
    return it->second;
}

PluckerTransform pose_of(const kvr::Quat& rotation, const Vec3& translation) {
    return {korvane_math::Quat{rotation.x, rotation.y, rotation.z, rotation.w}.rotation_matrix(), translation};
}

// Each axis is tested by itself rather than the length. A NaN component fails the test, so callers
// then keep the offset.
bool negligible(const Vec3& t) {
    return std::fabs(t[0]) < kIdentityTolerance && std::fabs(t[1]) < kIdentityTolerance &&
           std::fabs(t[2]) < kIdentityTolerance;
}

// The principal frame of a link's mass: centre of mass and principal axes.
PluckerTransform inertia_frame(const ApparentLinkInertias& inertias, uint64_t link) {
    // The matrix is symmetric, so its six distinct entries describe it fully; the rotation that
    // diagonalises it becomes the rotation of the frame.
    const korvane_math::SymMat3 c = inertias.about_center(link);
    const auto diagonal = phys_inertia::compute_diagonal_inertia(c(0, 0), c(0, 1), c(0, 2), c(1, 1), c(1, 2), c(2, 2));
    return {diagonal.rotation.rotation_matrix(), inertias.values.at(link).center_of_mass()};
}

// The low link of an apparent link (0 for the world) and its frame there; an error for a mocap link.
velor_utils::Result<std::pair<uint64_t, std::optional<PluckerTransform>>, Error> on_low_link(
    const velorin_core::model::Model& model, std::optional<uint64_t> link, std::string_view mocap_error) {
    // The world has no link record to look up, so it is answered before the placement query, which
    // needs an index.
    if (!link) return std::pair<uint64_t, std::optional<PluckerTransform>>{0, std::nullopt};
    const auto placement = velorin_sites::model::low_link_placement(model, *link);
    // The caller supplies the message because the same check serves sensor locations, references
    // and lidar sites.
    if (placement.mocap) return velor_utils::error(std::string(mocap_error));
    return std::pair{placement.low_link, placement.offset};
}

// merge ∘ offset: the object's frame in the low link's frame.
std::optional<PluckerTransform> compose(const std::optional<PluckerTransform>& merge,
                                        const std::optional<PluckerTransform>& offset) {
    // The inner transform is the first argument: a point goes through the object's offset, then
    // through merge. With pure shifts, offset (0, 2, 0) and merge (1, 0, 0) give (1, 2, 0).
    if (merge && offset) return PluckerTransform::mul_transform(*offset, *merge);
    // With one side absent the other is the whole answer. With both absent the result is empty,
    // which callers treat as identity.
    return offset ? offset : merge;
}

}  // namespace

// The frame says where the object sits on its link, and the target says which link, geometry or
// site was named. Alternatives are tried one by one and the site is what remains, so a new
// alternative needs its own branch before the final std::get, which throws on a mismatch.
velor_utils::Result<std::pair<ObjectFrame, SensorTarget>, Error> resolve_obj_type_name(
    const velorin_core::model::Model& model, const kvr::sensor::ObjectType& object) {
    using Out = std::pair<ObjectFrame, SensorTarget>;
    if (const auto* inertial = std::get_if<object_type::LinkInertia>(&object)) {
        const auto link = find_link(model, inertial->value);
        if (!link) return velor_utils::error(link.error());
        // The frame moves to the centre of mass and principal axes, while the target remains the
        // link itself.
        return Out{{*link, inertia_frame(model.get<ApparentLinkInertias>(), *link)}, {SensorTarget::Kind::Link, *link}};
    }
    if (const auto* link_name = std::get_if<object_type::Link>(&object)) {
        const auto link = find_link(model, link_name->value);
        if (!link) return velor_utils::error(link.error());
        return Out{{*link, std::nullopt}, {SensorTarget::Kind::Link, *link}};
    }
    if (const auto* geom = std::get_if<object_type::Geom>(&object)) {
        const auto& model_geoms = apparent(model);
        const auto it = model_geoms.geometry_by_name.find(geom->value);
        if (it == model_geoms.geometry_by_name.end()) {
            return velor_utils::error(fmt::format(kGeomNotFound, geom->value));
        }
        const auto& g = model_geoms.geometries.at(it->second);
        const kvr::Quat& q = g.geometry.orientation;
        // The absolute value of w makes q and -q, which are the same rotation, give the same
        // angle: (0, 0, 0, -1) yields 2·atan2(0, 1) = 0 instead of 2π. The quaternion need not be
        // normalised for this, since atan2 depends on the ratio.
        const float angle = 2.0f * std::atan2(std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z), std::fabs(q.w));
        std::optional<PluckerTransform> offset;
        // An offset left empty for a near-identity pose lets compose later return the link's own
        // placement unchanged.
        if (!(angle < kIdentityTolerance && negligible(g.geometry.position))) {
            offset = pose_of(q, g.geometry.position);
        }
        return Out{{g.link, offset}, {SensorTarget::Kind::Geometry, it->second}};
    }
    const auto& site_name = std::get<object_type::Site>(object).value;
    const auto& sites = model.get<SiteModel>();
    const auto it = sites.names.find(site_name);
    if (it == sites.names.end()) return velor_utils::error(std::string(kInvalidSiteName));
    const auto& site = sites.sites[it->second];
    return Out{{site.parent, site.local_transform()}, {SensorTarget::Kind::Site, it->second}};
}

// Prefers a bare link and adds a frame when the combined offset matters. Errors return before the
// push, so a failed call leaves `frames` as it was.
velor_utils::Result<SiteLocation, Error> resolve_loc(const velorin_core::model::Model& model, const ObjectFrame& object,
                                                     std::vector<SensorFrame>& frames, std::string_view mocap_error) {
    const auto low = on_low_link(model, object.link, mocap_error);
    if (!low) return velor_utils::error(low.error());
    const std::optional<PluckerTransform> offset = compose(low->second, object.offset);
    if (!offset) return SiteLocation::link(low->first);
    const Mat3& r = offset->rotation;
    // The trace of a rotation is 1 + 2·cos(angle): identity has trace 3 and gives acos(1) = 0, a
    // quarter turn has trace 1 and gives acos(0) = π/2.
    const float angle = std::acos((r(0, 0) + r(1, 1) + r(2, 2) - 1.0f) * 0.5f);  // NaN above 1: a frame
    if (angle < kIdentityTolerance && negligible(offset->position)) return SiteLocation::link(low->first);
    frames.push_back({*offset, low->first});
    return SiteLocation::frame(frames.size() - 1);
}

velor_utils::Result<RefTo, Error> resolve_ref(const velorin_core::model::Model& model,
                                              const kvr::sensor::FrameSensorRef& reference,
                                              std::vector<SensorFrame>& frames) {
    if (std::holds_alternative<kvr::sensor::frame_sensor_ref::World>(reference)) return RefTo::world();
    if (std::holds_alternative<kvr::sensor::frame_sensor_ref::Local>(reference)) return RefTo::local();
    const auto object = resolve_obj_type_name(model, std::get<kvr::sensor::frame_sensor_ref::Object>(reference).value);
    if (!object) return velor_utils::error(object.error());
    const auto low = on_low_link(model, object->first.link, kMocapReference);
    if (!low) return velor_utils::error(low.error());
    const auto offset = compose(low->second, object->first.offset);
    // Unlike in resolve_loc, a negligible or empty offset still gets a frame, because the
    // reference is expressed here as world, local or frame, with no form for a bare link.
    frames.push_back({offset.value_or(PluckerTransform::identity()), low->first});
    return RefTo::frame(frames.size() - 1);
}

velor_utils::Result<uint64_t, Error> resolve_site_frame(const velorin_core::model::Model& model, uint64_t site,
                                                        std::vector<SensorFrame>& frames) {
    const auto& record = model.get<SiteModel>().sites.at(site);
    const auto low = on_low_link(model, record.parent, kMocapLidar);
    if (!low) return velor_utils::error(low.error());
    // Dereferencing relies on the site's own transform being present, since compose is empty just
    // when both inputs are.
    frames.push_back({*compose(low->second, record.local_transform()), low->first});
    return frames.size() - 1;
}

std::vector<uint64_t> link_colliders(const velorin_core::model::Model& model, std::optional<uint64_t> link) {
    const auto& app = apparent(model);
    std::vector<uint64_t> colliders;
    const auto add = [&](uint64_t geometry) {
        // A geometry maps to a consecutive run of colliders: first_collider 5 with collider_count
        // 3 adds 5, 6 and 7, and a count of zero adds nothing.
        const auto& map = app.geometry_low_maps.at(geometry);
        for (uint64_t c = 0; c < map.collider_count; ++c) colliders.push_back(map.first_collider + c);
    };
    if (link) {
        for (const uint64_t g : app.links.at(*link).geometries) add(g);
    } else {
        // Geometries without a link belong to the world, which keeps no list of its own, so they
        // are found by scanning them all.
        for (uint64_t g = 0; g < app.geometries.size(); ++g) {
            if (!app.geometries[g].link) add(g);
        }
    }
    return colliders;
}

std::vector<uint64_t> link_subtree(const velorin_core::model::Model& model, uint64_t link) {
    const auto& links = apparent(model).links;
    std::vector<uint64_t> out{link};
    // Breadth-first walk in which `out` is both queue and result. It grows inside the loop, so it
    // must be indexed, not iterated; the walk ends because children form a tree.
    for (size_t i = 0; i < out.size(); ++i) {
        for (const uint64_t child : links.at(out[i]).children) out.push_back(child);
    }
    return out;
}

std::vector<uint64_t> lidar_excluded_colliders(const velorin_core::model::Model& model, uint64_t site,
                                               kvr::sensor::LidarExclude exclude) {
    const auto& parent = model.get<SiteModel>().sites.at(site).parent;
    std::vector<uint64_t> out;
    // A site attached to the world has no parent link, so nothing is excluded whatever the mode.
    if (exclude == kvr::sensor::LidarExclude::None_ || !parent) return out;
    const std::vector<uint64_t> links = exclude == kvr::sensor::LidarExclude::ParentBody
                                            ? std::vector<uint64_t>{*parent}
                                            : link_subtree(model, *parent);
    for (const uint64_t link : links) {
        const auto colliders = link_colliders(model, link);
        out.insert(out.end(), colliders.begin(), colliders.end());
    }
    // std::unique drops adjacent repeats, so the sort has to come first: {4, 2, 4} becomes {2, 4,
    // 4} and then {2, 4}.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

velor_utils::Result<std::unique_ptr<low::raycast::BeamProvider>, Error> lidar_beam_provider(
    const kvr::sensor::LidarPattern& pattern, std::optional<float> reportrate, std::optional<float> hz) {
    namespace lp = kvr::sensor::lidar_pattern;
    using Provider = std::unique_ptr<low::raycast::BeamProvider>;
    if (const auto* grid = std::get_if<lp::Grid>(&pattern)) {
        const auto hscan = velorin_sensors::builder::resolve_lidar_hscan(grid->hscan, reportrate, hz, "grid");
        if (!hscan) return velor_utils::error(hscan.error());
        // GridBeamProvider::beam divides the beam index by vscan, so zero has to be refused before
        // a provider exists.
        if (grid->vscan == 0) return velor_utils::error(std::string(kGridVscan));
        return Provider(
            std::make_unique<low::raycast::GridBeamProvider>(*hscan, grid->vscan, grid->hrange, grid->vrange));
    }
    if (const auto* rings = std::get_if<lp::Rings>(&pattern)) {
        // The number of elevations is the divisor in RingsBeamProvider::beam, hence the check for
        // an empty list.
        if (rings->elevations.empty()) return velor_utils::error(std::string(kRingsEmpty));
        const auto hscan = velorin_sensors::builder::resolve_lidar_hscan(rings->hscan, reportrate, hz, "rings");
        if (!hscan) return velor_utils::error(hscan.error());
        return Provider(std::make_unique<low::raycast::RingsBeamProvider>(rings->elevations, *hscan, rings->hrange));
    }
    // An explicit list has no horizontal count to derive from a rate. A rate given here goes to
    // fatal, while an empty list below is an ordinary error result.
    if (reportrate) velor_utils::fatal(kExplicitRate);
    const auto& beams = std::get<lp::Explicit>(pattern).beams;
    if (beams.empty()) return velor_utils::error(std::string(kExplicitEmpty));
    std::vector<low::raycast::Beam> out;
    out.reserve(beams.size());
    for (const auto& [azimuth, elevation] : beams) {
        out.push_back({Vec3::zero(), low::raycast::beam_direction(azimuth, elevation)});
    }
    return Provider(std::make_unique<low::raycast::ExplicitBeamProvider>(std::move(out)));
}

}  // namespace velorin_sensors::builtin::builder
