/*
 * Binds two inverse-kinematics solvers to Python and runs them over the selected worlds of a
 * SceneData. A solver object holds only its checked settings; both solve methods pass a small
 * lambda to solve_worlds, which does the shared work. That function validates the chain, data and
 * targets, borrows the model, and for each world gathers the chain's start positions, calls the
 * lambda and writes iterations, residual and positions into one output row. Nothing is solved
 * until every target row has passed its checks.
 */
#include <fmt/format.h>
#include <pybind11/numpy.h>

#include <cmath>

#include "velorin_core/data/kinematics.hpp"
#include "velorin_ik/damped_least_squares.hpp"
#include "velorin_ik/gauss_newton.hpp"
#include "velorin_py/ik/ik_chain.hpp"
#include "velorin_py/internal/borrow.hpp"
#include "velorin_py/internal/convert.hpp"

namespace py = pybind11;

namespace velorin_py::ik {

namespace {

using velorin_core::data::InstanceState;
using velorin_ik::damped_least_squares::DlsParams;
using velorin_ik::gauss_newton::GaussNewtonParams;

// Both are raised through velor_utils::fatal: they report a chain that does not fit its world or a
// solver that broke its contract, not a bad argument.
constexpr std::string_view kIndexOutside = "chain position index outside the world's positions";
constexpr std::string_view kPositionCount = "solve returned another number of positions";

// The defaults appear here as text and again as py::arg values in register_ik_solvers; the two
// have to be changed together.
constexpr const char* kGaussNewtonInitDoc =
    "__init__(self, max_iter=100, step_size=0.5, tolerance=1e-3)\n--\n\n"
    "Gauss-Newton steps through the pseudo-inverse of the end-effector Jacobian; the answer is the last\n"
    "configuration reached.\n\n"
    "Raises:\n"
    "    ValueError: If step_size is not in (0, 1] or tolerance is not positive.";
constexpr const char* kDlsInitDoc =
    "__init__(self, max_iter=100, step_size=0.5, tolerance=1e-3, damping=1e-3, adaptive_damping=True)\n--\n\n"
    "Damped least squares, with a fixed damping and step or a gain-ratio rule that accepts or rejects each\n"
    "trial; the answer is the best configuration met.\n\n"
    "Raises:\n"
    "    ValueError: If step_size is not in (0, 1], or tolerance or damping is not positive.";
constexpr const char* kSolveDoc =
    "solve(self, ik_model, data, target_pose)\n--\n\n"
    "Solve the chain toward target_pose ([x, y, z, qx, qy, qz, qw]; shape (7,) for every world, or one row\n"
    "per selected world) in every selected world, from the world's joint positions. The worlds are not\n"
    "changed.\n\n"
    "Returns:\n"
    "    ndarray: float32 of shape (*data.shape, num_dof_pos + 2), rows [iterations, residual, q...].\n\n"
    "Raises:\n"
    "    TypeError: If ik_model is not an IkChain, or target_pose is not numbers.\n"
    "    ValueError: If target_pose has a wrong shape, a value that is not finite or a quaternion of zero\n"
    "        length, or the chain has no degrees of freedom.\n"
    "    RuntimeError: If data belongs to another model.";

// The conditions are written as negations so that NaN is refused too: NaN > 0 is false, and its
// negation throws. A step of exactly 1 passes and 0 does not. The values arrive already narrowed
// to float, so a tolerance of 1e-50 has become 0 and is refused.
void check_settings(float step_size, float tolerance) {
    if (!(step_size > 0.0f && step_size <= 1.0f)) throw py::value_error(std::string(kStepSize));
    if (!(tolerance > 0.0f)) throw py::value_error(std::string(kTolerance));
}

struct GaussNewtonSolver {
    GaussNewtonParams params;
};
struct DlsSolver {
    DlsParams params;
};

// Expects seven values in the order of the Python argument. A quaternion (0, 0, 3, 4) has norm 5
// and becomes (0, 0, 0.6, 0.8). The caller refuses four zeros beforehand, since they give no
// rotation to normalise.
velorin_ik::IkTarget target_of(std::span<const float> t) {
    const float norm = std::sqrt(t[3] * t[3] + t[4] * t[4] + t[5] * t[5] + t[6] * t[6]);
    return {1, {t[3] / norm, t[4] / norm, t[5] / norm, t[6] / norm}, {{t[0], t[1], t[2]}}};
}

// The rows [iterations, residual, q...] of every selected world; run(context,
// initial, base, target, pools) is one solve.
template <class Run>
py::array_t<float> solve_worlds(py::handle ik_model, py::handle data_object, py::handle target_pose, Run&& run) {
    // Type errors come first, then the target's shape, then whether data and chain fit together,
    // and last the target's values. Reordering these lines changes which error a call with several
    // mistakes reports.
    const data::SceneData& data = model::data_argument(data_object);
    // Must stay alive for the whole call, because the target rows are read from it while the
    // worlds are solved.
    const py::array converted = internal::arrays::argument_float_array(target_pose, "target_pose");
    if (!py::isinstance<IkChain>(ik_model)) throw py::type_error(std::string(kNotAnIkChain));
    // The shape first, then the layout.
    constexpr size_t kPose[] = {7};
    data::InputRows targets = data::zipped_rows(data, converted, kPose, "target_pose");
    const IkChain& chain = ik_model.cast<const IkChain&>();
    chain.check_data(data);
    chain.check_movable();
    data::check_finite(data, targets, "target_pose");
    // Goes over every target row before the first solve, so one bad row fails the call as a whole
    // and no world is solved in vain.
    for (size_t k = 0; k < targets.row_count(data); ++k) {
        const auto t = targets.row(k);
        if (t[3] == 0.0f && t[4] == 0.0f && t[5] == 0.0f && t[6] == 0.0f)
            throw py::value_error(fmt::format(fmt::runtime(kZeroQuaternion), "target_pose"));
    }
    // Taken once the arguments are accepted and held until the last world is solved, since the
    // view and the context below both refer to the model.
    internal::borrow::SharedBorrow reading(chain.model().flag);
    const auto ref = chain.view();
    // Holds what the worlds have in common and is built once. What differs from world to world,
    // the start positions and the base transform, is passed separately in solve_one.
    const velorin_ik::ChainContext context{ref.viewer().low_scene(), ref.viewer().apparent(), chain.chain};
    const size_t n = chain.chain.dof_pos_indices.size();
    // Two leading slots for iterations and residual, then the positions: a chain with 7 position
    // coordinates gives rows of 9.
    const std::vector<size_t> item{n + 2};
    auto solve_one = [&](const InstanceState& world, std::span<float> row, std::span<const float> target) {
        auto& pools = velor_utils::mem::mem_pool();
        const auto& positions = world.get<velorin_core::data::DofKinematics>().pos;
        auto initial = pools.take_sized<float>(n);
        // Picks the chain's entries out of the world's full position vector: indices {3, 4} give
        // initial = {pos[3], pos[4]}. The solver works from this copy, so the world keeps its own
        // positions.
        for (size_t i = 0; i < n; ++i) {
            const uint64_t index = chain.chain.dof_pos_indices[i];
            if (index >= positions.size()) velor_utils::fatal(kIndexOutside);
            (*initial)[i] = positions[index];
        }
        const velorin_ik::IkResult result =
            run(context, std::span<const float>(*initial), ref.get_base_link_transform(world), target_of(target), pools);
        // The row has room for exactly n positions after its two leading slots, so the count is
        // tested before the copy.
        if (result.positions->size() != n) velor_utils::fatal(kPositionCount);
        // The count shares a float32 row with the other values; float32 holds whole numbers
        // exactly up to 16777216.
        row[0] = static_cast<float>(result.iterations);
        row[1] = result.residual;
        std::copy(result.positions->begin(), result.positions->end(), row.begin() + 2);
    };
    // One pose serves every world, so the same seven values are handed to each solve instead of
    // being repeated per world.
    if (targets.shared) {
        const auto target = targets.row(0);
        return data::build_ndarray<float>(
            data, item, [&](const InstanceState& world, std::span<float> row) { solve_one(world, row, target); });
    }
    // One target per world: the flat values are cut into pieces of 7 in the order of the selected
    // worlds. With 3 worlds there are 21 values, and the second world gets values 7 to 13.
    return data::build_ndarray2(
        data, item,
        [&](const InstanceState& world, std::span<float> row, std::span<const float> target) {
            solve_one(world, row, target);
        },
        internal::ChunkedSlice({targets.values, 7 * data.selected_count()}, 7));
}

}  // namespace

void register_ik_solvers(py::module_& module) {
    py::class_<GaussNewtonSolver> gauss_newton(module, "GaussNewtonSolver",
                                               "Gauss-Newton inverse kinematics over the worlds of a SceneData.");
    gauss_newton.attr("__module__") = "velorin.ik";
    gauss_newton.def(py::init([](py::handle max_iter, py::handle step_size, py::handle tolerance) {
                         GaussNewtonParams params;
                         params.max_iter = convert::to_unsigned(max_iter, "max_iter");
                         // Python floats are doubles; they are narrowed first and checked
                         // afterwards, so the check sees the very numbers the solver will use.
                         params.step_size = static_cast<float>(convert::to_double(step_size, "step_size"));
                         params.tolerance = static_cast<float>(convert::to_double(tolerance, "tolerance"));
                         check_settings(params.step_size, params.tolerance);
                         return GaussNewtonSolver{params};
                     }),
                     kGaussNewtonInitDoc, py::arg("max_iter") = 100, py::arg("step_size") = 0.5,
                     py::arg("tolerance") = 1e-3);
    gauss_newton.def(
        "solve",
        [](const GaussNewtonSolver& self, py::handle ik_model, py::handle data, py::handle target_pose) {
            // The lambda adds the one thing solve_worlds does not know, the solver function with
            // its settings. self is captured by reference, which is enough because the call
            // finishes before solve returns.
            return solve_worlds(ik_model, data, target_pose,
                                [&](const auto& context, auto initial, const auto& base, const auto& target,
                                    auto& pools) {
                                    return velorin_ik::gauss_newton::gauss_newton_ik(context, initial, base, target,
                                                                                     self.params, pools);
                                });
        },
        kSolveDoc, py::arg("ik_model"), py::arg("data"), py::arg("target_pose"));

    py::class_<DlsSolver> dls(module, "DlsSolver", "Damped-least-squares inverse kinematics over the worlds of a "
                                                   "SceneData.");
    dls.attr("__module__") = "velorin.ik";
    dls.def(py::init([](py::handle max_iter, py::handle step_size, py::handle tolerance, py::handle damping,
                        py::handle adaptive_damping) {
                DlsParams params;
                params.max_iter = convert::to_unsigned(max_iter, "max_iter");
                params.step_size = static_cast<float>(convert::to_double(step_size, "step_size"));
                params.tolerance = static_cast<float>(convert::to_double(tolerance, "tolerance"));
                params.damping = static_cast<float>(convert::to_double(damping, "damping"));
                params.adaptive_damping = convert::to_bool(adaptive_damping, "adaptive_damping");
                check_settings(params.step_size, params.tolerance);
                // Tested here because only this solver has a damping. It must be positive even
                // with adaptive_damping on, and NaN is refused as in check_settings.
                if (!(params.damping > 0.0f)) throw py::value_error(std::string(kDamping));
                return DlsSolver{params};
            }),
            kDlsInitDoc, py::arg("max_iter") = 100, py::arg("step_size") = 0.5, py::arg("tolerance") = 1e-3,
            py::arg("damping") = 1e-3, py::arg("adaptive_damping") = true);
    dls.def(
        "solve",
        [](const DlsSolver& self, py::handle ik_model, py::handle data, py::handle target_pose) {
            return solve_worlds(ik_model, data, target_pose,
                                [&](const auto& context, auto initial, const auto& base, const auto& target,
                                    auto& pools) {
                                    return velorin_ik::damped_least_squares::damped_least_squares_ik(
                                        context, initial, base, target, self.params, pools);
                                });
        },
        kSolveDoc, py::arg("ik_model"), py::arg("data"), py::arg("target_pose"));
}

}  // namespace velorin_py::ik
