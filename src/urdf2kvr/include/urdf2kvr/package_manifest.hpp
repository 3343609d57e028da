#pragma once
// package.xml manifests: the folder that holds one is the root of the package
// it names. A URDF file's package roots are found in its folder and every
// folder above it, the nearest manifest of a name winning; a manifest that
// is there but unreadable fails the load with its own error.

#include <filesystem>
#include <span>
#include <string>

#include "common_compiler/load_buf.hpp"
#include "urdf2kvr/package_uri.hpp"

namespace urdf2kvr::package_manifest {

inline constexpr const char kManifestFile[] = "package.xml";
inline constexpr const char kNoContainingDirectory[] = "source path has no containing directory";
inline constexpr const char kUnreadable[] = "failed to read package manifest: {}";
inline constexpr const char kNotUtf8[] = "failed to parse package manifest as UTF-8: {}";
inline constexpr const char kNotXml[] = "failed to parse package manifest: {}";
inline constexpr const char kDoctype[] = "document type declarations are not allowed";
inline constexpr const char kSecondRoot[] = "more than one root element";
inline constexpr const char kNoRoot[] = "no root element";
inline constexpr const char kWrongRoot[] = "failed to parse package manifest: root element must be <package>";
inline constexpr const char kNoName[] = "package manifest has no non-empty direct <name> element";

// The package named by a manifest's bytes; `manifest` names the file in errors.
LoadResult<std::string> package_name(std::span<const uint8_t> bytes, const std::filesystem::path& manifest);

// The package roots of the URDF file at `source_path`, each relative to the
// file's folder ("" for the folder itself, "..", "../.." above it).
LoadResult<package_uri::PackageRoots> discover_package_roots(const std::filesystem::path& source_path,
                                                             const common_compiler::Load2Buf& byte_source);

}  // namespace urdf2kvr::package_manifest
