#pragma once
// The flat buffers of a batch's outputs in the render world. The renderer's
// batch pass already rewrites each output texture into one flat buffer a
// frame (world after world, row after row, channels interleaved: a C-ordered
// [T^2, t, t, c] block of 32-bit values, velor_pbr::outputs::BatchOutputLayout)
// and reads it back; the render plug-in keeps that frame's copy here, by
// output index, for code that wants the worlds' images on the CPU. The
// device copy of the same buffer goes into the output's exported buffer when
// an export of its size exists (render_utils::ExportBuffersPlugin).

#include <cstddef>
#include <map>
#include <string_view>
#include <vector>

#include "velor_app/app.hpp"
#include "velor_pbr/outputs/batch_output.hpp"

namespace render_toolkit::batch_render::linearization {

struct LinearizedOutput {
    velor_app::Entity camera;  // the batched camera (main world)
    velor_pbr::outputs::BatchOutputLayout layout;
    std::vector<float> data;  // layout.elements() values, colours in [0, 1]
};

// Render world: this frame's flat buffer of every drawn output, by output index.
struct LinearizedOutputs {
    std::map<size_t, LinearizedOutput> outputs;
};

class LinearComputePlugin final : public velor_app::Plugin {
public:
    std::string_view name() const override { return "render_toolkit::batch_render::LinearComputePlugin"; }
    void build(velor_app::App& app) override {
        if (app.render() != nullptr) app.render()->world().init_resource<LinearizedOutputs>();
    }
};

}  // namespace render_toolkit::batch_render::linearization
