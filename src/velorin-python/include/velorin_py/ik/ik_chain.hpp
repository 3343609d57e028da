#pragma once
// velorin.ik: IkChain, a link chain of a SceneModel with its per-world
// queries, and the two solvers that move it toward target poses in every
// selected world of a SceneData. velorin.osc takes the same chains.

#include <pybind11/pybind11.h>

#include <span>
#include <string_view>

#include "velorin_hl/model/view/link_chain.hpp"
#include "velorin_py/data/scene_data.hpp"
#include "velorin_py/model/scene_model.hpp"

namespace velorin_py::ik {

inline constexpr std::string_view kNotAnIkChain = "ik_model must be an instance of IkChain";
inline constexpr std::string_view kLinkIndexOutOfBounds = "Index {} out of bounds for chain with {} links";
inline constexpr std::string_view kEndPointSize = "end_point must be a 3-element array";
inline constexpr std::string_view kOffsetSize = "end_effector_offset must be a 7-element array";
inline constexpr std::string_view kZeroQuaternion = "{} holds a quaternion of zero length, which has no orientation";
inline constexpr std::string_view kStepSize = "step_size must be in (0, 1]";
inline constexpr std::string_view kTolerance = "tolerance must be positive";
inline constexpr std::string_view kDamping = "damping must be positive";
// Solving and control need a joint to move; the chain itself may have none.
inline constexpr std::string_view kNoDegreesOfFreedom =
    "the chain to link '{}' has no degrees of freedom: there is nothing to solve or control";

struct IkChain {
    velorin_hl::model::link_chain::LinkChain chain;
    pybind11::object model_object;  // the SceneModel, kept alive with the chain
    std::string end_link;           // as the user named it, for the solvers' messages
    const model::SceneModel& model() const { return model_object.cast<const model::SceneModel&>(); }
    // The chain over its model's named view.
    velorin_hl::model::link_chain::LinkChainRef view() const;
    // RuntimeError (the stepping text) unless data holds worlds of the chain's model.
    void check_data(const data::SceneData& data) const;
    // ValueError (kNoDegreesOfFreedom) for a chain without degrees of freedom.
    void check_movable() const;
};

// The argument as an IkChain; TypeError naming the argument otherwise.
const IkChain& chain_argument(pybind11::handle chain, std::string_view name);

// Creates IkChain, GaussNewtonSolver and DlsSolver in `module` (velorin.ik).
void register_ik(pybind11::module_& module);
void register_ik_solvers(pybind11::module_& module);
// OscSolver in `module` (velorin.osc).
void register_osc(pybind11::module_& module);

}  // namespace velorin_py::ik
