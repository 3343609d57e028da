// The KTX2 reader: a cube with two levels read whole, and the refusals of
// files whose fields do not fit their bytes.

#include "velor_image/ktx2.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace velor_image;

// The defaults describe a valid sRGB RGBA8 cube of 4x4 with two levels, so a test names only the
// fields it changes.
struct Ktx2Spec {
    uint32_t vk_format = 43;
    uint32_t width = 4, height = 4, faces = 6, levels = 2, supercompression = 0;
};

// A file with the header, the level index and each level's bytes (level k filled with k + 1).
std::vector<uint8_t> ktx2_file(const Ktx2Spec& s, size_t bytes_per_texel = 4) {
    // 80 bytes of header come before the level index of 24 bytes per entry; a level count of 0
    // still gets one entry.
    std::vector<uint8_t> out(80 + 24 * size_t{std::max(s.levels, 1u)}, 0);
    std::memcpy(out.data(), kKtx2Identifier, 12);
    // The fixed 1 is the type size, and the two zeros are depth and layer count, which mark a 2D
    // image that is not an array.
    const uint32_t fields[] = {s.vk_format, 1, s.width, s.height, 0, 0, s.faces, s.levels, s.supercompression};
    std::memcpy(out.data() + 12, fields, sizeof fields);
    for (uint32_t k = 0; k < std::max(s.levels, 1u); ++k) {
        // With the defaults level 0 takes 4 * 4 * 4 * 6 = 384 bytes and level 1 takes 2 * 2 * 4 *
        // 6 = 96.
        const uint64_t length = size_t{std::max(1u, s.width >> k)} * std::max(1u, s.height >> k) * bytes_per_texel * s.faces;
        // Read before the insert below, so it is where this level's bytes will start. data() is
        // fetched anew each time because the insert may move the buffer.
        const uint64_t offset = out.size();
        std::memcpy(out.data() + 80 + 24 * k, &offset, 8);
        std::memcpy(out.data() + 80 + 24 * k + 8, &length, 8);
        out.insert(out.end(), length, static_cast<uint8_t>(k + 1));
    }
    return out;
}

TEST(Ktx2, CubeWithMipsReadsEveryLevelAndFace) {
    auto image = read_ktx2(ktx2_file({}));
    ASSERT_TRUE(image.has_value()) << image.error().text;
    EXPECT_EQ(image->format, TextureFormat::Rgba8UnormSrgb);
    EXPECT_EQ(image->layers, 6u);
    EXPECT_TRUE(image->cube_view);
    EXPECT_EQ(image->mip_levels, 2u);
    ASSERT_EQ(image->bytes.size(), (16u + 4u) * 4u * 6u);
    // The fill bytes tell the levels apart: 1 at the front and 2 at the back mean that the larger
    // level comes first.
    EXPECT_EQ(image->bytes.front(), 1);
    EXPECT_EQ(image->bytes.back(), 2);
    auto bc3 = read_ktx2(ktx2_file({.vk_format = 137, .width = 8, .height = 8, .faces = 1, .levels = 1}, 1));
    ASSERT_TRUE(bc3.has_value()) << bc3.error().text;  // 8x8 BC3: four 16-byte blocks, 1 byte per texel
    EXPECT_EQ(bc3->format, TextureFormat::Bc3RgbaUnorm);
}

TEST(Ktx2, FieldsThatDoNotFitAreRefused) {
    struct Case {
        std::vector<uint8_t> bytes;
        std::string text;
    };
    std::vector<uint8_t> truncated = ktx2_file({});
    // One byte less cuts into level 1 and leaves level 0 whole, so the message must name level 1.
    truncated.resize(truncated.size() - 1);
    std::vector<uint8_t> far_offset = ktx2_file({});
    // This offset is 2^64 - 5, and adding level 0's 384 bytes wraps around to 379, which lies
    // inside the 608-byte file. A reader comparing the plain sum with the file size would accept
    // it.
    const uint64_t huge = ~uint64_t{0} - 4;
    std::memcpy(far_offset.data() + 80, &huge, 8);
    const std::vector<Case> cases = {
        {{1, 2, 3}, "KTX2: not a KTX2 file"},
        {ktx2_file({.vk_format = 5}), "KTX2: vkFormat 5 is not supported"},
        {ktx2_file({.supercompression = 2}), "KTX2: supercompression scheme 2 is not supported"},
        {ktx2_file({.faces = 3}), "KTX2: faceCount 3 is neither 1 nor 6"},
        {ktx2_file({.width = 4, .height = 2, .faces = 6, .levels = 1}), "KTX2: cube faces of 4x2 are not square"},
        {ktx2_file({.levels = 4}), "KTX2: levelCount 4 exceeds 3 for 4x4"},
        {ktx2_file({}, 2), "KTX2: level 0 holds 192 bytes where 384 are expected"},
        {truncated, "KTX2: level 1 runs past the end of the file"},
        {far_offset, "KTX2: level 0 runs past the end of the file"},
    };
    for (const Case& c : cases) {
        auto image = read_ktx2(c.bytes);
        ASSERT_FALSE(image.has_value()) << c.text;
        EXPECT_EQ(image.error().text, c.text);
    }
}

}  // namespace
