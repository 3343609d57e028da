#pragma once
// Where the offline tool writes the parts of a source file.

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "velor_utils/result.hpp"

namespace velorin_coacd::bake::output {

enum class PartFileFormat { Obj, Stl };

struct NextToSource {};
struct Directory {
    std::filesystem::path path;
};
struct File {
    std::filesystem::path path;
    PartFileFormat format;
};

struct OutputTarget {
    std::variant<NextToSource, Directory, File> kind;
    // The output path a dry run reports for a source's naming path.
    std::string planned_part_path(const std::filesystem::path& naming) const;
};

struct DirectoryToExplicitFile {
    std::string output;
};
struct UnsupportedOutputExtension {
    std::string output;
    std::string extension;
};
struct DecomposeError {
    std::variant<DirectoryToExplicitFile, UnsupportedOutputExtension> kind;
};
std::string display(const DecomposeError& error);

inline constexpr char kNextToSourceFolder[] = "convex_parts";

velor_utils::Result<OutputTarget, DecomposeError> parse_output(const std::string& output);

// "{parent}/{stem}_convex.obj", or "{stem}_convex.obj" without a parent.
std::string stem_part_path(const std::filesystem::path& naming);

// A path's text with invalid UTF-8 replaced.
std::string lossy(const std::filesystem::path& path);
// The stem or extension as UTF-8, absent when missing or not valid UTF-8.
std::optional<std::string> utf8_stem(const std::filesystem::path& path);
std::optional<std::string> utf8_extension(const std::filesystem::path& path);
std::string ascii_lower(std::string text);

}  // namespace velorin_coacd::bake::output
