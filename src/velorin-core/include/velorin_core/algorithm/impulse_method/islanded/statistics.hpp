#pragma once
// Whole-step solver statistics written into the solve report after all islands are solved.

#include <span>

#include "velorin_core/algorithm/impulse_method/islanded.hpp"

namespace velorin_core::algorithm::impulse_method::islanded {

void write_statistics(std::span<const IslandPartition> partitions, std::span<const IslandSolveResult> results,
                      SolveConstraintsReport& report);

}  // namespace velorin_core::algorithm::impulse_method::islanded
