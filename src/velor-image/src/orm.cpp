/*
 * Packs a roughness image and a metallic image into one texture, with roughness in green, metallic
 * in blue and 1.0 in red and alpha. RedSource::from_image copies the red channel of a supported
 * format into one of three stores: bytes with an sRGB flag, raw halves, or floats. linear_values
 * later turns that store into linear floats, clamped and at a requested size. synthesize_orm
 * drives both steps and picks 8-bit or float output by the kinds of source it met.
 */
#include "velor_image/orm.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <fmt/format.h>

#include "velor_image/srgb.hpp"
#include "velor_log/log.hpp"

namespace velor_image {
namespace {

constexpr std::string_view kTarget = "velor_image::orm";

// Copies the first value of each pixel, stepping over the other channels. It does not check the
// buffer, so the caller must first confirm that it holds pixels * stride bytes, as from_image does
// with enough.
template <class T>
std::vector<T> first_channel(const ImageAsset& image, size_t pixels, size_t channels = 4) {
    std::vector<T> out(pixels);
    const size_t stride = sizeof(T) * channels;
    for (size_t p = 0; p < pixels; ++p) std::memcpy(&out[p], image.bytes.data() + p * stride, sizeof(T));
    return out;
}

}  // namespace

// Rebuilds a 16-bit float from 1 sign, 5 exponent and 10 mantissa bits. 0x3C00 has exponent 15 and
// mantissa 0, giving 1024 x 2^-10 = 1; 0xC000 has the sign set and exponent 16, giving -2.
float half_to_float(uint16_t half) {
    const uint32_t sign = (half >> 15) & 1u;
    const uint32_t exponent = (half >> 10) & 0x1fu;
    const uint32_t mantissa = half & 0x3ffu;
    float magnitude;
    if (exponent == 0) {
        // Subnormals have no implied leading bit, so the mantissa is scaled alone: 1 is 2^-24 and
        // 0 is zero.
        magnitude = std::ldexp(static_cast<float>(mantissa), -24);
    } else if (exponent == 31) {
        magnitude = mantissa == 0 ? INFINITY : NAN;
    } else {
        // The OR puts back the implied leading bit as 1024. The exponent bias of 15 plus the 10
        // mantissa bits make up the 25.
        magnitude = std::ldexp(static_cast<float>(mantissa | 0x400u), static_cast<int>(exponent) - 25);
    }
    return sign ? -magnitude : magnitude;
}

std::optional<RedSource> RedSource::from_image(const ImageAsset& image) {
    if (image.width == 0 || image.height == 0) {
        velor_log::warn(kTarget, "ORM source has zero dimension ({}x{}); skipping", image.width, image.height);
        return std::nullopt;
    }
    if (!image.data_present) return std::nullopt;
    const size_t pixels = size_t{image.width} * image.height;
    // The division rounds down, so a partial last pixel does not count: 15 bytes at 4 per pixel
    // are 3 pixels. Surplus bytes, such as further mip levels, are accepted and left unread.
    auto enough = [&](size_t bytes_per_pixel) { return image.bytes.size() / bytes_per_pixel >= pixels; };
    RedSource source;
    source.width = image.width;
    source.height = image.height;
    switch (image.format) {
        case TextureFormat::Rgba8Unorm:
        case TextureFormat::Rgba8UnormSrgb:
            if (!enough(4)) return std::nullopt;
            source.values = Byte{first_channel<uint8_t>(image, pixels), image.format == TextureFormat::Rgba8UnormSrgb};
            return source;
        case TextureFormat::R8Unorm:  // grey files
        case TextureFormat::Rg8Unorm:  // grey with alpha
            if (!enough(image.format == TextureFormat::R8Unorm ? 1 : 2)) return std::nullopt;
            source.values = Byte{first_channel<uint8_t>(image, pixels, image.format == TextureFormat::R8Unorm ? 1 : 2),
                                 false};
            return source;
        case TextureFormat::Rgba16Unorm: {  // 16-bit files, grey ones widened
            if (!enough(8)) return std::nullopt;
            std::vector<float> values;
            for (const uint16_t v : first_channel<uint16_t>(image, pixels)) values.push_back(float(v) / 65535.0f);
            // These values share the Float store, so synthesize_orm treats them as wide and does
            // not cut them to 8 bits.
            source.values = Float{std::move(values)};
            return source;
        }
        case TextureFormat::Rgba16Float:
            if (!enough(8)) return std::nullopt;
            source.values = Half{first_channel<uint16_t>(image, pixels)};
            return source;
        case TextureFormat::Rgba32Float:
            if (!enough(16)) return std::nullopt;
            source.values = Float{first_channel<float>(image, pixels)};
            return source;
        default:
            return std::nullopt;
    }
}

std::vector<float> RedSource::linear_values(uint32_t target_width, uint32_t target_height) const {
    const size_t pixels = size_t{width} * height;
    std::vector<float> v(pixels);
    if (const auto* bytes = std::get_if<Byte>(&values)) {
        for (size_t p = 0; p < pixels; ++p) {
            const float value = static_cast<float>(bytes->values[p]) / 255.0f;
            v[p] = bytes->srgb && value > 0.0f ? srgb_to_linear(value) : value;
        }
    } else if (const auto* halves = std::get_if<Half>(&values)) {
        for (size_t p = 0; p < pixels; ++p) v[p] = half_to_float(halves->values[p]);
    } else {
        v = std::get<Float>(values).values;
    }
    // Clamping comes before resampling, so an out-of-range half or float value cannot pull its
    // neighbours along in the blend.
    for (float& value : v) {
        if (value < 0.0f) value = 0.0f;
        if (value > 1.0f) value = 1.0f;
    }
    if (width == target_width && height == target_height) return v;
    velor_log::warn(kTarget, "ORM source resolution {}x{} differs from {}x{}; resampled bilinearly", width, height,
                    target_width, target_height);
    std::vector<float> out(size_t{target_width} * target_height);
    const float sx_scale = static_cast<float>(width) / static_cast<float>(target_width);
    const float sy_scale = static_cast<float>(height) / static_cast<float>(target_height);
    for (uint32_t y = 0; y < target_height; ++y) {
        // Maps the centre of a target row to source rows. From 4 rows to 2, row 0 lands at 0.5 x 2
        // - 0.5 = 0.5, halfway between rows 0 and 1. When enlarging, the first row comes out
        // negative, and the max stops that before the cast to unsigned.
        const float sy = std::max((static_cast<float>(y) + 0.5f) * sy_scale - 0.5f, 0.0f);
        const uint32_t y0 = static_cast<uint32_t>(sy);
        const float fy = sy - static_cast<float>(y0);
        // At the far edge both rows become the last one: from 2 rows to 4, row 3 lands at 1.25,
        // and y0 + 1 = 2 is pulled back to 1.
        const uint32_t r0 = std::min(y0, height - 1), r1 = std::min(y0 + 1, height - 1);
        for (uint32_t x = 0; x < target_width; ++x) {
            const float sx = std::max((static_cast<float>(x) + 0.5f) * sx_scale - 0.5f, 0.0f);
            const uint32_t x0 = static_cast<uint32_t>(sx);
            const float fx = sx - static_cast<float>(x0);
            const uint32_t c0 = std::min(x0, width - 1), c1 = std::min(x0 + 1, width - 1);
            const float a = v[size_t{r0} * width + c0], b = v[size_t{r0} * width + c1];
            const float c = v[size_t{r1} * width + c0], d = v[size_t{r1} * width + c1];
            out[size_t{y} * target_width + x] = (1.0f - fy) * ((1.0f - fx) * a + fx * b) + fy * ((1.0f - fx) * c + fx * d);
        }
    }
    return out;
}

velor_utils::Result<ImageAsset, std::string> synthesize_orm(const ImageAsset* roughness, const ImageAsset* metallic) {
    // Index 0 is roughness and index 1 metallic in sources, images, kRoles and channels; the green
    // and blue writes below rely on it.
    std::optional<RedSource> sources[2];
    const ImageAsset* images[2] = {roughness, metallic};
    static constexpr const char* kRoles[2] = {"roughness", "metallic"};
    for (int i = 0; i < 2; ++i) {
        if (images[i] == nullptr) continue;
        sources[i] = RedSource::from_image(*images[i]);
        // A null image counts as absent, but one that is given and cannot be read fails the whole
        // call, even if the other is usable.
        if (!sources[i]) {
            return velor_utils::error(
                fmt::format("unsupported {} source format {}", kRoles[i], info(images[i]->format).name));
        }
    }
    if (!sources[0] && !sources[1]) return velor_utils::error(std::string("no source images"));
    // Roughness sets the size when both exist, so a metallic image of another size is the one
    // resampled.
    const RedSource& sized = sources[0] ? *sources[0] : *sources[1];
    const uint32_t w = sized.width, h = sized.height;
    const size_t pixels = size_t{w} * h;
    std::vector<float> channels[2];
    bool wide = false;
    for (int i = 0; i < 2; ++i) {
        // An absent source becomes a full-size channel of ones, so the loops below can index both
        // channels without a test.
        channels[i] = sources[i] ? sources[i]->linear_values(w, h) : std::vector<float>(pixels, 1.0f);
        // A single half, 16-bit or float source is enough to make the whole output float.
        wide = wide || (sources[i] && !std::holds_alternative<RedSource::Byte>(sources[i]->values));
    }
    ImageAsset out;
    out.width = w;
    out.height = h;
    out.asset_usage = AssetUsage::MainAndRender;
    if (wide) {
        out.format = TextureFormat::Rgba32Float;
        out.bytes.resize(pixels * 16);
        auto* px = reinterpret_cast<float*>(out.bytes.data());
        for (size_t p = 0; p < pixels; ++p) {
            px[4 * p + 0] = 1.0f;
            px[4 * p + 1] = channels[0][p];
            px[4 * p + 2] = channels[1][p];
            px[4 * p + 3] = 1.0f;
        }
    } else {
        out.format = TextureFormat::Rgba8Unorm;
        out.bytes.resize(pixels * 4);
        // Reached only when the sources present are 8-bit. Rounding lets a linear byte survive the
        // trip through float: 128 / 255 x 255 returns to 128 even if the product falls slightly
        // short.
        auto to_byte = [](float v) { return static_cast<uint8_t>(std::min(std::round(v * 255.0f), 255.0f)); };
        for (size_t p = 0; p < pixels; ++p) {
            out.bytes[4 * p + 0] = 255;
            out.bytes[4 * p + 1] = to_byte(channels[0][p]);
            out.bytes[4 * p + 2] = to_byte(channels[1][p]);
            out.bytes[4 * p + 3] = 255;
        }
    }
    return out;
}

}  // namespace velor_image
