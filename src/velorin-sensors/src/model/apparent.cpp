/*
 * Looks up a sensor by name and finds where its values sit in the model-wide value array.
 */
#include "velorin_sensors/model/apparent.hpp"

#include <fmt/format.h>

namespace velorin_sensors::model {

velor_utils::Result<uint64_t, std::string> ApparentSensorModel::find(std::string_view name) const {
    const auto it = names.find(std::string(name));
    if (it == names.end()) return velor_utils::error(fmt::format(kSensorNotFound, name));
    return it->second;
}

std::pair<uint64_t, uint64_t> ApparentSensorModel::value_range(const velorin_sensors::low::model::SensorModel& model,
                                                               uint64_t s) const {
    const ApparentSensor& sensor = sensors.at(s);
    const uint64_t offset = model.value_offsets.at(sensor.batch);
    // This range counts from the start of the batch, hence the offset on both ends: offset 7 and
    // range 0 to 1 give 7 to 8.
    const auto [start, end] = model.batches.boxes().at(sensor.batch).batch->get_sensor_value_range(sensor.index);
    return {offset + start, offset + end};
}

}  // namespace velorin_sensors::model
