#pragma once
// The named view of the sensors: which sensor is which, what it is attached
// to, and where its values lie in a world's sensor buffer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "velor_utils/result.hpp"
#include "velorin_core/plugin/module.hpp"
#include "velorin_sensors/low/model.hpp"

namespace velorin_sensors::model {

inline constexpr std::string_view kSensorNotFound = "sensor '{}' not found";

struct SensorTarget {
    enum class Kind : uint64_t { None = 0, Site = 1, Joint = 2, Link = 3, Geometry = 4 };
    Kind kind = Kind::None;
    uint64_t index = 0;
    bool operator==(const SensorTarget&) const = default;
};

enum class SensorKind : uint8_t { Frame, Joint, Touch, Subtree, Contact, Lidar };

struct ApparentSensor {
    SensorTarget target;
    std::optional<std::string> name;
    uint64_t batch = 0;  // position in SensorModel.batches
    uint64_t index = 0;  // record within the batch
    SensorKind kind = SensorKind::Frame;
};

class ApparentSensorModel final : public velorin_core::plugin::ModuleImpl<ApparentSensorModel> {
public:
    static constexpr std::string_view kTypePath = "velorin_sensors::model::ApparentSensorModel";
    std::vector<ApparentSensor> sensors;
    std::unordered_map<std::string, uint64_t> names;  // a later equal name wins

    // "sensor '{}' not found" for an unknown name.
    velor_utils::Result<uint64_t, std::string> find(std::string_view name) const;
    // [start, end) of sensor s's values in a world's SensorData.values.
    std::pair<uint64_t, uint64_t> value_range(const velorin_sensors::low::model::SensorModel& sensors,
                                              uint64_t s) const;
};

}  // namespace velorin_sensors::model
