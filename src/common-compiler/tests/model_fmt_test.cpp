/*
 * Pins down how `try_from_path` maps a path to a model format, using one table of paths that need
 * not exist on disk.
 */
#include "common_compiler/model_fmt.hpp"

#include <gtest/gtest.h>

namespace common_compiler::model_fmt {
namespace {

TEST(ModelFormatTest, ChoosesByFinalExtensionWithExactCase) {
    struct Case {
        const char* path;
        std::optional<ModelFormat> format;
    };
    // Only the last extension counts, so "scene.tar.json" is Json while "scene.xml.bak" is
    // nothing. Case is matched exactly: "URDF" is accepted as a second spelling, but "Urdf" and
    // "XML" are not.
    const Case cases[] = {
        {"/m/scene.xml", ModelFormat::Mjcf},
        {"robot.urdf", ModelFormat::Urdf},
        {"robot.URDF", ModelFormat::Urdf},
        {"a.usd", ModelFormat::Usd},
        {"a.usda", ModelFormat::Usd},
        {"a.usdc", ModelFormat::Usd},
        {"scene.json", ModelFormat::Json},
        {"scene.kvrb", ModelFormat::Kvrb},
        {"scene.tar.json", ModelFormat::Json},
        {"scene.xml.bak", std::nullopt},
        {"scene.XML", std::nullopt},
        {"robot.Urdf", std::nullopt},
        {"scene.kvr", std::nullopt},
        {"scene", std::nullopt},
        {"/m/.xml", std::nullopt},  // a hidden file with no extension
        {"", std::nullopt},
    };
    // The path is streamed so that a failure names its row.
    for (const Case& c : cases) EXPECT_EQ(try_from_path(c.path), c.format) << c.path;
}

}  // namespace
}  // namespace common_compiler::model_fmt
