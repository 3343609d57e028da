// The panorama mappings and the job plan of the cube prefilter.

#include "velor_image/panorama.hpp"

#include <gtest/gtest.h>

namespace {

using namespace velor_image::panorama;

// A w x h panorama: red in the top row, blue elsewhere, green in the last column.
std::vector<float> marked_panorama(uint32_t w, uint32_t h) {
    std::vector<float> p(size_t{w} * h * 4);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            float* px = p.data() + (size_t{y} * w + x) * 4;
            px[0] = y == 0 ? 1.0f : 0.0f;
            px[1] = x == w - 1 && y != 0 ? 1.0f : 0.0f;
            px[2] = y == 0 || x == w - 1 ? 0.0f : 1.0f;
            px[3] = 1.0f;
        }
    }
    return p;
}

TEST(Panorama, StraightUpReadsTheTopRowAndDownTheBottom) {
    const Vec2 up = equirect_uv(face_uv_to_direction(2, {0.5f, 0.5f}));
    EXPECT_EQ(up.y, 0.0f);
    const Vec2 down = equirect_uv(face_uv_to_direction(3, {0.5f, 0.5f}));
    EXPECT_EQ(down.y, 1.0f);
    const std::vector<float> panorama = marked_panorama(7, 5);  // not a power of two
    const std::vector<float> top_face = equirect_to_cube_face(panorama, 7, 5, 2, 2);
    for (size_t i = 0; i < 4; ++i) EXPECT_GT(top_face[i * 4 + 0], 0.4f) << i;  // the texels nearest +Y
    const auto top = sample_equirect(panorama, 7, 5, up);
    EXPECT_EQ(top[0], 1.0f);
    EXPECT_EQ(top[2], 0.0f);
}

TEST(Panorama, HorizontalSeamBlendsLastAndFirstColumns) {
    const std::vector<float> panorama = marked_panorama(8, 4);
    const auto seam = sample_equirect(panorama, 8, 4, {0.0f, 0.5f});
    EXPECT_FLOAT_EQ(seam[1], 0.5f);  // half of the green last column
    EXPECT_FLOAT_EQ(seam[2], 0.5f);  // half of the blue first column
}

TEST(Panorama, FaceDirectionsAndSampleSequence) {
    const Vec3 right = face_uv_to_local(0, {0.0f, 0.0f});  // top-left of +X
    EXPECT_EQ(right.x, 1.0f);
    EXPECT_EQ(right.y, 1.0f);
    EXPECT_EQ(right.z, 1.0f);
    const Vec3 none = face_uv_to_local(6, {0.5f, 0.5f});
    EXPECT_EQ(none.x + none.y + none.z, 0.0f);
    EXPECT_EQ(radical_inverse_vdc(1), 0.5f);
    EXPECT_EQ(radical_inverse_vdc(2), 0.25f);
    EXPECT_EQ(radical_inverse_vdc(3), 0.75f);
    EXPECT_EQ(hammersley_2d(64, 256).x, 0.25f);
    const auto tbn = generate_tbn({0.0f, 1.0f, 0.0f});  // n along the starting bitangent
    EXPECT_EQ(tbn[1].z, 1.0f);
    EXPECT_NEAR(tbn[0].x, -1.0f, 1e-6f);
}

TEST(Panorama, SpecularLevelZeroIsTheMirrorCopy) {
    EXPECT_LT(specular_alpha(0.0f), kMirrorAlpha);
    EXPECT_FLOAT_EQ(specular_alpha(0.0f), 0.089f * 0.089f);
    EXPECT_GT(specular_alpha(0.25f), kMirrorAlpha);
}

TEST(Panorama, JobPlanOrderAndSizes) {
    const std::vector<PassStep> plan = job_plan(1000, 500);
    ASSERT_EQ(plan.size(), 6u + 24u + 6u + 30u);
    EXPECT_EQ(plan[0].face_uniforms.src_width, 1000u);
    EXPECT_EQ(plan[0].face_uniforms.src_height, 500u);
    const PassStep& mip4 = plan[6 + 23];
    EXPECT_EQ(mip4.kind, PassKind::MipDownsample);
    EXPECT_EQ(mip4.face_uniforms.face_size, 16u);
    EXPECT_EQ(mip4.face_uniforms.src_width, 4u);
    EXPECT_EQ(plan[30].groups, 2u);
    EXPECT_EQ(plan[30].specular_uniforms.face_size, 16u);
    std::vector<uint32_t> groups;
    for (size_t i = 36; i < plan.size(); i += 6) groups.push_back(plan[i].groups);
    EXPECT_EQ(groups, (std::vector<uint32_t>{32, 16, 8, 4, 2}));
    EXPECT_EQ(plan.back().specular_uniforms.roughness, 1.0f);
    EXPECT_EQ(plan.back().specular_uniforms.mip_level, 4u);
}

}  // namespace
