#include "common_compiler/load_buf.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace common_compiler {
namespace {

namespace fs = std::filesystem;

class FileLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("common-compiler-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path write(const char* name, const std::vector<uint8_t>& bytes) {
        fs::path path = dir_ / name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return path;
    }

    fs::path dir_;
    FileLoader loader_;
};

TEST_F(FileLoaderTest, ReadsWholeFilesOfAnySize) {
    // Sizes around the read chunk catch lost or repeated tails.
    for (size_t size : {size_t{0}, size_t{1}, size_t{65536}, size_t{65537}, size_t{300001}}) {
        std::vector<uint8_t> bytes(size);
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
        fs::path path = write("data.bin", bytes);
        auto read = loader_.try_load(path);
        ASSERT_TRUE(read) << size;
        EXPECT_EQ(*read, bytes) << size;
    }
}

TEST_F(FileLoaderTest, FailuresNameTheReadThePathAndTheCause) {
    fs::path missing = dir_ / "missing.xml";
    auto read = loader_.try_load(missing);
    ASSERT_FALSE(read);
    EXPECT_EQ(velor_utils::path::display(read.error()),
              "read_to_buf failed: " + missing.native() + ": No such file or directory");

}

// What never ends (a device), blocks (a FIFO without writer) or is no file
// at all is refused at once, before any read.
TEST_F(FileLoaderTest, OnlyRegularFilesAreRead) {
    const fs::path fifo = dir_ / "pipe.obj";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const fs::path& path : {fs::path("/dev/zero"), fifo, dir_}) {
        auto read = loader_.try_load(path);
        ASSERT_FALSE(read) << path;
        EXPECT_EQ(velor_utils::path::display(read.error()),
                  "read_to_buf failed: " + path.native() + ": filesystem-backed file source is not a file");
    }
}

TEST_F(FileLoaderTest, FilesAboveTheLimitAreRefusedByName) {
    const fs::path path = write("big.stl", std::vector<uint8_t>(101, 'x'));
    const FileLoader limited(100);
    auto read = limited.try_load(path);
    ASSERT_FALSE(read);
    EXPECT_EQ(velor_utils::path::display(read.error()),
              "read_to_buf failed: " + path.native() +
                  ": file of 101 bytes is larger than the limit of 100 bytes (VELORIN_MAX_FILE_BYTES)");
    EXPECT_TRUE(FileLoader(101).try_load(path));
    EXPECT_EQ(max_file_bytes(), uint64_t{2} << 30);  // the tests run without the setting
}

TEST_F(FileLoaderTest, ExistsWhenMetadataCanBeRead) {
    EXPECT_TRUE(loader_.exists(write("a.xml", {'x'})));
    EXPECT_TRUE(loader_.exists(dir_));
    EXPECT_FALSE(loader_.exists(dir_ / "b.xml"));
}

TEST(MemoryLoaderTest, ServesInsertedFilesByNormalisedPath) {
    MemoryLoader loader;
    loader.insert("/m/a.xml", std::string_view("<mujoco/>"));
    auto read = loader.try_load("/m/a.xml");
    ASSERT_TRUE(read);
    EXPECT_EQ(std::string(read->begin(), read->end()), "<mujoco/>");
    EXPECT_TRUE(loader.exists("/m/a.xml"));
    EXPECT_TRUE(loader.exists("/m/./x/../a.xml"));
    EXPECT_FALSE(loader.exists("m/a.xml"));

    auto missing = loader.try_load("/m/b.xml");
    ASSERT_FALSE(missing);
    EXPECT_EQ(velor_utils::path::display(missing.error()), "read_to_buf failed: /m/b.xml: No such file or directory");
}

}  // namespace
}  // namespace common_compiler
