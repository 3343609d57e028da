#pragma once
// Hinge links and stepping models built straight from LowPhySceneBuilder, for
// the benchmarks and the demo (the model compiler is not involved).

#include <utility>

#include "korvane_math/spatial/spatial_inertia.hpp"
#include "korvane_math/spatial/transform.hpp"
#include "velorin_core/model/model.hpp"
#include "velorin_core/model/options.hpp"
#include "velorin_core/model/scene_builder.hpp"
#include "velorin_hl/pipeline/pipeline_builder.hpp"

namespace velorin_bench {

// A hinge about `axis` at `offset` in its parent, with a body of `mass` whose
// centre of mass is `com` and whose principal inertia about it is `diagonal`.
inline velorin_core::model::LowLinkDesc hinge_link(uint64_t parent, const korvane_math::Vec3& axis,
                                                   const korvane_math::Vec3& offset, float mass,
                                                   const korvane_math::Vec3& com, const korvane_math::Vec3& diagonal) {
    velorin_core::model::LowLinkDesc link;
    link.parent = parent;
    link.type = velorin_core::model::JointType::Hinge;
    link.axis = axis;
    link.local_transform = korvane_math::spatial::PluckerTransform{korvane_math::Mat3::identity(), offset};
    link.inertia = korvane_math::spatial::RigidBodyInertia::from_com(
        mass, com, korvane_math::SymMat3{{diagonal[0], 0.0f, 0.0f, diagonal[1], 0.0f, diagonal[2]}});
    return link;
}

// A model holding `options`, the builder's scene and the compiled default stage graphs.
inline velorin_core::model::Model stepping_model(const velorin_core::model::Options& options,
                                                 velorin_core::model::LowPhySceneBuilder&& builder) {
    velorin_core::model::Model model;
    model.add_module(options);
    velorin_core::model::install_scene(model, std::move(builder));
    model.add_module(velorin_hl::pipeline::PipelineBuilder().finish());
    return model;
}

}  // namespace velorin_bench
