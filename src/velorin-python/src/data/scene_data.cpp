/*
 * Creates the states of one world or a batch, selects among them, and moves them to and from NumPy
 * arrays. Creation builds a single world from the model and copies it into a shared list; a view
 * copies the SceneData around that same list and changes the selection, so parent and view address
 * the same worlds. Rows in a selection are numbered from zero and translated to positions in the
 * list by world_index. Incoming arrays are converted and shape-checked into InputRows, and the
 * methods that write positions or velocities validate the values before the first world is
 * written.
 */
#include "velorin_py/data/scene_data.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "velor_utils/mem/heap.hpp"
#include "velorin_actuator/ext.hpp"
#include "velorin_actuator/low/data.hpp"
#include "velorin_actuator/low/model.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/model/scene.hpp"
#include "velorin_core/pipeline/constraints/solve_status.hpp"
#include "velorin_hl/data/make_data.hpp"
#include "velorin_py/data/scene_data_reset.hpp"
#include "velorin_py/internal/chunked_slice.hpp"
#include "velorin_py/internal/convert.hpp"
#include "velorin_py/low/low_data.hpp"
#include "velorin_py/model/scene_model.hpp"

namespace py = pybind11;

namespace velorin_py::data {

namespace {

using internal::arrays::ArrayShape;
using velorin_actuator::low::data::ActuatorData;
using velorin_core::data::DofKinematics;

// Reads the batch argument as a list of at most one dimension. An empty list gives nullopt,
// meaning one world without a batch dimension, while [1] gives 1, meaning a batch that happens to
// hold one world.
std::optional<uint64_t> batch_count(py::handle batch) {
    // A str is a sequence as well, so it has to be refused by name to get this error rather than
    // one about its characters.
    if (batch.is_none() || PyUnicode_Check(batch.ptr()) || !PySequence_Check(batch.ptr()))
        convert::throw_argument_error(
            "batch", fmt::format(fmt::runtime(convert::kCantExtract), convert::type_name(batch), "Vec"));
    std::vector<uint64_t> dims = convert::to_unsigned_vector(batch, "batch");
    if (dims.size() > 1) throw py::type_error(std::string(kBatchDims));
    if (dims.empty()) return std::nullopt;
    return dims[0];
}

// The memory `count` copies of `world` take, weighed against the machine's
// before any is made: a batch beyond it would fail part way (or wake the
// system's out-of-memory killer) after minutes of copying.
void check_batch_memory(const InstanceState& world, uint64_t count) {
    // The heap is read before and after one trial copy, because sizeof covers only the object
    // itself and not the memory its members allocate. The inner scope frees the trial copy before
    // the batch is made.
    const uint64_t before = velor_utils::mem::heap_bytes_in_use();
    uint64_t per_world = sizeof(InstanceState);
    {
        const InstanceState copy = world;
        const uint64_t held = velor_utils::mem::heap_bytes_in_use();
        // The test keeps the unsigned subtraction from wrapping when the heap figure did not grow.
        // As per_world starts at sizeof, it is at least one and can be divided by below.
        per_world += held > before ? held - before : 0;
    }
    const uint64_t machine = velor_utils::mem::physical_memory_bytes();
    // Dividing instead of multiplying avoids overflow for a huge count. With 16 GiB of memory and
    // 1 MiB per world, counts up to 16384 pass. A memory size of zero skips the check.
    if (machine == 0 || count <= machine / per_world) return;
    constexpr uint64_t kMiB = uint64_t(1) << 20;
    // This product is only for the message, and it saturates at the largest value instead of
    // wrapping to a misleadingly small one.
    const uint64_t wanted =
        count > std::numeric_limits<uint64_t>::max() / per_world ? std::numeric_limits<uint64_t>::max()
                                                                    : count * per_world;
    PyErr_SetString(PyExc_MemoryError,
                    fmt::format(fmt::runtime(kBatchTooLarge), count, wanted / kMiB, per_world, machine / kMiB).c_str());
    throw py::error_already_set();
}

}  // namespace

namespace {

// Shared path of the row readers: converts the value to a float array, checks its shape against
// the batch and the item shape, and makes the rows contiguous so that a row is a plain pointer
// range. A row_count of nullopt passes no expected number of rows to the shape check, which leaves
// that comparison to the caller.
InputRows rows_of(const SceneData& data, py::handle value, std::span<const size_t> item, std::string_view argument,
                  bool any_stride, std::optional<size_t> row_count) {
    const py::array converted = internal::arrays::float_array(value, argument);
    const auto kind =
        internal::arrays::check_array_shape(internal::arrays::shape_of(converted), data.batched(), item, row_count);
    py::array_t<float> array;
    if (any_stride) {
        // One copy in index order, whatever the strides.
        array = py::array_t<float, py::array::c_style | py::array::forcecast>::ensure(converted);
        if (!array) throw py::error_already_set();
    } else {
        array = internal::arrays::row_major(converted);
    }
    // An item of shape (4, 3) gives a width of 12 floats; an empty item shape leaves 1, one float
    // per world.
    size_t width = 1;
    for (size_t dim : item) width *= dim;
    // The pointer is taken before the array is moved into the result. The move hands over the
    // reference and not the elements, so the pointer stays valid for as long as the returned
    // InputRows keeps its array.
    const float* values = array.data();
    return {std::move(array), values, width, kind == ArrayShape::Single};
}

}  // namespace

InputRows shaped_rows(const SceneData& data, py::handle value, std::span<const size_t> item,
                      std::string_view argument, bool any_stride) {
    // Passing the selected count makes the shape check itself responsible for the number of rows,
    // unlike zipped_rows.
    return rows_of(data, value, item, argument, any_stride, data.selected_count());
}

InputRows input_rows(const SceneData& data, py::handle value, size_t width, std::string_view argument) {
    return shaped_rows(data, value, std::span<const size_t>(&width, 1), argument);
}

InputRows zipped_rows(const SceneData& data, py::handle value, std::span<const size_t> item,
                      std::string_view argument) {
    // The row count is left open here so that a mismatch is reported below as an inconsistent
    // length, with both counts in the message.
    InputRows rows = rows_of(data, value, item, argument, false, std::nullopt);
    // Twelve floats at a width of 3 are 4 rows. A shared row skips the comparison because it
    // serves every selected world.
    const size_t given = static_cast<size_t>(rows.array.size()) / rows.width;
    if (!rows.shared && given != data.selected_count())
        throw py::value_error(fmt::format(fmt::runtime(internal::kInconsistentLength), data.selected_count(), given));
    return rows;
}

void check_finite(const SceneData& data, const InputRows& rows, std::string_view argument) {
    // The rows lie back to back in row-major order, so width times row count covers them in one
    // span.
    internal::arrays::check_finite({rows.values, rows.width * rows.row_count(data)}, argument);
}

size_t actuator_count(const velorin_core::model::Model& model) {
    // A model may lack the actuator set altogether; that counts as zero actuators and is not an
    // error.
    const auto* actuators = model.try_get<velorin_actuator::low::model::ApparentActuatorSet>();
    return actuators == nullptr ? 0 : actuators->actuators.size();
}

SceneData SceneData::create(const velorin_core::model::Model& model, std::optional<uint64_t> count) {
    const auto& scene = model.get<velorin_core::model::LowPhyScene>();
    SceneData data;
    data.worlds = std::make_shared<Worlds>();
    InstanceState world = velorin_hl::data::make_data(model);
    // This has to come before the assign below, which makes the copies whose memory is being
    // weighed.
    if (count) check_batch_memory(world, *count);
    data.worlds->states.assign(count.value_or(1), world);
    // The selection, not the number of states, tells a batch of one from a single world: both hold
    // one state, but a given count selects AllWorlds and so keeps the batch dimension.
    if (count) {
        data.selection = AllWorlds{};
    } else {
        data.selection = SingleWorld{0};
    }
    data.model_uid = model.uid();
    data.dof_pos_count = scene.num_dof_pos;
    data.dof_vel_count = scene.num_dof_vel;
    data.actuator_count = data::actuator_count(model);
    data.object_flag = std::make_shared<internal::borrow::BorrowFlag>(internal::borrow::kObjectBorrow);
    data.reset_notice = std::make_shared<std::atomic<bool>>(false);
    // Made last, since it is built from data itself and the fields above have to be filled in by
    // then. Views copy this Python reference along with the rest of the SceneData.
    data.low = py::cast(low::LowData::of(data));
    return data;
}

// The count is relative to the selection: every state for AllWorlds, one for a single world, and
// the number of distinct indices otherwise. It is the bound for each row index that view_of
// accepts.
size_t SceneData::selected_count() const {
    if (std::holds_alternative<AllWorlds>(selection)) return worlds->states.size();
    if (std::holds_alternative<SingleWorld>(selection)) return 1;
    return std::get<collection::DisjointIndices>(selection).size();
}

std::vector<size_t> SceneData::shape() const {
    if (!batched()) return {};
    return {selected_count()};
}

// Translates row k of this selection into an index into worlds->states. With the selection {4, 7},
// row 1 is world 7. A single world ignores k. The function checks no range for AllWorlds or for
// index sets, so callers must keep k below selected_count().
uint64_t SceneData::world_index(size_t k) const {
    if (std::holds_alternative<AllWorlds>(selection)) return k;
    if (const auto* single = std::get_if<SingleWorld>(&selection)) return single->index;
    return std::get<collection::DisjointIndices>(selection).indices()[k];
}

SceneData SceneData::view_of(uint64_t k) const {
    if (!batched()) throw py::index_error(std::string(kNotBatched));
    if (k >= selected_count()) throw py::index_error(std::string(kOutOfRange));
    // The copy shares the world list through its shared pointer, so no state is duplicated.
    SceneData view = *this;
    view.selection = SingleWorld{world_index(k)};
    // The view starts with empty reset inputs rather than a copy of the parent's; reset asks for
    // them through inputs_for when it runs on the view.
    view.reset_inputs = {};
    return view;
}

// Rows are relative to this selection, which lets views nest: rows {2, 0} of a view on worlds {2,
// 5, 9} select worlds {9, 2}, in that order. Distinct rows map to distinct worlds, so the result
// has as many entries as rows.
SceneData SceneData::view_of(const collection::DisjointIndices& rows) const {
    if (!batched()) throw py::index_error(std::string(kMultiOnSingle));
    auto selected = collection::DisjointIndices::with_capacity(rows.size());
    for (uint64_t row : rows.indices()) {
        // The range test must precede world_index, which reads the index vector without a check of
        // its own.
        if (row >= selected_count()) throw py::index_error(std::string(kOutOfRange));
        selected.insert(world_index(row));
    }
    SceneData view = *this;
    view.selection = std::move(selected);
    view.reset_inputs = {};
    return view;
}

// Tries an index set, then an integer, then a bool mask, and raises a TypeError when none fits.
// Integers therefore give a view without a batch dimension, while the other two give a batched
// view even when they select one world.
SceneData SceneData::get(py::handle index) const {
    if (py::isinstance<collection::DisjointIndices>(index))
        return view_of(index.cast<const collection::DisjointIndices&>());
    if (auto k = convert::try_index(index)) return view_of(*k);
    // True positions count as rows of this selection and pass the same range check, so a True
    // beyond the last row raises an IndexError while trailing False entries have no effect.
    if (auto mask = collection::read_bool_mask(index)) return view_of(*mask);
    throw py::type_error(std::string(kInvalidIndex));
}

// Appends the item dimensions to the batch shape and returns the floats per world through
// item_size. For 8 worlds and an item shape of (4, 3) that is (8, 4, 3) with an item_size of 12;
// for one unbatched world it is (4, 3) with the same item_size.
std::vector<size_t> expected_shape(const SceneData& data, std::span<const size_t> item_shape, size_t& item_size) {
    std::vector<size_t> shape = data.shape();
    item_size = 1;
    for (size_t dim : item_shape) {
        shape.push_back(dim);
        item_size *= dim;
    }
    return shape;
}

py::array_t<float> actuator_ctrls(const SceneData& data) {
    return fill_ndarray(data, py::none(), std::span<const size_t>(&data.actuator_count, 1),
                        [](const InstanceState& world, std::span<float> row) {
                            const auto* actuators = world.try_get<ActuatorData>();
                            // A world without actuator data writes nothing into its row.
                            if (actuators == nullptr) return;
                            // The smaller of the two lengths bounds the copy, so neither the
                            // stored controls nor the output row is overrun.
                            std::copy_n(actuators->ctrls.begin(), std::min(actuators->ctrls.size(), row.size()),
                                        row.begin());
                        });
}

namespace {

constexpr const char* kInitDoc =
    "__init__(self, model, batch=...)\n--\n\n"
    "The state of one world, or of a batch of worlds, of a model.\n\n"
    "Args:\n"
    "    model (SceneModel): the model whose worlds these are.\n"
    "    batch (Sequence[int]): [] for one world (shape ()), [n] for n worlds (shape (n,)).";

constexpr const char* kResetDoc =
    "reset($self, model, dof_pos=None, dof_vel=None, forward_kinematic=False, reset_overrides=True)\n--\n\n"
    "Put the selected worlds back into the model's initial state, or give them these positions and velocities.\n\n"
    "Every world also gets the actuator controls (zero), activations, contacts and solver starting values of a\n"
    "new world, so it steps as a new world given the same inputs. Link poses are those of the last step until\n"
    "the next one, unless forward_kinematic is set.\n\n"
    "Args:\n"
    "    model (SceneModel): the model these worlds were made for.\n"
    "    dof_pos (Optional[numpy.ndarray]): generalized positions, one row for all worlds or one per world;\n"
    "        given together with dof_vel, or neither.\n"
    "    dof_vel (Optional[numpy.ndarray]): generalized velocities, one row for all worlds or one per world.\n"
    "    forward_kinematic (bool): update the link poses from the new positions at once.\n"
    "    reset_overrides (bool): drop the worlds' own inertias, materials, joint armatures and friction losses,\n"
    "        geometry and collider overrides; a gravity override and actuator parameters stay.\n\n"
    "Raises:\n"
    "    RuntimeError: If the data belongs to another model.\n"
    "    ValueError: If only one of dof_pos and dof_vel is given, an array has the wrong shape, or a row of\n"
    "        positions holds a quaternion that is not normalized or a value that is not finite; no world changes.";

// Wraps a count as a one-dimensional item shape. The span points at the caller's variable, so that
// variable must outlive every use of the span; the callers here pass fields of the SceneData they
// are reading.
std::span<const size_t> one(const size_t& width) { return {&width, 1}; }

}  // namespace

void register_scene_data(py::module_& module) {
    py::class_<SceneData> cls(module, "SceneData", "The state of one world, or of a batch of worlds, of a model.");
    cls.def(py::init([](py::handle model, py::object batch) {
                const model::SceneModel& scene_model = model::model_argument(model);
                std::optional<uint64_t> count;
                // Ellipsis stands for an omitted argument and means one world. An explicit None is
                // not the same: it reaches batch_count, which refuses it.
                if (!batch.is(py::ellipsis())) count = batch_count(batch);
                return SceneData::create(scene_model.model, count);
            }),
            kInitDoc, py::arg("model"), py::arg("batch") = py::ellipsis());
    cls.def_property_readonly("shape", [](const SceneData& self) {
        py::tuple shape(self.shape().size());
        for (size_t i = 0; i < self.shape().size(); ++i) shape[i] = self.shape()[i];
        return shape;
    }, "tuple[int, ...]: The batch shape: () for one world, (n,) for n worlds.");
    cls.def_property_readonly(
        "low", [](const SceneData& self) { return self.low; },
        "low.LowData: The raw generalized state of the worlds this data was made with; a view gives its "
        "parent's, which addresses all of the parent's worlds.");
    cls.def_property_readonly(
        "ndim", [](const SceneData& self) { return self.batched() ? 1 : 0; },
        "int: The number of batch dimensions: 0 for one world, 1 for a batch.");
    cls.def_property_readonly(
        "failed_worlds",
        [](const SceneData& self) {
            // The empty item shape means one bool per world, so the result has exactly the batch
            // shape and the callback sees a span whose only used element is the first.
            return build_ndarray<bool>(self, {}, [](const InstanceState& world, std::span<bool> failed) {
                failed[0] = velorin_core::pipeline::constraints::last_step_failure(world) !=
                            velorin_core::pipeline::constraints::StepFailure::None;
            });
        },
        "NDArray[bool]: Per selected world, whether its last step failed: a state that is not finite or has "
        "blown up (a generalized velocity or acceleration beyond 1e10), or an island whose mass matrix is not "
        "positive definite. Such a world keeps the state the failing step found (positions, velocities, "
        "activations) and is not stepped until it is written or reset. Read only; the batch shape.");
    cls.def_property_readonly("dof_pos", [](const SceneData& self) {
        // The width comes from the count stored at creation, and the callback copies the smaller
        // of that and the world's own length.
        return fill_ndarray(self, py::none(), one(self.dof_pos_count),
                            [](const InstanceState& world, std::span<float> row) {
                                const auto& pos = world.get<DofKinematics>().pos;
                                std::copy_n(pos.begin(), std::min(pos.size(), row.size()), row.begin());
                            });
    }, "NDArray[float]: The generalized positions of the selected worlds (a new array).");
    cls.def_property_readonly("dof_vel", [](const SceneData& self) {
        return fill_ndarray(self, py::none(), one(self.dof_vel_count),
                            [](const InstanceState& world, std::span<float> row) {
                                const auto& vel = world.get<DofKinematics>().vel;
                                std::copy_n(vel.begin(), std::min(vel.size(), row.size()), row.begin());
                            });
    }, "NDArray[float]: The generalized velocities of the selected worlds (a new array).");
    convert::def_property(
        cls, "actuator_ctrls", &actuator_ctrls,
        [](SceneData& self, py::handle value) {
            // The rows are requested before the early return below, so the given value is still
            // read when the model has no actuators.
            const internal::arrays::FloatValues values(value, "value");
            const std::span<const float> rows = values.rows(self.actuator_count, self.selected_count());
            // Returns before a slice with chunks of zero floats would be built.
            if (self.actuator_count == 0) return;
            parallel_write(self, internal::ChunkedSlice(rows, self.actuator_count),
                           [](InstanceState& world, std::span<const float> row) {
                               velorin_actuator::ext::set_actuator_ctrls(world, row, 0);
                           });
        },
        "NDArray[float]: The actuator controls of the selected worlds.");
    cls.def(
        "set_dof_vel",
        [](SceneData& self, py::handle dof_vel) {
            InputRows rows = input_rows(self, dof_vel, self.dof_vel_count, "dof_vel");
            // Runs over all rows ahead of write_rows, so a value that is refused leaves every
            // world as it was.
            check_finite(self, rows, "dof_vel");
            write_rows(self, rows, [](InstanceState& world, std::span<const float> row) {
                // The copy is bounded by the row alone. It relies on the row width, dof_vel_count,
                // matching the length of the world's velocity vector.
                std::copy(row.begin(), row.end(), world.get_mut<DofKinematics>().vel.begin());
            });
        },
        "set_dof_vel($self, dof_vel)\n--\n\nWrite the generalized velocities of the selected worlds.",
        py::arg("dof_vel"));
    cls.def(
        "set_dof_pos",
        [](SceneData& self, py::handle dof_pos, py::handle model_handle) {
            const model::SceneModel& model = model::model_argument(model_handle);
            // Compares the fit of model and data, whereas reset insists on the same model uid. It
            // comes first because the rows below are checked against this model's joints.
            model.check_data_fits(self);
            InputRows rows = input_rows(self, dof_pos, self.dof_pos_count, "dof_pos");
            // Every row is checked before any world is written.
            for (size_t k = 0; k < rows.row_count(self); ++k) {
                // The check yields a message on failure and nothing on success; the message
                // becomes the text of the ValueError.
                if (auto error = InstanceState::check_dof_pos(model.model, rows.row(k))) {
                    throw py::value_error(std::move(*error));
                }
            }
            write_rows(self, rows, [](InstanceState& world, std::span<const float> row) {
                // Positions go through set_pos, starting at offset 0 with the full row, instead of
                // being copied into the vector as velocities are.
                world.get_mut<DofKinematics>().set_pos(0, row);
            });
        },
        "set_dof_pos($self, dof_pos, model)\n--\n\nWrite the generalized positions of the selected worlds, "
        "validated against the model.\n\n"
        "Args:\n"
        "    dof_pos (numpy.ndarray): one row for all worlds, or one row per selected world.\n"
        "    model (SceneModel): the model whose joints the rows are checked against.\n\n"
        "Raises:\n"
        "    RuntimeError: If the worlds do not fit the model (other dof or link counts).\n"
        "    ValueError: If the array has the wrong shape, or a row holds a quaternion that is not normalized\n"
        "        or a value that is not finite; no world changes.",
        py::arg("dof_pos"), py::arg("model"));
    cls.def("reset", &reset, kResetDoc, py::arg("model"), py::arg("dof_pos") = py::none(),
            py::arg("dof_vel") = py::none(), py::arg("forward_kinematic") = false, py::arg("reset_overrides") = true);
    cls.def("get", &SceneData::get, "get($self, index)\n--\n\nA view of some of the selected worlds.", py::arg("index"));
    // Bound to the same method as get, so data[i] and data.get(i) accept the same indices and
    // return the same kind of view.
    cls.def("__getitem__", &SceneData::get);
}

}  // namespace velorin_py::data
