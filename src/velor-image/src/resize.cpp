/*
 * Resamples interleaved images with a separable filter. plan_axis works out, for one axis, which
 * input samples each output index reads and with what weights; resize_float applies the row plan
 * first and then the column plan to that intermediate result. The 8-bit and 16-bit entry points
 * convert to float, take the same path and round back. Calls share nothing but the constant kernel
 * table.
 */
#include "velor_image/resize.hpp"

#include <algorithm>
#include <cmath>

namespace velor_image {
namespace {

struct KernelRow {
    float support;
    float (*weight)(float);
};

float catmull_rom(float x) {
    x = std::fabs(x);
    if (x < 1.0f) return (1.5f * x - 2.5f) * x * x + 1.0f;
    if (x < 2.0f) return ((-0.5f * x + 2.5f) * x - 4.0f) * x + 2.0f;
    return 0.0f;
}

float gaussian(float x) { return std::exp(-2.0f * x * x); }

// Indexed by the numeric value of ResizeKernel, so the entries must stay in the enum's order.
constexpr KernelRow kKernels[] = {{2.0f, catmull_rom}, {3.0f, gaussian}};

// For each output index: the first input index and its normalised weights.
struct AxisPlan {
    std::vector<int64_t> first;
    std::vector<uint32_t> count;
    std::vector<uint32_t> offset;
    std::vector<float> weights;
};

AxisPlan plan_axis(uint32_t source, uint32_t target, ResizeKernel kernel) {
    const KernelRow& k = kKernels[static_cast<size_t>(kernel)];
    const float ratio = static_cast<float>(source) / static_cast<float>(target);
    // Shrinking widens the kernel so that it covers all the input, while enlarging keeps it at its
    // own size in input pixels. From 4 to 2 with Catmull-Rom, scale is 2 and support 4, so output
    // 0, centred at 1, takes inputs -3 to 4.
    const float scale = std::max(ratio, 1.0f);
    const float support = k.support * scale;
    AxisPlan plan;
    plan.first.resize(target);
    plan.count.resize(target);
    plan.offset.resize(target);
    for (uint32_t t = 0; t < target; ++t) {
        const float centre = (static_cast<float>(t) + 0.5f) * ratio;
        const int64_t left = static_cast<int64_t>(std::floor(centre - support));
        const int64_t right = static_cast<int64_t>(std::ceil(centre + support));
        // May be negative, and the range may run past the last input: resize_float clamps each
        // index, which repeats the edge pixel.
        plan.first[t] = left;
        plan.offset[t] = static_cast<uint32_t>(plan.weights.size());
        float sum = 0.0f;
        for (int64_t i = left; i < right; ++i) {
            const float w = k.weight((static_cast<float>(i) + 0.5f - centre) / scale);
            plan.weights.push_back(w);
            sum += w;
        }
        plan.count[t] = static_cast<uint32_t>(right - left);
        // The sampled weights need not add up to one, so dividing by their sum keeps a flat area's
        // value; a sum of zero is left alone to avoid the division.
        if (sum != 0.0f) {
            for (uint32_t j = 0; j < plan.count[t]; ++j) plan.weights[plan.offset[t] + j] /= sum;
        }
    }
    return plan;
}

}  // namespace

std::vector<float> resize_float(std::span<const float> pixels, uint32_t width, uint32_t height, uint32_t channels,
                                uint32_t target_width, uint32_t target_height, ResizeKernel kernel) {
    // plan_axis divides by the target size and the clamps below need a last index of at least 0,
    // so an empty side ends here with an empty result.
    if (width == 0 || height == 0 || target_width == 0 || target_height == 0) return {};
    const AxisPlan rows = plan_axis(height, target_height, kernel);
    const AxisPlan columns = plan_axis(width, target_width, kernel);
    const size_t row_len = size_t{width} * channels;
    std::vector<float> vertical(size_t{target_height} * row_len, 0.0f);
    for (uint32_t y = 0; y < target_height; ++y) {
        float* out = vertical.data() + y * row_len;
        for (uint32_t j = 0; j < rows.count[y]; ++j) {
            const int64_t source_row = std::clamp<int64_t>(rows.first[y] + j, 0, int64_t{height} - 1);
            const float w = rows.weights[rows.offset[y] + j];
            const float* in = pixels.data() + static_cast<size_t>(source_row) * row_len;
            for (size_t i = 0; i < row_len; ++i) out[i] += w * in[i];
        }
    }
    std::vector<float> result(size_t{target_width} * target_height * channels, 0.0f);
    for (uint32_t y = 0; y < target_height; ++y) {
        const float* in = vertical.data() + y * row_len;
        float* out = result.data() + size_t{y} * target_width * channels;
        for (uint32_t x = 0; x < target_width; ++x) {
            for (uint32_t j = 0; j < columns.count[x]; ++j) {
                const int64_t source_column = std::clamp<int64_t>(columns.first[x] + j, 0, int64_t{width} - 1);
                const float w = columns.weights[columns.offset[x] + j];
                for (uint32_t c = 0; c < channels; ++c) {
                    out[size_t{x} * channels + c] += w * in[static_cast<size_t>(source_column) * channels + c];
                }
            }
        }
    }
    return result;
}

namespace {
template <class T>
std::vector<T> resize_integer(std::span<const T> pixels, uint32_t width, uint32_t height, uint32_t channels,
                              uint32_t target_width, uint32_t target_height, ResizeKernel kernel, float top) {
    const std::vector<float> in(pixels.begin(), pixels.end());
    const std::vector<float> out = resize_float(in, width, height, channels, target_width, target_height, kernel);
    std::vector<T> result(out.size());
    // Clamping comes before the cast because an overshoot such as -3.2 or 260 does not fit an
    // 8-bit T, and converting it would be undefined; these become 0 and 255.
    for (size_t i = 0; i < out.size(); ++i) result[i] = static_cast<T>(std::clamp(std::nearbyint(out[i]), 0.0f, top));
    return result;
}
}  // namespace

std::vector<uint8_t> resize_u8(std::span<const uint8_t> pixels, uint32_t width, uint32_t height, uint32_t channels,
                               uint32_t target_width, uint32_t target_height, ResizeKernel kernel) {
    return resize_integer(pixels, width, height, channels, target_width, target_height, kernel, 255.0f);
}

std::vector<uint16_t> resize_u16(std::span<const uint16_t> pixels, uint32_t width, uint32_t height,
                                 uint32_t channels, uint32_t target_width, uint32_t target_height,
                                 ResizeKernel kernel) {
    return resize_integer(pixels, width, height, channels, target_width, target_height, kernel, 65535.0f);
}

}  // namespace velor_image
