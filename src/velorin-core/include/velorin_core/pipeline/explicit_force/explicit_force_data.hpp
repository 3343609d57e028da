#pragma once
// ExplicitForceData: the generalized forces and mass-independent accelerations
// known before the solve, rebuilt every step by BuildExplicitForce.

#include <span>
#include <string_view>
#include <vector>

#include "velor_utils/fatal.hpp"
#include "velor_utils/mem/object.hpp"
#include "velorin_core/data/pipeline_data.hpp"
#include "velorin_core/model/model.hpp"

namespace velorin_core::data {
class InstanceState;
}  // namespace velorin_core::data

namespace velorin_core::pipeline::explicit_force {

class ExplicitForceData final : public data::PipelineDataImpl<ExplicitForceData> {
public:
    static constexpr std::string_view kTypePath = "velorin_core::pipeline::explicit_force::ExplicitForceData";

    std::vector<float> forces;         // per dof
    std::vector<float> accelerations;  // per dof, applied independently of mass
};

inline constexpr const char* kDofOutOfRange = "index out of bounds: dof beyond the explicit force vector";

// target[dof] += value, with the dof checked against the vector.
inline void add_to_dof(std::span<float> target, uint64_t dof, float value) {
    if (dof >= target.size()) velor_utils::fatal(kDofOutOfRange);
    target[dof] += value;
}

struct ExplicitForceContext {
    const model::Model& model;
    velor_utils::mem::ObjectPools& pools;
    data::InstanceState& data;
    data::PipelineData& pipeline;
    std::span<float> forces;
    std::span<float> accelerations;
};

}  // namespace velorin_core::pipeline::explicit_force
