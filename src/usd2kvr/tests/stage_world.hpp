/*
 * Turns stage text into a World inside a running test. A StageFolder owns one temporary folder;
 * convert() writes the text there and compiles that file, so any other file the stage refers to
 * has to be put there with write() first. error_of() goes through convert() as well and expects it
 * to fail.
 */
#pragma once
// A stage written to a fresh folder and converted, for the phase tables.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "korvane_scene_descriptor/multibody/link.hpp"
#include "usd2kvr/compile.hpp"

namespace usd2kvr::test {

class StageFolder {
public:
    // Needs a running test, since current_test_info() is null outside one. Two StageFolders alive
    // in one test share a path, so the second empties the first one's folder.
    StageFolder() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = std::filesystem::temp_directory_path() /
               (std::string("usd2kvr-test-") + info->test_suite_name() + "-" + info->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    ~StageFolder() { std::filesystem::remove_all(dir_); }

    std::filesystem::path write(const std::string& name, const std::string& text) const {
        const auto path = dir_ / name;
        std::filesystem::create_directories(path.parent_path());
        // The temporary stream closes at the end of this statement, so the file is complete before
        // its path is returned.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    const std::filesystem::path& dir() const { return dir_; }

    // The stage's World, or the load error's text.
    velor_utils::Result<korvane_scene_descriptor::World, std::string> convert(const std::string& text,
                                                                             const std::string& name = "stage.usda") const {
        auto world = compile_file(write(name, text));
        if (!world) return velor_utils::error(common_compiler::error::display(world.error()));
        return std::move(*world);
    }

    std::string error_of(const std::string& text) const {
        auto world = convert(text);
        EXPECT_FALSE(world) << text;
        if (world) return {};
        // The text after "failed to compile USD `path`: ".
        const std::string& e = world.error();
        // For "failed to compile USD `/t/a.usda`: bad" the cut is at the closing backquote, and
        // skipping three characters leaves "bad".
        const std::size_t cut = e.find("`: ");
        return cut == std::string::npos ? e : e.substr(cut + 3);
    }

private:
    std::filesystem::path dir_;
};

// Every link of the World by name.
inline std::map<std::string, const korvane_scene_descriptor::multibody::link::Link*> links_of(
    const korvane_scene_descriptor::World& world) {
    // The pointers lead into `world`, which must outlive the map. Of links that share a name, or
    // have none, the last one visited stays.
    std::map<std::string, const korvane_scene_descriptor::multibody::link::Link*> out;
    for (const auto& body : world.hierarchy.bodies) {
        korvane_scene_descriptor::multibody::link::walk_links(body.link, [&](const auto& link) {
            out[link.name.value_or("")] = &link;
            return true;
        });
    }
    return out;
}

inline constexpr const char kBody[] = R"(( prepend apiSchemas = ["PhysicsRigidBodyAPI"] ))";

}  // namespace usd2kvr::test
