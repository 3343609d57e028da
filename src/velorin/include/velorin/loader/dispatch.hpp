#pragma once
// From a scene source to a World: the source kind by file extension, then
// the importer of that kind. Every byte a load needs comes from one byte
// source, so files on disk and bytes held in memory load the same way.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "common_compiler/error.hpp"
#include "common_compiler/load_buf.hpp"
#include "common_compiler/model_fmt.hpp"
#include "korvane_scene_descriptor/world.hpp"
#include "velor_utils/result.hpp"

namespace velorin::loader {

using common_compiler::error::LoadError;
using common_compiler::model_fmt::ModelFormat;
template <class T>
using LoadResult = velor_utils::Result<T, LoadError>;

inline constexpr std::string_view kNeedsSourcePath = "loading {} from a buffer requires a source path";
inline constexpr std::string_view kNotAccessible = "failed to access filesystem-backed {} source: {}";
inline constexpr std::string_view kNotAFile = "filesystem-backed {} source is not a file";
inline constexpr std::string_view kKvrLabel = "KVR";
inline constexpr std::string_view kKvrbLabel = "KVRB";
inline constexpr std::string_view kUsdLabel = "USD";

// A known kind, or the path text of a source whose extension named none (the
// load then fails with the invalid-extension error carrying that text).
using SourceKind = std::variant<ModelFormat, std::string>;

// The source path, or the invalid-path error of the empty path.
LoadResult<std::filesystem::path> required_source_path(const std::optional<std::filesystem::path>& source_path,
                                                       std::string_view label);
// As required_source_path, and the path must name a regular file (links followed).
LoadResult<std::filesystem::path> required_filesystem_file(const std::optional<std::filesystem::path>& source_path,
                                                           std::string_view label);

// The kind of a file by its exact extension; anything else is the
// invalid-extension error with the whole path.
LoadResult<ModelFormat> format_of_path(const std::filesystem::path& path);

// Bytes of the given kind into a World. JSON, MessagePack and USD need the
// source path; MJCF and URDF without one resolve against the working
// directory and find no package manifests.
LoadResult<korvane_scene_descriptor::World> load_world_from_buf(const std::optional<std::filesystem::path>& source_path,
                                                                std::span<const uint8_t> bytes, const SourceKind& kind,
                                                                const common_compiler::Load2Buf& source);

// A scene file into a World: the kind by extension (checked before any
// read), the bytes through the byte source, then load_world_from_buf.
LoadResult<korvane_scene_descriptor::World> load_world_from_file(const std::filesystem::path& path,
                                                                 const common_compiler::Load2Buf& source);

}  // namespace velorin::loader
