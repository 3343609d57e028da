// Baking both maps of a panorama, and the texts of its failures.
#include "velor_ibl_baker/bake.hpp"

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>
#include <unistd.h>

#include <filesystem>

namespace velor_ibl_baker {
namespace {

namespace fs = std::filesystem;

// Process id and test name make up the directory name, so tests running in parallel processes do
// not delete each other's files.
class BakeTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("velorin-bake-ibl-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier process with the same id may have left behind.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        std::vector<float> pixels;
        // 64 x 32 pixels of three floats each, 6144 values, all one colour.
        for (int i = 0; i < 64 * 32; ++i) pixels.insert(pixels.end(), {1.0f, 0.5f, 0.25f});
        sky_ = dir_ / "sky.hdr";
        // stbi_write_hdr returns 0 on failure; a fatal failure in SetUp keeps the test body from
        // running.
        ASSERT_NE(stbi_write_hdr(sky_.c_str(), 64, 32, 3, pixels.data()), 0);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_, sky_;
};

TEST_F(BakeTest, WritesBothMapsAndTheirTablesIntoANewFolder) {
    // None of the three nested folders exists yet, so the bake has to create the whole chain.
    const fs::path out = dir_ / "a" / "b" / "c";
    auto baked = bake_map_strict(sky_, out, 16);
    ASSERT_TRUE(baked) << baked.error();
    EXPECT_EQ(baked->first, (out / "diffuse.ktx2").string());
    EXPECT_EQ(baked->second, (out / "specular.ktx2").string());
    for (const char* name : {"specular.ktx2", "specular_brdf_lut.png", "diffuse.ktx2", "diffuse_brdf_lut.png"})
        EXPECT_GT(fs::file_size(out / name), 0u) << name;
}

TEST_F(BakeTest, FailuresNameTheMapAndTheCause) {
    const fs::path out = dir_ / "out";
    // The folder can be created, so the failure comes from the sampler, in the specular run.
    auto missing = bake_map_strict(dir_ / "missing.hdr", out, 16);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "failed to bake " + (out / "specular.ktx2").string() +
                                   " with glTF IBL Sampler: InputPanoramaFileNotFound: InputPanoramaFileNotFound");
    EXPECT_FALSE(fs::exists(out / "diffuse.ktx2"));  // the diffuse run is not attempted

    // Appending the NUL as a char keeps it inside the string; within a plain literal it would end
    // the text at "sky".
    const std::string with_nul = std::string("sky") + '\0' + ".hdr";
    auto nul = bake_map_strict(fs::path(with_nul), out, 16);
    ASSERT_FALSE(nul);
    EXPECT_EQ(nul.error(), "failed to bake " + (out / "specular.ktx2").string() +
                               " with glTF IBL Sampler: path contains an interior NUL byte: " + with_nul);

    // A regular file used as a parent makes directory creation fail before any sampling.
    const fs::path file = dir_ / "file";
    fs::copy_file(sky_, file);
    auto blocked = bake_map_strict(sky_, file / "out", 16);
    ASSERT_FALSE(blocked);
    // rfind from position 0 can match only at the start, which leaves the system's own message
    // after the colon unchecked.
    EXPECT_EQ(blocked.error().rfind("failed to create IBL output directory " + (file / "out").string() + ": ", 0), 0u)
        << blocked.error();
}

}  // namespace
}  // namespace velor_ibl_baker
