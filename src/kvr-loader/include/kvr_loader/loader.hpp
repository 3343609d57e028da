#pragma once
// Loading a scene document with its includes into one validated World: each
// include is read through the byte source, turned into a KvrX by its format's
// reader, suffixed, moved and merged into the document's World depth first in
// document order, guarded against include cycles.

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "common_compiler/error.hpp"
#include "common_compiler/load_buf.hpp"
#include "common_compiler/utils/cycle_include_checker.hpp"
#include "korvane_scene_descriptor/world.hpp"
#include "kvr_loader/document.hpp"
#include "kvr_loader/include.hpp"
#include "velor_utils/result.hpp"

namespace kvr_loader::loader {

inline constexpr std::string_view kLogTarget = "kvr_loader";
inline constexpr std::string_view kReaderLogTarget = "kvr_loader::reader";
inline constexpr const char kLoadingJson[] = "Loading KVR from buffer: {}";
inline constexpr const char kLoadingMsgpack[] = "Loading KVR from msgpack buffer: {}";
inline constexpr const char kLoaded[] = "KVR loaded successfully: {}";
inline constexpr const char kValidationFailed[] = "Scene validation failed: {}";
inline constexpr const char kNoImporter[] = "no {} importer is available to load {}";

using common_compiler::Load2Buf;
using common_compiler::error::LoadError;
using korvane_scene_descriptor::World;

velor_utils::Result<World, LoadError> from_buf(std::span<const std::uint8_t> bytes, const std::filesystem::path& path,
                                               const Load2Buf& source);
velor_utils::Result<World, LoadError> from_msgpack_buf(std::span<const std::uint8_t> bytes,
                                                       const std::filesystem::path& path, const Load2Buf& source);
velor_utils::Result<World, LoadError> from_raw(KvrX document, const std::filesystem::path& path,
                                               const Load2Buf& source);

// Merges every include (and, depth first, the includes it lists) into target.
velor_utils::Result<void, LoadError> load_recursive(const include::Include& parent,
                                                    std::vector<include::Include> includes, const Load2Buf& source,
                                                    World& target, common_compiler::utils::CycleIncludeChecker& stack);

// Reads one included file as a KvrX, by its extension's format.
velor_utils::Result<KvrX, LoadError> load_into_kvrx(const std::filesystem::path& path, const Load2Buf& source,
                                                    common_compiler::utils::CycleIncludeChecker& stack);

}  // namespace kvr_loader::loader
