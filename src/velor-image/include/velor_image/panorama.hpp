#pragma once
// The CPU side of turning an equirectangular panorama into the diffuse and
// specular cube maps of image-based lighting: the face and panorama mappings
// the shaders share, the sample sequence, the uniform records as the GPU reads
// them, the fixed pass plan of one job, and a CPU reference of the cube's
// level 0 for checking what the GPU writes.

#include <algorithm>
#include <array>
#include <cmath>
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

// The per-texel programs of the downsample and convolution passes, over a
// cube sampler `sample(direction, level) -> std::array<float, 4>` (linear,
// clamp-to-edge, levels continuous). The renderer's shaders compute the same.
using Rgba = std::array<float, 4>;

// Level m of the intermediate from the single level above it (sampled at level 0).
template <class Sample>
Rgba downsample_texel(const Sample& level_above, const FaceUniforms& u, Vec2 uv);
// Mean of 256 cosine-weighted samples of level 4 around the texel's direction.
template <class Sample>
Rgba diffuse_texel(const Sample& intermediate, const SpecularUniforms& u, uint32_t x, uint32_t y);
// GGX-prefiltered radiance; below kMirrorAlpha a copy along the texel's direction at level 0.
template <class Sample>
Rgba specular_texel(const Sample& intermediate, const SpecularUniforms& u, uint32_t x, uint32_t y);

// Level 0 of one intermediate face as the equirect pass makes it: face_size^2 RGBA floats.
std::vector<float> equirect_to_cube_face(std::span<const float> rgba, uint32_t width, uint32_t height,
                                         uint32_t face, uint32_t face_size);

namespace detail {
inline Vec3 add(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 scale(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 normalized(Vec3 v) {
    const float length = std::sqrt(dot(v, v));
    return length == 0.0f ? v : scale(v, 1.0f / length);
}
inline Vec3 to_world(const std::array<Vec3, 3>& tbn, Vec3 local) {
    return add(add(scale(tbn[0], local.x), scale(tbn[1], local.y)), scale(tbn[2], local.z));
}
inline Vec3 texel_direction(uint32_t face, uint32_t x, uint32_t y, uint32_t face_size) {
    const float side = static_cast<float>(face_size);
    return face_uv_to_direction(face, {(static_cast<float>(x) + 0.5f) / side, (static_cast<float>(y) + 0.5f) / side});
}
}  // namespace detail

template <class Sample>
Rgba downsample_texel(const Sample& level_above, const FaceUniforms& u, Vec2 uv) {
    static constexpr Vec2 kRing[8] = {{-0.707f, -0.707f}, {0.707f, -0.707f}, {-0.707f, 0.707f}, {0.707f, 0.707f},
                                      {0.0f, -1.0f},      {-1.0f, 0.0f},     {1.0f, 0.0f},      {0.0f, 1.0f}};
    const float level = static_cast<float>(u.src_width);
    const float spread = (10.0f - level) * 0.5f * (1.0f / static_cast<float>(u.face_size));
    const Vec3 d = face_uv_to_direction(u.face_index, uv);
    const std::array<Vec3, 3> tbn = generate_tbn(d);
    Rgba centre = level_above(d, 0.0f);
    float sum[3] = {centre[0], centre[1], centre[2]};
    for (const Vec2& o : kRing) {
        const Vec3 at = detail::add(d, detail::add(detail::scale(tbn[0], o.x * spread), detail::scale(tbn[1], o.y * spread)));
        const Rgba tap = level_above(at, 0.0f);
        for (int c = 0; c < 3; ++c) sum[c] += 0.375f * tap[c];
    }
    return {sum[0] * 0.25f, sum[1] * 0.25f, sum[2] * 0.25f, 1.0f};
}

template <class Sample>
Rgba diffuse_texel(const Sample& intermediate, const SpecularUniforms& u, uint32_t x, uint32_t y) {
    const Vec3 n = detail::texel_direction(u.face_index, x, y, u.face_size);
    const std::array<Vec3, 3> tbn = generate_tbn(n);
    float sum[3] = {0.0f, 0.0f, 0.0f};
    for (uint32_t i = 0; i < kSampleCount; ++i) {
        const Vec2 xi = hammersley_2d(i, kSampleCount);
        const float phi = 2.0f * kPi * xi.x;
        const float cos_theta = std::sqrt(1.0f - xi.y);
        const float sin_theta = std::sqrt(1.0f - cos_theta * cos_theta);
        const Vec3 local = detail::normalized({sin_theta * std::cos(phi), sin_theta * std::sin(phi), cos_theta});
        const Rgba s = intermediate(detail::to_world(tbn, local), static_cast<float>(kDiffuseSourceLevel));
        for (int c = 0; c < 3; ++c) sum[c] += s[c];
    }
    const float n_inv = 1.0f / static_cast<float>(kSampleCount);
    return {sum[0] * n_inv, sum[1] * n_inv, sum[2] * n_inv, 1.0f};
}

template <class Sample>
Rgba specular_texel(const Sample& intermediate, const SpecularUniforms& u, uint32_t x, uint32_t y) {
    constexpr float kInversePi = 0.31830988618379f;
    const Vec3 n = detail::texel_direction(u.face_index, x, y, u.face_size);
    const float alpha = specular_alpha(u.roughness);
    if (alpha < kMirrorAlpha) {
        Rgba mirror = intermediate(n, 0.0f);
        mirror[3] = 1.0f;
        return mirror;
    }
    const std::array<Vec3, 3> tbn = generate_tbn(n);
    const float texel_solid_angle =
        4.0f * kPi / (6.0f * static_cast<float>(u.src_face_size) * static_cast<float>(u.src_face_size));
    const float k = alpha / 2.0f;
    float sum[3] = {0.0f, 0.0f, 0.0f}, weight = 0.0f;
    for (uint32_t i = 0; i < kSampleCount; ++i) {
        const Vec2 xi = hammersley_2d(i, kSampleCount);
        const float phi = 2.0f * kPi * xi.x;
        const float cos2 = (1.0f - xi.y) / (1.0f + (alpha * alpha - 1.0f) * xi.y);
        const float cos_theta = std::sqrt(cos2), sin_theta = std::sqrt(1.0f - cos2);
        const Vec3 h = detail::normalized(
            detail::to_world(tbn, {sin_theta * std::cos(phi), sin_theta * std::sin(phi), cos_theta}));
        // L = reflect(-V, H) with V = n.
        const Vec3 l = detail::add(detail::scale(n, -1.0f), detail::scale(h, 2.0f * detail::dot(n, h)));
        const float n_dot_l = detail::dot(n, l);
        if (!(n_dot_l > 0.0f)) continue;
        const float a = cos_theta * alpha;
        const float kd = alpha / (1.0f - cos2 + a * a);
        const float d = kd * kd * kInversePi;
        const float pdf = d / 4.0f;
        const float sample_solid_angle = 1.0f / (static_cast<float>(kSampleCount) * pdf + 0.01f);
        const float level = std::max(0.5f * std::log2(sample_solid_angle / texel_solid_angle),
                                     static_cast<float>(u.mip_level));
        const Rgba c = intermediate(l, level);
        const float g = n_dot_l / (n_dot_l * (1.0f - k) + k) * (1.0f / (1.0f * (1.0f - k) + k));
        for (int ch = 0; ch < 3; ++ch) sum[ch] += c[ch] * n_dot_l * g;
        weight += n_dot_l * g;
    }
    if (!(weight > 0.0f)) return {0.0f, 0.0f, 0.0f, 1.0f};
    return {sum[0] / weight, sum[1] / weight, sum[2] / weight, 1.0f};
}

}  // namespace velor_image::panorama
