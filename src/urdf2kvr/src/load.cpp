/*
 * Turns URDF bytes into a World in fixed stages: UTF-8 check, XML parse, compile, package lookup,
 * asset path rewrite. Each stage returns a result, and the first failure ends the load with its
 * error. The source path is optional: it gives parse errors their context, starts the search for
 * package manifests and is stored in the World. The file variant loads the bytes through the same
 * byte source that later reads the manifests.
 */
#include "urdf2kvr/load.hpp"

#include <fmt/format.h>

#include "urdf2kvr/package_manifest.hpp"
#include "urdf2kvr/package_uri.hpp"
#include "velor_log/log.hpp"
#include "velor_utils/utf8.hpp"

namespace urdf2kvr {

namespace {

LoadError parse_error(const std::optional<std::filesystem::path>& source_path, std::string message) {
    if (!source_path) return LoadError::parse(std::move(message));
    return LoadError::parse(fmt::format(kParseFailed, source_path->string(), message));
}

}  // namespace

LoadResult<korvane_scene_descriptor::World> load_urdf(std::span<const uint8_t> bytes,
                                                      const std::optional<std::filesystem::path>& source_path,
                                                      const common_compiler::Load2Buf& byte_source) {
    if (!velor_utils::utf8::is_valid(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))) return velor_utils::error(parse_error(source_path, kNotUtf8));
    auto robot = urdf::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!robot) {
        // Only a parse failure is rewrapped with the source path; an error of another kind is
        // returned unchanged.
        const auto* parse = std::get_if<common_compiler::error::Parse>(&robot.error().kind);
        return velor_utils::error(parse ? parse_error(source_path, parse->message) : robot.error());
    }
    auto imported = compile_robot(std::move(*robot));
    if (!imported) return velor_utils::error(imported.error());
    // Without a source path this map stays empty, so a well-formed package URI resolves to its own
    // "package/asset" text instead of a path under a discovered root.
    package_uri::PackageRoots roots;
    if (source_path) {
        auto found = package_manifest::discover_package_roots(*source_path, byte_source);
        if (!found) return velor_utils::error(std::move(found.error()));
        roots = std::move(*found);
    }
    if (auto resolved = package_uri::resolve_asset_paths(imported->world.assets, roots); !resolved) {
        return velor_utils::error(resolved.error());
    }
    // The collected warnings are logged only once the asset paths have resolved, so a load that
    // fails earlier reports just its error.
    for (const std::string& warning : imported->warnings) velor_log::warn(kLogTarget, "{}", warning);
    if (source_path) imported->world.source_path = source_path->string();
    return std::move(imported->world);
}

LoadResult<korvane_scene_descriptor::World> load_urdf_file(const std::filesystem::path& path,
                                                           const common_compiler::Load2Buf& byte_source) {
    auto bytes = byte_source.try_load(path);
    if (!bytes) return velor_utils::error(LoadError::io(bytes.error()));
    return load_urdf(*bytes, path, byte_source);
}

}  // namespace urdf2kvr
