#pragma once
// Prefilter jobs: an equirectangular panorama into the diffuse and specular
// cubes of image-based lighting, once. A producer puts the job into the main
// world's PendingEnvPrefilter; the extract step moves the newest job into the
// render world, where the pass records it as soon as its sampler, the four
// pipelines and the three images are ready, then retires it. A job whose
// source failed to load is dropped with one warning naming the source.

#include <array>
#include <optional>
#include <string_view>

#include "velor_app/app.hpp"
#include "velor_app/render/backend.hpp"
#include "velor_app/render/components.hpp"

namespace velor_app::render {

struct PendingEnvEntry {
    ImageHandle source;    // 2D, float samples
    ImageHandle diffuse;   // 16 x 16, 6 layers, rgba16float
    ImageHandle specular;  // 256 x 256, 6 layers, 5 levels, rgba16float
};

struct PendingEnvPrefilter {
    std::optional<PendingEnvEntry> entry;
};

struct EnvPrefilterModified {
    ModifiedFlag flag;
};

// Only the render world's copy is read.
struct EnvPrefilterSettings {
    bool repeat_every_frame = false;
};

// The sampler of the downsample and convolution passes.
struct EnvPrefilterBindGroups {
    velor_image::Sampler sampler;
};
velor_image::Sampler env_prefilter_sampler();

// The pipelines a job waits for, in the order they are checked.
inline constexpr std::array<std::string_view, 4> kEnvPrefilterPipelines = {
    "env_prefilter_equirect", "env_prefilter_mip_downsample", "env_prefilter_diffuse", "env_prefilter_specular"};

inline constexpr const char* kProcessedEntry = "env_prefilter: processed entry";
inline constexpr std::string_view kEnvPrefilterTarget = "render_toolkit::env_prefilter";

// The two target cubes of a job, made by the producer (render world only, no CPU pixels).
velor_image::ImageAsset prefilter_diffuse_target();
velor_image::ImageAsset prefilter_specular_target();

class EnvPrefilterPlugin final : public Plugin {
public:
    std::string_view name() const override { return "velor_app::render::EnvPrefilterPlugin"; }
    void build(App& app) override;
    void finish(App& app) override;
};

}  // namespace velor_app::render
