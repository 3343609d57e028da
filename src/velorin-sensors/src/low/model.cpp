/*
 * Keeps one sensor batch per type and lays their values end to end in a single array. A batch's
 * position in the box list is also its index into value_offsets, which is how the stages find its
 * block. layout_values has to run before on_require_data_plugins, which sizes the value array and
 * prepares the lidar scan state from its results.
 */
#include "velorin_sensors/low/model.hpp"

#include <fmt/format.h>

#include "velor_utils/fatal.hpp"
#include "velorin_core/model/options.hpp"
#include "velorin_sensors/builtin/low/raycast.hpp"
#include "velorin_sensors/low/data.hpp"
#include "velorin_sensors/low/work_plan.hpp"

namespace velorin_sensors::low::model {

namespace detail {
void sensor_index_out_of_range(uint64_t i, uint64_t count) { velor_utils::fatal(fmt::format(kSensorIndex, i, count)); }
}  // namespace detail

void SensorBatches::add(std::unique_ptr<SensorBatchPlugin> batch) {
    const velor_utils::TypeId type = batch->type_key();
    if (by_type_.contains(type)) velor_utils::fatal(fmt::format(kDuplicateBatchType, batch->type_path()));
    // The stage is read once and stored in the box, so flags a batch gains afterwards do not move
    // it to another stage.
    const uint8_t stage = batch->sensor_stage();
    // The size before the append is the index the new box is about to get.
    by_type_.emplace(type, boxes_.size());
    boxes_.emplace_back(std::move(batch), stage);
}

std::optional<size_t> SensorBatches::position_of(velor_utils::TypeId type) const {
    const auto it = by_type_.find(type);
    return it == by_type_.end() ? std::nullopt : std::optional<size_t>(it->second);
}

void SensorModel::layout_values() {
    // Everything is reset first, so the layout can be run again without adding to old totals.
    value_offsets.clear();
    total_values = 0;
    compute_flags = 0;
    has_dynamics_batch = false;
    for (SensorBatchBox& box : batches.boxes_mut()) {
        // The offset is taken before the batch's own count is added: batches of 3, 0 and 5 values
        // start at 0, 3 and 3, with a total of 8.
        value_offsets.push_back(total_values);
        box.batch->recompute();
        total_values += box.batch->num_values();
        compute_flags |= box.batch->get_prev_compute_flags();
        has_dynamics_batch = has_dynamics_batch || box.stage == sensor_stage::kDynamics;
    }
}

// The plan is tied to this timestep; refused_step later compares it with the one in the options.
void SensorModel::finalize_raycast_work_plan(float timestep) {
    if (auto* lidars = batches.find_mut<builtin::low::raycast::RaycastSensorBatch>()) {
        lidars->finalize_work_plan(timestep);
    }
}

std::vector<std::unique_ptr<velorin_core::data::AnyData>> SensorModel::on_require_data_plugins(
    const velorin_core::model::Model& model) const {
    using builtin::low::raycast::RaycastSensorBatch;
    auto values = std::make_unique<data::SensorData>();
    values->values.assign(total_values, 0.0f);
    std::vector<std::unique_ptr<velorin_core::data::AnyData>> out;
    const auto at = batches.position_of(velor_utils::type_id<RaycastSensorBatch>());
    const auto* lidars = batches.find<RaycastSensorBatch>();
    if (lidars != nullptr && lidars->num_sensors() > 0) {
        const uint64_t offset = value_offsets.at(*at);
        for (uint64_t i = 0; i < lidars->num_sensors(); ++i) {
            const auto& sensor = lidars->batch.sensors[i];
            if (!sensor.hz) continue;
            const auto [start, end] = lidars->get_sensor_value_range(i);
            // Ranges are relative to the batch: offset 10 and range [4, 8) select values 14 to 17.
            builtin::low::raycast::clear_lidar_sensor_values(
                std::span<float>(values->values).subspan(offset + start, end - start), sensor);
        }
        out.push_back(std::move(values));
        out.push_back(std::make_unique<work_plan::LidarScanState>(work_plan::LidarScanState::make(
            lidars->batch.sensors, lidars->providers, model.get<velorin_core::model::Options>().timestep)));
        return out;
    }
    out.push_back(std::move(values));
    return out;
}

}  // namespace velorin_sensors::low::model
