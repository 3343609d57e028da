/*
 * Steps batches of worlds with one compiled model and binds the SceneModel class to Python. step
 * and step_n both lead to step_worlds, which borrows the data exclusively, checks that it belongs
 * to this model, borrows the model shared, steps the selected worlds and then reports failures and
 * refusals. The remaining code answers queries about the model: it looks up optional parts with
 * try_get and gives an empty list, zero or None where a part is absent. register_scene_model also
 * passes the class on to other modules, which add their own members to it.
 */
#include "velorin_py/model/scene_model.hpp"

#include <fmt/format.h>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <array>
#include <atomic>
#include <limits>
#include <span>
#include <stdexcept>
#include <vector>

#include "velor_log/log.hpp"
#include "velor_utils/thread_pool/native.hpp"
#include "velorin/simulator/step.hpp"
#include "velorin_actuator/low/model.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/model/hfield.hpp"
#include "velorin_core/model/scene.hpp"
#include "velorin_core/pipeline/constraints/solve_status.hpp"
#include "velorin_core/pipeline/step_environment.hpp"
#include "velorin_hl/compile/options.hpp"
#include "velorin_hl/data/make_data.hpp"
#include "velorin_hl/model/apparent.hpp"
#include "velorin_py/internal/convert.hpp"
#include "velorin_py/internal/loop_method.hpp"
#include "velorin_py/low/low_scene_model.hpp"
#include "velorin_py/model/camera.hpp"
#include "velorin_py/model/contact_query.hpp"
#include "velorin_py/model/element_view.hpp"
#include "velorin_py/model/geom.hpp"
#include "velorin_py/model/hfield.hpp"
#include "velorin_py/model/model_queries.hpp"
#include "velorin_py/model/options.hpp"
#include "velorin_py/model/step_rounds.hpp"
#include "velorin_py/query/plan.hpp"
#include "velorin_py/write/plan.hpp"
#include "velorin_sensors/model/apparent.hpp"
#include "velorin_sites/model/site.hpp"

namespace py = pybind11;

namespace velorin_py::model {

namespace {

using velorin_hl::model::apparent::ApparentModel;

// Null when the model has no actuator set, so callers test it. The pointer refers into the model
// and lives no longer than it.
const velorin_actuator::low::model::ApparentActuatorSet* actuators_of(const SceneModel& self) {
    return self.model.try_get<velorin_actuator::low::model::ApparentActuatorSet>();
}

size_t keyframe_count(const SceneModel& self) {
    const auto* frames = self.model.try_get<velorin_hl::compile::options::KeyFrames>();
    return frames == nullptr ? 0 : frames->frames.size();
}

// Null means that the model has no height-field part at all; get_hfield_index turns that into
// None, the same answer as for an unknown name.
const std::unordered_map<std::string, size_t>* hfield_names(const SceneModel& self) {
    const auto* hfields = self.model.try_get<velorin_core::model::hfield::HFieldAssets>();
    return hfields == nullptr ? nullptr : &hfields->names;
}

size_t hfield_count(const SceneModel& self) {
    const auto* hfields = self.model.try_get<velorin_core::model::hfield::HFieldAssets>();
    return hfields == nullptr ? 0 : hfields->assets.size();
}

// For records that carry the optional name directly; joints and geometries hold it one level
// deeper and have their own functions below. An unnamed record adds None and is not skipped, so a
// position in the list is also the element's index.
template <class Records>
py::list names_of(const Records& records) {
    py::list names;
    for (const auto& record : records) names.append(record.name ? py::cast(*record.name) : py::none());
    return names;
}

py::list joint_names(const ApparentModel& apparent) {
    py::list names;
    for (const auto& joint : apparent.joints) names.append(joint.joint.name ? py::cast(*joint.joint.name) : py::none());
    return names;
}

py::list geom_names(const ApparentModel& apparent) {
    py::list names;
    for (const auto& geometry : apparent.geometries)
        names.append(geometry.geometry.name ? py::cast(*geometry.geometry.name) : py::none());
    return names;
}

// A missing name is a normal answer here and gives None, not a KeyError.
template <class Map>
py::object index_in(const Map& map, const std::string& name) {
    auto found = map.find(name);
    if (found == map.end()) return py::none();
    return py::int_(found->second);
}

// The generalized-coordinate entry of every joint (floating bases are not joints).
std::vector<uint64_t> joint_layout(const SceneModel& self, bool positions, bool counts) {
    // `positions` chooses between the position and the velocity side, `counts` between a size and
    // a first index. For a joint with dof_pos_index 7 and dof_vel_index 6, (true, false) gives 7
    // and (false, false) gives 6; with counts set, the same calls give its coordinate_count and
    // its dof_count.
    const auto& scene = self.model.get<velorin_core::model::LowPhyScene>();
    std::vector<uint64_t> values;
    for (const auto& joint : apparent_of(self).joints) {
        // The low joint is found through the stored index, not the loop position, so the result
        // follows the order of the named joints, as joint_names does.
        const auto& low = scene.joints[joint.low_joint];
        if (counts) {
            values.push_back(positions ? low.coordinate_count() : low.dof_count());
        } else {
            values.push_back(positions ? low.dof_pos_index : low.dof_vel_index);
        }
    }
    return values;
}

// Bounds n by the uint32_t in which step_worlds hands a round's steps to the simulator: 4294967295
// is accepted, 4294967296 is refused before any world is touched.
uint64_t step_count(py::handle n) {
    uint64_t steps = convert::to_unsigned(n, "n");
    if (steps > std::numeric_limits<uint32_t>::max()) throw std::runtime_error(std::string(data::kStepCountTooLarge));
    return steps;
}

// Goes through step with a count of one: a single dispatch, with no rounds and no check for
// signals.
void step_method(py::handle self, const internal::loop_method::Arguments<1>& args) {
    self.cast<SceneModel&>().step(data_argument(args[0]), 1);
}

// The data argument is checked before n, so a call with both wrong reports the data.
void step_n_method(py::handle self, const internal::loop_method::Arguments<2>& args) {
    data::SceneData& scene_data = data_argument(args[0]);
    self.cast<SceneModel&>().step_n(scene_data, step_count(args[1]));
}

// The first line, closed by `--`, follows CPython's text-signature convention, which lets help()
// and inspect show the parameters; its exact layout matters.
constexpr const char* kStepDoc =
    "step($self, data)\n--\n\n"
    "Advance every selected world of the data by one time step. A world whose step failed\n"
    "(SceneData.failed_worlds) keeps the state that step found until it is written or reset.\n\n"
    "Raises:\n"
    "    RuntimeError: If the scene data belongs to a different model, or the model refuses the step\n"
    "        (a rate lidar whose time step changed): the message names the lowest refused world and\n"
    "        the steps it took; a refused step changes no world.";
constexpr const char* kStepNDoc =
    "step_n($self, data, n)\n--\n\n"
    "Advance every selected world of the data by n time steps, one after another. A world whose\n"
    "step fails (SceneData.failed_worlds) takes no further step until it is written or reset.\n\n"
    "Raises:\n"
    "    RuntimeError: If the scene data belongs to a different model, or the model refuses a step\n"
    "        (a rate lidar whose time step changed): the message names the lowest refused world and\n"
    "        the steps it took; a refused step changes no world.\n"
    "    KeyboardInterrupt: On Ctrl+C, within about half a second: every world is left at the same\n"
    "        whole step and can be stepped on.";
constexpr const char* kForwardKinematicDoc =
    "forward_kinematic($self, data)\n--\n\n"
    "Update the link poses of every selected world from its generalized positions, without advancing time.";

}  // namespace

// Never null, so callers can read names and counts without a test. The reference points into the
// model or to a static empty object that lives until the program ends.
const ApparentModel& apparent_of(const SceneModel& self) {
    // A hand-built model has no apparent model: no named elements.
    static const ApparentModel kEmpty;
    const auto* apparent = self.model.try_get<ApparentModel>();
    return apparent == nullptr ? kEmpty : *apparent;
}

// The class is tested before the cast so that the error can name the argument; None fails the test
// as well. The returned reference belongs to the Python object, which the caller has to keep
// alive.
SceneModel& model_argument(py::handle model) {
    if (!py::isinstance<SceneModel>(model))
        convert::throw_wrong_class("model", model, "SceneModel");
    return model.cast<SceneModel&>();
}

data::SceneData& data_argument(py::handle data) {
    if (!py::isinstance<data::SceneData>(data))
        convert::throw_wrong_class("data", data, "SceneData");
    return data.cast<data::SceneData&>();
}

namespace {

constexpr const char* kLogTarget = "velorin::SceneModel";
// {} = world index, the cause ("its velocity is not finite", ...).
constexpr const char* kWorldFailed =
    "world {} failed its step: {}, so it keeps its state until it is written or reset "
    "(SceneData.failed_worlds)";

// Written only for a world that fails (before or after the call): the
// records of neighbouring worlds share cache lines, and worlds stepped on
// different threads writing them at every step would take the lines from
// each other.
struct WorldProgress {
    // Whether the world's last step before this call had failed.
    bool failed_before = false;
    // Whether the world stands failed after the steps of this call. With failed_before also set,
    // it is an old failure and is not logged again.
    bool failed_now = false;
};
// The most worlds whose progress a call keeps on the stack.
constexpr size_t kStackProgress = 256;

// Looks at the last step alone. Asked before a world is stepped it tells about the previous call,
// asked afterwards about this one.
bool world_failed(const velorin_core::data::InstanceState& world) {
    return velorin_core::pipeline::constraints::last_step_failure(world) !=
           velorin_core::pipeline::constraints::StepFailure::None;
}

// Names each world whose last step failed where its step before this call
// had not: once per failure, not once per call.
void warn_newly_failed(const data::SceneData& data, std::span<const WorldProgress> progress) {
    for (size_t k = 0; k < progress.size(); ++k) {
        if (!progress[k].failed_now || progress[k].failed_before) continue;
        // k counts within the selection, while the states and the message use the index in the
        // whole batch: with worlds 2 and 5 selected, k = 1 means world 5.
        const auto& world = data.worlds->states[data.world_index(k)];
        velor_log::warn(kLogTarget, kWorldFailed, data.world_index(k),
                        velorin_core::pipeline::constraints::step_failure_text(world));
    }
}

}  // namespace

SceneModel::SceneModel(velorin_core::model::Model compiled) : model(std::move(compiled)) {}

// The strict test, used before stepping and before forward kinematics: data made for another model
// is refused even if its sizes match.
void SceneModel::validate_data(const data::SceneData& data) const {
    if (data.model_uid != uid())
        throw std::runtime_error(fmt::format(fmt::runtime(kForeignData), data.model_uid, uid()));
}

// The looser test: data of another model passes if its position, velocity and link counts agree
// with this model. The link count is read from the first world alone, standing for the whole
// batch.
void SceneModel::check_data_fits(const data::SceneData& data) const {
    if (data.model_uid == uid()) return;
    const auto& scene = model.get<velorin_core::model::LowPhyScene>();
    // With no worlds there is no transform table to measure, and nothing that could fail to fit.
    if (data.worlds->states.empty()) return;
    const auto& world = data.worlds->states.front();
    const size_t links = world.get<velorin_core::data::GlobalTransforms>().transforms.size();
    // A world's transform table covers the mocaps as well as the links: 10 links and 2 mocaps need
    // 12 transforms.
    const size_t model_links = scene.link_count() + scene.mocaps.size();
    if (data.dof_pos_count != scene.num_dof_pos || data.dof_vel_count != scene.num_dof_vel || links != model_links)
        throw std::runtime_error(fmt::format(fmt::runtime(kForeignDataSizes), data.dof_pos_count, data.dof_vel_count,
                                             links, scene.num_dof_pos, scene.num_dof_vel, model_links));
}

// Takes all steps in one dispatch, so Ctrl+C is not looked at until the call has returned.
void SceneModel::step(data::SceneData& data, uint64_t steps) { step_worlds(data, steps, false); }

// Splits the steps into rounds, so that Ctrl+C can end a long call early.
void SceneModel::step_n(data::SceneData& data, uint64_t steps) { step_worlds(data, steps, true); }

void SceneModel::step_worlds(data::SceneData& data, uint64_t steps, bool in_one_call) {
    // Taken before the data is checked and held to the end of the call, so the data that was
    // validated is the data that is stepped and reported on.
    internal::borrow::ExclusiveBorrow object(*data.object_flag);
    validate_data(data);
    // The first step fixes the shared pool's policy even when a small batch
    // runs on this thread: init_thread_pool afterwards is refused either way.
    velor_utils::thread_pool::native::thread_pool();
    // Option setters need the exclusive borrow of this same flag, so the options cannot change
    // while the worlds are being stepped. Other readers of the model are not shut out.
    internal::borrow::SharedBorrow reading(flag);
    // Gathers refusals from the stepping threads. They become one exception at the very end,
    // because an exception must not leave a worker's closure.
    velorin::simulator::FirstStepError refused;
    // Read once for every world and step of the call: nothing in the interpreter runs until it returns.
    const auto& environment = velorin_core::pipeline::StepEnvironment::read_constant();
    // Each world's progress, written only by the thread stepping it. A small
    // batch keeps it on this thread's stack: a heap block freed and taken
    // again at every call would share its lines with whatever the allocator
    // put beside it, model data every worker reads at each step among them.
    std::array<WorldProgress, kStackProgress> stack_progress{};
    std::vector<WorldProgress> heap_progress;
    std::span<WorldProgress> progress(stack_progress.data(), data.selected_count());
    // 256 selected worlds still use the stack; 257 move to the heap, and the span is pointed there
    // before any world is stepped. The vector must not be resized after that, or the span would
    // dangle.
    if (data.selected_count() > kStackProgress) {
        heap_progress.resize(data.selected_count());
        progress = heap_progress;
    }
    bool interrupted = false;
    if (!in_one_call) {
        // All steps in one dispatch: each world takes its steps in a row on one thread.
        data::for_each_world_mut_repeated(
            data, steps, [&](velorin_core::data::InstanceState& world, size_t k, uint64_t steps_done) {
                // Has to be read before the world's first step, which overwrites the status of the
                // previous one. On later steps it would report a failure of this very call and so
                // suppress its warning.
                if (steps_done == 0 && world_failed(world)) progress[k].failed_before = true;
                // A refusal and a failure are different things: a refused step returns an error
                // here, while a failed step returns normally and leaves its reason in the world,
                // where world_failed finds it.
                auto stepped = velorin::simulator::step(model, world, environment);
                if (stepped) {
                    // Looked at after the last step only: with steps = 3 that is the call where
                    // steps_done is 2.
                    if (steps_done + 1 == steps && world_failed(world)) progress[k].failed_now = true;
                    // True asks for the world's next step; false ends its row of steps.
                    return true;
                }
                // Every later step of this world would be refused the same way.
                refused.keep(data.world_index(k), steps_done, std::move(stepped));
                return false;
            });
    } else {
        // Rounds of whole steps, each world taking a round's steps in a row on one thread, with the
        // interpreter's signals handled between rounds: Ctrl+C stops a long call at a whole step.
        std::atomic<bool> any_refused = false;
        // The timing of the previous call is reused only for a batch of the same size, since a
        // step of 64 worlds says little about a step of 4096. Otherwise the rounds start from 0.0,
        // with no estimate.
        const size_t worlds = data.selected_count();
        StepRounds rounds(steps, worlds == last_batch_worlds_ ? last_batch_step_seconds_ : 0.0);
        uint64_t steps_done = 0;  // by every world: a round after a refused world is not taken
        // next() returns 0 when no round is left. The finished round is added to steps_done before
        // `round` is replaced, so rounds of 1, 4 and 5 steps start with steps_done at 0, 1 and 5.
        for (uint64_t round = rounds.next(); round > 0; steps_done += round, round = rounds.next()) {
            // The round's numbers travel in the closure: the workers read them beside its references.
            data::for_each_world_mut_repeated(data, round, [&, steps_done, round](velorin_core::data::InstanceState& world,
                                                                                 size_t k, uint64_t) {
                // First round only: in a later round the status could come from an earlier round
                // of this call, and a new failure would pass for an old one.
                if (steps_done == 0 && world_failed(world)) progress[k].failed_before = true;
                // The world's first call takes the round's steps and ends its calls;
                // the loop still cuts the batch as for `round` calls per world.
                auto stepped = velorin::simulator::step_n(model, world, static_cast<uint32_t>(round), environment);
                // Checked after every round, unlike the single-dispatch branch, because this code
                // does not know which round will be the last.
                if (stepped) {
                    // A failure after an earlier round is cleared only by a write, between calls.
                    if (world_failed(world)) progress[k].failed_now = true;
                } else {
                    refused.keep(data.world_index(k), steps_done, std::move(stepped));
                    // Relaxed order is enough: the flag says only that some round was refused, and
                    // the details travel in `refused`.
                    any_refused.store(true, std::memory_order_relaxed);
                }
                // Without this a round of 8 would call the closure 8 times for 8 steps each and
                // move the world 64 steps.
                return false;
            });
            // Tested before the signals, so a refused step is reported as such and a pending
            // Ctrl+C is left to the interpreter.
            if (any_refused.load(std::memory_order_relaxed)) break;
            // Skipped after the last round: the work is done, so the call returns normally and the
            // interpreter handles the signal afterwards. A nonzero result means that a signal
            // handler raised and its Python error is now set.
            if (!rounds.finished() && PyErr_CheckSignals() != 0) {
                // Remembered and not thrown here, so that the timing is stored and the failures
                // are logged first.
                interrupted = true;
                break;
            }
        }
        // The interpreter lock is held: no other call steps with this model now.
        last_batch_step_seconds_ = rounds.step_seconds();
        // Stored together with the step time, which is meaningful only for this number of worlds.
        last_batch_worlds_ = worlds;
    }
    // Comes before both throws, so newly failed worlds are named in the log even when the call
    // ends in an exception.
    warn_newly_failed(data, progress);
    // Picks up the Python error that the signal handler left set, normally KeyboardInterrupt. It
    // cannot hide a refusal, because a refused round leaves the loop before signals are checked.
    if (interrupted) throw py::error_already_set();
    if (auto result = refused.take(); !result) throw std::runtime_error(result.error());
}

// Borrows and validates in the same order as step_worlds, but takes no step, so there is no
// progress to track and no refusal to collect.
void SceneModel::forward_kinematic(data::SceneData& data) {
    internal::borrow::ExclusiveBorrow object(*data.object_flag);
    validate_data(data);
    internal::borrow::SharedBorrow reading(flag);
    // Poses follow the positions: not a write that would have a failed world stepped again.
    data::for_each_selected_world<internal::borrow::ExclusiveBorrow>(
        data, [&](velorin_core::data::InstanceState& world, size_t) {
            velorin::simulator::forward_kinematic(model, world);
        });
}

namespace {

// Null when the model has no sites part; the callers turn that into zero, an empty list or None.
const velorin_sites::model::SiteModel* sites_of(const SceneModel& self) {
    return self.model.try_get<velorin_sites::model::SiteModel>();
}

}  // namespace

// The shared_ptr holder lets C++ code share ownership of a model with its Python object.
void register_scene_model(py::module_& module) {
    using Class = py::class_<SceneModel, std::shared_ptr<SceneModel>>;
    Class cls(module, "SceneModel",
              "A compiled scene: its element names and counts, coordinate layout and options; it steps the "
              "worlds of its SceneData.",
              scene_model_gc());
    convert::forbid_construction(cls, "SceneModel");

    // Takes the Python object and not a SceneModel reference, because the view stores it to keep
    // the model alive. `options` below does the same.
    cls.def_property_readonly(
        "reports", [](py::object self) { return make_report_flags(self); },
        "ReportFlags: The switches of the optional contact reports.");
    // Despite its name it binds any read-only property, the name and index lists included. It
    // captures cls by reference and is usable during registration only.
    auto count = [&cls](const char* name, auto&& value, const char* doc) {
        cls.def_property_readonly(name, std::forward<decltype(value)>(value), doc);
    };
    count(
        "num_dof_vel",
        [](const SceneModel& self) { return self.model.get<velorin_core::model::LowPhyScene>().num_dof_vel; },
        "int: The number of generalized velocities of one world.");
    count(
        "num_dof_pos",
        [](const SceneModel& self) { return self.model.get<velorin_core::model::LowPhyScene>().num_dof_pos; },
        "int: The number of generalized positions of one world.");
    // This and the other counts taken from apparent_of are 0 for a hand-built model, while
    // num_dof_vel and num_dof_pos come from the low-level scene and still have their real values.
    count(
        "num_bodies", [](const SceneModel& self) { return apparent_of(self).bodies.size(); },
        "int: The number of bodies.");
    count(
        "num_links", [](const SceneModel& self) { return apparent_of(self).links.size(); },
        "int: The number of links.");
    count(
        "num_geoms", [](const SceneModel& self) { return apparent_of(self).geometries.size(); },
        "int: The number of geometries.");
    count("num_hfields", &hfield_count, "int: The number of height fields.");
    count(
        "num_joints", [](const SceneModel& self) { return apparent_of(self).joints.size(); },
        "int: The number of joints.");
    count(
        "num_actuators", [](const SceneModel& self) { return data::actuator_count(self.model); },
        "int: The number of actuators.");
    count(
        "num_sites",
        [](const SceneModel& self) {
            const auto* sites = sites_of(self);
            return sites == nullptr ? size_t{0} : sites->sites.size();
        },
        "int: The number of sites.");
    count(
        "num_sensors",
        [](const SceneModel& self) {
            const auto* sensors = self.model.try_get<velorin_sensors::model::ApparentSensorModel>();
            return sensors == nullptr ? size_t{0} : sensors->sensors.size();
        },
        "int: The number of sensors.");
    // The two flags are `positions` and then `counts`; the four joint properties here cover their
    // four combinations.
    count(
        "joint_dof_vel_indices", [](const SceneModel& self) { return joint_layout(self, false, false); },
        "list[int]: The index of each joint's first generalized velocity.");
    count(
        "joint_dof_vel_nums", [](const SceneModel& self) { return joint_layout(self, false, true); },
        "list[int]: The number of generalized velocities of each joint.");
    count(
        "joint_dof_pos_indices", [](const SceneModel& self) { return joint_layout(self, true, false); },
        "list[int]: The index of each joint's first generalized position.");
    count(
        "joint_dof_pos_nums", [](const SceneModel& self) { return joint_layout(self, true, true); },
        "list[int]: The number of generalized positions of each joint.");
    cls.def_property_readonly(
        "options", [](py::object self) { return make_options(self); }, "Options: The simulation options of the model.");
    count(
        "link_names", [](const SceneModel& self) { return names_of(apparent_of(self).links); },
        "list[str | None]: The name of each link.");
    // PySequence_List makes a new list, so a caller who sorts or clears it does not disturb the
    // model's own collection; the Geom views inside are shared. It returns a new reference, hence
    // the steal.
    cls.def_property_readonly(
        "geoms",
        [](py::handle self) { return py::reinterpret_steal<py::list>(PySequence_List(geom_views(self).ptr())); },
        "list[Geom]: The geometry views in index order, each of the class of its shape.");
    count(
        "geom_names", [](const SceneModel& self) { return geom_names(apparent_of(self)); },
        "list[str | None]: The name of each geometry.");
    count(
        "actuator_names",
        [](const SceneModel& self) {
            py::list names;
            // Without an actuator set the result is an empty list, in line with a count of zero.
            if (const auto* set = actuators_of(self)) {
                for (const auto& entry : set->actuators)
                    names.append(entry.actuator.name ? py::cast(*entry.actuator.name) : py::none());
            }
            return names;
        },
        "list[str | None]: The name of each actuator.");
    count(
        "site_names",
        [](const SceneModel& self) {
            py::list names;
            if (const auto* sites = sites_of(self)) {
                // A site's name is added as it is, with no None case, unlike the other name lists.
                for (const auto& site : sites->sites) names.append(site.site.name);
            }
            return names;
        },
        "list[str]: The name of each site.");
    count(
        "joint_names", [](const SceneModel& self) { return joint_names(apparent_of(self)); },
        "list[str | None]: The name of each joint.");
    count(
        "body_names", [](const SceneModel& self) { return names_of(apparent_of(self).bodies); },
        "list[str | None]: The name of each body.");
    count("num_keyframes", &keyframe_count, "int: The number of key frames.");

    // Binds one name-to-index method. `find` is copied into the bound function, and the argument
    // is converted to a string before it runs, so the finders deal with plain std::string names.
    auto lookup = [&cls](const char* name, auto&& find) {
        // May be a local string, since pybind11 copies the docstring when the method is defined.
        std::string doc = fmt::format("{}($self, name)\n--\n\nThe index of the named element, or None.", name);
        cls.def(
            name,
            [find](const SceneModel& self, py::handle name) { return find(self, convert::to_string(name, "name")); },
            doc.c_str(), py::arg("name"));
    };
    lookup("get_link_index", [](const SceneModel& self, const std::string& name) {
        return index_in(apparent_of(self).link_by_name, name);
    });
    cls.def(
        "get_geom",
        [](py::handle self, py::handle arg) {
            const SceneModel& model = self.cast<const SceneModel&>();
            // Called for its effect: the search below reads model.elements.geoms directly and
            // relies on the views being there.
            geom_views(self);  // made on first use
            return find_element(model.elements.geoms, &apparent_of(model).geometry_by_name, arg);
        },
        "get_geom($self, arg)\n--\n\nThe geometry view at an index or of a name, or None.", py::arg("arg"));
    lookup("get_hfield_index", [](const SceneModel& self, const std::string& name) -> py::object {
        const auto* names = hfield_names(self);
        return names == nullptr ? py::none() : index_in(*names, name);
    });
    cls.def(
        "get_hfield",
        [](py::object self, py::handle arg) -> py::object {
            const SceneModel& model = self.cast<const SceneModel&>();
            // A str is always taken as a name, and an unknown one gives None. Other arguments are
            // tried as an index, and what cannot be read as one raises an error that names its
            // type.
            if (PyUnicode_Check(arg.ptr())) {
                const auto index = hfield_index(model, convert::to_string(arg, "arg"));
                return index ? make_hfield(self, *index) : py::none();
            }
            if (const auto index = convert::try_unsigned(arg)) return make_hfield(self, *index);
            throw std::runtime_error(
                fmt::format(fmt::runtime(kInvalidArgumentType), std::string(py::str(arg.get_type()))));
        },
        "get_hfield($self, arg)\n--\n\nA new view of the height field at an index or of a name, or None.",
        py::arg("arg"));
    lookup("get_actuator_index", [](const SceneModel& self, const std::string& name) -> py::object {
        const auto* set = actuators_of(self);
        return set == nullptr ? py::none() : index_in(set->names, name);
    });
    lookup("get_site_index", [](const SceneModel& self, const std::string& name) -> py::object {
        const auto* sites = sites_of(self);
        return sites == nullptr ? py::none() : index_in(sites->names, name);
    });
    lookup("get_joint_index", [](const SceneModel& self, const std::string& name) {
        return index_in(apparent_of(self).joint_by_name, name);
    });
    lookup("get_body_index", [](const SceneModel& self, const std::string& name) {
        return index_in(apparent_of(self).body_by_name, name);
    });
    lookup("get_geom_index", [](const SceneModel& self, const std::string& name) {
        return index_in(apparent_of(self).geometry_by_name, name);
    });

    cls.def(
        "get_contact_query",
        [](py::object self, py::object data) {
            // Called for its type check alone, so a wrong argument is refused here. The query then
            // receives the Python objects themselves, not references to the C++ ones.
            data_argument(data);
            return make_contact_query(std::move(self), std::move(data));
        },
        "get_contact_query($self, data)\n--\n\nA ContactQuery over the worlds of data.", py::arg("data"));
    // Called once per step from Python loops: methods that allocate nothing per call.
    internal::loop_method::define<1, step_method>(cls, "step", kStepDoc, {"data"});
    // The template number is the argument count and must agree with the Arguments size of the
    // method and with the list of names.
    internal::loop_method::define<2, step_n_method>(cls, "step_n", kStepNDoc, {"data", "n"});
    // Bound as an ordinary pybind11 method. The data arrives as a bare handle so that
    // data_argument can raise its own error for a wrong class.
    cls.def(
        "forward_kinematic", [](SceneModel& self, py::handle data) { self.forward_kinematic(data_argument(data)); },
        kForwardKinematicDoc, py::arg("data"));

    cls.def_property_readonly(
        "cameras", [](py::handle self) { return camera_manager(self); },
        "CameraMgr: The model's camera manager (the same object on every access).");
    cls.def_property_readonly(
        "mesh_variant_sets",
        [](const SceneModel& self) {
            // Built anew on each access, so changing the dict or its lists does not reach the
            // model. A model without variant sets gives an empty dict.
            py::dict sets;
            const auto* variants = self.model.try_get<velorin_hl::model::apparent::MeshVariantSets>();
            if (variants == nullptr) return sets;
            for (const auto& [name, members] : variants->sets) {
                py::list sources;
                for (const auto& variant : members) sources.append(variant.source);
                sets[py::str(name)] = sources;
            }
            return sets;
        },
        "dict[str, list[str]]: The mesh asset names of each mesh-variant set, in declared order.");

    // These calls add further members to the same Python class, so they need `cls` itself and have
    // to run while it is being set up.
    register_model_queries(cls);
    register_element_lists(cls);
    cls.def_property_readonly(
        "low", [](py::object self) { return low::low_of(self); },
        "LowSceneModel: The model's internal tables; the same object while any reference to it lives.");
    query::register_compile_query(cls);
    write::register_compile_write(cls);
}

}  // namespace velorin_py::model
