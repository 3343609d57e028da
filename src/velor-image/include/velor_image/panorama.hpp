#pragma once
// The CPU side of turning an equirectangular panorama into the diffuse and
// specular cube maps of image-based lighting: the face and panorama mappings
// the shaders share, the sample sequence, the uniform records as the GPU reads
// them, the fixed pass plan of one job, and a CPU reference of the cube's
// level 0 for checking what the GPU writes.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace velor_image::panorama {

inline constexpr uint32_t kIntermediateSize = 256;
inline constexpr uint32_t kIntermediateLevels = 5;
inline constexpr uint32_t kDiffuseSize = 16;
inline constexpr uint32_t kSpecularLevels = 5;
inline constexpr uint32_t kSampleCount = 256;
inline constexpr uint32_t kDiffuseSourceLevel = 4;
inline constexpr uint32_t kWorkgroupSide = 8;
inline constexpr float kPi = 3.141592653589793f;

struct Vec3 {
    float x, y, z;
};
struct Vec2 {
    float x, y;
};

// Unnormalised direction of (u, v) on a face (+X, -X, +Y, -Y, +Z, -Z); (0, 0, 0) for other faces.
Vec3 face_uv_to_local(uint32_t face, Vec2 uv);
Vec3 face_uv_to_direction(uint32_t face, Vec2 uv);

// u = 0.5 + 0.5 atan2(d.z, -d.x) / pi, v = acos(d.y) / pi: v = 0 is straight up.
Vec2 equirect_uv(Vec3 direction);

// Bilinear fetch from RGBA float texels at (u, v): u wraps around, v clamps at the poles.
std::array<float, 4> sample_equirect(std::span<const float> rgba, uint32_t width, uint32_t height, Vec2 uv);

// Columns tangent, bitangent, n: maps a local vector whose z axis is n to world space.
std::array<Vec3, 3> generate_tbn(Vec3 n);

float radical_inverse_vdc(uint32_t bits);
Vec2 hammersley_2d(uint32_t i, uint32_t n);

// The renderer's perceptual roughness to alpha: clamp to [0.089, 1], squared.
float specular_alpha(float perceptual_roughness);
// Below this alpha the specular filter copies the source along n (level 0 always does).
inline constexpr float kMirrorAlpha = 0.01f;

// Host layout of the shaders' uniform records.
struct FaceUniforms {
    uint32_t face_index;
    uint32_t face_size;
    uint32_t src_width;   // the source width, or the level written in the mip pass
    uint32_t src_height;  // the source height, or 0 in the mip pass
};
static_assert(sizeof(FaceUniforms) == 16);

struct SpecularUniforms {
    uint32_t face_index;
    uint32_t face_size;
    float roughness;
    uint32_t mip_level;
    uint32_t src_face_size;
    uint32_t padding[3];
};
static_assert(sizeof(SpecularUniforms) == 32);

enum class PassKind : uint8_t { Equirect, MipDownsample, DiffuseConvolution, SpecularConvolution };

// One draw or dispatch of a job, in recording order. Render passes write
// (level, face) of the intermediate; compute dispatches write (level, face)
// of the diffuse or specular target with `groups` x `groups` workgroups.
struct PassStep {
    PassKind kind;
    std::string_view pass_label;  // "equirect_to_cubemap", "mip_downsample", "diffuse_convolution", ...
    uint32_t level;
    uint32_t face;
    uint32_t groups;  // 0 for render passes
    FaceUniforms face_uniforms;
    SpecularUniforms specular_uniforms;
};

// The 6 + 24 render steps and 6 + 30 compute steps of one job for a source of this size.
std::vector<PassStep> job_plan(uint32_t source_width, uint32_t source_height);

// Level 0 of one intermediate face as the equirect pass makes it: face_size^2 RGBA floats.
std::vector<float> equirect_to_cube_face(std::span<const float> rgba, uint32_t width, uint32_t height,
                                         uint32_t face, uint32_t face_size);

}  // namespace velor_image::panorama
