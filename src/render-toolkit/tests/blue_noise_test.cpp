/*
 * Checks a blue noise image after a round trip through a PNG, and the ranking behind such patterns
 * at small sizes. The fixture writes and reads the image once, and its tests share that read-only
 * copy through a static pointer. They pull single channels out of the interleaved bytes as floats,
 * then judge them by simple statistics: a histogram, the mean, the variance left after blurring,
 * and the correlation between channels.
 */
#include "render_toolkit/ssgi/blue_noise.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <numeric>

#include "velor_pbr/png_file.hpp"

namespace render_toolkit::ssgi {
namespace {

constexpr uint32_t kSide = kBlueNoiseSide;
constexpr uint32_t kPixels = kSide * kSide;

std::vector<float> channel(const velor_pbr::RenderedImage& image, uint32_t c) {
    std::vector<float> values(kPixels);
    // Four interleaved bytes per pixel: channel 2 of pixel 10 is byte 42.
    for (uint32_t i = 0; i < kPixels; ++i) values[i] = image.rgba[4 * i + c];
    return values;
}

float mean(const std::vector<float>& v) { return std::accumulate(v.begin(), v.end(), 0.0f) / v.size(); }

float variance(const std::vector<float>& v) {
    const float m = mean(v);
    float sum = 0.0f;
    for (float x : v) sum += (x - m) * (x - m);
    return sum / v.size();
}

// The 3 x 3 box average over the torus: what is left of the pattern's low frequencies.
std::vector<float> box_average(const std::vector<float>& v) {
    // Starts at zero because the loops add nine terms into each pixel. Adding kSide before taking
    // 1 off keeps the unsigned index from passing below zero: x = 0 with dx = 0 reads column 63 of
    // 64.
    std::vector<float> out(kPixels, 0.0f);
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < kSide; ++x)
            for (uint32_t dy = 0; dy < 3; ++dy)
                for (uint32_t dx = 0; dx < 3; ++dx)
                    out[y * kSide + x] +=
                        v[((y + dy + kSide - 1) % kSide) * kSide + (x + dx + kSide - 1) % kSide] / 9.0f;
    return out;
}

class BlueNoise : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Through the file the build writes, read back.
        const auto path = std::filesystem::path(::testing::TempDir()) / "blue_noise.png";
        ASSERT_TRUE(velor_pbr::write_png(path.string(), blue_noise_image()));
        auto read = velor_pbr::read_png(path.string());
        ASSERT_TRUE(read) << read.error();
        image_ = new velor_pbr::RenderedImage(std::move(*read));
    }
    // If set-up stopped at an assertion, image_ is still null and the delete does nothing.
    static void TearDownTestSuite() { delete image_; }
    static velor_pbr::RenderedImage* image_;
};
velor_pbr::RenderedImage* BlueNoise::image_ = nullptr;

TEST(VoidAndCluster, RanksArePermutations) {
    for (uint32_t side : {4u, 16u}) {
        // Sorting a permutation of 0 to side * side - 1 gives exactly that sequence, so a repeated
        // or missing rank shows up as a difference.
        std::vector<uint32_t> ranks = void_and_cluster_ranks(side, 7);
        std::sort(ranks.begin(), ranks.end());
        std::vector<uint32_t> expected(side * side);
        std::iota(expected.begin(), expected.end(), 0u);
        EXPECT_EQ(ranks, expected) << side;
    }
}

TEST_F(BlueNoise, ChannelsSpreadEvenlyOverZeroTo254) {
    ASSERT_EQ(image_->width, kSide);
    ASSERT_EQ(image_->height, kSide);
    for (uint32_t c = 0; c < 4; ++c) {
        std::array<uint32_t, 256> histogram{};
        for (uint32_t i = 0; i < kPixels; ++i) ++histogram[image_->rgba[4 * i + c]];
        // 4096 pixels over 255 values: 16 or 17 each, none at 255.
        for (uint32_t v = 0; v < 255; ++v) EXPECT_TRUE(histogram[v] == 16 || histogram[v] == 17) << c << " " << v;
        EXPECT_EQ(histogram[255], 0u);
        // 4096 = 255 * 16 + 16, so sixteen values occur once more than the rest. Even if those
        // were the sixteen lowest, the mean would move by only about 0.47.
        EXPECT_NEAR(mean(channel(*image_, c)), 127.0f, 0.5f);
    }
}

TEST_F(BlueNoise, LowFrequenciesAreSuppressedAndChannelsIndependent) {
    std::array<std::vector<float>, 4> channels;
    for (uint32_t c = 0; c < 4; ++c) channels[c] = channel(*image_, c);
    for (uint32_t c = 0; c < 4; ++c) {
        // White noise keeps a ninth of its variance under a 3 x 3 box; blue noise far less.
        const float kept = variance(box_average(channels[c])) / variance(channels[c]);
        EXPECT_LT(kept, 0.25f / 9.0f) << c;
        for (uint32_t d = c + 1; d < 4; ++d) {
            const float mc = mean(channels[c]);
            const float md = mean(channels[d]);
            float covariance = 0.0f;
            for (uint32_t i = 0; i < kPixels; ++i) covariance += (channels[c][i] - mc) * (channels[d][i] - md);
            covariance /= kPixels;
            const float correlation = covariance / std::sqrt(variance(channels[c]) * variance(channels[d]));
            // For 4096 unrelated white samples the correlation scatters by about 1/64, or 0.016,
            // so the limit leaves room for chance.
            EXPECT_LT(std::abs(correlation), 0.06f) << c << " " << d;
        }
    }
}

}  // namespace
}  // namespace render_toolkit::ssgi
