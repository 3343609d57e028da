#include "velorin_py/low/low_data.hpp"

#include <algorithm>
#include <span>

#include "velorin_core/data/kinematics.hpp"
#include "velorin_py/internal/arrays.hpp"
#include "velorin_py/internal/chunked_slice.hpp"
#include "velorin_py/internal/convert.hpp"

namespace py = pybind11;

namespace velorin_py::low {

namespace {

using velorin_core::data::DofKinematics;
using velorin_core::data::InstanceState;

// Positions or velocities: which vector of DofKinematics a member reaches.
using Vector = std::vector<float> DofKinematics::*;

py::array_t<float> read(const LowData& self, Vector vector, const size_t& width) {
    return data::fill_ndarray(self.target, py::none(), std::span<const size_t>(&width, 1),
                              [vector](const InstanceState& world, std::span<float> row) {
                                  const auto& values = world.get<DofKinematics>().*vector;
                                  std::copy_n(values.begin(), std::min(values.size(), row.size()), row.begin());
                              });
}

void write_positions(DofKinematics& kinematics, std::span<const float> row) { kinematics.set_pos(0, row); }
void write_velocities(DofKinematics& kinematics, std::span<const float> row) {
    std::copy(row.begin(), row.end(), kinematics.vel.begin());
}

// The flat rule: the value's elements in row-major order, one row of `width`
// per world; every count is checked before the first world is written.
void write(const LowData& self, py::handle value, void (*store)(DofKinematics&, std::span<const float>), size_t width,
           std::string_view argument) {
    const internal::arrays::FloatValues values(value, argument);
    data::parallel_write(
        self.target, internal::ChunkedSlice(values.values(), width),
        [store](InstanceState& world, std::span<const float> row) { store(world.get_mut<DofKinematics>(), row); });
}

constexpr const char* kSetPositionsDoc =
    "set_dof_positions_unchecked(self, pos)\n--\n\n"
    "Write the generalized positions of every world as given: no quaternion is checked or normalized, and\n"
    "nothing derived (link poses) changes before the next step or forward kinematics.\n\n"
    "Args:\n"
    "    pos (numpy.ndarray): one row of positions per world, in any shape: only the number of values counts.";

}  // namespace

LowData LowData::of(const data::SceneData& constructed) {
    LowData low{constructed};
    low.target.low = py::none();
    return low;
}

void register_low_data(py::module_& low) {
    py::class_<LowData> cls(low, "LowData",
                            "The raw generalized state of the worlds of a SceneData, read and written without "
                            "checks.");
    convert::forbid_construction(cls, "LowData");
    cls.def_property_readonly(
        "dof_positions",
        [](const LowData& self) { return read(self, &DofKinematics::pos, self.target.dof_pos_count); },
        "NDArray[float]: The generalized positions of every world (a new array).");
    convert::def_property(
        cls, "dof_velocities",
        [](const LowData& self) { return read(self, &DofKinematics::vel, self.target.dof_vel_count); },
        [](const LowData& self, py::handle value) {
            write(self, value, &write_velocities, self.target.dof_vel_count, "value");
        },
        "NDArray[float]: The generalized velocities of every world; written as one row per world, in any shape.");
    cls.def(
        "set_dof_positions_unchecked",
        [](const LowData& self, py::handle pos) {
            write(self, pos, &write_positions, self.target.dof_pos_count, "pos");
        },
        kSetPositionsDoc, py::arg("pos"));
}

}  // namespace velorin_py::low
