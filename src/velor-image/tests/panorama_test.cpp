// The panorama mappings, the job plan of the cube prefilter and its per-texel programs.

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

// A cube sampler whose colour encodes the direction, and that records the lowest level it was asked for.
struct DirectionSampler {
    mutable float lowest_level = 1e9f;
    Rgba operator()(Vec3 d, float level) const {
        lowest_level = std::min(lowest_level, level);
        return {d.x, d.y, d.z, 0.5f};
    }
};
struct ConstantSampler {
    Rgba operator()(Vec3, float) const { return {0.25f, 0.5f, 2.0f, 1.0f}; }
};

TEST(PanoramaPrograms, SpecularLevelZeroCopiesTheIntermediateAlongTheTexel) {
    const std::vector<PassStep> plan = job_plan(64, 32);
    const PassStep& level0 = plan[36 + 6 * 0 + 3];  // specular, level 0, face -Y
    DirectionSampler sampler;
    const Rgba texel = specular_texel(sampler, level0.specular_uniforms, 17, 200);
    const Vec3 d = face_uv_to_direction(3, {17.5f / 256.0f, 200.5f / 256.0f});
    EXPECT_EQ(texel, (Rgba{d.x, d.y, d.z, 1.0f}));
    EXPECT_EQ(sampler.lowest_level, 0.0f);
}

TEST(PanoramaPrograms, FiltersKeepAConstantEnvironmentAndRespectTheirLevels) {
    const std::vector<PassStep> plan = job_plan(64, 32);
    for (size_t m = 1; m < kSpecularLevels; ++m) {
        const SpecularUniforms& u = plan[36 + 6 * m].specular_uniforms;
        const Rgba s = specular_texel(ConstantSampler{}, u, 1, 1);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(s[c], ConstantSampler{}({}, 0)[c], 1e-5f) << m;
        DirectionSampler levels;
        (void)specular_texel(levels, u, 1, 1);
        EXPECT_GE(levels.lowest_level, static_cast<float>(m));  // never below the level written
    }
    const Rgba diffuse = diffuse_texel(ConstantSampler{}, plan[30].specular_uniforms, 3, 4);
    EXPECT_NEAR(diffuse[2], 2.0f, 1e-5f);
    const Rgba down = downsample_texel(ConstantSampler{}, plan[6].face_uniforms, {0.3f, 0.6f});
    EXPECT_NEAR(down[1], 0.5f, 1e-6f);  // centre 1 and eight taps of 0.375 make 4, times 0.25
    // The cosine-weighted samples all lie in the hemisphere around the texel's direction.
    struct Hemisphere {
        Vec3 n;
        mutable float lowest_cosine = 2.0f;
        Rgba operator()(Vec3 d, float) const {
            lowest_cosine = std::min(lowest_cosine, d.x * n.x + d.y * n.y + d.z * n.z);
            return {};
        }
    } hemisphere{face_uv_to_direction(4, {9.5f / 16.0f, 2.5f / 16.0f})};
    SpecularUniforms front = plan[30 + 4].specular_uniforms;
    (void)diffuse_texel(hemisphere, front, 9, 2);
    EXPECT_GE(hemisphere.lowest_cosine, -1e-6f);
}

}  // namespace
