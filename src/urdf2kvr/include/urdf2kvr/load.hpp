#pragma once
// The URDF loader: bytes (and their file, when they came from one) into a
// validated World whose package:// asset paths point at files relative to
// the URDF's folder. The importer's warnings are logged here.

#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "common_compiler/load_buf.hpp"
#include "urdf2kvr/robot.hpp"

namespace urdf2kvr {

inline constexpr const char kNotUtf8[] = "URDF buffer is not valid UTF-8";
inline constexpr const char kParseFailed[] = "Failed to parse URDF `{}`: {}";

// Package manifests are read through `byte_source`, and only with a source path.
LoadResult<korvane_scene_descriptor::World> load_urdf(std::span<const uint8_t> bytes,
                                                      const std::optional<std::filesystem::path>& source_path,
                                                      const common_compiler::Load2Buf& byte_source);
LoadResult<korvane_scene_descriptor::World> load_urdf_file(const std::filesystem::path& path,
                                                           const common_compiler::Load2Buf& byte_source);

}  // namespace urdf2kvr
