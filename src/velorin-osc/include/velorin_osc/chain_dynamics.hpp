#pragma once
// The chain's share of a world's joint-space dynamics: its block of the mass
// matrix and its bias forces, as the world's last step stored them.

#include <span>

#include "velorin_hl/model/view/link_chain.hpp"

namespace velorin_osc::chain_dynamics {

// Row-major n × n (n = the chain's dofs) into `out`; "Type not found: {}" on
// a world never stepped; an index outside the stored block is fatal.
void chain_mass_matrix(const velorin_hl::model::link_chain::LinkChainRef& chain,
                       const velorin_hl::model::view::InstanceState& data, std::span<float> out);
// n values into `out`.
void chain_bias_force(const velorin_hl::model::link_chain::LinkChainRef& chain,
                      const velorin_hl::model::view::InstanceState& data, std::span<float> out);

}  // namespace velorin_osc::chain_dynamics
