#pragma once
// Where a test writes its files: a folder of its own below the temporary one,
// named by the process and the test, so that copies of velor-render-tests run
// at once from one folder, and the tests of one run, never share a file.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace test_support {

inline std::filesystem::path test_folder() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "outside-a-test";
    std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) /
                                   ("velor-render-tests-" + std::to_string(::getpid())) / name;
    std::filesystem::create_directories(folder);
    return folder;
}

// A file of that name in the running test's folder.
inline std::string test_file(const std::string& name) { return (test_folder() / name).string(); }

}  // namespace test_support
