#pragma once
// package://<package>/<path> asset paths: checked, normalised and rewritten
// to paths relative to the URDF file's folder through the package roots that
// package.xml manifests name (package_manifest.hpp); file:// URIs become the
// absolute paths they name.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "korvane_scene_descriptor/assets.hpp"
#include "urdf2kvr/robot.hpp"

namespace urdf2kvr::package_uri {

inline constexpr const char kInvalidUri[] = "invalid package URI: {}";
inline constexpr const char kBackslash[] = "backslash is not allowed in package URIs";
inline constexpr const char kNoSlash[] = "expected package://<package>/<path>";
inline constexpr const char kEmptyPackage[] = "package name must be non-empty";
inline constexpr const char kDotPackage[] = "package name must not be `.` or `..`";
inline constexpr const char kDrivePrefix[] = "package URI segments must not begin with an ASCII drive prefix";
inline constexpr const char kEmptyAsset[] = "asset path must be non-empty";
inline constexpr const char kAbsoluteAsset[] = "asset path must be relative";
inline constexpr const char kEscapes[] = "package URI asset path escapes its package root";

using PackageRoots = std::map<std::string, std::filesystem::path, std::less<>>;

// No value: the text is no package URI and stays as it is.
LoadResult<std::optional<std::filesystem::path>> resolve_package_uri(std::string_view text, const PackageRoots& roots);
// The absolute path of a local file URI, "file:///<path>" or
// "file://localhost/<path>", with its %XX escapes decoded; no value for any
// other text (a plain path, a remote host, a bad escape).
std::optional<std::filesystem::path> file_uri_path(std::string_view text);
// File meshes, then file textures; the first bad URI stops the walk. A local
// file URI becomes its path.
LoadResult<void> resolve_asset_paths(korvane_scene_descriptor::assets::AssetSpecs& assets, const PackageRoots& roots);

std::filesystem::path normalize_source_path(const std::filesystem::path& path);
// As many ".." as path has components beyond ancestor's.
std::filesystem::path relative_ancestor_from(const std::filesystem::path& path, const std::filesystem::path& ancestor);

}  // namespace urdf2kvr::package_uri
