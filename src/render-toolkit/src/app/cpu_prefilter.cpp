/*
 * Turns an equirectangular panorama into a one-level diffuse cube and a specular cube with a chain
 * of levels, on the CPU. panorama_texels unpacks a texture into linear RGBA floats, the form
 * prefilter_panorama works from. That walks the steps of job_plan in order, each writing one face
 * of one cube level. Equirect steps fill level 0 of an intermediate cube, downsampling steps fill
 * a further level from the one above it, and both convolutions sample that cube, so the plan must
 * fill a level before a later step reads it; until then it holds zeros.
 */
#include "render_toolkit/app/cpu_prefilter.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "korvane_parallel/fork_join.hpp"
#include "velor_image/panorama.hpp"
#include "velor_pbr/tonemap.hpp"

namespace render_toolkit::app {
namespace {

namespace pano = velor_image::panorama;
using pano::Rgba;

// One cube of square faces with its levels: level m holds six faces of (size >> m)^2 RGBA floats.
class Cube {
public:
    Cube(uint32_t size, uint32_t levels) : size_(size) {
        for (uint32_t m = 0; m < levels; ++m) {
            // Sides halve but stop at 1: size 4 with four levels gives sides 4, 2, 1 and 1.
            const size_t side = std::max(size >> m, 1u);
            levels_.emplace_back(side * side * 6 * 4, 0.0f);
        }
    }
    uint32_t side(uint32_t level) const { return std::max(size_ >> level, 1u); }
    uint32_t levels() const { return static_cast<uint32_t>(levels_.size()); }
    float* texel(uint32_t level, uint32_t face, uint32_t x, uint32_t y) {
        // Faces follow one another, each stored row by row: with side 4, face 1, x 2, y 3 starts
        // at float ((1 * 4 + 3) * 4 + 2) * 4 = 120. No index is checked.
        const size_t s = side(level);
        return levels_[level].data() + ((face * s + y) * s + x) * 4;
    }
    const float* texel(uint32_t level, uint32_t face, uint32_t x, uint32_t y) const {
        // The cast only reuses the address arithmetic; the pointer goes out const again.
        return const_cast<Cube*>(this)->texel(level, face, x, y);
    }

    // Trilinear, clamp-to-edge within the face the direction points into.
    Rgba sample(pano::Vec3 d, float level) const {
        const float top = static_cast<float>(levels() - 1);
        // Clamped before the cast, since a negative float has no unsigned value. Level 2.25 mixes
        // levels 2 and 3 with t = 0.25; at the last level low and high coincide, so that level
        // comes out unmixed.
        level = std::clamp(level, 0.0f, top);
        const uint32_t low = static_cast<uint32_t>(level);
        const uint32_t high = std::min(low + 1, levels() - 1);
        const float t = level - static_cast<float>(low);
        const Rgba a = bilinear(d, low), b = bilinear(d, high);
        return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t, a[3] + (b[3] - a[3]) * t};
    }

    velor_pbr::CubeTextureData data() const {
        velor_pbr::CubeTextureData out{size_, levels(), {}};
        // Levels are appended from the largest down, each with its six faces in order.
        for (const auto& level : levels_) out.pixels.insert(out.pixels.end(), level.begin(), level.end());
        return out;
    }

private:
    // The inverse of face_uv_to_local: the major axis picks the face.
    static void face_uv(pano::Vec3 d, uint32_t& face, float& u, float& v) {
        // The direction need not be normalized, as the major axis divides it out: (2, 1, -1) picks
        // face 0 with sc = 1, tc = -1 and ma = 2, giving u = 0.75, v = 0.25. On a tie x goes
        // before y, and y before z.
        const float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
        float sc, tc, ma;
        if (ax >= ay && ax >= az) {
            face = d.x > 0.0f ? 0 : 1;
            sc = d.x > 0.0f ? -d.z : d.z;
            tc = -d.y;
            ma = ax;
        } else if (ay >= az) {
            face = d.y > 0.0f ? 2 : 3;
            sc = d.x;
            tc = d.y > 0.0f ? d.z : -d.z;
            ma = ay;
        } else {
            face = d.z > 0.0f ? 4 : 5;
            sc = d.z > 0.0f ? d.x : -d.x;
            tc = -d.y;
            ma = az;
        }
        // A zero vector would divide by zero; with inv = 0 it lands in the middle of face 1
        // instead.
        const float inv = ma > 0.0f ? 1.0f / ma : 0.0f;
        u = 0.5f * (sc * inv + 1.0f);
        v = 0.5f * (tc * inv + 1.0f);
    }

    Rgba bilinear(pano::Vec3 d, uint32_t level) const {
        uint32_t face = 0;
        float u = 0.0f, v = 0.0f;
        face_uv(d, face, u, v);
        const int64_t s = side(level);
        // Texel centres sit at half positions, hence the shift by 0.5: with side 4, u = 0.5 gives
        // tx = 1.5, an even mix of columns 1 and 2.
        const float tx = u * static_cast<float>(s) - 0.5f, ty = v * static_cast<float>(s) - 0.5f;
        const float bx = std::floor(tx), by = std::floor(ty);
        const float fx = tx - bx, fy = ty - by;
        // Signed arithmetic lets the -1 that arises at u = 0 clamp to 0 instead of wrapping round.
        // Edges repeat their own texels and never read the neighbouring face.
        const auto clamp = [&](float i) { return static_cast<uint32_t>(std::clamp<int64_t>(int64_t(i), 0, s - 1)); };
        const uint32_t x0 = clamp(bx), x1 = clamp(bx + 1.0f), y0 = clamp(by), y1 = clamp(by + 1.0f);
        Rgba out{};
        for (int c = 0; c < 4; ++c) {
            const float top =
                texel(level, face, x0, y0)[c] + (texel(level, face, x1, y0)[c] - texel(level, face, x0, y0)[c]) * fx;
            const float bottom =
                texel(level, face, x0, y1)[c] + (texel(level, face, x1, y1)[c] - texel(level, face, x0, y1)[c]) * fx;
            out[c] = top + (bottom - top) * fy;
        }
        return out;
    }

    uint32_t size_;
    std::vector<std::vector<float>> levels_;
};

// Every texel of (level, face) of `target` from program(x, y), rows spread over the pool.
template <class Program>
void fill_face(Cube& target, uint32_t level, uint32_t face, Program&& program) {
    // Chunks own separate rows, so their writes do not overlap. The program may run on several
    // threads at once and must not read the level being written.
    const uint32_t side = target.side(level);
    korvane_parallel::fork_join::parallel_for_chunks(
        korvane_parallel::traits::IndexRange{0, side}, [&](korvane_parallel::traits::IndexRange rows) {
            for (size_t y = rows.begin; y < rows.end; ++y) {
                for (uint32_t x = 0; x < side; ++x) {
                    const Rgba value = program(x, uint32_t(y));
                    std::copy(value.begin(), value.end(), target.texel(level, face, x, uint32_t(y)));
                }
            }
        });
}

}  // namespace

// Gives linear RGBA floats, or nothing when the format is none of the three handled or the pixels
// are too few for the size; surplus bytes are ignored. Float panoramas are taken as already
// linear.
std::optional<std::vector<float>> panorama_texels(const velor_pbr::TextureData& panorama) {
    using velor_pbr::TextureFormat;
    const size_t count = size_t{panorama.width} * panorama.height * 4;
    std::vector<float> out(count);
    if (panorama.format == TextureFormat::Rgba32Float) {
        if (panorama.pixels.size() < count * sizeof(float)) return std::nullopt;
        // The pixels are held as bytes, so they are copied instead of being read through a float
        // pointer.
        std::memcpy(out.data(), panorama.pixels.data(), count * sizeof(float));
        return out;
    }
    const bool srgb = panorama.format == TextureFormat::Rgba8Srgb;
    if ((!srgb && panorama.format != TextureFormat::Rgba8Linear) || panorama.pixels.size() < count) return std::nullopt;
    for (size_t i = 0; i < count; ++i) {
        const float value = static_cast<float>(panorama.pixels[i]) / 255.0f;
        // Every fourth value is alpha, which has no sRGB curve and is only scaled to 0..1.
        out[i] = srgb && i % 4 != 3 ? velor_pbr::srgb_to_linear(value) : value;
    }
    return out;
}

PrefilteredCubes prefilter_panorama(std::span<const float> rgba, uint32_t width, uint32_t height) {
    Cube intermediate(pano::kIntermediateSize, pano::kIntermediateLevels);
    Cube diffuse(pano::kDiffuseSize, 1);
    Cube specular(pano::kIntermediateSize, pano::kSpecularLevels);
    // Leaves the choice of level to the convolutions; sample clamps whatever they ask for.
    const auto full = [&](pano::Vec3 d, float level) { return intermediate.sample(d, level); };
    for (const pano::PassStep& step : pano::job_plan(width, height)) {
        const uint32_t face = step.face;
        switch (step.kind) {
            case pano::PassKind::Equirect: {
                const std::vector<float> texels =
                    pano::equirect_to_cube_face(rgba, width, height, face, step.face_uniforms.face_size);
                // The copy runs from the face's first texel without a bounds check, so the step's
                // face_size must match the side of level 0.
                std::copy(texels.begin(), texels.end(), intermediate.texel(0, face, 0, 0));
                break;
            }
            case pano::PassKind::MipDownsample: {
                // Needs a level of at least 1, as 0 would wrap round. The sampler below ignores
                // the level it is asked for and stays on this one, so the level being written is
                // never read.
                const uint32_t above = step.level - 1;
                const auto level_above = [&](pano::Vec3 d, float) { return intermediate.sample(d, float(above)); };
                const float side = static_cast<float>(step.face_uniforms.face_size);
                fill_face(intermediate, step.level, face, [&](uint32_t x, uint32_t y) {
                    // Passes the texel's centre as a 0..1 position: with side 4, x = 0 becomes
                    // 0.125. The convolutions below take the integer indices instead.
                    return pano::downsample_texel(level_above, step.face_uniforms,
                                                  {(float(x) + 0.5f) / side, (float(y) + 0.5f) / side});
                });
                break;
            }
            case pano::PassKind::DiffuseConvolution:
                fill_face(diffuse, 0, face, [&](uint32_t x, uint32_t y) {
                    return pano::diffuse_texel(full, step.specular_uniforms, x, y);
                });
                break;
            case pano::PassKind::SpecularConvolution:
                fill_face(specular, step.level, face, [&](uint32_t x, uint32_t y) {
                    return pano::specular_texel(full, step.specular_uniforms, x, y);
                });
                break;
        }
    }
    return {diffuse.data(), specular.data()};
}

}  // namespace render_toolkit::app
