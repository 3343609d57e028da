#include "common_compiler/error.hpp"

#include <gtest/gtest.h>

namespace common_compiler::error {
namespace {

TEST(LoadErrorTest, DisplaysEachKind) {
    struct Case {
        LoadError error;
        const char* text;
    };
    const Case cases[] = {
        {LoadError::parse("missing field `timestep` at line 1 column 22"),
         "missing field `timestep` at line 1 column 22"},
        {LoadError::io({"/m/a.xml", "No such file or directory", "read_to_buf failed"}),
         "read_to_buf failed: /m/a.xml: No such file or directory"},
        {LoadError::compile("dynprm[0] must be positive"), "dynprm[0] must be positive"},
        {LoadError::invalid_extension("/m/scene.XML"), "Invalid extension: /m/scene.XML"},
        {LoadError::invalid_path("/m/robot.urdf", "source path has no containing directory"),
         "Invalid path `/m/robot.urdf`: source path has no containing directory"},
        {LoadError::cycle_include({"Cycle include detected:\n/a.xml\n -> /a.xml"}),
         "Cycle include detected:\n/a.xml\n -> /a.xml"},
    };
    for (const Case& c : cases) EXPECT_EQ(display(c.error), c.text);
    EXPECT_TRUE(cases[3].error.is<InvalidExtension>());
    EXPECT_FALSE(cases[3].error.is<InvalidPath>());
}

}  // namespace
}  // namespace common_compiler::error
