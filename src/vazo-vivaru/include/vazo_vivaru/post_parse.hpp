#pragma once
// Asset file lookup: every file-based asset's file becomes a path the rest of
// the system can open, relative to the primary directory (the directory of
// the document the caller gave) or absolute. A file is looked for under the
// primary directory with the <compiler> directory of its kind, then beside
// the file that declared the asset; existence is asked of the byte source.

#include <filesystem>
#include <optional>
#include <string>

#include "common_compiler/load_buf.hpp"
#include "vazo_vivaru/error.hpp"
#include "vazo_vivaru/model/mujoco.hpp"
#include "velor_utils/result.hpp"

namespace vazo_vivaru::post_parse {

inline constexpr const char kAssetNotFound[] =
    "asset `{}` was not found at the primary path or relative to its include file";

velor_utils::Result<std::filesystem::path, error::ParseError> resolve_file_path(
    const std::optional<std::string>& directory, const std::string& file, const common_compiler::Load2Buf& byte_source,
    const SourceInfo& info, const std::filesystem::path& primary_directory);

velor_utils::Result<void, error::ParseError> resolve_asset_paths(model::Mujoco& model,
                                                                 const std::filesystem::path& primary_directory,
                                                                 const common_compiler::Load2Buf& byte_source);

}  // namespace vazo_vivaru::post_parse
