#pragma once
// SceneModel: one compiled simulation model as Python sees it. It owns the
// Model and answers structural questions (names, indices, counts, the
// generalized-coordinate layout); it steps the worlds of a SceneData.

#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "velorin_core/model/model.hpp"
#include "velorin_hl/model/apparent.hpp"
#include "velorin_py/data/scene_data.hpp"
#include "velorin_py/internal/borrow.hpp"
#include "velorin_py/model/element_lists.hpp"

namespace velorin_py::low {
class LowSceneModel;
}  // namespace velorin_py::low

namespace velorin_py::model {

inline constexpr std::string_view kForeignData =
    "SceneData belongs to model with UID {}, but the current model has UID {}";
inline constexpr std::string_view kForeignDataSizes =
    "SceneData does not fit this model: its worlds have {} dof positions, {} dof velocities and {} links, the model "
    "has {}, {} and {}";
inline constexpr std::string_view kInvalidArgumentType = "Invalid argument type: {}";
inline constexpr std::string_view kLinkOutOfRange = "link index {} is out of range (num_links = {})";
inline constexpr std::string_view kInvalidQuatOrder = "invalid quat_order `{}`: expected `{}` or `{}`";
inline constexpr std::string_view kNoSensorView = "cannot get given sensor's view";
inline constexpr std::string_view kContactForceReportOff =
    "contact force report is disabled; enable it via `model.reports.contact_forces = True` and step the simulation "
    "before reading link net contact forces.";
inline constexpr std::string_view kSensorValuesMissing =
    "the worlds hold {} sensor values; the model's sensors need {}";
inline constexpr std::string_view kCameraPosesMissing = "the worlds hold {} camera poses; the model's cameras need {}";

class SceneModel {
public:
    explicit SceneModel(velorin_core::model::Model compiled);

    uint64_t uid() const { return model.uid(); }

    // Raises RuntimeError kForeignData when data was made for another model.
    void validate_data(const data::SceneData& data) const;
    // Raises RuntimeError kForeignDataSizes when the worlds of data cannot be
    // read as worlds of this model (another model of another structure).
    void check_data_fits(const data::SceneData& data) const;

    // `steps` calls of the driver's step per selected world.
    void step(data::SceneData& data, uint64_t steps);
    // `steps` steps per selected world in one driver call each (no per-step
    // "sim_step" scope or timer activation); steps below 2^32.
    void step_n(data::SceneData& data, uint64_t steps);
    void forward_kinematic(data::SceneData& data);

    velorin_core::model::Model model;
    // The geometry views (a list) and the camera manager, made on first use
    // and kept for the model's life; they hold the model in turn, and the
    // cycle collector sees both.
    pybind11::object geom_views;
    pybind11::object camera_manager;
    // The LowSceneModel while any reference to it lives: it holds this model, not the reverse.
    std::weak_ptr<low::LowSceneModel> low;
    // Shared by readers of the model (steps, queries), taken exclusively by option writes.
    // On a line of its own: every call writes it, and the workers stepping its worlds read `model`.
    alignas(64) mutable internal::borrow::BorrowFlag flag{internal::borrow::kObjectBorrow};
    // Built once by make_scene_model, never rebuilt.
    ElementLists elements;

private:
    void step_worlds(data::SceneData& data, uint64_t steps, bool in_one_call);

    // What one step of a batch of `last_batch_worlds_` worlds took in step_n's
    // last round: the next call on as many worlds sizes its first round from it,
    // so that a short call is one dispatch, not a step timing the batch and then
    // the rest (a batch of other size steps at another pace on the pool).
    double last_batch_step_seconds_ = 0.0;
    size_t last_batch_worlds_ = 0;
};

// The model's named elements (empty for a model built without names).
const velorin_hl::model::apparent::ApparentModel& apparent_of(const SceneModel& model);

// The arguments `model` and `data` as what they must be, else TypeError naming them.
SceneModel& model_argument(pybind11::handle model);
data::SceneData& data_argument(pybind11::handle data);

void register_scene_model(pybind11::module_& module);
// The SceneModel's element lists and their lookups by name or index.
void register_element_lists(pybind11::class_<SceneModel, std::shared_ptr<SceneModel>>& cls);

}  // namespace velorin_py::model
