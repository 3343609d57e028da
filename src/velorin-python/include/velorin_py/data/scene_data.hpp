#pragma once
// SceneData: the state of one world or of a batch of independent worlds of
// one compiled model. Indexing a batch gives a view: a new SceneData that
// selects some of the same worlds and shares their storage.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "korvane_parallel/fork_join.hpp"
#include "velor_utils/fatal.hpp"
#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/model/model.hpp"
#include "velorin_core/pipeline/constraints/solve_status.hpp"
#include "velorin_py/collection/disjoint_indices.hpp"
#include "velorin_py/data/reset_cache.hpp"
#include "velorin_py/internal/arrays.hpp"
#include "velorin_py/internal/borrow.hpp"
#include "velorin_py/internal/parallel_zip.hpp"
#include "velorin_py/internal/split_views.hpp"

namespace velorin_py::data {

using velorin_core::data::InstanceState;

inline constexpr std::string_view kBatchDims = "currently the dim of batch must be 0 or 1.";
inline constexpr std::string_view kNotBatched = "cannot index a non-batched SceneData";
inline constexpr std::string_view kOutOfRange = "world index out of range";
inline constexpr std::string_view kInvalidIndex = "invalid index type";
inline constexpr std::string_view kMultiOnSingle = "not supported in non-batch data";
inline constexpr std::string_view kStepCountTooLarge = "step count exceeds u32::MAX";
// MemoryError, before any world is copied.
inline constexpr std::string_view kBatchTooLarge =
    "a batch of {} worlds would take about {} MiB ({} bytes a world), more than the {} MiB of memory of this "
    "machine";

// The worlds of a SceneData and all its views, with their borrow counter.
// The counter, written at every call's start and end, has a line of its own:
// the workers stepping the worlds read the vector's first words at every call.
struct Worlds {
    std::vector<InstanceState> states;
    alignas(64) internal::borrow::BorrowFlag flag{internal::borrow::kWorldBorrow};
};

struct AllWorlds {};
struct SingleWorld {
    uint64_t index = 0;
};
// Which worlds of the shared vector a SceneData addresses.
using DataIndices = std::variant<AllWorlds, SingleWorld, collection::DisjointIndices>;

// The width of one world's actuator controls.
size_t actuator_count(const velorin_core::model::Model& model);

// Worlds of a batch cut into several leaves per worker, so idle workers take
// leaves a slow one has not started. Reads and writes of fewer than 32
// worlds, and those whose work the caller would finish within kInlineWork
// (copies of a few floats a world, up to a thousand worlds and more), run on
// the caller, where handing them to the pool would cost more than the work
// (an awake crew takes 2-3 us; 4,096 arm worlds' dof_pos take 18 us on the
// caller and 7 us on the pool);
// steps (for_each_world_mut_repeated) take the pool from two worlds up (kWorldBatchPlan).
inline constexpr std::chrono::microseconds kInlineWork{15};
inline constexpr korvane_parallel::fork_join::ChunkPlan kWorldPlan{
    .leaves_per_worker = 4, .inline_below = 32, .inline_work_below = kInlineWork};

class SceneData {
public:
    // count: none for one world (shape ()), n for a batch of n (shape (n,)).
    // MemoryError kBatchTooLarge for a batch the machine's memory cannot hold.
    static SceneData create(const velorin_core::model::Model& model, std::optional<uint64_t> count);

    bool batched() const { return !std::holds_alternative<SingleWorld>(selection); }
    size_t selected_count() const;
    std::vector<size_t> shape() const;
    // The index into the shared vector of the k-th selected world.
    uint64_t world_index(size_t k) const;

    // A view of the k-th selected world, or of several rows of this selection.
    SceneData view_of(uint64_t k) const;
    SceneData view_of(const collection::DisjointIndices& rows) const;
    // data[index]: an integer, a DisjointIndices, or a mask of booleans.
    SceneData get(pybind11::handle index) const;

    std::shared_ptr<Worlds> worlds;
    DataIndices selection;
    uint64_t model_uid = 0;
    size_t dof_pos_count = 0;
    size_t dof_vel_count = 0;
    size_t actuator_count = 0;
    // Held while a call works on this object itself (stepping it).
    std::shared_ptr<internal::borrow::BorrowFlag> object_flag;
    // Set (release) once a reset has rewritten worlds, so that a renderer
    // of these worlds knows to resynchronise; shared with every view.
    std::shared_ptr<std::atomic<bool>> reset_notice;
    // This object's own: a view starts without it.
    ResetCache reset_inputs;
    // The LowData of the SceneData that was constructed; a view holds its
    // parent's. None inside the LowData's own copy of the selection.
    pybind11::object low;
};

// The rows of a per-world input: one shared row, or row k for world k. The
// values pointer is read on the Python thread; workers only index it.
struct InputRows {
    pybind11::array_t<float> array;  // keeps the values alive
    const float* values;
    size_t width;
    bool shared;
    std::span<const float> row(size_t k) const { return {values + (shared ? 0 : k * width), width}; }
    // How many distinct rows there are: 1 when shared.
    size_t row_count(const SceneData& data) const { return shared ? 1 : data.selected_count(); }
};

// A value by the shaped rule: one item of shape `item` for every selected
// world, or one per selected world. TypeError naming `argument`, ValueError
// for a shape; with `any_stride` a float32 array of any strides is read in
// index order, otherwise one neither C- nor Fortran-contiguous is refused.
InputRows shaped_rows(const SceneData& data, pybind11::handle value, std::span<const size_t> item,
                      std::string_view argument, bool any_stride = false);
// `value` (array-like) as rows of `width` for the selected worlds of data: shaped_rows with the item (width).
InputRows input_rows(const SceneData& data, pybind11::handle value, size_t width, std::string_view argument);
// As shaped_rows, but batched rows are counted after the shape and layout
// checks: ValueError (the parallel loop's length text, internal::kInconsistentLength)
// unless one per selected world.
InputRows zipped_rows(const SceneData& data, pybind11::handle value, std::span<const size_t> item,
                      std::string_view argument);

// ValueError (arrays::kNotFinite) unless every value of the rows is finite.
void check_finite(const SceneData& data, const InputRows& rows, std::string_view argument);

// Runs op(world, k) once per selected world k on the shared worker pool,
// under the world vector's borrow `Borrow` (ExclusiveBorrow for writers,
// SharedBorrow for readers). The interpreter lock stays held: the workers
// touch no Python object.
template <class Borrow, class Op>
void for_each_selected_world(const SceneData& data, Op&& op) {
    Borrow borrow(data.worlds->flag);
    std::vector<InstanceState>& states = data.worlds->states;
    korvane_parallel::fork_join::parallel_for_chunks(
        korvane_parallel::traits::IndexRange{0, data.selected_count()},
        [&](korvane_parallel::traits::IndexRange leaf) {
            for (size_t k = leaf.begin; k < leaf.end; ++k) op(states[data.world_index(k)], k);
        },
        kWorldPlan);
}

// Runs op(world, k, call) for call = 0 … times − 1 on every selected world k
// in one dispatch, each world's calls one after another on one thread; op
// returning false ends that world's calls. Under the world vector's
// exclusive borrow.
template <class Op>
void for_each_world_mut_repeated(const SceneData& data, uint64_t times, Op&& op) {
    internal::borrow::ExclusiveBorrow borrow(data.worlds->flag);
    std::vector<InstanceState>& states = data.worlds->states;
    using Held = std::remove_reference_t<Op>;
    korvane_parallel::fork_join::parallel_for_repeated(
        korvane_parallel::traits::IndexRange{0, data.selected_count()}, times,
        [&states, &data,
         carried = korvane_parallel::fork_join::CarriedBody<
             Held, std::invocable<const Held&, InstanceState&, size_t, uint64_t>>{op}](size_t k, uint64_t call) -> bool {
            return carried.body(states[data.world_index(k)], k, call);
        },
        korvane_parallel::fork_join::kWorldBatchPlan);
}

// A world the user writes is stepped again, also after a failed step: the write may mend it.
inline void clear_failure_on_write(InstanceState& world) {
    if (velorin_core::pipeline::constraints::last_step_failure(world) !=
        velorin_core::pipeline::constraints::StepFailure::None) [[unlikely]]
        velorin_core::pipeline::constraints::clear_solve_status(world);
}

// Runs the write op(world, k) on every selected world (see for_each_selected_world).
template <class Op>
void for_each_world_mut(const SceneData& data, Op&& op) {
    for_each_selected_world<internal::borrow::ExclusiveBorrow>(data, [&op](InstanceState& world, size_t k) {
        clear_failure_on_write(world);
        op(world, k);
    });
}

template <class Op>
void for_each_world(const SceneData& data, Op&& op) {
    for_each_selected_world<internal::borrow::SharedBorrow>(
        data, [&op](const InstanceState& world, size_t k) { op(world, k); });
}

// Runs op(world, items...) once per selected world, zipped with `views` (item
// k of each view for the k-th selected world) under the world vector's borrow
// `Borrow`; a view of another length stops the call before any world runs.
template <class Borrow, class Op, class... Views>
void zip_selected_worlds(const SceneData& data, Op&& op, Views... views) {
    Borrow borrow(data.worlds->flag);
    std::vector<InstanceState>& states = data.worlds->states;
    internal::parallel_zip(
        korvane_parallel::traits::IndexRange{0, data.selected_count()}, kWorldPlan,
        [&](size_t k, auto... items) {
            InstanceState& world = states[data.world_index(k)];
            if constexpr (std::is_same_v<Borrow, internal::borrow::ExclusiveBorrow>) clear_failure_on_write(world);
            op(world, items...);
        },
        std::move(views)...);
}

// The batch shape followed by `item_shape`; `item_size` gets the elements of one item.
std::vector<size_t> expected_shape(const SceneData& data, std::span<const size_t> item_shape, size_t& item_size);

// fill(world, row, inputs...) writes the row of every selected world into `values`.
template <class T, class Fill, class... Inputs>
void fill_rows(const SceneData& data, std::span<T> values, size_t item_size, Fill& fill, Inputs... inputs) {
    if (item_size == 0) return;
    zip_selected_worlds<internal::borrow::SharedBorrow>(
        data, [&fill](const InstanceState& world, std::span<T> row, auto... items) { fill(world, row, items...); },
        internal::ChunkedSliceMut<T>(values, item_size), std::move(inputs)...);
}

// A new array of element type T (float32, bool, uint32, int64) of shape
// (batch shape, item shape) whose row k fill(world, row) writes from selected world k.
template <class T, class Fill>
pybind11::array_t<T> build_ndarray(const SceneData& data, std::span<const size_t> item_shape, Fill&& fill) {
    size_t item_size = 0;
    const std::vector<size_t> shape = expected_shape(data, item_shape, item_size);
    pybind11::array_t<T> array(std::vector<pybind11::ssize_t>(shape.begin(), shape.end()));
    fill_rows<T>(data, std::span<T>(array.mutable_data(), static_cast<size_t>(array.size())), item_size, fill);
    return array;
}

namespace detail {

// The one body of the fill_ndarray calls below.
template <class Fill, class... Inputs>
pybind11::array_t<float> fill_output(const SceneData& data, pybind11::handle out, std::string_view argument,
                                     std::span<const pybind11::handle> read, std::span<const size_t> item_shape,
                                     Fill& fill, Inputs... inputs) {
    size_t item_size = 0;
    const std::vector<size_t> shape = expected_shape(data, item_shape, item_size);
    pybind11::array_t<float> array = internal::arrays::output_array(out, shape, argument, read);
    fill_rows<float>(data, std::span<float>(array.mutable_data(), static_cast<size_t>(array.size())), item_size, fill,
                     std::move(inputs)...);
    return array;
}

}  // namespace detail

// As build_ndarray for float32, into the caller's `out` (the argument of that
// name) once checked when it is given.
template <class Fill>
pybind11::array_t<float> fill_ndarray(const SceneData& data, pybind11::handle out, std::span<const size_t> item_shape,
                                      Fill&& fill, std::string_view argument = "out") {
    return detail::fill_output(data, out, argument, {}, item_shape, fill);
}

// The same with per-world inputs (ChunkedSlice, one chunk per selected world)
// zipped beside the rows: fill(world, row, chunks...). `read` holds the arrays
// the inputs were read from, refused as `out`.
template <class Fill, class... Inputs>
pybind11::array_t<float> fill_ndarray(const SceneData& data, pybind11::handle out, std::span<const size_t> item_shape,
                                      std::span<const pybind11::handle> read, Fill&& fill, Inputs... inputs) {
    return detail::fill_output(data, out, "out", read, item_shape, fill, std::move(inputs)...);
}

template <class Fill, class... Inputs>
pybind11::array_t<float> build_ndarray2(const SceneData& data, std::span<const size_t> item_shape, Fill&& fill,
                                        Inputs... inputs) {
    return fill_ndarray(data, pybind11::none(), item_shape, {}, fill, std::move(inputs)...);
}

// Writes the rows of the environment ids `ids` (ascending, distinct, each
// below the selected count: checked by the caller) of the caller's `out`,
// which holds a row for every selected world; other rows keep their values.
template <class Fill>
void fill_ndarray_selected(const SceneData& data, pybind11::handle out, std::span<const size_t> item_shape,
                           std::span<const size_t> ids, Fill&& fill) {
    size_t item_size = 0;
    const std::vector<size_t> shape = expected_shape(data, item_shape, item_size);
    pybind11::array_t<float> array = internal::arrays::output_array(out, shape, "out");
    if (!data.batched()) velor_utils::fatal("environment ids on a single world");
    for (size_t i = 0; i < ids.size(); ++i) {
        if (ids[i] >= data.selected_count() || (i > 0 && ids[i] <= ids[i - 1]))
            velor_utils::fatal("environment ids must be ascending, distinct and in range");
    }
    if (item_size == 0) return;
    internal::borrow::SharedBorrow borrow(data.worlds->flag);
    const std::vector<InstanceState>& states = data.worlds->states;
    internal::parallel_zip(
        korvane_parallel::traits::IndexRange{0, ids.size()}, kWorldPlan,
        [&](size_t i, std::span<float> row) { fill(states[data.world_index(ids[i])], row); },
        internal::SelectedRowsMut(std::span<float>(array.mutable_data(), static_cast<size_t>(array.size())), item_size,
                                  ids));
}

// Runs write(world, chunk) for every selected world under the exclusive
// borrow, chunk k of `input` for the k-th; a chunk count other than the
// selected count stops the call before any world is written.
template <class Write>
void parallel_write(const SceneData& data, internal::ChunkedSlice input, Write&& write) {
    zip_selected_worlds<internal::borrow::ExclusiveBorrow>(data, write, input);
}

// Runs write(world, row) for every selected world under the exclusive
// borrow: the one shared row, or row k of `rows` for the k-th world.
template <class Write>
void write_rows(const SceneData& data, const InputRows& rows, Write&& write) {
    if (rows.shared || rows.width == 0) {
        for_each_world_mut(data, [&](InstanceState& world, size_t k) { write(world, rows.row(k)); });
        return;
    }
    parallel_write(data, internal::ChunkedSlice({rows.values, rows.width * data.selected_count()}, rows.width), write);
}

// The actuator controls of the selected worlds, shape (batch shape, actuators).
pybind11::array_t<float> actuator_ctrls(const SceneData& data);

void register_scene_data(pybind11::module_& module);

}  // namespace velorin_py::data
