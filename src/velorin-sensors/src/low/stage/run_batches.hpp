/*
 * Goes through the registered batches, picks those of the requested stage and gives each its own
 * zeroed block of the shared value array to fill.
 */
#pragma once
// Evaluates the batches of one stage code into a world's sensor values.

#include <optional>
#include <span>

#include "velorin_core/pipeline/run_context.hpp"
#include "velorin_sensors/low/data.hpp"
#include "velorin_sensors/low/model.hpp"

namespace velorin_sensors::low::stage {

inline void run_batches(const velorin_core::pipeline::RunContext& context, velor_utils::mem::ObjectPools& pools,
                        const model::SensorModel& sensors, uint8_t stage,
                        std::optional<std::span<const model::MotionVector>> link_accelerations) {
    std::vector<float>& values = context.data.get_mut<data::SensorData>().values;
    const auto& boxes = sensors.batches.boxes();
    for (size_t b = 0; b < boxes.size(); ++b) {
        // Batches of other stages are passed over, and their values stay as they are.
        if (boxes[b].stage != stage) continue;
        const model::SensorBatchPlugin& batch = *boxes[b].batch;
        // Offsets are stored in box order, so the same index serves both.
        const std::span<float> block =
            std::span<float>(values).subspan(sensors.value_offsets.at(b), batch.num_values());
        // Lets a batch return early or write only some of its values without leaving the previous
        // step's readings behind.
        std::fill(block.begin(), block.end(), 0.0f);
        model::SensorComputeContext compute{context.model, context.data, context.pipeline,  sensors,
                                            pools,         block,        link_accelerations};
        batch.compute_sensor_values(compute);
    }
}

}  // namespace velorin_sensors::low::stage
