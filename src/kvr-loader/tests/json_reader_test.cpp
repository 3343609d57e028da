// The JSON reader: shapes, texts and positions of its errors.

#include <string>

#include <gtest/gtest.h>

#include "korvane_scene_descriptor/world.hpp"
#include "kvr_loader/json/json_reader.hpp"

namespace kvr_loader::json {
namespace {

namespace ksd = korvane_scene_descriptor;
using ksd::World;

template <class T>
std::string error_of(std::string_view text) {
    const auto result = from_str<T>(text);
    return result ? std::string("<ok>") : result.error();
}

TEST(JsonReader, Smoke) {
    const auto world = from_str<World>(R"({"name": "w"})");
    ASSERT_TRUE(world.has_value()) << world.error();
    EXPECT_EQ(world->name, "w");
}

}  // namespace
}  // namespace kvr_loader::json
