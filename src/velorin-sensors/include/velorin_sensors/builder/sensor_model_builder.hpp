/*
 * Declares the steps that turn scene sensor descriptions into runtime batches. Each sensor family
 * has its own build function, which takes that family's descriptions and a shared
 * GroupBuildContext and returns either a list of LowerSensorGroup or an error text. The plugin
 * struct is the entry point for the compile stage and declares its dependencies through deps.
 */
#pragma once
// SensorModelBuilder: the scene's sensors into the sensor model and its named
// view, and the sensor stages into the stage graphs.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvane_scene_descriptor/sensor.hpp"
#include "velor_utils/result.hpp"
#include "velorin_hl/compile/plugin.hpp"
#include "velorin_sensors/low/model.hpp"
#include "velorin_sensors/model/apparent.hpp"

namespace velorin_sensors::builder {

// The placeholders are filled in order. Texts below that begin with a verb lack a subject and fit
// the last slot here, as in "lidar front at index 2 must have a finite positive hz, got 0".
inline constexpr std::string_view kLidarRate = "lidar {} at index {} {}";
inline constexpr std::string_view kHscanAndReportrate = "{} pattern hscan and reportrate are mutually exclusive";
inline constexpr std::string_view kHscanZero = "{} pattern must have hscan greater than zero";
inline constexpr std::string_view kBadReportrate = "must have a finite positive reportrate, got {}";
inline constexpr std::string_view kReportrateNeedsHz = "reportrate requires hz";
// For instance, a reportrate of 36000 at 10 hz gives 3600 columns.
inline constexpr std::string_view kBadDerivedHscan = "reportrate / hz must produce a positive representable hscan";
inline constexpr std::string_view kNoHscan = "{} pattern requires either hscan or reportrate";
inline constexpr std::string_view kExplicitReportrate = "explicit pattern does not support reportrate";
inline constexpr std::string_view kBadHz = "must have a finite positive hz, got {}";
inline constexpr std::string_view kShortScanPeriod = "has scan period {} s shorter than timestep {} s";
inline constexpr std::string_view kMissingContactLink = "failed to get link by name:{}";
inline constexpr std::string_view kMissingContactGeom = "missing geom :{}";
// Beams times values per beam is what counts: 67108864 beams of 5 values make 335544320, above
// kMaxLidarValues at 268435456.
inline constexpr std::string_view kLidarTooLarge = "lidar {} has {} beams of {} values, more than a sensor can hold";
// Values one sensor may hold (a gigabyte of floats).
inline constexpr uint64_t kMaxLidarValues = uint64_t{1} << 28;

// Columns of a Grid or Rings pattern ("grid" or "rings" in the texts).
velor_utils::Result<uint64_t, std::string> resolve_lidar_hscan(std::optional<uint64_t> hscan,
                                                               std::optional<float> reportrate, std::optional<float> hz,
                                                               std::string_view pattern);

// What a group builder works with.
struct GroupBuildContext {
    // Both references are borrowed, so the model and the frame list must outlive the context. The
    // model is read-only, while frames can be extended by a builder.
    const velorin_core::model::Model& model;
    std::vector<velorin_sensors::low::model::SensorFrame>& frames;
    uint64_t first_batch = 0;
};

// The sensors of one family as one ready batch.
struct LowerSensorGroup {
    std::vector<velorin_sensors::model::ApparentSensor> sensors;
    // Sole owner of the batch, which makes the group movable but not copyable; results have to be
    // moved out of a GroupResult.
    std::unique_ptr<velorin_sensors::low::model::SensorBatchPlugin> batch;
};

using GroupResult = velor_utils::Result<std::vector<LowerSensorGroup>, std::string>;

// The context is passed by mutable reference, so one instance can carry the same frame list
// through successive family builders.
GroupResult build_frame_group(const std::vector<korvane_scene_descriptor::sensor::FrameSensor>& sensors,
                              GroupBuildContext& context);
GroupResult build_joint_group(const std::vector<korvane_scene_descriptor::sensor::JointSensor>& sensors,
                              GroupBuildContext& context);
GroupResult build_touch_group(const std::vector<korvane_scene_descriptor::sensor::TouchSensor>& sensors,
                              GroupBuildContext& context);
GroupResult build_subtree_group(const std::vector<korvane_scene_descriptor::sensor::SubtreeSensor>& sensors,
                                GroupBuildContext& context);
GroupResult build_contact_group(const std::vector<korvane_scene_descriptor::sensor::ContactSensor>& sensors,
                                GroupBuildContext& context);
GroupResult build_lidar_group(const std::vector<korvane_scene_descriptor::sensor::LidarSensor>& sensors,
                              GroupBuildContext& context);

struct SensorModelBuilder final : velorin_hl::compile::PluginImpl<SensorModelBuilder> {
    static constexpr std::string_view kTypePath = "velorin_sensors::builder::SensorModelBuilder";
    std::vector<velorin_hl::compile::PluginDep> deps() const override;
    // Const, so the plugin cannot keep results in its own members; they leave through the context.
    // Failures are a CompileError here, not the plain string of the group builders.
    velor_utils::Result<void, velorin_hl::compile::CompileError> build(
        velorin_hl::compile::BuildContext& context) const override;
};

}  // namespace velorin_sensors::builder
