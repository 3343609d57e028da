/*
 * Hands the model's scene and the instance's mutable inertia and bias result to write_every_block,
 * which does all the work of this step.
 */
#include "velorin_core/pipeline/inertia_force/write_every_mass_block.hpp"

#include "velorin_core/data/instance_state.hpp"
#include "velorin_core/model/scene.hpp"
#include "velorin_core/pipeline/inertia_force/inertia_matrix_bias_force.hpp"

namespace velorin_core::pipeline::inertia_force {

void WriteEveryMassBlock::run(const RunContext& context) {
    write_every_block(context.model.get<model::LowPhyScene>(), context.data.query<InertiaMatrixBiasForce&>());
}

}  // namespace velorin_core::pipeline::inertia_force
