#include "korvane_scene_descriptor/simulate_option.hpp"

namespace korvane_scene_descriptor::physics {

velor_utils::merge::MergeResult SimulateOption::merge(SimulateOption&& other,
                                                      velor_utils::merge::MergeStrategy strategy) {
    // Nothing changes when no-conflict fails: timestep, the first field, is
    // plain and so always conflicts.
    return velor_utils::merge::merge_record(*this, std::move(other), strategy,
                                            schema::schema_of<SimulateOption>.fields);
}

}  // namespace korvane_scene_descriptor::physics
