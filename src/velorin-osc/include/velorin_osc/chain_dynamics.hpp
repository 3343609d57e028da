#pragma once
// The chain's share of a world's joint-space dynamics: its block of the mass
// matrix and its bias forces, as the world's last step stored them.

#include <span>
#include <string_view>

#include "velorin_hl/model/view/link_chain.hpp"

namespace velorin_osc::chain_dynamics {

// The mass-matrix stage writes a world's dynamics on its first step: a user's
// call on a world never stepped fails with this text.
inline constexpr std::string_view kNeverStepped = "the world has never been stepped and holds no mass matrix yet";

// Whether the world holds the dynamics the two readers below need.
bool holds_dynamics(const velorin_hl::model::view::InstanceState& data);

// Row-major n × n (n = the chain's dofs) into `out`; fatal ("Type not found")
// on a world that does not hold its dynamics (holds_dynamics tells), or for
// an index outside the stored block.
void chain_mass_matrix(const velorin_hl::model::link_chain::LinkChainRef& chain,
                       const velorin_hl::model::view::InstanceState& data, std::span<float> out);
// n values into `out`.
void chain_bias_force(const velorin_hl::model::link_chain::LinkChainRef& chain,
                      const velorin_hl::model::view::InstanceState& data, std::span<float> out);

}  // namespace velorin_osc::chain_dynamics
