/*
 * Exposes OscSolver to Python: the constructor turns Python arguments into a checked OscConfig,
 * and solve fills one row of joint torques per selected world. A solve call matches chain and data
 * first, then splits the three target arrays into rows, takes the model's shared borrow, and only
 * then allocates the output and runs a callback per world. A failed world does not stop the loop:
 * its message goes into a slot of its own, and the first filled slot becomes the Python error
 * afterwards. The solver is used as const, so calls share no state through it.
 */
#include <fmt/format.h>
#include <pybind11/numpy.h>

#include <array>
#include <cmath>
#include <optional>
#include <stdexcept>

#include "velorin_osc/solver.hpp"
#include "velorin_py/ik/ik_chain.hpp"
#include "velorin_py/internal/arrays.hpp"
#include "velorin_py/internal/borrow.hpp"
#include "velorin_py/internal/chunked_slice.hpp"
#include "velorin_py/internal/convert.hpp"

namespace py = pybind11;

namespace velorin_py::ik {

namespace {

using velorin_core::data::InstanceState;
using velorin_osc::solver::OscConfig;
using velorin_osc::solver::OscSolver;

inline constexpr std::string_view kKpCount = "kp must be a scalar or 6-element array";
// A gain that is not finite gives torques that are not: refused like the targets.
inline constexpr std::string_view kGainNotFinite = "{} is {}, not a finite number";
// The damping gains are 2·√kp (and 2·√nullspace_kp): a negative gain makes them
// NaN, and a negative damping ratio pushes the arm away from its target.
inline constexpr std::string_view kGainNegative = "{} is {}, which cannot be negative";
inline constexpr float kDefaultGain = 150.0f;
// Goes to fatal and not to a Python exception: a torque count that differs from the chain's is a
// broken internal rule, not bad input.
inline constexpr std::string_view kTorqueCount = "torques of another length than the row";

constexpr const char* kInitDoc =
    "__init__(self, control_ori=True, uncouple_pos_ori=True, kp=None, damping_ratio=1.0, nullspace_kp=10.0)\n--\n\n"
    "An operational-space controller: task-space PD toward a target pose with bias compensation and a\n"
    "posture task in the nullspace. Pure functional interface - no internal state.\n\n"
    "Args:\n"
    "    control_ori (bool): False controls the position only (the orientation rows get no error and no gain).\n"
    "    uncouple_pos_ori (bool): Separate task-space inertias for position and orientation.\n"
    "    kp (float | array-like | None): One gain for all six axes, or six (position x, y, z, then\n"
    "        orientation x, y, z); None gives 150.0.\n"
    "    damping_ratio (float): The task damping ratio.\n"
    "    nullspace_kp (float): The stiffness of the nullspace posture task.\n\n"
    "Raises:\n"
    "    ValueError: If kp holds neither one nor six values, or a gain is negative or not finite.";
constexpr const char* kSolveDoc =
    "solve(self, chain, ee_target_pos, ee_target_ori, nullspace_joint_pos, data)\n--\n\n"
    "The joint torques that drive the chain's end effector toward its targets in every selected world:\n"
    "3 target position values, 3 axis-angle values and num_dof_vel nullspace positions per world (only the\n"
    "element counts matter). The worlds are read, never written.\n\n"
    "Returns:\n"
    "    ndarray: float32 of shape (*data.shape, num_dof_vel).\n\n"
    "Raises:\n"
    "    ValueError: If the chain has no degrees of freedom, or an input is not whole rows of one per selected\n"
    "        world, or holds a value that is not finite.\n"
    "    RuntimeError: If data belongs to another model, or a world's solve fails (a singular mass matrix, or a\n"
    "        world never stepped).";

// The finite test has to come first: NaN < 0 is false, so the sign test alone would let NaN
// through, and -inf is reported as not finite instead of as negative. Zero is accepted.
void check_gain(float gain, std::string_view argument) {
    if (!std::isfinite(gain)) throw py::value_error(fmt::format(fmt::runtime(kGainNotFinite), argument, gain));
    if (gain < 0.0f) throw py::value_error(fmt::format(fmt::runtime(kGainNegative), argument, gain));
}

// Expands kp to six gains: None gives six times 150, a single value is repeated on all axes, and
// six values are taken in order. So 80 becomes {80, 80, 80, 80, 80, 80}.
std::array<float, 6> gains(py::handle kp) {
    std::array<float, 6> out;
    if (kp.is_none()) {
        out.fill(kDefaultGain);
        return out;
    }
    const internal::arrays::FloatValues values(kp, "kp");
    const auto v = values.values();
    // The count is tested before the values, so three NaNs are reported as a wrong count. An empty
    // input fails here too, which is what makes v[0] below valid.
    if (v.size() != 1 && v.size() != 6) throw py::value_error(std::string(kKpCount));
    values.check_finite();
    // The message names the element: {100, 100, -5, 20, 20, 20} is refused as kp[2], and a bad
    // scalar as kp[0].
    for (size_t i = 0; i < v.size(); ++i) check_gain(v[i], fmt::format("kp[{}]", i));
    if (v.size() == 1) {
        out.fill(v[0]);
    } else {
        std::copy(v.begin(), v.end(), out.begin());
    }
    return out;
}

// Each input as one row of its width per selected world. Every count must be
// whole rows before any row count is compared with the worlds, so the first
// failure names the same input whatever the later ones hold.
std::array<internal::ChunkedSlice, 3> world_rows(const std::array<std::span<const float>, 3>& inputs,
                                                 const std::array<size_t, 3>& widths, size_t worlds) {
    // The remainder needs nonzero widths, which the caller has to guarantee. Seven position values
    // at width 3 leave a remainder of 1 and are refused, whatever the number of worlds.
    for (size_t i = 0; i < inputs.size(); ++i) {
        if (inputs[i].size() % widths[i] != 0)
            throw py::value_error(fmt::format(fmt::runtime(internal::kNotDivisible), inputs[i].size(), widths[i]));
    }
    // The divisions are exact by now. Six position values at width 3 are 2 rows, so they pass with
    // 2 worlds and are refused with 3; an empty input is 0 rows and passes only when no world is
    // selected.
    for (size_t i = 0; i < inputs.size(); ++i) {
        if (inputs[i].size() / widths[i] != worlds)
            throw py::value_error(
                fmt::format(fmt::runtime(internal::kInconsistentLength), worlds, inputs[i].size() / widths[i]));
    }
    return {internal::ChunkedSlice(inputs[0], widths[0]), internal::ChunkedSlice(inputs[1], widths[1]),
            internal::ChunkedSlice(inputs[2], widths[2])};
}

}  // namespace

void register_osc(py::module_& module) {
    // The signature line makes Python report the constructor's parameters as the class's.
    py::class_<OscSolver> cls(module, "OscSolver",
                              "OscSolver(control_ori=True, uncouple_pos_ori=True, kp=None, damping_ratio=1.0, "
                              "nullspace_kp=10.0)\n--\n\n"
                              "Operational-space control of an IkChain's end effector over the worlds of a "
                              "SceneData.");
    cls.attr("__module__") = "velorin.osc";
    cls.def(py::init([](py::handle control_ori, py::handle uncouple_pos_ori, py::handle kp, py::handle damping_ratio,
                        py::handle nullspace_kp) {
                OscConfig config;
                config.control_ori = convert::to_bool(control_ori, "control_ori");
                config.uncouple_pos_ori = convert::to_bool(uncouple_pos_ori, "uncouple_pos_ori");
                // The gains are checked after narrowing, not as doubles: 1e300 is finite as a
                // double but becomes infinity as an IEEE float, and check_gain then refuses it.
                config.damping_ratio = static_cast<float>(convert::to_double(damping_ratio, "damping_ratio"));
                config.nullspace_kp = static_cast<float>(convert::to_double(nullspace_kp, "nullspace_kp"));
                // kp comes last of the five because gains checks values as well as types.
                // Converted earlier, a negative kp would hide a wrong type in an argument after
                // it.
                config.kp = gains(kp);
                // Values after types: a wrong type is reported first, whichever argument holds it.
                check_gain(config.damping_ratio, "damping_ratio");
                check_gain(config.nullspace_kp, "nullspace_kp");
                return OscSolver::create(config);
            }),
            kInitDoc, py::arg("control_ori") = true, py::arg("uncouple_pos_ori") = true, py::arg("kp") = py::none(),
            py::arg("damping_ratio") = 1.0, py::arg("nullspace_kp") = 10.0);
    cls.def(
        "solve",
        [](const OscSolver& self, py::handle chain_object, py::handle ee_target_pos, py::handle ee_target_ori,
           py::handle nullspace_joint_pos, py::handle data_object) {
            // Arguments are taken as plain handles and converted by hand, so the order of the
            // lines here decides which error a call with several mistakes raises.
            const IkChain& chain = chain_argument(chain_object, "chain");
            const data::SceneData& data = model::data_argument(data_object);
            chain.check_data(data);
            const internal::arrays::FloatValues positions(ee_target_pos, "ee_target_pos");
            const internal::arrays::FloatValues orientations(ee_target_ori, "ee_target_ori");
            const internal::arrays::FloatValues postures(nullspace_joint_pos, "nullspace_joint_pos");
            // Must run before n is used: n is a divisor in world_rows and in the slot computation
            // of the callback, so a chain without degrees of freedom has to be refused here.
            chain.check_movable();
            const size_t n = chain.chain.dof_count();
            const size_t worlds = data.selected_count();
            // The rows are cut from the three FloatValues above, which are named locals so that
            // their storage lasts until the fill is done.
            const auto [position_rows, orientation_rows, posture_rows] =
                world_rows({positions.values(), orientations.values(), postures.values()}, {3, 3, n}, worlds);
            // Finiteness is checked after the counts, so an input of the wrong length is reported
            // as such even when it also holds a NaN.
            positions.check_finite();
            orientations.check_finite();
            postures.check_finite();

            // Held until the lambda returns, so it covers the chain view taken next and the whole
            // fill.
            internal::borrow::SharedBorrow reading(chain.model().flag);
            const auto ref = chain.view();
            // One slot per selected world: a world's failure is raised after the loop.
            std::vector<std::optional<std::string>> failures(data.selected_count());
            // The callback captures this by reference and is defined before the output exists, so
            // the pointer has to be set before fill_rows runs.
            float* first_row = nullptr;
            auto fill = [&](const InstanceState& world, std::span<float> row, std::span<const float> pos,
                            std::span<const float> ori, std::span<const float> posture) {
                auto result = self.solve_axisangle(ref, korvane_math::Vec3{{pos[0], pos[1], pos[2]}},
                                                   korvane_math::Vec3{{ori[0], ori[1], ori[2]}}, posture, world);
                if (!result) {
                    // The callback gets no world number, so the slot is worked out from where its
                    // row starts. With n = 7, a row 14 floats after first_row is slot 2. This
                    // relies on the rows lying one after another in the output.
                    failures[static_cast<size_t>(row.data() - first_row) / n] = std::move(result.error());
                    return;
                }
                // Checked before the copy, since a longer result would run past this world's row
                // and a shorter one would leave part of it unset.
                if (result->torques.size() != row.size()) velor_utils::fatal(kTorqueCount);
                std::copy(result->torques.begin(), result->torques.end(), row.begin());
            };
            size_t item_size = 0;
            const std::vector<size_t> item{n};
            const std::vector<size_t> shape = data::expected_shape(data, item, item_size);
            // The new array is not initialised, and a failed world leaves its row that way. Such
            // an array never reaches Python, because the loop after the fill throws first.
            py::array_t<float> out(std::vector<py::ssize_t>(shape.begin(), shape.end()));
            first_row = out.mutable_data();
            data::fill_rows<float>(data, std::span<float>(out.mutable_data(), static_cast<size_t>(out.size())),
                                   item_size, fill, position_rows, orientation_rows, posture_rows);
            // Slots are read in row order, so if worlds 1 and 3 both fail, the message of world 1
            // is raised whatever order they were solved in.
            for (const auto& failure : failures) {
                if (failure) throw std::runtime_error(*failure);
            }
            return out;
        },
        kSolveDoc, py::arg("chain"), py::arg("ee_target_pos"), py::arg("ee_target_ori"),
        py::arg("nullspace_joint_pos"), py::arg("data"));
}

}  // namespace velorin_py::ik
