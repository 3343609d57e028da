/*
 * Checks two decisions taken before textures are used: which maps light the scene, and how large a
 * dynamic texture's image must be. Both are tested through their return values and the warnings
 * they log. The captured messages add up within a test, so the cases that must stay silent run
 * first, and the final check lists every warning in call order.
 */
#include "velorin_render/texture_plan.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>

#include "support/log_capture.hpp"

namespace velorin_render {
namespace {

namespace kvr = korvane_scene_descriptor::visuals;
using kvr::TextureType;

class TexturePlan : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(log_.initialized());
        ASSERT_TRUE(log_.active());
    }
    // A member, so each test starts with a capture of its own.
    velor_log_test::LogCapture log_{std::string(kTextureTarget), velor_log::Level::Warn};
};

// Builds the map keyed by name, as a scene holds it. emplace keeps the first entry if a name is
// repeated.
std::map<std::string, kvr::Texture> textures(std::initializer_list<std::pair<std::string, TextureType>> entries) {
    std::map<std::string, kvr::Texture> out;
    for (const auto& [name, type] : entries) {
        kvr::Texture texture;
        texture.name = name;
        texture.type_ = type;
        out.emplace(name, texture);
    }
    return out;
}

TEST_F(TexturePlan, EnvironmentChoicesByTheKindsPresent) {
    struct Case {
        std::map<std::string, kvr::Texture> textures;
        std::optional<std::string> panorama, diffuse, specular;
    };
    // A panorama wins over a lone diffuse or specular map; without one, those two are used as they
    // are. Of two diffuse maps "a" is taken although "b" is listed first, since the map is sorted
    // by name.
    const std::vector<Case> cases = {
        {textures({{"sky", TextureType::EnvHDR}}), "sky", std::nullopt, std::nullopt},
        {textures({{"b", TextureType::EnvDiff}, {"a", TextureType::EnvDiff}}), std::nullopt, "a", std::nullopt},
        {textures({{"d", TextureType::EnvDiff}, {"h", TextureType::EnvHDR}}), "h", std::nullopt, std::nullopt},
        {textures({{"s", TextureType::EnvSpec}, {"h", TextureType::EnvHDR}}), "h", std::nullopt, std::nullopt},
        {textures({{"d", TextureType::EnvDiff}, {"s", TextureType::EnvSpec}}), std::nullopt, "d", "s"},
    };
    for (const Case& c : cases) {
        const EnvironmentChoice choice = choose_environment(c.textures);
        EXPECT_EQ(choice.panorama, c.panorama);
        EXPECT_EQ(choice.diffuse, c.diffuse);
        EXPECT_EQ(choice.specular, c.specular);
    }
    EXPECT_TRUE(log_.messages().empty());
    // With all three kinds present the choice turns round: the diffuse and specular pair wins, the
    // panorama is dropped, and one warning says so.
    const EnvironmentChoice all = choose_environment(
        textures({{"d", TextureType::EnvDiff}, {"s", TextureType::EnvSpec}, {"h", TextureType::EnvHDR}}));
    EXPECT_EQ(all.panorama, std::nullopt);
    EXPECT_EQ(all.diffuse, "d");
    EXPECT_EQ(all.specular, "s");
    EXPECT_THAT(log_.messages(), testing::ElementsAre(std::string(kAmbiguousEnvironment)));
}

TEST_F(TexturePlan, PerInstanceAtlasesAndTheirFallbacks) {
    // Five tiles need three columns and two rows: 3 x 256 = 768 wide, 2 x 256 = 512 high, with one
    // cell left over.
    const auto atlas = plan_dynamic_texture("cam", {.width = 256, .height = 256, .per_instance = true}, 5);
    ASSERT_TRUE(atlas);
    EXPECT_EQ(atlas->cols, 3u);
    EXPECT_EQ(atlas->rows, 2u);
    EXPECT_EQ(atlas->count, 5u);
    EXPECT_EQ(atlas->atlas_width(), 768u);
    EXPECT_EQ(atlas->atlas_height(), 512u);

    // Four tiles make 2 x 2, so the side is exactly the limit of 16384, which is still allowed.
    const auto largest = plan_dynamic_texture("big", {.width = 8192, .height = 8192, .per_instance = true}, 4);
    ASSERT_TRUE(largest);
    EXPECT_EQ(largest->atlas_width(), 16384u);
    EXPECT_TRUE(log_.messages().empty());
    // A fifth tile would need three columns, 24576 pixels, so one 8192 image is planned for all
    // instances. The plan still reports per_instance as true.
    const auto shared = plan_dynamic_texture("big", {.width = 8192, .height = 8192, .per_instance = true}, 5);
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->count, 1u);
    EXPECT_EQ(shared->atlas_width(), 8192u);
    EXPECT_TRUE(shared->per_instance);
    // With a single instance the request is dropped without a warning.
    EXPECT_FALSE(plan_dynamic_texture("one", {.width = 64, .height = 64, .per_instance = true}, 1)->per_instance);
    // A zero side or one beyond the limit gives no plan at all, unlike the fallback above.
    EXPECT_FALSE(plan_dynamic_texture("flat", {.width = 0, .height = 64}, 3));
    EXPECT_FALSE(plan_dynamic_texture("huge", {.width = 100000, .height = 8}, 1)) << "no image holds it";
    EXPECT_THAT(log_.messages(),
                testing::ElementsAre("Atlas for 'big' would be 24576x16384, exceeding max 16384. Falling back to shared.",
                                     "Skipping Dynamic texture 'flat': width and height must be non-zero",
                                     "Skipping Dynamic texture 'huge': 100000x8 pixels exceed the side 16384"));
}

}  // namespace
}  // namespace velorin_render
