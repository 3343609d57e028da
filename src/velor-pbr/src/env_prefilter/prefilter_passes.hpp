#pragma once
// The image-based light's two cubes made from an equirectangular panorama on
// the device, in the fixed plan of one job (velor_image::panorama::job_plan):
// render passes turn the panorama into a 256 x 256, five-level rgba16float
// intermediate cube (level 0, then each level from the one above), compute
// passes convolve it into the diffuse cube (16 x 16) and the specular cube
// (256 x 256, five levels, perceptual roughness level x 0.25). Pipelines and
// set layouts are made once; the intermediate, views and sets live for one job.
// A job is recorded into the commands of the frame that runs it first, not
// submitted on its own.

#include <functional>
#include <memory>

#include "velor_gpu/caches.hpp"
#include "velor_gpu/device.hpp"
#include "velor_gpu/resources.hpp"
#include "velor_utils/result.hpp"

namespace velor_pbr::env_prefilter {

inline constexpr VkFormat kCubeFormat = VK_FORMAT_R16G16B16A16_SFLOAT;

// A cube of rgba16float faces, sampled by fragment shaders and used as `usage` besides.
inline velor_gpu::ImageDesc cube_desc(uint32_t side, uint32_t levels, VkImageUsageFlags usage) {
    return velor_gpu::ImageDesc{.width = side, .height = side, .mip_levels = levels, .layers = 6,
                                .format = kCubeFormat, .usage = usage | VK_IMAGE_USAGE_SAMPLED_BIT, .cube = true};
}

struct Cubes {
    velor_gpu::Image diffuse;   // cube, 16 x 16, one level
    velor_gpu::Image specular;  // cube, 256 x 256, five levels
};

// Records the commands that write both cubes of a job into `commands`: the
// targets readable by fragment shaders once that work has run. It owns what
// the job reads; drop it only after the work has run.
using CubeRecording =
    std::function<void(VkCommandBuffer commands, const velor_gpu::Image& diffuse, const velor_gpu::Image& specular)>;

// A job's two target cubes, not yet written, and the recording that writes them.
struct CubeJob {
    Cubes cubes;
    CubeRecording record;
};

class Passes {
public:
    // Fails when the device can neither render to nor store rgba16float
    // images, or a shader does not compile.
    static velor_utils::Result<std::unique_ptr<Passes>> create(velor_gpu::Device& device,
                                                               const velor_gpu::ShaderLibrary& shaders,
                                                               velor_gpu::PipelineCache& pipelines,
                                                               velor_gpu::SetLayoutCache& set_layouts,
                                                               velor_gpu::SamplerCache& samplers);
    ~Passes();
    Passes(const Passes&) = delete;
    Passes& operator=(const Passes&) = delete;

    // One job for `panorama` (2D, float texels, readable by fragment
    // shaders), which the job keeps until it is dropped.
    CubeJob job(velor_gpu::Image&& panorama);

private:
    struct Impl;
    explicit Passes(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace velor_pbr::env_prefilter
