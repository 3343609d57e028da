/*
 * Loads each sample model twice, through our MJCF parser and compiler and through the peer's
 * loader, and reduces both results to the same small set of totals. The test then compares the
 * totals field by field, so a mismatch names the quantity and the file. No masses, poses or names
 * are compared. A load that fails on either side records a failure and gives zero totals, and the
 * comparison still runs.
 */
#include <gtest/gtest.h>
#include <mujoco/mujoco.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common_compiler/load_buf.hpp"
#include "mjcf2kvr/compile.hpp"
#include "vazo_vivaru/error.hpp"
#include "vazo_vivaru/load.hpp"

namespace {

namespace kvr = korvane_scene_descriptor;

struct Counts {
    std::size_t links = 0, hinges = 0, free = 0, actuators = 0;
    bool operator==(const Counts&) const = default;
};

// Parses and compiles in two separate calls, so a failure shows which of them rejected the file.
// Links are counted by walking the link tree of each body in the hierarchy.
Counts ours(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string text = bytes.str();
    auto parsed = vazo_vivaru::from_buf(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), path,
                                        common_compiler::FileLoader{});
    EXPECT_TRUE(parsed.has_value()) << (parsed ? "" : vazo_vivaru::error::display(parsed.error()));
    if (!parsed) return {};
    auto world = mjcf2kvr::compile_mujoco(std::move(*parsed));
    EXPECT_TRUE(world.has_value()) << (world ? "" : common_compiler::error::display(world.error()));
    if (!world) return {};
    Counts c;
    c.actuators = world->actuators.size();
    for (const auto& body : world->hierarchy.bodies) {
        // A bool adds 0 or 1, so this counts the bodies that have a free joint.
        c.free += body.free.has_value();
        kvr::multibody::link::walk_links(body.link, [&](const kvr::multibody::link::Link& link) {
            ++c.links;
            for (const auto& joint : link.joints) c.hinges += joint.type_ == kvr::multibody::joint::JointType::Revolute;
            return true;
        });
    }
    return c;
}

Counts peer(const std::filesystem::path& path) {
    char error[1000] = "";
    mjModel* model = mj_loadXML(path.c_str(), nullptr, error, sizeof error);
    EXPECT_NE(model, nullptr) << error;
    if (!model) return {};
    Counts c;
    c.links = static_cast<std::size_t>(model->nbody - 1);  // without the world body
    c.actuators = static_cast<std::size_t>(model->nu);
    // Only hinge and free joints are tallied; other joint types would go unnoticed in the
    // comparison.
    for (int j = 0; j < model->njnt; ++j) {
        c.hinges += model->jnt_type[j] == mjJNT_HINGE;
        c.free += model->jnt_type[j] == mjJNT_FREE;
    }
    // The model is a raw pointer, so it must be freed after the last read; the early return above
    // happens only when it is null.
    mj_deleteModel(model);
    return c;
}

// The same sample files give the peer simulator and us the same bodies,
// hinges, free joints and actuators.
TEST(PeerSamples, SameStructureAsThePeer) {
    const std::filesystem::path samples = "/usr/share/mujoco/model";
    for (const char* file : {"humanoid/humanoid.xml", "humanoid/22_humanoids.xml", "humanoid100/humanoid100.xml"}) {
        const std::filesystem::path path = samples / file;
        if (!std::filesystem::exists(path)) GTEST_SKIP() << "sample models are not installed";
        const Counts a = ours(path), b = peer(path);
        EXPECT_EQ(a.links, b.links) << file;
        EXPECT_EQ(a.hinges, b.hinges) << file;
        EXPECT_EQ(a.free, b.free) << file;
        EXPECT_EQ(a.actuators, b.actuators) << file;
    }
}

}  // namespace
