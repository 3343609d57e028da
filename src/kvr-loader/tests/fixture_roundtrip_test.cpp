// The records' full scene, written as JSON and as MessagePack, reads back
// equal to itself; MessagePack from an independent encoder (Python's msgpack)
// too.

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/document_writer.hpp"
#include "fixtures/full_world.hpp"
#include "korvane_scene_descriptor/schema/debug.hpp"
#include "kvr_loader/json/json_reader.hpp"
#include "kvr_loader/msgpack/msgpack_reader.hpp"

namespace kvr_loader {
namespace {

using korvane_scene_descriptor::World;
using korvane_scene_descriptor::schema::debug;
using korvane_scene_descriptor::testing::full_world;

// Takes the scene from full_world() through three encodings and compares what is read back with
// the original. The JSON and MessagePack cases stay in memory, from to_json or to_msgpack straight
// into from_str or from_slice. The third goes through two files in the test's temporary directory:
// the JSON text is written out, a python3 process re-encodes it, and the bytes it leaves are read
// back.
TEST(FixtureRoundTrip, JsonReadsBackEqual) {
    const World world = full_world();
    const std::string text = testing::to_json(world);
    const auto read = json::from_str<World>(text);
    ASSERT_TRUE(read.has_value()) << read.error();
    // The debug texts come first because two strings give a readable failure; EXPECT lets the
    // comparison of the values run as well.
    EXPECT_EQ(debug(*read), debug(world));
    EXPECT_EQ(*read, world);
}

TEST(FixtureRoundTrip, MsgpackArrayFormsReadBackEqual) {
    const World world = full_world();
    const auto bytes = testing::to_msgpack(world);
    const auto read = msgpack::from_slice<World>(bytes);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(debug(*read), debug(world));
    EXPECT_EQ(*read, world);
}

// Python's encoder writes maps keyed by name, floats as doubles and the
// smallest integer forms.
TEST(FixtureRoundTrip, MsgpackFromPythonReadsBackEqual) {
    const std::string json_path = ::testing::TempDir() + "kvr_full_world.json";
    const std::string msgpack_path = ::testing::TempDir() + "kvr_full_world.kvrb";
    {
        std::FILE* file = std::fopen(json_path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        const std::string text = testing::to_json(full_world());
        std::fwrite(text.data(), 1, text.size(), file);
        // Closing flushes the buffered text, so the Python process started below finds the whole
        // document.
        std::fclose(file);
    }
    // With `-c`, sys.argv[0] is "-c" itself, so the two paths arrive as argv[1] and argv[2].
    const std::string command =
        "/usr/bin/python3 -c \"import json, msgpack, sys; "
        "open(sys.argv[2], 'wb').write(msgpack.packb(json.load(open(sys.argv[1]))))\" " +
        json_path + " " + msgpack_path + " 2>/dev/null";
    if (std::system(command.c_str()) != 0) GTEST_SKIP() << "python3 with msgpack is not installed";
    std::vector<std::uint8_t> bytes;
    std::FILE* file = std::fopen(msgpack_path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    // fgetc returns an int so that EOF stays distinct from the byte 0xff, which may occur in
    // MessagePack data.
    for (int c; (c = std::fgetc(file)) != EOF;) bytes.push_back(static_cast<std::uint8_t>(c));
    std::fclose(file);
    const auto read = msgpack::from_slice<World>(bytes);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(debug(*read), debug(full_world()));
}

}  // namespace
}  // namespace kvr_loader
