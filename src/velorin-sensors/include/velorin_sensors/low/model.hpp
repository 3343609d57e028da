#pragma once
// The sensor model: one batch per sensor family, each holding the records of
// all sensors of that family and writing their values into one flat float
// buffer per world (SensorData). Batches are evaluated by the sensor stages
// with one virtual call per batch per world.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "korvane_math/spatial/spatial_vec.hpp"
#include "korvane_math/spatial/transform.hpp"
#include "velor_utils/mem/object.hpp"
#include "velorin_core/anyset/component.hpp"
#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/data/pipeline_data.hpp"
#include "velorin_core/model/model.hpp"
#include "velorin_core/plugin/module.hpp"

namespace velorin_sensors::low::model {

using korvane_math::spatial::MotionVector;
using korvane_math::spatial::transform::PluckerTransform;

inline constexpr std::string_view kSensorIndex = "sensor index {} is out of range ({} sensors)";
inline constexpr std::string_view kDuplicateBatchType = "duplicate batch type: {}";

// What the stages must compute before a batch can be evaluated.
namespace compute_flags {
inline constexpr uint8_t kLinkAccelerations = 0x01;
inline constexpr uint8_t kFrameTransforms = 0x02;
inline constexpr uint8_t kFrameLocalVels = 0x04;
inline constexpr uint8_t kFrameGlobalVels = 0x08;
inline constexpr uint8_t kContactForces = 0x10;
}  // namespace compute_flags

// The stage that evaluates a batch.
namespace sensor_stage {
inline constexpr uint8_t kKinematics = 0;
inline constexpr uint8_t kDynamics = 1;
inline constexpr uint8_t kRaycast = 2;
}  // namespace sensor_stage

// A frame fixed to a low link: world pose = link pose ∘ local.
struct SensorFrame {
    PluckerTransform local = PluckerTransform::identity();
    uint64_t link = 0;
};

// Where a frame-like sensor sits: on a low link's own frame, or on a sensor frame.
struct SiteLocation {
    enum class Tag : uint64_t { Link = 0, Frame = 1 };
    Tag tag = Tag::Link;
    uint64_t value = 0;

    static SiteLocation link(uint64_t low_link) { return {Tag::Link, low_link}; }
    static SiteLocation frame(uint64_t index) { return {Tag::Frame, index}; }
    bool operator==(const SiteLocation&) const = default;
};

// The frame a sensor reports in.
struct RefTo {
    enum class Tag : uint64_t { World = 0, Local = 1, Frame = 2 };
    Tag tag = Tag::World;
    uint64_t value = 0;

    static RefTo world() { return {Tag::World, 0}; }
    static RefTo local() { return {Tag::Local, 0}; }
    static RefTo frame(uint64_t index) { return {Tag::Frame, index}; }
    bool operator==(const RefTo&) const = default;
};

class SensorModel;

// Everything a batch reads while it is evaluated for one world.
struct SensorComputeContext {
    const velorin_core::model::Model& model;
    const velorin_core::data::InstanceState& data;
    velorin_core::data::PipelineData& workspace;
    const SensorModel& sensor_model;
    velor_utils::mem::ObjectPools& pools;
    std::span<float> values;  // the batch's block, cleared to 0
    std::optional<std::span<const MotionVector>> link_accelerations;
};

// One sensor family: its records and the layout of their values.
class SensorBatchPlugin : public velorin_core::anyset::Dynamic<SensorBatchPlugin> {
public:
    // Rebuilds the value ranges from the records.
    virtual void recompute() = 0;
    virtual uint64_t num_sensors() const = 0;
    virtual uint64_t num_values() const = 0;
    // [start, end) of sensor i's values within the batch's block.
    virtual std::pair<uint64_t, uint64_t> get_sensor_value_range(uint64_t i) const = 0;
    virtual void compute_sensor_values(SensorComputeContext& context) const = 0;
    virtual uint8_t get_prev_compute_flags() const = 0;
    virtual uint8_t sensor_stage() const = 0;
};

namespace detail {
[[noreturn]] void sensor_index_out_of_range(uint64_t i, uint64_t count);
}  // namespace detail

// The records of one family and a (start, length) pair per record.
template <class T>
struct SensorBatch {
    std::vector<T> sensors;
    std::vector<uint64_t> value_ranges;
    uint64_t num_values = 0;

    // Starts are the running sum of the lengths in record order; num_values is left alone.
    template <class Length>
    void recompute(Length&& length_of) {
        value_ranges.clear();
        uint64_t start = 0;
        for (const T& sensor : sensors) {
            const uint64_t length = length_of(sensor);
            value_ranges.push_back(start);
            value_ranges.push_back(length);
            start += length;
        }
    }
    std::pair<uint64_t, uint64_t> range(uint64_t i) const {
        if (i >= sensors.size() || 2 * i + 1 >= value_ranges.size()) {
            detail::sensor_index_out_of_range(i, sensors.size());
        }
        return {value_ranges[2 * i], value_ranges[2 * i] + value_ranges[2 * i + 1]};
    }
};

// The common part of a concrete batch Self over records T; Self supplies
// value_length(record) and the evaluation.
template <class Self, class T>
class SensorBatchImpl : public velorin_core::anyset::Component<Self, SensorBatchPlugin> {
public:
    SensorBatch<T> batch;

    // Appends a record and counts its values.
    void push(T record) {
        batch.num_values += Self::value_length(record);
        batch.sensors.push_back(std::move(record));
    }
    void recompute() override {
        batch.recompute([](const T& record) { return Self::value_length(record); });
    }
    uint64_t num_sensors() const override { return batch.sensors.size(); }
    uint64_t num_values() const override { return batch.num_values; }
    std::pair<uint64_t, uint64_t> get_sensor_value_range(uint64_t i) const override { return batch.range(i); }
};

// One batch and the stage code it reported when it was added.
struct SensorBatchBox {
    std::unique_ptr<SensorBatchPlugin> batch;
    uint8_t stage = 0;

    SensorBatchBox(std::unique_ptr<SensorBatchPlugin> batch, uint8_t stage) : batch(std::move(batch)), stage(stage) {}
    SensorBatchBox(const SensorBatchBox& other) : batch(other.batch->clone()), stage(other.stage) {}
    SensorBatchBox& operator=(const SensorBatchBox& other) {
        if (this != &other) *this = SensorBatchBox(other);
        return *this;
    }
    SensorBatchBox(SensorBatchBox&&) noexcept = default;
    SensorBatchBox& operator=(SensorBatchBox&&) noexcept = default;
};

// The batches in batch order; at most one per concrete type.
class SensorBatches {
public:
    // Fatal "duplicate batch type: {}" when a batch of that type is present.
    void add(std::unique_ptr<SensorBatchPlugin> batch);

    const std::vector<SensorBatchBox>& boxes() const { return boxes_; }
    std::vector<SensorBatchBox>& boxes_mut() { return boxes_; }
    size_t size() const { return boxes_.size(); }
    std::optional<size_t> position_of(velor_utils::TypeId type) const;

    template <class B>
    const B* find() const {
        const auto at = position_of(velor_utils::type_id<B>());
        return at ? static_cast<const B*>(boxes_[*at].batch.get()) : nullptr;
    }
    template <class B>
    B* find_mut() {
        const auto at = position_of(velor_utils::type_id<B>());
        return at ? static_cast<B*>(boxes_[*at].batch.get()) : nullptr;
    }

private:
    std::vector<SensorBatchBox> boxes_;
    std::unordered_map<velor_utils::TypeId, size_t> by_type_;
};

class SensorModel final : public velorin_core::plugin::ModuleImpl<SensorModel> {
public:
    static constexpr std::string_view kTypePath = "velorin_sensors::low::model::SensorModel";

    SensorBatches batches;
    bool has_dynamics_batch = false;
    std::vector<uint64_t> value_offsets;  // per batch: its first value in SensorData.values
    std::vector<SensorFrame> frames;
    uint64_t total_values = 0;
    uint8_t compute_flags = 0;

    // SensorData (no-hit values pre-filled for rate lidars) and, with lidars, their scan state.
    std::vector<std::unique_ptr<velorin_core::data::AnyData>> on_require_data_plugins(
        const velorin_core::model::Model& model) const override;
    // Plans the lidar work for a time step; nothing without lidars.
    void finalize_raycast_work_plan(float timestep);
    // Offsets, value ranges, total and flags from the batches as they stand.
    void layout_values();
};

}  // namespace velorin_sensors::low::model
