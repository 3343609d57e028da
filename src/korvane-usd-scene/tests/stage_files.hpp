/*
 * Gives a test its own scratch folder, named after its suite and test, and opens stages from files
 * there or from text in memory. A stage that fails to open is recorded as a test failure and
 * replaced by an empty one, so the test body can go on.
 */
#pragma once
// Small stages written into a fresh folder for one test.

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "korvane_usd_scene/stage.hpp"

namespace korvane_usd_scene::test {

class StageFiles {
public:
    StageFiles() {
        // Null outside a running test, so the object has to be built inside a test or its fixture.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = std::filesystem::temp_directory_path() /
               (std::string("korvane-usd-test-") + info->test_suite_name() + "-" + info->name());
        // The folder's name is the same on every run, so files left by a run that died early are
        // cleared first.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    ~StageFiles() { std::filesystem::remove_all(dir_); }

    std::filesystem::path write(const std::string& name, std::string_view text) const {
        const auto path = dir_ / name;
        std::filesystem::create_directories(path.parent_path());
        // The temporary stream closes at the end of this statement, so the text is written out
        // before the path is handed back.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    const std::filesystem::path& dir() const { return dir_; }

private:
    std::filesystem::path dir_;
};

// An empty stage stands in for one that failed to open, after the failure is reported.
inline stage::UsdStage or_empty(Result<stage::UsdStage> stage) {
    if (stage) return std::move(*stage);
    ADD_FAILURE() << stage.error().message;
    return std::move(*stage::UsdStage::open_text("#usda 1.0\n", "/virtual/empty.usda"));
}

inline stage::UsdStage open_ok(const std::filesystem::path& path) { return or_empty(stage::UsdStage::open(path)); }

inline stage::UsdStage text_stage(std::string_view text) {
    return or_empty(stage::UsdStage::open_text(text, "/virtual/root.usda"));
}

}  // namespace korvane_usd_scene::test
