// Image-based light from cube maps, against the values the BRDF gives.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "gpu_fixture.hpp"
#include "velor_pbr/primitives.hpp"
#include "velor_pbr/tonemap.hpp"

namespace velor_pbr::testing {
namespace {

// One colour per face (+X, -X, +Y, -Y, +Z, -Z), every level.
CubeTextureData faces(uint32_t size, uint32_t levels, const std::array<std::array<float, 3>, 6>& colours) {
    // Texels go level by level, and within a level face by face, four floats each. faces(4, 3,
    // ...) has sides 4, 2 and 1, so (16 + 4 + 1) x 6 faces x 4 floats = 504, the count that
    // add_cube_texture asks for in a refusal below. An empty colour list gives black faces.
    CubeTextureData cube{size, levels, {}};
    for (uint32_t level = 0; level < levels; ++level) {
        const uint32_t side = size >> level;
        for (const auto& c : colours) {
            for (uint32_t p = 0; p < side * side; ++p) cube.pixels.insert(cube.pixels.end(), {c[0], c[1], c[2], 1.0f});
        }
    }
    return cube;
}

// The split-sum fit for specular light from an environment: f0 scaled by a, plus the bias b. The
// one value is returned three times so that callers can index it by colour channel. With f0 = 1
// the a004 terms cancel and 1 - 0.55 x perceptual_roughness is left.
std::array<float, 3> environment_brdf(float f0, float perceptual_roughness, float n_dot_v) {
    const float r[4] = {perceptual_roughness * -1.0f + 1.0f, perceptual_roughness * -0.0275f + 0.0425f,
                        perceptual_roughness * -0.572f + 1.04f, perceptual_roughness * 0.022f - 0.04f};
    const float a004 = std::min(r[0] * r[0], std::exp2(-9.28f * n_dot_v)) * r[0] + r[1];
    const float a = -1.04f * a004 + r[2];
    const float b = 1.04f * a004 + r[3];
    const float v = f0 * a + b;
    return {v, v, v};
}

View down_view() {
    View view;
    view.camera.position = Vec3{{0.0f, 0.0f, 4.0f}};
    // The half-angle's tangent is 0.5, so from a height of 4 the view reaches 2 units up and down
    // at the origin. A unit sphere's outline, at tangent 1 / sqrt(15) = 0.258, then covers about
    // 0.52 of the half height.
    view.camera.fovy = 2.0f * std::atan(0.5f);
    // Without a tone curve a pixel is just the sRGB encoding of its linear light, which is what
    // the tests compute.
    view.tone_mapping = ToneMapping::None;
    return view;
}

// A uniform sky as a panorama, every texel the same RGBA float.
TextureData uniform_panorama(const std::array<float, 3>& sky, uint32_t width, uint32_t height) {
    std::vector<float> texels;
    for (uint32_t i = 0; i < width * height; ++i) texels.insert(texels.end(), {sky[0], sky[1], sky[2], 1.0f});
    TextureData texture{width, height, TextureFormat::Rgba32Float, std::vector<uint8_t>(texels.size() * sizeof(float))};
    // The texture holds raw bytes, so the floats are copied over as they lie in memory: 16 bytes a
    // texel, 512 for 8 x 4.
    std::memcpy(texture.pixels.data(), texels.data(), texture.pixels.size());
    return texture;
}

// The sky as a hand-made irradiance cube, as the cubes the device's prefilter passes make of a uniform
// panorama, and as the cubes the device fills with its one colour.
enum class SkyCubes { HandMade, Prefiltered, Filled };
// One test body runs for each source of the cubes, so all three must meet the same expected bytes.
class UniformIrradianceTest : public GpuTest, public ::testing::WithParamInterface<SkyCubes> {};

TEST_P(UniformIrradianceTest, LightsADiffuseSphereEvenly) {
    const std::array<float, 3> sky{0.2f, 0.4f, 0.6f};
    // Both ids start out as errors and are assigned in either branch below.
    velor_utils::Result<TextureId> diffuse = velor_utils::error(std::string());
    velor_utils::Result<TextureId> specular = velor_utils::error(std::string());
    if (GetParam() != SkyCubes::HandMade) {
        const auto cubes = GetParam() == SkyCubes::Prefiltered
                               ? renderer_->prefilter_environment(uniform_panorama(sky, 64, 32))
                               : renderer_->fill_uniform_environment({sky[0], sky[1], sky[2], 1.0f});
        ASSERT_TRUE(cubes) << cubes.error();
        diffuse = cubes->diffuse;
        specular = cubes->specular;
    } else {
        diffuse = renderer_->add_cube_texture(faces(1, 1, {sky, sky, sky, sky, sky, sky}));
        // Black here, while the other two sources give a specular cube of their own. The result
        // barely depends on it: at roughness 1 and f0 = 0 environment_brdf gives 1.04 x 0.015 -
        // 0.018 = -0.0024, far below the diffuse factors of 0.4 to 0.8.
        specular = renderer_->add_cube_texture(faces(1, 1, {}));
    }
    const std::array<float, 3> base{0.8f, 0.6f, 0.4f};
    const auto mesh = renderer_->add_mesh(sphere_mesh(1.0f));
    const auto material = renderer_->add_material(
        Material{.base_color = {base[0], base[1], base[2], 1.0f}, .perceptual_roughness = 1.0f, .reflectance = 0.0f});
    ASSERT_TRUE(diffuse && specular && mesh && material);
    Frame frame;
    frame.instances.push_back({*mesh, *material});
    frame.environment = EnvironmentLight{*diffuse, *specular, 1.5f};
    View view = down_view();
    view.camera.exposure = 0.5f;
    const RenderedImage image = render_one(frame, view);
    std::array<uint8_t, 4> expected{};
    // Base colour x sky x intensity x exposure, with no factor of pi: the diffuse cube's value
    // multiplies the base colour directly. Red is 0.8 x 0.2 x 1.5 x 0.5 = 0.12, green and blue are
    // both 0.18.
    for (int k = 0; k < 3; ++k) expected[k] = linear_to_srgb_byte(base[k] * sky[k] * 1.5f * 0.5f);
    expected[3] = 255;
    // The sphere covers about 12 pixels about the centre; every normal sees the same sky.
    for (uint32_t y = 14; y < 34; ++y) {
        for (uint32_t x = 22; x < 42; ++x) {
            // Stays within 10 pixels of the centre, clear of the rim, where a pixel could mix in
            // the background.
            if ((x - 31.5f) * (x - 31.5f) + (y - 23.5f) * (y - 23.5f) > 100.0f) continue;
            const auto pixel = image.pixel(x, y);
            for (int k = 0; k < 3; ++k) ASSERT_NEAR(pixel[k], expected[k], 1) << x << ", " << y;
        }
    }
}
INSTANTIATE_TEST_SUITE_P(Environment, UniformIrradianceTest,
                         ::testing::Values(SkyCubes::HandMade, SkyCubes::Prefiltered, SkyCubes::Filled),
                         [](const auto& info) {
                             return info.param == SkyCubes::HandMade      ? "HandMade"
                                    : info.param == SkyCubes::Prefiltered ? "Prefiltered"
                                                                          : "Filled";
                         });

TEST_F(GpuTest, RefusesPanoramasItCannotRead) {
    // The first three hold a wrong number of bytes for their format: 8 x 4 texels take 32 x 4 =
    // 128 bytes, 32 x 16 = 512 as floats, and 32 as two 4 x 4 blocks of 16. The last one's zero
    // bytes do match its size, so it is the zero width that gets it refused.
    TextureData bytes{8, 4, TextureFormat::Rgba8Linear, std::vector<uint8_t>(100)};
    TextureData short_of_texels = uniform_panorama({1, 1, 1}, 8, 4);
    short_of_texels.pixels.resize(100);
    TextureData blocks{8, 4, TextureFormat::Bc3Srgb, std::vector<uint8_t>(16)};
    TextureData empty{0, 4, TextureFormat::Rgba32Float, {}};
    // The message quotes the device's own limit, so the expected text has to be built at run time.
    const std::string limit = std::to_string(device_->properties().limits.maxImageDimension2D);
    for (const auto& [texture, size] :
         {std::pair{&bytes, "8x4 must hold 128"}, std::pair{&short_of_texels, "8x4 must hold 512"},
          std::pair{&blocks, "8x4 must hold 32"}, std::pair{&empty, "0x4 must hold 0"}}) {
        const auto refused = renderer_->prefilter_environment(*texture);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), std::string("environment panorama of ") + size +
                                       " bytes of level-0 texels within 1.." + limit + " a side");
    }
}

// A smooth metal plane seen from straight above mirrors the environment's Up face.
TEST_F(GpuTest, SmoothMetalMirrorsTheUpFaceFromAbove) {
    // Each face has its own colour, so a mix-up of axes shows as a wrong pixel.
    const std::array<std::array<float, 3>, 6> colours{{{0.9f, 0.0f, 0.0f},
                                                       {0.0f, 0.9f, 0.0f},
                                                       {0.1f, 0.3f, 0.7f},  // Up: the scene's +Z
                                                       {0.9f, 0.9f, 0.0f},
                                                       {0.0f, 0.9f, 0.9f},
                                                       {0.9f, 0.0f, 0.9f}}};
    // All three levels hold the same colours, so the expected value does not hang on which level
    // the roughness selects.
    const auto specular = renderer_->add_cube_texture(faces(4, 3, colours));
    const auto diffuse = renderer_->add_cube_texture(faces(1, 1, {}));
    const auto mesh = renderer_->add_mesh(plane_mesh(1.0f, 1.0f));
    const auto material = renderer_->add_material(Material{.metallic = 1.0f, .perceptual_roughness = 0.0f});
    ASSERT_TRUE(specular && diffuse && mesh && material);
    Frame frame;
    frame.instances.push_back({*mesh, *material});
    frame.environment = EnvironmentLight{*diffuse, *specular, 1.0f};
    const RenderedImage image = render_one(frame, down_view());
    // Gives 1 - 0.55 x 0.089 = 0.951, so the blue of the Up face is expected at 0.7 x 0.951 =
    // 0.666 before encoding.
    const auto brdf = environment_brdf(1.0f, 0.089f, 1.0f);  // roughness is clamped from below
    const auto pixel = image.pixel(32, 24);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(pixel[k], linear_to_srgb_byte(colours[2][k] * brdf[k]), 1) << k;

    // Turned a quarter about X, the environment brings its Front face (-Y of the scene) overhead.
    frame.environment->rotation = Quat::from_axis_angle(Vec3{{1.0f, 0.0f, 0.0f}}, -1.5707963f);
    const auto turned = render_one(frame, down_view()).pixel(32, 24);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(turned[k], linear_to_srgb_byte(colours[4][k] * brdf[k]), 1) << k;
}

TEST_F(GpuTest, RefusesEnvironmentMapsThatAreNoCubes) {
    EXPECT_EQ(renderer_->add_cube_texture({4, 3, std::vector<float>(10)}).error(),
              "cube texture of 4 with 3 levels needs 504 floats, got 10");
    // A side of 4 halves to 2 and 1, and a fourth level would have side 0. The data matches the
    // zero floats asked for, yet the cube is refused.
    EXPECT_EQ(renderer_->add_cube_texture({4, 4, {}}).error(), "cube texture of 4 with 4 levels needs 0 floats, got 0");
    // The order of these two adds matters: the messages below name textures by id, 0 for the flat
    // one and 1 for the cube. The refused cubes above took no id.
    const auto flat = renderer_->add_texture({1, 1, TextureFormat::Rgba8Srgb, {255, 255, 255, 255}});
    const auto cube = renderer_->add_cube_texture(faces(1, 1, {}));
    ASSERT_TRUE(flat && cube);
    Frame frame;
    frame.environment = EnvironmentLight{*cube, *flat};
    View view;
    EXPECT_EQ(renderer_->render(frame, std::span(&view, 1)).error(), "environment map 0 is not a cube texture");
    // The opposite mistake: a cube where a material needs a flat texture.
    EXPECT_EQ(renderer_->add_material(Material{.base_color_texture = *cube}).error(),
              "material texture 1 is a cube texture");
}

TEST_F(GpuTest, TheSkyboxShowsTheFaceEachDirectionMeetsWhereNothingIsDrawn) {
    // The cube's +Y is the scene's up, its +Z the scene's -Y.
    const std::array<std::array<float, 3>, 6> colours{{{0.8f, 0.1f, 0.1f},
                                                       {0.1f, 0.8f, 0.1f},
                                                       {0.1f, 0.1f, 0.8f},
                                                       {0.8f, 0.8f, 0.1f},
                                                       {0.1f, 0.8f, 0.8f},
                                                       {0.8f, 0.1f, 0.8f}}};
    const auto cube = renderer_->add_cube_texture(faces(4, 1, colours));
    ASSERT_TRUE(cube);
    const struct {
        Vec3 along;
        size_t face;
    } cases[] = {{{{1, 0, 0}}, 0},  {{{-1, 0, 0}}, 1}, {{{0, 0, 1}}, 2},
                 {{{0, 0, -1}}, 3}, {{{0, -1, 0}}, 4}, {{{0, 1, 0}}, 5}};
    // Nothing is drawn in these frames, so the centre pixel shows the sky straight along the
    // camera's axis, far from any face's edge.
    for (const auto& c : cases) {
        View view = down_view();
        view.camera.rotation = rotation_from_negative_z(c.along);
        // Exposure 0.5 and the skybox's scale of 2 cancel, so the face's own colour is expected.
        // Were either left out, the pixel would come out twice or half as bright.
        view.camera.exposure = 0.5f;
        view.skybox = Skybox{*cube, 2.0f};
        const auto pixel = render_one(Frame{}, view).pixel(view.width / 2, view.height / 2);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(pixel[k], linear_to_srgb_byte(colours[c.face][k]), 1) << c.face;
    }
    const auto flat = renderer_->add_texture({1, 1, TextureFormat::Rgba8Srgb, {255, 255, 255, 255}});
    ASSERT_TRUE(flat);
    View refused = down_view();
    refused.skybox = Skybox{*flat, 1.0f};
    EXPECT_EQ(renderer_->render(Frame{}, std::span(&refused, 1)).error(),
              fmt::format("skybox {} is not a cube texture", *flat));
}

}  // namespace
}  // namespace velor_pbr::testing
