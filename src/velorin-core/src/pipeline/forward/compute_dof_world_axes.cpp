#include "velorin_core/pipeline/forward/compute_dof_world_axes.hpp"

namespace velorin_core::pipeline::forward {

// Forward kinematics writes the axes in its own loop, and every graph runs this
// stage after it: the stage is the named point after which the axes are read.
void ComputeDofWorldAxes::run(const RunContext&) {}

}  // namespace velorin_core::pipeline::forward
