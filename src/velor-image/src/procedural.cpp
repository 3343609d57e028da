/*
 * Generates flat, checker and gradient textures as RGBA8 sRGB pixels from the colours and size of
 * a request. procedural_texture validates the request, sends skybox patterns to cube, and
 * otherwise paints a 2D buffer, draws the mark over it and picks compression or a plain asset with
 * optional mips. The mark must be drawn before that last step, so that the compressed blocks and
 * smaller levels are made from marked pixels.
 */
#include "velor_image/procedural.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fmt/format.h>
#include <vector>

#include "velor_image/mips.hpp"
#include "velor_image/skybox.hpp"

namespace velor_image {
namespace {

namespace visuals = korvane_scene_descriptor::visuals;
using Rgb = std::array<float, 3>;

// apply_mark copies this struct straight into the pixel buffer, so it must stay four bytes in RGBA
// order.
struct Rgba8 {
    uint8_t r, g, b, a;
};

Rgba8 to_pixel(const Rgb& c) { return {channel_byte(c[0]), channel_byte(c[1]), channel_byte(c[2]), 255}; }

Rgb mix(const Rgb& a, const Rgb& b, float s) {  // a x (1 - s) + b x s
    return {b[0] * s + a[0] * (1.0f - s), b[1] * s + a[1] * (1.0f - s), b[2] * s + a[2] * (1.0f - s)};
}

void put(std::vector<uint8_t>& out, Rgba8 p) { out.insert(out.end(), {p.r, p.g, p.b, p.a}); }

std::vector<uint8_t> flat_2d(const visuals::BuildinAttr& a, uint32_t w, uint32_t h) {
    std::vector<uint8_t> out;
    out.reserve(size_t{w} * h * 4);
    const Rgba8 p = to_pixel(a.rgb1);
    for (size_t i = 0; i < size_t{w} * h; ++i) put(out, p);
    return out;
}

std::vector<uint8_t> checker_2d(const visuals::BuildinAttr& a, uint32_t w, uint32_t h) {
    std::vector<uint8_t> out;
    out.reserve(size_t{w} * h * 4);
    const uint32_t hw = w / 2, hh = h / 2;
    const Rgba8 one = to_pixel(a.rgb1), two = to_pixel(a.rgb2);
    for (uint32_t y = 0; y < h; ++y) {
        // The colour flips when exactly one test holds, so 2x2 pixels read one, two, then two,
        // one. An odd width of 5 splits into 2 and 3 columns.
        for (uint32_t x = 0; x < w; ++x) put(out, ((x < hw) != (y < hh)) ? two : one);
    }
    return out;
}

std::vector<uint8_t> gradient_2d(const visuals::BuildinAttr& a, uint32_t w, uint32_t h) {
    std::vector<uint8_t> out;
    out.reserve(size_t{w} * h * 4);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const float u = 2.0f * static_cast<float>(x) / static_cast<float>(w) - 1.0f;
            const float v = 2.0f * static_cast<float>(y) / static_cast<float>(h) - 1.0f;
            // Remaps the distance from the centre: 0 gives t = -1, 0.5 gives 0 and 1 gives 1.
            const float t = 2.0f * std::sqrt(u * u + v * v) - 1.0f;
            // Bends t into an S-shaped weight; the factor, the square root of 2, makes t = -1 and
            // t = 1 land on 0 and 1. At the first pixel t is about 1.83 and the weight about 1.12,
            // which the clamp cuts to 1.
            const float s = std::clamp((t / std::sqrt(t * t + 1.0f) * 1.4142135f + 1.0f) * 0.5f, 0.0f, 1.0f);
            put(out, to_pixel(mix(a.rgb1, a.rgb2, s)));
        }
    }
    return out;
}

void apply_mark(std::vector<uint8_t>& pixels, const visuals::BuildinAttr& a, uint32_t w, uint32_t h) {
    if (a.mark != visuals::Mark::Edge && a.mark != visuals::Mark::Cross) return;
    const Rgba8 m = to_pixel(a.markrgb);
    // The cross is one pixel thick; a width of 8 puts it at column 4, just right of the middle.
    const uint32_t cx = static_cast<uint32_t>(static_cast<float>(w) / 2.0f);
    const uint32_t cy = static_cast<uint32_t>(static_cast<float>(h) / 2.0f);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const bool marked = a.mark == visuals::Mark::Edge ? (x == 0 || y == 0 || x == w - 1 || y == h - 1)
                                                               : (x == cx || y == cy);
            if (marked) std::memcpy(pixels.data() + (size_t{y} * w + x) * 4, &m, 4);
        }
    }
}

// Writes the faces one after another as a vertical strip, which is why procedural_texture insists
// on a height of six widths.
ImageAsset cube(const ProceduralRequest& r, uint32_t w) {
    const visuals::BuildinAttr& a = r.attr;
    std::vector<uint8_t> out;
    out.reserve(size_t{w} * w * 6 * 4);
    auto uniform_face = [&](const Rgb& c) {
        const Rgba8 p = to_pixel(c);
        for (size_t i = 0; i < size_t{w} * w; ++i) put(out, p);
    };
    auto vertical_face = [&]() {
        for (uint32_t s = 0; s < w; ++s) {
            // The weight stops short of 1: with w = 4 the last row gets 0.75, and the full rgb2
            // appears on the down face.
            const Rgba8 p = to_pixel(mix(a.rgb1, a.rgb2, static_cast<float>(s) / static_cast<float>(w)));
            for (uint32_t x = 0; x < w; ++x) put(out, p);
        }
    };
    for (uint32_t face = 0; face < kFaceCount; ++face) {
        const bool up = face == 2, down = face == 3;
        if (r.pattern == ProceduralPattern::Flat) {
            uniform_face(up ? a.rgb2 : a.rgb1);
        } else if (up || down) {
            uniform_face(up ? a.rgb1 : a.rgb2);
        } else {
            vertical_face();
        }
    }
    return create_cube_image(std::move(out), w, w * kFaceCount);
}

}  // namespace

// The range tests precede the cast because converting a float that does not fit uint8_t is
// undefined. The cast truncates, so 0.5 gives 127.5 and stores 127.
uint8_t channel_byte(float value) {
    const float scaled = value * 255.0f;
    if (!(scaled > 0.0f)) return 0;  // negative and NaN
    if (scaled >= 255.0f) return 255;
    return static_cast<uint8_t>(scaled);
}

velor_utils::Result<ImageAsset, std::string> procedural_texture(const ProceduralRequest& r) {
    // NaN and negative sizes fail the comparison and become 0; fractions are cut, so 64.9 becomes
    // 64.
    const uint32_t w = r.attr.width > 0.0f ? static_cast<uint32_t>(r.attr.width) : 0;
    const uint32_t h = r.attr.height > 0.0f ? static_cast<uint32_t>(r.attr.height) : 0;
    const bool checker = r.pattern == ProceduralPattern::Checker;
    // A checker skips both type checks and is painted as a 2D image whatever r.type holds.
    if (!checker && r.type == visuals::TextureType::Skybox) {
        if (w == 0 || h != 6 * w) {
            return velor_utils::error(
                fmt::format("a skybox pattern needs a height of six times its width, got {}x{}", w, h));
        }
        return cube(r, w);
    }
    if (!checker && r.type != visuals::TextureType::D2) return velor_utils::error(std::string(kUnsupportedEnvPattern));
    // With a side of 1 the half size would be 0 and part of the pattern would vanish. Zero sizes
    // pass on purpose of the test and end as an image with data_present false.
    if (checker && w != 0 && h != 0 && (w < 2 || h < 2)) {
        return velor_utils::error(fmt::format("a checker needs at least 2x2 pixels, got {}x{}", w, h));
    }
    std::vector<uint8_t> pixels = r.pattern == ProceduralPattern::Gradient ? gradient_2d(r.attr, w, h)
                                  : checker                                 ? checker_2d(r.attr, w, h)
                                                                            : flat_2d(r.attr, w, h);
    apply_mark(pixels, r.attr, w, h);
    if (w >= 16 && h >= 16 && r.compress) return create_d2_image_maybe_compressed(std::move(pixels), w, h, r.gen_mipmaps);
    ImageAsset image;
    image.width = w;
    image.height = h;
    image.format = TextureFormat::Rgba8UnormSrgb;
    image.asset_usage = AssetUsage::RenderOnly;
    image.sampler = procedural_sampler();
    image.data_present = w != 0 && h != 0;
    image.bytes = std::move(pixels);
    // Returns at once when there are no pixels, so a zero-sized request with mips still succeeds.
    if (r.gen_mipmaps) gen_procedural_mipmap(image);
    return image;
}

}  // namespace velor_image
