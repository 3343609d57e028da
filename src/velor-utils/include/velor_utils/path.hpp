#pragma once
// Lexical clean-up of file paths and paths relative to one another, for the
// loaders that resolve the files a scene names relative to the naming file.
//
// Everything works on the text of the path with the host's rules ("/"
// separators, an optional root): symbolic links are not followed and paths
// need not exist. Only to_absolute touches the process state: it reads the
// current working directory.

#include <filesystem>
#include <string>

#include "velor_utils/result.hpp"

namespace velor_utils::path {

inline constexpr const char* kFailedToAbsolute = "Failed to absolute";
inline constexpr const char* kEmptyPathNotAbsolute = "cannot make an empty path absolute";
inline constexpr const char kNoParent[] = "Path has no parent: {}";

struct PathError {
    std::filesystem::path path;  // the path concerned
    std::string e;               // the operating-system error that caused it
    std::string desc;            // what was being done
};

// "desc: path: e"
std::string display(const PathError& error);
// PathError { path: "...", e: "...", desc: "..." }
std::string debug(const PathError& error);

// Drops "." and repeated or trailing separators, and cancels each ".." against
// the name before it. Leading ".." of a relative path stay; ".." right under
// the root disappears; a path that cancels out entirely becomes empty.
std::filesystem::path normalize_path(const std::filesystem::path& path);

// The relative path that leads from the directory base to path (both
// absolute); "." when they are the same place. Paths that share no first
// component give the normalised path itself.
std::filesystem::path diff_absolute_paths(const std::filesystem::path& path, const std::filesystem::path& base);

// path expressed relative to the directory base. Two relative paths are
// related lexically ("\" counts as "/"); where no relative path exists the
// absolute form of path is returned instead, and the same place gives the
// empty path.
Result<std::filesystem::path, PathError> relative_from(const std::filesystem::path& path,
                                                       const std::filesystem::path& base);

// Makes path absolute against the working directory, in place; on failure
// path is left as it was. "." components and repeated separators go, ".."
// components and a trailing separator stay.
Result<void, PathError> to_absolute(std::filesystem::path& path);

// path without its last component; an error for the root and the empty path.
Result<std::filesystem::path, std::string> parent_path(const std::filesystem::path& path);

}  // namespace velor_utils::path
