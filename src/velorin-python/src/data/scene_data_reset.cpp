/*
 * Resets the selected worlds to the model's initial state or to given positions and velocities.
 * Everything a caller can get wrong is checked before the first world is touched, so a refused
 * call changes nothing, and a refusal by reset_world inside the loop is treated as fatal. The
 * shared reset notice is raised only after all worlds are done.
 */
#include "velorin_py/data/scene_data_reset.hpp"

#include <fmt/format.h>

#include <cmath>
#include <optional>
#include <stdexcept>

#include "velor_utils/fatal.hpp"
#include "velorin/simulator/reset.hpp"
#include "velorin_py/internal/convert.hpp"
#include "velorin_py/model/scene_model.hpp"

namespace py = pybind11;

namespace velorin_py::data {

namespace {

// reset_world refuses values that are not finite; refusing them here keeps
// the refusal ahead of every write.
void check_finite(const InputRows& rows, const SceneData& data, std::string_view argument) {
    for (size_t k = 0; k < rows.row_count(data); ++k) {
        std::span<const float> row = rows.row(k);
        for (size_t i = 0; i < row.size(); ++i) {
            // The message names the position within the row, not the number of the row.
            if (!std::isfinite(row[i]))
                throw py::value_error(fmt::format(velorin::simulator::kResetNotFinite, argument, i, row[i]));
        }
    }
}

}  // namespace

void reset(SceneData& data, py::handle model_argument, py::handle dof_pos, py::handle dof_vel,
           py::handle forward_kinematic, py::handle reset_overrides) {
    const model::SceneModel& model = model::model_argument(model_argument);
    // Matching sizes are not enough here: the uid must be that of the model the worlds were
    // created from.
    if (data.model_uid != model.uid())
        throw std::runtime_error(fmt::format(fmt::runtime(kResetForeignModel), data.model_uid, model.uid()));
    const bool kinematics = convert::to_bool(forward_kinematic, "forward_kinematic");
    const bool overrides = convert::to_bool(reset_overrides, "reset_overrides");
    // Unequal answers mean that exactly one array was given. Past this line, testing dof_pos alone
    // tells whether both are present.
    if (dof_pos.is_none() != dof_vel.is_none()) throw py::value_error(std::string(kResetPairRule));

    std::optional<InputRows> positions;
    std::optional<InputRows> velocities;
    if (!dof_pos.is_none()) {
        positions = input_rows(data, dof_pos, data.dof_pos_count, "dof_pos");
        velocities = input_rows(data, dof_vel, data.dof_vel_count, "dof_vel");
        for (size_t k = 0; k < positions->row_count(data); ++k) {
            if (auto error = velorin_core::data::InstanceState::check_dof_pos(model.model, positions->row(k)))
                throw py::value_error(std::move(*error));
        }
        // Only velocities need this pass, as positions went through check_dof_pos above.
        check_finite(*velocities, data, "dof_vel");
    }

    const velorin::simulator::ResetInputs& inputs = data.reset_inputs.inputs_for(model.model);
    {
        // The model is borrowed for reading throughout the loop, and the scope ends the borrow
        // before the notice is stored.
        internal::borrow::SharedBorrow reading(model.flag);
        for_each_world_mut(data, [&](InstanceState& world, size_t k) {
            // Without given arrays each world takes the model's own inputs.
            std::span<const float> pos = positions ? positions->row(k) : std::span<const float>(inputs.dof_pos);
            std::span<const float> vel = velocities ? velocities->row(k) : std::span<const float>(inputs.dof_vel);
            auto done = velorin::simulator::reset_world(model.model, world, pos, vel, kinematics, overrides, inputs);
            // The checks above leave reset_world nothing to refuse.
            if (!done) velor_utils::fatal(done.error());
        });
    }
    // The release store follows the world writes, so a reader that sees true through an acquire
    // load sees those writes too. Views hold the same flag, because view_of copies the pointer.
    data.reset_notice->store(true, std::memory_order_release);
}

}  // namespace velorin_py::data
