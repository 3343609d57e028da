/*
 * Lets Python read and overwrite the raw positions and velocities of the worlds of a SceneData,
 * and inspect contacts and constraint counts of a single world. Reads gather one row per selected
 * world into a new array; writes flatten the given value, cut it into rows of the model's width
 * and store them world by world in parallel. The contact and count methods hold a shared borrow of
 * the worlds while they copy their data, and they refuse batched data. The two small result
 * structs hold only numbers, so they stay valid after the borrow ends.
 */
#include "velorin_py/low/low_data.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include <pybind11/stl.h>

#include "velor_utils/format.hpp"
#include "velorin_collision/contact.hpp"
#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/pipeline/constraints/reports.hpp"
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

// width is a reference because the span below points at it as a shape with one entry; it has to
// name storage that lives through the call, as the counts in self.target do.
py::array_t<float> read(const LowData& self, Vector vector, const size_t& width) {
    return data::fill_ndarray(self.target, py::none(), std::span<const size_t>(&width, 1),
                              [vector](const InstanceState& world, std::span<float> row) {
                                  const auto& values = world.get<DofKinematics>().*vector;
                                  // Taking the smaller size keeps the copy inside both buffers: 7
                                  // stored values and a row of 6 copy 6.
                                  std::copy_n(values.begin(), std::min(values.size(), row.size()), row.begin());
                              });
}

// Positions go through set_pos starting at offset 0, while velocities are copied straight over the
// stored vector.
void write_positions(DofKinematics& kinematics, std::span<const float> row) { kinematics.set_pos(0, row); }
void write_velocities(DofKinematics& kinematics, std::span<const float> row) {
    // std::copy does not check the destination, so vel must hold at least row.size() values. The
    // rows are cut to dof_vel_count for this reason.
    std::copy(row.begin(), row.end(), kinematics.vel.begin());
}

// The flat rule: the value's elements in row-major order, one row of `width`
// per world; every count is checked before the first world is written.
void write(const LowData& self, py::handle value, void (*store)(DofKinematics&, std::span<const float>), size_t width,
           std::string_view argument) {
    // For a width of 7 and 3 selected worlds, 21 values are needed; the first world gets values 0
    // to 6, the second 7 to 13 and the third 14 to 20, whatever shape the array had.
    const internal::arrays::FloatValues values(value, argument);
    // Raw values: NaN and infinities are written as given (the setters of SceneData refuse them).
    const std::span<const float> rows = values.groups(width, self.target.selected_count(), false);
    // Stands after the count check, so a value given for a model with no such coordinates is still
    // examined before the write ends without effect.
    if (width == 0) return;
    // The callback may run on several worlds at once, so it must touch only the world and row it
    // is given and no Python object.
    data::parallel_write(
        self.target, internal::ChunkedSlice(rows, width),
        [store](InstanceState& world, std::span<const float> row) { store(world.get_mut<DofKinematics>(), row); });
}

struct LowContact {
    uint64_t collider_index_a = 0;
    uint64_t collider_index_b = 0;
    std::array<float, 3> normal{};
    float depth = 0;  // penetration: the negated signed distance
};

struct ConstraintDebugData {
    uint64_t num_equations = 0;
    uint64_t num_unilaterals = 0;
    uint64_t num_active_contacts = 0;
};

// Returns a reference into the shared worlds, so the caller must take the borrow first and keep it
// while using the result. Both callers do so.
const InstanceState& single_world(const LowData& self) {
    if (self.target.batched()) throw py::index_error(std::string(kBatchedData));
    // Entry 0 of the selection, not world 0: for data that views world 5, world_index(0) is the
    // index of that world.
    return self.target.worlds->states[self.target.world_index(0)];
}

std::vector<LowContact> contacts_of(const LowData& self) {
    // The guard needs a name. An unnamed temporary would end the borrow on this line, before the
    // contacts are read.
    internal::borrow::SharedBorrow reading(self.target.worlds->flag);
    std::vector<LowContact> contacts;
    // Lists every contact of the set, while debug_constraints counts only the active ones, so the
    // two numbers can differ.
    for (const auto& contact : single_world(self).get<velorin_collision::ContactSet>().contacts) {
        // The sign flips so that overlap is positive: a distance of -0.002 becomes a depth of
        // 0.002, and a gap of 0.001 becomes -0.001.
        contacts.push_back({contact.collider_a,
                            contact.collider_b,
                            {contact.normal[0], contact.normal[1], contact.normal[2]},
                            -contact.distance});
    }
    return contacts;
}

ConstraintDebugData debug_constraints(const LowData& self) {
    internal::borrow::SharedBorrow reading(self.target.worlds->flag);
    const InstanceState& world = single_world(self);
    ConstraintDebugData counts;
    counts.num_active_contacts = world.get<velorin_collision::ContactSet>().active.size();
    // Without a report the two row counts keep their initial 0, so a zero may mean either no rows
    // or no report. The contact count above does not depend on the report.
    if (const auto* report = world.try_get<velorin_core::pipeline::constraints::SolveConstraintsReport>()) {
        counts.num_equations = report->total_equality_rows;
        counts.num_unilaterals = report->total_unilateral_rows;
    }
    return counts;
}

// The first line followed by the -- line is the form from which Python takes a function's
// signature for help and inspect, so its layout must be kept.
constexpr const char* kSetPositionsDoc =
    "set_dof_positions_unchecked($self, pos)\n--\n\n"
    "Write the generalized positions of every world as given: no quaternion is checked or normalized, and\n"
    "nothing derived (link poses) changes before the next step or forward kinematics.\n\n"
    "Args:\n"
    "    pos (numpy.ndarray): one row of positions per world, in any shape: only the number of values counts.";

}  // namespace

// The new object starts with None in target.low and does not carry over the reference held there.
// Assigning it changes Python reference counts, so the caller must hold the GIL.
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
    // Has no setter, as positions are written only through set_dof_positions_unchecked. Assigning
    // to an element of the returned array changes that copy and not the world.
    cls.def_property_readonly(
        "dof_positions",
        [](const LowData& self) { return read(self, &DofKinematics::pos, self.target.dof_pos_count); },
        "NDArray[float]: The generalized positions of every world (a new array).");
    convert::def_property(
        cls, "dof_velocities",
        [](const LowData& self) { return read(self, &DofKinematics::vel, self.target.dof_vel_count); },
        [](const LowData& self, py::handle value) {
            // The width is the velocity count, which can differ from the position count: a free
            // body has 7 position values with its quaternion but 6 velocities.
            write(self, value, &write_velocities, self.target.dof_vel_count, "value");
        },
        "NDArray[float]: The generalized velocities of every world; written as one row per world, in any shape, "
        "as given (NaN and infinities included).");
    cls.def(
        "set_dof_positions_unchecked",
        [](const LowData& self, py::handle pos) {
            write(self, pos, &write_positions, self.target.dof_pos_count, "pos");
        },
        kSetPositionsDoc, py::arg("pos"));
    cls.def("get_contacts", &contacts_of,
            "get_contacts($self)\n--\n\nThe contact points of the world's last collision stage, in list order.\n\n"
            "Raises:\n    IndexError: For batched data.");
    cls.def("get_debug_constraints", &debug_constraints,
            "get_debug_constraints($self)\n--\n\nThe constraint counts of the world's last solve (while "
            "LowSceneModel.constraints_report is on) and its active contacts.\n\n"
            "Raises:\n    IndexError: For batched data.");
}

// Binds a struct that has no link to the world it came from, so contacts kept in Python still show
// the old values after further steps.
void register_low_contact(py::module_& low) {
    py::class_<LowContact> cls(low, "LowContact", "One contact point of a world.");
    convert::forbid_construction(cls, "LowContact");
    cls.def_property_readonly(
        "collider_index_a", [](const LowContact& self) { return self.collider_index_a; }, "int: The first collider.");
    cls.def_property_readonly(
        "collider_index_b", [](const LowContact& self) { return self.collider_index_b; }, "int: The second collider.");
    cls.def_property_readonly(
        "normal", [](const LowContact& self) { return std::vector<float>(self.normal.begin(), self.normal.end()); },
        "list[float]: The contact normal, from the first collider toward the second.");
    cls.def_property_readonly(
        "depth", [](const LowContact& self) { return self.depth; }, "float: The penetration depth.");
    // The floats go through the velor_utils formatters instead of fmt's own float output, so
    // changing them there changes this text as well.
    cls.def("__repr__", [](const LowContact& self) {
        return fmt::format("LowContact(collider_index_a={}, collider_index_b={}, normal={}, depth={})",
                           self.collider_index_a, self.collider_index_b, velor_utils::format::debug(self.normal),
                           velor_utils::format::display(self.depth));
    });
}

void register_constraint_debug_data(py::module_& low) {
    py::class_<ConstraintDebugData> cls(low, "ConstraintDebugData", "The constraint counts of a world's last solve.");
    convert::forbid_construction(cls, "ConstraintDebugData");
    cls.def_property_readonly(
        "num_equations", [](const ConstraintDebugData& self) { return self.num_equations; },
        "int: Equality constraint rows of the last solve's report; 0 without a report.");
    cls.def_property_readonly(
        "num_unilaterals", [](const ConstraintDebugData& self) { return self.num_unilaterals; },
        "int: Unilateral constraint rows of the last solve's report; 0 without a report.");
    // Taken from the current contact set and not from the solver's report, so it can be above 0
    // while both row counts are 0.
    cls.def_property_readonly(
        "num_active_contacts", [](const ConstraintDebugData& self) { return self.num_active_contacts; },
        "int: The active contacts of the world's contact data.");
}

}  // namespace velorin_py::low
