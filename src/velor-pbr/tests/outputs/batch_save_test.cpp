// Where a batch build's camera images are saved, and the directory checks
// before anything is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "velor_pbr/outputs/batch_save.hpp"

namespace velor_pbr::outputs {
namespace {

namespace fs = std::filesystem;

// Whatever an earlier run left at the path is removed, so the existence checks below start from
// nothing. The path itself is not created; a caller that needs a directory or a file there makes
// it.
fs::path fresh(const std::string& name) {
    const fs::path path = fs::path(::testing::TempDir()) / name;
    fs::remove_all(path);
    return path;
}

TEST(BatchSave, NamesOneFilePerCameraInAnExistingOrCreatedDirectory) {
    const fs::path existing = fresh("batch_save_existing");
    fs::create_directories(existing);
    const auto paths = batch_capture_paths(existing.string(), false, 2);
    ASSERT_TRUE(paths) << paths.error();
    EXPECT_EQ(*paths, (std::vector<std::string>{existing.string() + "/batch_world_capture_0.png",
                                                existing.string() + "/batch_world_capture_1.png"}));

    // fresh removed the top directory, so three levels are absent here and creation has to make
    // the parents as well.
    const fs::path nested = fresh("batch_save_new") / "a" / "b";
    const auto created = batch_capture_paths(nested.string(), true, 1);
    ASSERT_TRUE(created) << created.error();
    EXPECT_TRUE(fs::is_directory(nested));
    EXPECT_EQ(created->front(), nested.string() + "/batch_world_capture_0.png");
}

TEST(BatchSave, RefusesAFileAMissingDirectoryAndAnUncreatableOne) {
    const fs::path file = fresh("batch_save_file");
    std::ofstream(file) << "x";
    const fs::path missing = fresh("batch_save_missing");
    // The parent of this path is a regular file, so creating the directory fails in the file
    // system even though create is set.
    const fs::path below_file = file / "sub";
    const struct {
        fs::path path;
        bool create;
        std::string error;
    } cases[] = {
        {file, true, "Path :\"" + file.string() + "\" is not a directory. Please provide a valid directory path."},
        {missing, false, "Path :\"" + missing.string() + "\" does not exist, failed to save image"},
        {below_file, true, "Failed to create directory: Not a directory"},
    };
    for (const auto& c : cases) {
        const auto paths = batch_capture_paths(c.path.string(), c.create, 1);
        ASSERT_FALSE(paths) << c.path;
        EXPECT_EQ(paths.error(), c.error);
    }
    // Refusing with create unset must leave no directory behind; the other two cases cannot show
    // this.
    EXPECT_FALSE(fs::exists(missing));
}

}  // namespace
}  // namespace velor_pbr::outputs
