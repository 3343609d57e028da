/*
 * Rewrites the mesh and texture references of a scene into plain paths and supplies the path
 * arithmetic for finding package roots. A reference is tried first as a package URI, then as a
 * file URI, and otherwise left as it is. All of the work is lexical: no function here touches the
 * file system, so links are not followed.
 */
#include "urdf2kvr/package_uri.hpp"

#include <fmt/format.h>

#include <cctype>
#include <vector>

namespace urdf2kvr::package_uri {

namespace {

constexpr std::string_view kScheme = "package://";
constexpr std::string_view kFileScheme = "file://";
constexpr std::string_view kLocalHost = "localhost";

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

LoadError invalid(std::string_view uri, std::string_view message) {
    return LoadError::invalid_path(std::filesystem::path(std::string(uri)), fmt::format(kInvalidUri, message));
}

// Matches "C:" as well as "C:name". The cast keeps a negative char out of isalpha, where it would
// be undefined, and the last test limits the letter to ASCII whatever the locale.
bool drive_prefix(std::string_view segment) {
    return segment.size() >= 2 && std::isalpha(static_cast<unsigned char>(segment[0])) && segment[1] == ':' &&
           static_cast<unsigned char>(segment[0]) < 0x80;
}

// Splits on '/' and drops empty and "." segments, while ".." removes the last kept one.
// "meshes/../visual//arm.stl" becomes "visual/arm.stl". A ".." with nothing left to remove would
// climb out of the package and is an error, as is a path that reduces to nothing.
LoadResult<std::filesystem::path> normalize_asset_segments(std::string_view uri, std::string_view asset) {
    if (asset.starts_with('/')) return velor_utils::error(invalid(uri, kAbsoluteAsset));
    std::vector<std::string_view> kept;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = asset.find('/', start);
        const std::string_view segment =
            asset.substr(start, slash == std::string_view::npos ? asset.npos : slash - start);
        // Checked for each segment, not just the first, because appending a segment that has a
        // drive name can replace the path built so far on Windows.
        if (drive_prefix(segment)) return velor_utils::error(invalid(uri, kDrivePrefix));
        if (segment == "..") {
            if (kept.empty()) {
                return velor_utils::error(LoadError::invalid_path(std::filesystem::path(std::string(uri)), kEscapes));
            }
            kept.pop_back();
        } else if (!segment.empty() && segment != ".") {
            kept.push_back(segment);
        }
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    if (kept.empty()) return velor_utils::error(invalid(uri, kEmptyAsset));
    std::filesystem::path out;
    for (std::string_view segment : kept) out /= std::string(segment);
    return out;
}

}  // namespace

// Has three outcomes: an empty optional when the text is no package URI, an error when it is one
// but malformed, and otherwise a path. Callers must therefore test the result before the optional
// inside it.
LoadResult<std::optional<std::filesystem::path>> resolve_package_uri(std::string_view text, const PackageRoots& roots) {
    using Out = std::optional<std::filesystem::path>;
    if (!text.starts_with(kScheme)) return Out{};
    const std::string_view rest = text.substr(kScheme.size());
    if (rest.find('\\') != rest.npos) return velor_utils::error(invalid(text, kBackslash));
    const std::size_t slash = rest.find('/');
    if (slash == rest.npos) return velor_utils::error(invalid(text, kNoSlash));
    const std::string_view package = rest.substr(0, slash);
    const std::string_view asset = rest.substr(slash + 1);
    if (package.empty()) return velor_utils::error(invalid(text, kEmptyPackage));
    if (package == "." || package == "..") return velor_utils::error(invalid(text, kDotPackage));
    if (drive_prefix(package)) return velor_utils::error(invalid(text, kDrivePrefix));
    if (asset.empty()) return velor_utils::error(invalid(text, kEmptyAsset));
    auto normalized = normalize_asset_segments(text, asset);
    if (!normalized) return velor_utils::error(normalized.error());
    if (const auto root = roots.find(package); root != roots.end()) return Out{root->second / *normalized};
    // An unknown package is not an error. The text after the scheme is returned as written, for
    // example "arm/meshes/a.stl", after passing the same checks.
    return Out{std::filesystem::path(std::string(rest))};
}

// Accepts an empty host or "localhost" and gives nullopt for another host, as the remainder then
// doesn't begin with '/'. A malformed escape also gives nullopt, which makes the caller keep the
// original text.
std::optional<std::filesystem::path> file_uri_path(std::string_view text) {
    if (!text.starts_with(kFileScheme)) return std::nullopt;
    std::string_view rest = text.substr(kFileScheme.size());
    if (rest.starts_with(kLocalHost)) rest.remove_prefix(kLocalHost.size());
    if (!rest.starts_with('/')) return std::nullopt;
    std::string path;
    path.reserve(rest.size());
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            path.push_back(rest[i]);
            continue;
        }
        // Both digits must lie inside the text, and the second is read only if the first was
        // valid, so a cut-off "%4" can't read past the end. "%20" gives 2 * 16 + 0 = 32, a space;
        // "%00" is refused because it would put a NUL in the path.
        const int high = i + 2 < rest.size() ? hex_digit(rest[i + 1]) : -1;
        const int low = high >= 0 ? hex_digit(rest[i + 2]) : -1;
        if (low < 0 || (high == 0 && low == 0)) return std::nullopt;
        path.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return std::filesystem::path(path);
}

// Only the stored file paths change, not the map keys. Geometries refer to meshes, and materials
// to textures, by the original text, so those references still match afterwards. The first error
// stops the pass with earlier entries already rewritten.
LoadResult<void> resolve_asset_paths(korvane_scene_descriptor::assets::AssetSpecs& assets, const PackageRoots& roots) {
    namespace kvr = korvane_scene_descriptor;
    auto rewrite = [&](std::string& path) -> LoadResult<void> {
        auto resolved = resolve_package_uri(path, roots);
        if (!resolved) return velor_utils::error(resolved.error());
        if (*resolved) {
            path = (*resolved)->generic_string();
        } else if (auto file = file_uri_path(path)) {
            path = file->generic_string();
        }
        return {};
    };
    for (auto& [name, mesh] : assets.meshes) {
        if (auto* file = std::get_if<kvr::mesh::mesh_source::Path>(&mesh.source)) {
            if (auto done = rewrite(file->path); !done) return done;
        }
    }
    for (auto& [name, texture] : assets.textures) {
        if (auto* file = std::get_if<kvr::visuals::texture_source::File>(&texture.source)) {
            if (auto done = rewrite(file->value); !done) return done;
        }
    }
    return {};
}

std::filesystem::path normalize_source_path(const std::filesystem::path& path) {
    std::filesystem::path out;
    for (const std::filesystem::path& part : path) {
        if (part == ".") continue;
        if (part == "..") {
            // Leading ".." parts can't be cancelled and are kept, so "../../a" stays as it is.
            // After a normal name the name is removed, and directly after a root the ".." is
            // dropped: "/../a" becomes "/a".
            if (out.empty() || out.filename() == "..") {
                out /= part;
            } else if (out.has_filename() && out.filename() != out.root_name()) {
                out = out.parent_path();
            }
            continue;
        }
        out /= part;
    }
    return out;
}

// Counts components only, so the ancestor must really be a prefix of the path; this is not
// checked. "a/b/c" has three and "a" has one, which gives "../..". Equal paths give an empty path,
// under which an asset keeps its own relative path.
std::filesystem::path relative_ancestor_from(const std::filesystem::path& path, const std::filesystem::path& ancestor) {
    const auto n = std::distance(path.begin(), path.end());
    const auto m = std::distance(ancestor.begin(), ancestor.end());
    std::filesystem::path out;
    for (auto i = m; i < n; ++i) out /= "..";
    return out;
}

}  // namespace urdf2kvr::package_uri
