#pragma once
// SceneData: the state of one world or of a batch of independent worlds of
// one compiled model. Indexing a batch gives a view: a new SceneData that
// selects some of the same worlds and shares their storage.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "korvane_parallel/fork_join.hpp"
#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/model/model.hpp"
#include "velorin_py/collection/disjoint_indices.hpp"
#include "velorin_py/data/reset_cache.hpp"
#include "velorin_py/internal/arrays.hpp"
#include "velorin_py/internal/borrow.hpp"

namespace velorin_py::data {

using velorin_core::data::InstanceState;

inline constexpr std::string_view kBatchDims = "currently the dim of batch must be 0 or 1.";
inline constexpr std::string_view kNotBatched = "cannot index a non-batched SceneData";
inline constexpr std::string_view kOutOfRange = "world index out of range";
inline constexpr std::string_view kInvalidIndex = "invalid index type";
inline constexpr std::string_view kMultiOnSingle = "not supported in non-batch data";
inline constexpr std::string_view kStepCountTooLarge = "step count exceeds u32::MAX";

// The worlds of a SceneData and all its views, with their borrow counter.
struct Worlds {
    std::vector<InstanceState> states;
    internal::borrow::BorrowFlag flag{internal::borrow::kWorldBorrow};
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
// leaves a slow one has not started. Reads and writes of a few floats per
// world run on the caller below 32 worlds, where entering the pool would
// cost more than the work; steps (for_each_world_mut_repeated) take the pool
// from two worlds up (kWorldBatchPlan).
inline constexpr korvane_parallel::fork_join::ChunkPlan kWorldPlan{.leaves_per_worker = 4, .inline_below = 32};

class SceneData {
public:
    // count: none for one world (shape ()), n for a batch of n (shape (n,)).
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

// `value` (array-like) as rows of `width` for the selected worlds of data,
// shape-checked; TypeError naming `argument`, ValueError for a shape.
InputRows input_rows(const SceneData& data, pybind11::handle value, size_t width, std::string_view argument);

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

// Runs op(world, k) `times` times for every selected world k in one dispatch,
// each world's calls one after another on one thread; op returning false ends
// that world's calls. Under the world vector's exclusive borrow.
template <class Op>
void for_each_world_mut_repeated(const SceneData& data, uint64_t times, Op&& op) {
    internal::borrow::ExclusiveBorrow borrow(data.worlds->flag);
    std::vector<InstanceState>& states = data.worlds->states;
    korvane_parallel::fork_join::parallel_for_repeated(
        korvane_parallel::traits::IndexRange{0, data.selected_count()}, times,
        [&](size_t k) -> bool { return op(states[data.world_index(k)], k); },
        korvane_parallel::fork_join::kWorldBatchPlan);
}

template <class Op>
void for_each_world_mut(const SceneData& data, Op&& op) {
    for_each_selected_world<internal::borrow::ExclusiveBorrow>(data, std::forward<Op>(op));
}

template <class Op>
void for_each_world(const SceneData& data, Op&& op) {
    for_each_selected_world<internal::borrow::SharedBorrow>(
        data, [&op](const InstanceState& world, size_t k) { op(world, k); });
}

// A float32 array of shape (batch shape, item shape) whose row k fill(world,
// row) writes from selected world k: allocated, or the caller's `out` once checked.
template <class Fill>
pybind11::array_t<float> fill_ndarray(const SceneData& data, pybind11::handle out, std::span<const size_t> item_shape,
                                      Fill&& fill, std::string_view argument = "out") {
    std::vector<size_t> shape = data.shape();
    size_t item_size = 1;
    for (size_t dim : item_shape) {
        shape.push_back(dim);
        item_size *= dim;
    }
    pybind11::array_t<float> array = internal::arrays::output_array(out, shape, argument);
    if (item_size == 0 || data.selected_count() == 0) return array;
    float* values = array.mutable_data();
    for_each_world(data, [&](const InstanceState& world, size_t k) {
        fill(world, std::span<float>(values + k * item_size, item_size));
    });
    return array;
}

// The actuator controls of the selected worlds, shape (batch shape, actuators).
pybind11::array_t<float> actuator_ctrls(const SceneData& data);

void register_scene_data(pybind11::module_& module);

}  // namespace velorin_py::data
