// The models of Debian's libmujoco-samples (the peer simulator's examples)
// read, or fail on the elements this reader refuses.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "test_support.hpp"

namespace vazo_vivaru {
namespace {

const std::filesystem::path kSamples = "/usr/share/mujoco/model";

velor_utils::Result<model::Mujoco, error::ParseError> read_sample(const std::string& relative) {
    const common_compiler::FileLoader files;
    const std::filesystem::path path = kSamples / relative;
    auto bytes = files.try_load(path);
    if (!bytes) return velor_utils::error(error::ParseError::io(bytes.error()));
    return from_buf(*bytes, path, files);
}

class SamplesTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(kSamples)) GTEST_SKIP() << "libmujoco-samples is not installed";
    }
};

TEST_F(SamplesTest, SupportedModelsRead) {
    for (const char* sample : {"humanoid/humanoid.xml", "humanoid/22_humanoids.xml", "humanoid100/humanoid100.xml",
                               "mug/mug.xml", "slider_crank/slider_crank.xml"}) {
        auto read = read_sample(sample);
        EXPECT_TRUE(read) << sample << ": " << (read ? "" : error::display(read.error()));
    }
    auto humanoids = read_sample("humanoid/22_humanoids.xml");
    ASSERT_TRUE(humanoids);
    // 22 humanoids and the floor hang off the world body.
    EXPECT_EQ(humanoids->bodies.at(0).body.child_nodes.size(), 23u + 2u);
    // The entry located the mug's mesh beside the document.
    auto mug = read_sample("mug/mug.xml");
    ASSERT_TRUE(mug);
    EXPECT_EQ(mug->asset.at(0).mesh.at(0).file, "mug.obj");
    auto included = read_sample("humanoid100/humanoid100.xml");
    ASSERT_TRUE(included);
    EXPECT_EQ(included->bodies.size(), 2u);  // one of the including file, one of the included
}

TEST_F(SamplesTest, UnsupportedElementsAreNamed) {
    auto muscles = read_sample("tendon_arm/arm26.xml");
    ASSERT_FALSE(muscles);
    EXPECT_NE(error::display(muscles.error()).find("unknown variant `muscle`"), std::string::npos);
    for (const char* sample : {"composite/cloth.xml", "composite/rope.xml", "flag/flag.xml"}) {
        auto read = read_sample(sample);
        ASSERT_FALSE(read) << sample;
        EXPECT_NE(error::display(read.error()).find("unknown variant `composite`"), std::string::npos) << sample;
    }
}

}  // namespace
}  // namespace vazo_vivaru
