/*
 * Projects an equirectangular panorama onto cube faces on the CPU and supplies the sampling maths
 * and pass list for a cubemap filtering job. equirect_to_cube_face runs the projection: texel
 * centre to face direction, direction to panorama coordinates, then a bilinear fetch. job_plan
 * does no image work; it returns steps with their parameters, ordered as equirect faces, smaller
 * mips, diffuse, then specular.
 */
#include "velor_image/panorama.hpp"

#include <algorithm>
#include <cmath>

namespace velor_image::panorama {
namespace {

Vec3 normalize(Vec3 v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A zero vector is returned as it is, avoiding a division by zero; face_uv_to_local yields one
    // for a face above 5.
    if (length == 0.0f) return v;
    return {v.x / length, v.y / length, v.z / length};
}
Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

}  // namespace

// Faces 0 to 5 are +X, -X, +Y, -Y, +Z and -Z of a cube spanning -1 to 1. On the side faces v runs
// downwards, hence the negated sy: face 4 at uv (0.5, 0) gives (0, 1, 1).
Vec3 face_uv_to_local(uint32_t face, Vec2 uv) {
    const float sx = 2.0f * uv.x - 1.0f, sy = 2.0f * uv.y - 1.0f;
    switch (face) {
        case 0: return {1.0f, -sy, -sx};
        case 1: return {-1.0f, -sy, sx};
        case 2: return {sx, 1.0f, sy};
        case 3: return {sx, -1.0f, -sy};
        case 4: return {sx, -sy, 1.0f};
        case 5: return {-sx, -sy, -1.0f};
        default: return {0.0f, 0.0f, 0.0f};
    }
}

Vec3 face_uv_to_direction(uint32_t face, Vec2 uv) { return normalize(face_uv_to_local(face, uv)); }

// -X lies at u = 0.5, +Z at 0.75 and -Z at 0.25, with the seam at +X; v runs from 0 at +Y to 1 at
// -Y. The clamp keeps acos from giving NaN when rounding pushes y just past 1.
Vec2 equirect_uv(Vec3 d) {
    return {0.5f + 0.5f * std::atan2(d.z, -d.x) / kPi, std::acos(std::clamp(d.y, -1.0f, 1.0f)) / kPi};
}

std::array<float, 4> sample_equirect(std::span<const float> rgba, uint32_t width, uint32_t height, Vec2 uv) {
    const int64_t w = width, h = height;
    const float tx = uv.x * static_cast<float>(w) - 0.5f, ty = uv.y * static_cast<float>(h) - 0.5f;
    const float bx = std::floor(tx), by = std::floor(ty);
    const float fx = tx - bx, fy = ty - by;
    // Columns wrap across the seam. With w = 4 and u = 0, bx is -1 and becomes column 3, so
    // columns 3 and 0 blend equally, just as they do at u = 1. The width must not be zero.
    const int64_t x0 = ((static_cast<int64_t>(bx) % w) + w) % w, x1 = (x0 + 1) % w;
    // Rows stop at the poles instead of wrapping.
    const int64_t y0 = std::clamp<int64_t>(static_cast<int64_t>(by), 0, h - 1);
    const int64_t y1 = std::clamp<int64_t>(static_cast<int64_t>(by) + 1, 0, h - 1);
    std::array<float, 4> out{};
    for (int c = 0; c < 4; ++c) {
        auto at = [&](int64_t x, int64_t y) { return rgba[static_cast<size_t>((y * w + x) * 4 + c)]; };
        const float top = at(x0, y0) + (at(x1, y0) - at(x0, y0)) * fx;
        const float bottom = at(x0, y1) + (at(x1, y1) - at(x0, y1)) * fx;
        out[c] = top + (bottom - top) * fy;
    }
    return out;
}

std::array<Vec3, 3> generate_tbn(Vec3 n) {
    Vec3 bitangent{0.0f, 1.0f, 0.0f};
    const float up = dot(n, bitangent);
    // A normal along Y would make the cross product vanish, so Z becomes the helper axis. The test
    // assumes n has unit length.
    if (1.0f - std::fabs(up) <= 0.0000001f) bitangent = up > 0.0f ? Vec3{0.0f, 0.0f, 1.0f} : Vec3{0.0f, 0.0f, -1.0f};
    const Vec3 tangent = normalize(cross(bitangent, n));
    bitangent = normalize(cross(n, tangent));
    return {tangent, bitangent, n};
}

// Reverses the 32 bits by swapping ever smaller groups, then divides by 2^32: index 1 gives 0.5, 2
// gives 0.25 and 3 gives 0.75.
float radical_inverse_vdc(uint32_t bits) {
    bits = (bits << 16u) | (bits >> 16u);
    bits = ((bits & 0x00FF00FFu) << 8u) | ((bits & 0xFF00FF00u) >> 8u);
    bits = ((bits & 0x0F0F0F0Fu) << 4u) | ((bits & 0xF0F0F0F0u) >> 4u);
    bits = ((bits & 0x33333333u) << 2u) | ((bits & 0xCCCCCCCCu) >> 2u);
    bits = ((bits & 0x55555555u) << 1u) | ((bits & 0xAAAAAAAAu) >> 1u);
    return static_cast<float>(bits) * 2.3283064365386963e-10f;
}

Vec2 hammersley_2d(uint32_t i, uint32_t n) {
    return {static_cast<float>(i) / static_cast<float>(n), radical_inverse_vdc(i)};
}

float specular_alpha(float perceptual_roughness) {
    // The lower bound keeps the result at about 0.0079 or more, so it cannot reach zero; an input
    // of 0.5 gives 0.25.
    const float c = std::clamp(perceptual_roughness, 0.089f, 1.0f);
    return c * c;
}

std::vector<PassStep> job_plan(uint32_t source_width, uint32_t source_height) {
    std::vector<PassStep> steps;
    for (uint32_t f = 0; f < 6; ++f) {
        steps.push_back({PassKind::Equirect, "equirect_to_cubemap", 0, f, 0,
                         {f, kIntermediateSize, source_width, source_height}, {}});
    }
    // The level is the outer loop, so the six faces of one level come before any face of the next.
    for (uint32_t m = 1; m < kIntermediateLevels; ++m) {
        for (uint32_t f = 0; f < 6; ++f) {
            steps.push_back({PassKind::MipDownsample, "mip_downsample", m, f, 0, {f, kIntermediateSize >> m, m, 0}, {}});
        }
    }
    // Rounds up so that a partly filled workgroup still covers the last texels: size 20 with side
    // 8 gives 27 / 8 = 3.
    const uint32_t diffuse_groups = (kDiffuseSize + kWorkgroupSide - 1) / kWorkgroupSide;
    for (uint32_t f = 0; f < 6; ++f) {
        steps.push_back({PassKind::DiffuseConvolution, "diffuse_convolution", 0, f, diffuse_groups, {},
                         {f, kDiffuseSize, 0.0f, 0, kIntermediateSize, {0, 0, 0}}});
    }
    for (uint32_t m = 0; m < kSpecularLevels; ++m) {
        const uint32_t side = kIntermediateSize >> m;
        for (uint32_t f = 0; f < 6; ++f) {
            steps.push_back({PassKind::SpecularConvolution, "specular_convolution", m, f,
                             (side + kWorkgroupSide - 1) / kWorkgroupSide, {},
                             {f, side, static_cast<float>(m) * 0.25f, m, kIntermediateSize, {0, 0, 0}}});
        }
    }
    return steps;
}

std::vector<float> equirect_to_cube_face(std::span<const float> rgba, uint32_t width, uint32_t height,
                                         uint32_t face, uint32_t face_size) {
    std::vector<float> out(size_t{face_size} * face_size * 4);
    for (uint32_t y = 0; y < face_size; ++y) {
        for (uint32_t x = 0; x < face_size; ++x) {
            const Vec2 uv{(static_cast<float>(x) + 0.5f) / static_cast<float>(face_size),
                          (static_cast<float>(y) + 0.5f) / static_cast<float>(face_size)};
            const auto texel = sample_equirect(rgba, width, height, equirect_uv(face_uv_to_direction(face, uv)));
            std::copy(texel.begin(), texel.end(), out.begin() + (size_t{y} * face_size + x) * 4);
        }
    }
    return out;
}

}  // namespace velor_image::panorama
