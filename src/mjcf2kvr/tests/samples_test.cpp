/*
 * Compiles each sample model into a World and compares its numbers of links, hinges, free joints
 * and actuators with constants written in the test. Each file is read into memory, parsed,
 * compiled and then counted by a walk over the link trees. The expected numbers stand here in the
 * code, so the check needs the sample files but not the peer's library.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common_compiler/load_buf.hpp"
#include "mjcf2kvr/compile.hpp"
#include "vazo_vivaru/error.hpp"
#include "vazo_vivaru/load.hpp"

namespace {

namespace kvr = korvane_scene_descriptor;
const std::filesystem::path kSamples = "/usr/share/mujoco/model";

struct Counts {
    std::size_t links = 0, hinges = 0, free = 0, actuators = 0;
};

// Walks the link tree of each body in the hierarchy. Links and hinges are summed over the trees,
// free joints are counted once per body, and actuators come straight from the world's list.
Counts count(const kvr::World& world) {
    Counts c;
    c.actuators = world.actuators.size();
    for (const auto& body : world.hierarchy.bodies) {
        if (body.free) ++c.free;
        kvr::multibody::link::walk_links(body.link, [&](const kvr::multibody::link::Link& link) {
            ++c.links;
            for (const auto& joint : link.joints) c.hinges += joint.type_ == kvr::multibody::joint::JointType::Revolute;
            return true;
        });
    }
    return c;
}

// The peer's sample models load into a World; counts as the files declare them
// (humanoid100: one humanoid and a hundred free boxes).
TEST(Samples, HumanoidsLoad) {
    struct Case {
        const char* file;
        Counts expected;
    };
    // Values follow the field order links, hinges, free, actuators. The 22 humanoids multiply each
    // number: 22 * 16 = 352 links and 22 * 21 = 462 hinges. In humanoid100 each box adds one link
    // and one free joint but no hinge or actuator, giving 116 links and 101 free joints.
    const std::vector<Case> cases{
        {"humanoid/humanoid.xml", {16, 21, 1, 21}},
        {"humanoid/22_humanoids.xml", {22 * 16, 22 * 21, 22, 22 * 21}},
        {"humanoid100/humanoid100.xml", {16 + 100, 21, 1 + 100, 21}},
    };
    for (const Case& c : cases) {
        const std::filesystem::path path = kSamples / c.file;
        if (!std::filesystem::exists(path)) GTEST_SKIP() << "sample models are not installed";
        std::ifstream in(path, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        const std::string text = bytes.str();
        auto parsed =
            vazo_vivaru::from_buf(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                                  path, common_compiler::FileLoader{});
        // Must abort rather than carry on, since the parsed value is moved from on the next line.
        ASSERT_TRUE(parsed.has_value()) << c.file << ": " << vazo_vivaru::error::display(parsed.error());
        auto world = mjcf2kvr::compile_mujoco(std::move(*parsed));
        ASSERT_TRUE(world.has_value()) << c.file << ": " << common_compiler::error::display(world.error());
        const Counts got = count(*world);
        EXPECT_EQ(got.links, c.expected.links) << c.file;
        EXPECT_EQ(got.hinges, c.expected.hinges) << c.file;
        EXPECT_EQ(got.free, c.expected.free) << c.file;
        EXPECT_EQ(got.actuators, c.expected.actuators) << c.file;
    }
}

}  // namespace
