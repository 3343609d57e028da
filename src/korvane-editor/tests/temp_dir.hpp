/*
 * Makes a folder from a name pattern, lets tests fill it and read files back as text, and deletes
 * the whole tree when the object goes out of scope.
 */
#pragma once
// A fresh temporary folder for one test, removed afterwards; optionally the
// working directory while the test runs.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace korvane_editor::testing {

class TempDir {
public:
    explicit TempDir(bool enter = false) {
        // mkdtemp writes the final name over the six X characters in place, so it needs a mutable
        // buffer.
        std::string pattern = (std::filesystem::temp_directory_path() / "korvane-editor-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
        if (enter) {
            previous_ = std::filesystem::current_path();
            std::filesystem::current_path(path_);
        }
    }
    ~TempDir() {
        // Leave the folder before it is deleted; previous_ is empty when the folder was not
        // entered.
        if (!previous_.empty()) std::filesystem::current_path(previous_);
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }
    void touch(const std::string& name) const { std::ofstream(path_ / name) << ""; }
    void mkdir(const std::string& name) const { std::filesystem::create_directories(path_ / name); }

private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};

inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace korvane_editor::testing
