/*
 * Exposes a chain of one-dof joints of a compiled model to Python and reads its state, Jacobians
 * and dynamics out of the worlds of a SceneData. make_chain turns the Python arguments into an
 * IkChain that also holds the model object. The per-world getters all meet in per_world, which
 * checks the data, takes a shared borrow of the model and lets a fill function write one row per
 * selected world. Jacobians and dynamics are read from results an earlier run stored in the data,
 * so check_stored comes before any row is filled. register_ik binds the class first and the
 * solvers last.
 */
#include "velorin_py/ik/ik_chain.hpp"

#include <fmt/format.h>
#include <pybind11/numpy.h>

#include <cmath>
#include <stdexcept>

#include "velorin_core/data/kinematics.hpp"
#include "velorin_core/pipeline/inertia_force/inertia_matrix_bias_force.hpp"
#include "velorin_osc/chain_dynamics.hpp"
#include "velorin_py/data/pass_results.hpp"
#include "velorin_py/internal/arrays.hpp"
#include "velorin_py/internal/borrow.hpp"
#include "velorin_py/internal/convert.hpp"
#include "velorin_py/model/element_view.hpp"

namespace py = pybind11;

namespace velorin_py::ik {

namespace {

using velorin_core::data::InstanceState;
using velorin_core::pipeline::inertia_force::InertiaMatrixBiasForce;
using velorin_hl::model::link_chain::LinkChainBuilder;
using velorin_hl::model::link_chain::LinkChainRef;
using velorin_hl::model::view::Pose;

// Both texts go to velor_utils::fatal, not to a Python argument error: a size mismatch here means
// the chain service and the getter's shape disagree, which no caller input should cause.
constexpr std::string_view kRowLength = "row length differs from the chain's values";
constexpr std::string_view kShortRow = "row shorter than the Jacobian";

// Signature, a line of two dashes, then the text: the layout CPython reads a __text_signature__
// from. The defaults written here are separate from the py::arg defaults in register_ik, so a
// change must be made in both places.
constexpr const char* kInitDoc =
    "__init__(self, model, end_link, start_link=None, end_effector_offset=None)\n--\n\n"
    "The chain of one-dof joints from start_link (or the root of end_link's body) to end_link.\n\n"
    "Args:\n"
    "    model (SceneModel): The compiled model.\n"
    "    end_link (str): The name of the chain's last link.\n"
    "    start_link (str | None): The name of the chain's first link; None starts at the root.\n"
    "    end_effector_offset (array-like | None): The end effector's pose [x, y, z, qx, qy, qz, qw] in the\n"
    "        end link's frame; the quaternion is normalised.\n\n"
    "Raises:\n"
    "    RuntimeError: If the chain cannot be built (a link not found, a start link that is not an\n"
    "        ancestor, a joint of more than one dof).\n"
    "    ValueError: If end_effector_offset does not hold 7 finite values or its quaternion has zero length.";

pybind11::object link_object(const IkChain& self, uint64_t link) {
    // The model's own Link objects, one per named link.
    return py::reinterpret_borrow<py::object>(self.model_object.attr("links"))[py::int_(link)];
}

// Pose [x, y, z, qx, qy, qz, qw] with its quaternion normalised; ValueError for a zero quaternion.
Pose offset_argument(py::handle value) {
    // v is a view into values, so values has to stay in scope until the Pose is built. The size
    // test comes first because the code below indexes v[3] to v[6] directly.
    const internal::arrays::FloatValues values(value, "end_effector_offset");
    const auto v = values.values();
    if (v.size() != 7) throw py::value_error(std::string(kOffsetSize));
    values.check_finite();
    // Example: a quaternion (0, 0, 0, 2) has norm 2 and is stored as (0, 0, 0, 1). A zero norm has
    // to be refused before the division, which would otherwise fill the pose with NaN.
    const float norm = std::sqrt(v[3] * v[3] + v[4] * v[4] + v[5] * v[5] + v[6] * v[6]);
    if (norm == 0.0f) throw py::value_error(fmt::format(fmt::runtime(kZeroQuaternion), "end_effector_offset"));
    // Pose is initialised with the rotation first and the translation second, the reverse of the
    // argument's layout.
    return {{v[3] / norm, v[4] / norm, v[5] / norm, v[6] / norm}, {{v[0], v[1], v[2]}}};
}

// Factory behind IkChain.__init__. The arguments are taken as plain handles and converted here, so
// a failed conversion is reported under the argument's own name. All of them are converted before
// the model is borrowed.
IkChain make_chain(py::object model_object, py::handle end_link, py::handle start_link, py::handle offset) {
    const model::SceneModel& model = model::model_argument(model_object);
    std::string end = convert::to_string(end_link, "end_link");
    std::optional<std::string> start;
    if (!start_link.is_none()) start = convert::to_string(start_link, "start_link");
    std::optional<Pose> pose;
    if (!offset.is_none()) pose = offset_argument(offset);
    // Held until the function returns, so it covers both the viewer's creation and the walk
    // through the model in build.
    internal::borrow::SharedBorrow reading(model.flag);
    auto viewer = velorin_hl::model::view::SceneTreeViewer::create(model.model);
    if (!viewer) throw std::runtime_error(viewer.error());
    // start is moved because it is not needed again; end is passed as a copy because the IkChain
    // keeps it for the error text of check_movable.
    auto chain = LinkChainBuilder{end, std::move(start), pose}.build(*viewer);
    if (!chain) throw std::runtime_error(chain.error().display());
    // The Python model object moves into the chain, which thereby holds a reference to it. The
    // model reference used above therefore stays valid as long as the chain lives.
    return IkChain{std::move(*chain), std::move(model_object), std::move(end)};
}

// What a row is read from, in every selected world, or RuntimeError: the dof
// axes of a step or forward-kinematics run for the Jacobians, the mass matrix
// and bias forces a step stores (forward kinematics alone stores none) for the
// dynamics getters. The rows of a chain without dofs read nothing.
enum class Reads { State, DofAxes, MassMatrix };

// Guards the getters that read stored results. Reads::State passes with no further test, since
// positions, velocities and poses are not tied here to an earlier step.
void check_stored(const IkChain& self, const data::SceneData& data, Reads reads) {
    // With no velocity coordinates a Jacobian has shape (6, 0) and a mass matrix (0, 0), so such a
    // chain gives an empty result even on data that was never stepped.
    if (self.chain.dof_vel_indices.empty()) return;
    if (reads == Reads::DofAxes) data::require_dof_axes(data);
    if (reads == Reads::MassMatrix)
        data::require_in_selected_worlds<InertiaMatrixBiasForce>(data, velorin_osc::chain_dynamics::kNeverStepped);
}

// A getter of one row per selected world: fill(ref, world, row), once every
// selected world holds what the rows are read from.
template <class Fill>
py::array_t<float> per_world(const IkChain& self, py::handle data_object, std::vector<size_t> item, Fill&& fill,
                             Reads reads) {
    // The order matters: first that the object is a SceneData, then that it fits this chain's
    // model, and only then what its worlds have stored. The later checks and the fill apply the
    // chain's indices, which mean something only for its own model.
    const data::SceneData& data = model::data_argument(data_object);
    self.check_data(data);
    check_stored(self, data, reads);
    internal::borrow::SharedBorrow reading(self.model().flag);
    // One view serves every world of the call. It is made after the borrow is taken, and the
    // borrow lasts until the array is complete.
    const LinkChainRef ref = self.view();
    // item is the shape of one world's block and row is that block laid out flat: {6, 7} gives 42
    // floats, which fill must write in row-major order.
    return data::build_ndarray<float>(data, item,
                                      [&](const InstanceState& world, std::span<float> row) { fill(ref, world, row); });
}

// The size test guards the copy, which runs to the end of values and would write into the next
// world's row, or past the array, if values were longer. A shorter one would leave part of the row
// unset.
void copy_values(const std::vector<float>& values, std::span<float> row) {
    if (values.size() != row.size()) velor_utils::fatal(kRowLength);
    std::copy(values.begin(), values.end(), row.begin());
}

// The chain service's columns written row-major: element (r, c) at r·n + c.
void write_jacobian(const velorin_hl::model::link_chain::Jacobian& jac, std::span<float> row) {
    // The column count comes from the Jacobian and not from the row, so the row is tested before
    // anything is written. With n = 3, element (2, 1) lands at 2·3 + 1 = 7, and the row must hold
    // at least 18 floats.
    const size_t n = jac.columns;
    if (row.size() < 6 * n) velor_utils::fatal(kShortRow);
    for (size_t r = 0; r < 6; ++r)
        for (size_t c = 0; c < n; ++c) row[r * n + c] = jac(r, c);
}

}  // namespace

// Builds a new view on each call from the stored chain and a viewer of the model. Callers here and
// in the solvers take the model's shared borrow first and keep it while they use the view.
LinkChainRef IkChain::view() const {
    return LinkChainRef(chain, model::viewer_of(model()));
}

// Has to pass before the chain's indices are applied to a world of data.
void IkChain::check_data(const data::SceneData& data) const { model().validate_data(data); }


// Called by the solvers, which have nothing to solve for without coordinates. The getters do not
// call it and return rows of zero width for such a chain. Both the position list and the dof count
// must be non-zero.
void IkChain::check_movable() const {
    if (chain.dof_pos_indices.empty() || chain.dof_count() == 0)
        throw py::value_error(fmt::format(fmt::runtime(kNoDegreesOfFreedom), end_link));
}

// The type is tested before the cast so that the error names the argument and the class that was
// passed. The returned reference points into the Python object, so the caller must keep that
// object alive while using it.
const IkChain& chain_argument(py::handle chain, std::string_view name) {
    if (!py::isinstance<IkChain>(chain))
        convert::throw_argument_error(
            name, fmt::format(fmt::runtime(convert::kCantExtract), convert::type_name(chain), "IkChain"));
    return chain.cast<const IkChain&>();
}

void register_ik(py::module_& module) {
    py::class_<IkChain> cls(module, "IkChain",
                            "A chain of one-dof joints of a SceneModel between two links, with its per-world "
                            "joint state, end-effector pose, velocity and Jacobians, and its share of the mass "
                            "matrix and bias forces.");
    // Makes Python report the class as velorin.ik.IkChain, whatever the module passed in is
    // called.
    cls.attr("__module__") = "velorin.ik";
    cls.def(py::init(&make_chain), kInitDoc, py::arg("model"), py::arg("end_link"), py::arg("start_link") = py::none(),
            py::arg("end_effector_offset") = py::none());
    cls.def_property_readonly(
        "num_links", [](const IkChain& self) { return self.chain.links.size(); },
        "int: The number of links in the chain.");
    cls.def_property_readonly(
        "num_dof_pos", [](const IkChain& self) { return self.chain.dof_pos_indices.size(); },
        "int: The number of position coordinates of the chain.");
    cls.def_property_readonly(
        "num_dof_vel", [](const IkChain& self) { return self.chain.dof_vel_indices.size(); },
        "int: The number of velocity coordinates of the chain.");
    cls.def(
        "get_link",
        [](const IkChain& self, py::handle index) {
            // The index is unsigned, so one upper bound is enough. With 3 links, 2 is the last
            // valid index and 3 raises IndexError.
            const uint64_t i = convert::to_unsigned(index, "index");
            if (i >= self.chain.links.size())
                throw py::index_error(fmt::format(fmt::runtime(kLinkIndexOutOfBounds), i, self.chain.links.size()));
            // Two steps: the position in the chain gives the model's link index, and that index
            // picks the object from the model's own list.
            return link_object(self, self.chain.links[i]);
        },
        "get_link(self, index)\n--\n\nThe model's Link of the chain's index-th link (0 = first).\n\n"
        "Raises:\n    IndexError: If index is not below num_links.",
        py::arg("index"));

    // Adds one per-world method to the class. The inner lambda copies item_of, fill and reads
    // because Python calls it long after register_ik has returned; cls is captured by reference
    // because it is used only during registration. item_of runs at each call, since the block's
    // shape depends on the chain.
    auto getter = [&cls](const char* name, const char* doc, auto item_of, auto fill, Reads reads = Reads::State) {
        cls.def(
            name,
            [item_of, fill, reads](const IkChain& self, py::handle data) {
                return per_world(self, data, item_of(self), fill, reads);
            },
            doc, py::arg("data"));
    };
    // Positions and velocities are counted from separate index lists, so each getter has to use
    // the shape that matches the list its values come from. The Jacobian's columns follow the
    // velocity list.
    auto n_pos = [](const IkChain& self) { return std::vector<size_t>{self.chain.dof_pos_indices.size()}; };
    auto n_vel = [](const IkChain& self) { return std::vector<size_t>{self.chain.dof_vel_indices.size()}; };
    auto jac_shape = [](const IkChain& self) { return std::vector<size_t>{6, self.chain.dof_vel_indices.size()}; };
    getter(
        "get_dof_pos", "get_dof_pos(self, data)\n--\n\nThe chain's joint positions, shape (*data.shape, num_dof_pos).",
        n_pos, [](const LinkChainRef& ref, const InstanceState& world, std::span<float> row) {
            copy_values(ref.get_joint_pos(world), row);
        });
    getter(
        "get_dof_vel", "get_dof_vel(self, data)\n--\n\nThe chain's joint velocities, shape (*data.shape, num_dof_vel).",
        n_vel, [](const LinkChainRef& ref, const InstanceState& world, std::span<float> row) {
            copy_values(ref.get_joint_vel(world), row);
        });
    getter(
        "get_end_effector_pose",
        "get_end_effector_pose(self, data)\n--\n\nThe end effector's world pose [x, y, z, qx, qy, qz, qw], shape "
        "(*data.shape, 7).",
        [](const IkChain&) { return std::vector<size_t>{7}; },
        [](const LinkChainRef& ref, const InstanceState& world, std::span<float> row) {
            // Named fields are copied out one by one to get translation first and w last, the same
            // layout make_chain accepts for the offset.
            const Pose pose = ref.get_end_effector_pose(world);
            const float values[7] = {pose.translation[0], pose.translation[1], pose.translation[2], pose.rotation.x,
                                     pose.rotation.y,     pose.rotation.z,     pose.rotation.w};
            std::copy(std::begin(values), std::end(values), row.begin());
        });
    getter(
        "get_end_effector_vel",
        "get_end_effector_vel(self, data)\n--\n\nThe end link's world velocity (angular, then linear; the "
        "end-effector offset does not enter), shape (*data.shape, 6).",
        [](const IkChain&) { return std::vector<size_t>{6}; },
        [](const LinkChainRef& ref, const InstanceState& world, std::span<float> row) {
            const auto vel = ref.get_end_effector_vel(world);
            std::copy(vel.begin(), vel.end(), row.begin());
        });
    getter(
        "get_end_effector_jac",
        "get_end_effector_jac(self, data)\n--\n\nThe Jacobian of the end-effector point (angular rows first) from "
        "the dof axes of the last step or forward-kinematics run, shape (*data.shape, 6, num_dof_vel).\n\n"
        "Raises:\n    RuntimeError: If a world has been neither stepped nor run through forward kinematics.",
        jac_shape, [](const LinkChainRef& ref, const InstanceState& world, std::span<float> row) {
            write_jacobian(ref.get_end_effector_jac(world), row);
        },
        Reads::DofAxes);
    getter(
        "get_inertia_matrix",
        "get_inertia_matrix(self, data)\n--\n\nThe joint-space inertia on the chain's dofs as the last step stored "
        "it, shape (*data.shape, num_dof_vel, num_dof_vel).\n\nRaises:\n    RuntimeError: If a world has never "
        "been stepped (forward_kinematic alone stores no mass matrix).",
        [](const IkChain& self) {
            // A square block: 7 velocity coordinates give 49 floats per world. chain_mass_matrix
            // writes straight into that block, so no size check by copy_values takes place.
            const size_t n = self.chain.dof_vel_indices.size();
            return std::vector<size_t>{n, n};
        },
        [](const LinkChainRef& ref, const InstanceState& world, std::span<float> row) {
            velorin_osc::chain_dynamics::chain_mass_matrix(ref, world, row);
        },
        Reads::MassMatrix);
    getter(
        "get_bias_force",
        "get_bias_force(self, data)\n--\n\nThe joint-space bias force on the chain's dofs as the last step stored "
        "it, shape (*data.shape, num_dof_vel).\n\nRaises:\n    RuntimeError: If a world has never been "
        "stepped (forward_kinematic alone stores no bias forces).",
        n_vel,
        [](const LinkChainRef& ref, const InstanceState& world, std::span<float> row) {
            velorin_osc::chain_dynamics::chain_bias_force(ref, world, row);
        },
        Reads::MassMatrix);
    cls.def(
        "get_end_point_jac",
        [](const IkChain& self, py::handle data, py::handle end_point) {
            // The result is dropped on purpose: this call makes a wrong data object fail before
            // end_point is looked at. per_world converts data again for its own use.
            model::data_argument(data);
            const internal::arrays::FloatValues values(end_point, "end_point");
            if (values.values().size() != 3) throw py::value_error(std::string(kEndPointSize));
            // The three numbers are copied into a value that the fill lambda captures, so the same
            // point, fixed in the end link's frame, is used for every world.
            const korvane_math::Vec3 point{{values.values()[0], values.values()[1], values.values()[2]}};
            return per_world(self, data, {6, self.chain.dof_vel_indices.size()},
                             [point](const LinkChainRef& ref, const InstanceState& world, std::span<float> row) {
                                 write_jacobian(ref.get_end_point_jac(world, point), row);
                             },
                             Reads::DofAxes);
        },
        "get_end_point_jac(self, data, end_point)\n--\n\nThe Jacobian of a point given in the end link's frame, "
        "shape (*data.shape, 6, num_dof_vel).\n\nRaises:\n    ValueError: If end_point does not hold 3 values.\n"
        "    RuntimeError: If a world has been neither stepped nor run through forward kinematics.",
        py::arg("data"), py::arg("end_point"));

    // Adds the solver classes to the same module; their solve methods accept only the IkChain
    // class bound above.
    register_ik_solvers(module);
}

}  // namespace velorin_py::ik
