// The MessagePack reader: forms, texts of its errors.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "korvane_scene_descriptor/world.hpp"
#include "kvr_loader/msgpack/msgpack_reader.hpp"

namespace kvr_loader::msgpack {
namespace {

namespace ksd = korvane_scene_descriptor;

template <class T>
std::string error_of(std::vector<std::uint8_t> bytes) {
    const auto result = from_slice<T>(bytes);
    return result ? std::string("<ok>") : result.error();
}

TEST(MsgpackReader, Smoke) {
    const std::vector<std::uint8_t> bytes{0x80};
    const auto world = from_slice<ksd::World>(bytes);
    ASSERT_TRUE(world.has_value()) << world.error();
    EXPECT_EQ(world->visual.z_far, 50.0f);
}

}  // namespace
}  // namespace kvr_loader::msgpack
