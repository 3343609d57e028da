#pragma once
// Scene names to what the sensor records hold: object frames, locations on
// low links, reference frames, lidar frames, beams and excluded colliders.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvane_scene_descriptor/sensor.hpp"
#include "velor_utils/result.hpp"
#include "velorin_core/model/model.hpp"
#include "velorin_sensors/builtin/low/raycast.hpp"
#include "velorin_sensors/low/model.hpp"
#include "velorin_sensors/model/apparent.hpp"

namespace velorin_sensors::builtin::builder {

using velorin_sensors::low::model::PluckerTransform;
using velorin_sensors::low::model::SensorFrame;

inline constexpr std::string_view kInvalidLinkName = "invalid link name: {}";
inline constexpr std::string_view kGeomNotFound = "Geom name: '{}' not found in the model";
inline constexpr std::string_view kInvalidSiteName = "invalid site name";
inline constexpr std::string_view kMocapSensor = "attach sensor to a mocap link is not supported";
inline constexpr std::string_view kMocapReference = "sensor reference to a mocap link is not supported";
inline constexpr std::string_view kInvalidLidarSite = "invalid lidar site name: {}";
inline constexpr std::string_view kMocapLidar = "attach lidar sensor to a mocap link is not supported";
inline constexpr std::string_view kGridVscan = "lidar grid vscan must be greater than zero";
inline constexpr std::string_view kRingsEmpty = "lidar rings elevations must be non-empty";
inline constexpr std::string_view kExplicitEmpty = "lidar explicit beams must be non-empty";
inline constexpr std::string_view kExplicitRate = "lidar explicit pattern does not support reportrate";
inline constexpr std::string_view kPhaseLayout =
    "raycast beam provider phase layout must cover every beam exactly once";

// Translations and rotation angles below this count as none.
inline constexpr float kIdentityTolerance = 1e-6f;

using Error = std::string;

// A frame given by a scene object: the apparent link it rides on (none: the
// world) and its pose in that link's frame.
struct ObjectFrame {
    std::optional<uint64_t> link;
    std::optional<PluckerTransform> offset;
};

// The object frame of a LinkInertia, Link, Geom or Site object, and what the sensor targets.
velor_utils::Result<std::pair<ObjectFrame, velorin_sensors::model::SensorTarget>, Error> resolve_obj_type_name(
    const velorin_core::model::Model& model, const korvane_scene_descriptor::sensor::ObjectType& object);

// A location on the object's low link: the link itself when the object sits
// at its origin with its orientation, else a new sensor frame.
velor_utils::Result<velorin_sensors::low::model::SiteLocation, Error> resolve_loc(
    const velorin_core::model::Model& model, const ObjectFrame& object, std::vector<SensorFrame>& frames,
    std::string_view mocap_error = kMocapSensor);

// World, Local, or a new sensor frame for a reference object.
velor_utils::Result<velorin_sensors::low::model::RefTo, Error> resolve_ref(
    const velorin_core::model::Model& model, const korvane_scene_descriptor::sensor::FrameSensorRef& reference,
    std::vector<SensorFrame>& frames);

// Always a new sensor frame for a lidar's site.
velor_utils::Result<uint64_t, Error> resolve_site_frame(const velorin_core::model::Model& model, uint64_t site,
                                                        std::vector<SensorFrame>& frames);

// The colliders a lidar ignores, ascending and unique.
std::vector<uint64_t> lidar_excluded_colliders(const velorin_core::model::Model& model, uint64_t site,
                                               korvane_scene_descriptor::sensor::LidarExclude exclude);

velor_utils::Result<std::unique_ptr<low::raycast::BeamProvider>, Error> lidar_beam_provider(
    const korvane_scene_descriptor::sensor::LidarPattern& pattern, std::optional<float> reportrate,
    std::optional<float> hz);

// The colliders of an apparent link's geometries (of the world's for none), in geometry order.
std::vector<uint64_t> link_colliders(const velorin_core::model::Model& model, std::optional<uint64_t> link);
// The link and every link below it.
std::vector<uint64_t> link_subtree(const velorin_core::model::Model& model, uint64_t link);

}  // namespace velorin_sensors::builtin::builder
