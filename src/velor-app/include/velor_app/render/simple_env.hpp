#pragma once
// A uniform-colour image-based light for 3D cameras without one of their
// own: while SimpleEnvConfig is enabled every such camera gets an
// environment light over two small cubes that the GPU fills with the linear
// colour, only after something changed (SimpleEnvModified); disabling takes
// the added lights away again and keeps the cubes.

#include <array>
#include <string_view>

#include "velor_app/app.hpp"
#include "velor_app/render/backend.hpp"
#include "velor_app/render/components.hpp"

namespace velor_app::render {

struct SimpleEnvConfig {
    std::array<float, 4> color{0.0423f, 0.0423f, 0.0423f, 1.0f};
    float intensity = 2000.0f;
    bool enabled = false;
};

struct SimpleEnvModified {
    ModifiedFlag flag;
};

// The two cubes; in the render world the default image's id until the main world made them.
struct SimpleEnvResources {
    ImageHandle diffuse;
    ImageHandle specular;
};
SimpleEnvResources simple_env_placeholders();

// Marks the cameras whose environment light this module added.
struct SimpleEnvLight {};

// The colour last uploaded into the uniform buffer "simple_env_uniform" (render world).
struct SimpleEnvUniformBuffer {
    std::array<float, 4> color;
};
// The bind group "simple_env_bind_group" over that buffer.
struct SimpleEnvBindGroup {
    std::array<float, 4> color;
};

inline constexpr std::array<std::string_view, 2> kSimpleEnvPipelines = {"env_diffuse_pipeline",
                                                                        "env_specular_pipeline"};

velor_image::ImageAsset simple_env_diffuse_cube();   // 32 x 32 x 6, 1 level, zeros
velor_image::ImageAsset simple_env_specular_cube();  // 64 x 64 x 6, 5 levels, no CPU pixels

class SimpleEnvPlugin final : public Plugin {
public:
    std::string_view name() const override { return "velor_app::render::SimpleEnvPlugin"; }
    void build(App& app) override;
    void finish(App& app) override;
};

}  // namespace velor_app::render
