#pragma once
// What the render world's job systems need from the renderer: whether a
// pipeline has compiled and an image has reached the GPU, and the recording
// of the jobs themselves. The renderer installs its implementation as the
// render-world resource RenderBackendRef; without one no job is recorded.

#include <array>
#include <memory>
#include <string_view>

#include "velor_app/asset/handle.hpp"
#include "velor_image/image.hpp"

namespace velor_app::render {

struct PendingEnvEntry;

class RenderBackend {
public:
    virtual ~RenderBackend() = default;
    virtual bool pipeline_ready(std::string_view label) const = 0;
    virtual bool image_prepared(const asset::UntypedAssetId& image) const = 0;
    // The prefilter passes of one job (velor_image::panorama::job_plan) on this frame's encoder.
    virtual void record_env_prefilter(const PendingEnvEntry& job) = 0;
    // Every face and level of both cubes filled with one colour (6 diffuse, 30 specular passes).
    virtual void record_simple_env(const asset::UntypedAssetId& diffuse, const asset::UntypedAssetId& specular,
                                   const std::array<float, 4>& color) = 0;
};

struct RenderBackendRef {
    std::shared_ptr<RenderBackend> backend;
};

}  // namespace velor_app::render
