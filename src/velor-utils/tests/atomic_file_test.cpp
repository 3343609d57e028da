#include "velor_utils/atomic_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace velor_utils::atomic_file {
namespace {

namespace fs = std::filesystem;

std::span<const std::byte> bytes_of(std::string_view text) { return std::as_bytes(std::span(text)); }

size_t entries(const fs::path& dir) { return size_t(std::distance(fs::directory_iterator(dir), {})); }

TEST(AtomicFileTest, ReplacesWholeAndLeavesNothingBehindOnFailure) {
    const fs::path dir = fs::temp_directory_path() / ("velor-atomic-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path target = dir / "out.txt";
    std::ofstream(target) << "old";
    ASSERT_TRUE(write(target, bytes_of("new text"), 0600));
    std::ifstream in(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new text");
    EXPECT_EQ(entries(dir), 1u);  // the temporary file was renamed, not left
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A folder that does not exist: nothing is created anywhere, and the error says so.
    auto missing = write(dir / "no" / "such", bytes_of("x"), 0600);
    ASSERT_FALSE(missing);
    EXPECT_FALSE(missing.error().created);
    EXPECT_EQ(missing.error().code, ENOENT);
    // A target that is a folder: the write fails at the rename and removes its temporary file.
    fs::create_directories(dir / "folder" / "inside");
    auto onto_folder = write(dir / "folder", bytes_of("x"), 0600);
    ASSERT_FALSE(onto_folder);
    EXPECT_TRUE(onto_folder.error().created);
    EXPECT_EQ(entries(dir), 2u);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace velor_utils::atomic_file
