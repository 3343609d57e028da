#pragma once
// The CPU reference of the renderer's lit pass for diffuse materials: one ray
// per pixel centre through the same camera, the first triangle hit, the
// normal and texture coordinate interpolated as the rasteriser does, the
// Lambertian term of each light, the tone map and the sRGB encode.

#include <optional>
#include <vector>

#include "velor_pbr/scene.hpp"

namespace velor_pbr::testing {

struct ReferenceObject {
    const MeshData* mesh = nullptr;
    Mat4 transform = Mat4::identity();
    std::array<float, 3> base_color{1.0f, 1.0f, 1.0f};  // linear
    const TextureData* texture = nullptr;                // Rgba8Srgb, sampled bilinearly with repeat
};

RenderedImage reference_image(const std::vector<ReferenceObject>& objects, const std::vector<Light>& lights,
                              const View& view);

// The share of pixels whose channels all lie within tolerance of the other image's.
double share_within(const RenderedImage& a, const RenderedImage& b, int tolerance);

}  // namespace velor_pbr::testing
