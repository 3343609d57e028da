#pragma once
// Loading a scene document with its includes into one validated World: each
// include is read through the byte source, turned into a KvrX by its format's
// reader, suffixed, moved and merged into the document's World depth first in
// document order, guarded against include cycles.

#include <cstdint>
#include <filesystem>
#include <functional>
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
// A scene document that fails to read: the reader's text, then its file.
inline constexpr const char kReadFailedInFile[] = "{} in: {}";

using common_compiler::Load2Buf;
using common_compiler::error::LoadError;
using korvane_scene_descriptor::World;

// An included robot file (its bytes, its path, the byte source and the
// include stack, on which the file itself is the newest entry) into a World.
using Importer = std::function<velor_utils::Result<World, LoadError>(
    std::span<const std::uint8_t> bytes, const std::filesystem::path& path, const Load2Buf& source,
    common_compiler::utils::CycleIncludeChecker& stack)>;
// The importers live in libraries above this one: the driver hands them in.
// An include of a format without one is refused.
struct Importers {
    Importer mjcf;
    Importer urdf;
    Importer usd;
};

velor_utils::Result<World, LoadError> from_buf(std::span<const std::uint8_t> bytes, const std::filesystem::path& path,
                                               const Load2Buf& source, const Importers& importers = {});
velor_utils::Result<World, LoadError> from_msgpack_buf(std::span<const std::uint8_t> bytes,
                                                       const std::filesystem::path& path, const Load2Buf& source,
                                                       const Importers& importers = {});
// The document's path goes on the include stack made absolute, the form in
// which its includes name files, so a document including itself is caught
// at its first return whatever path it was loaded by.
velor_utils::Result<World, LoadError> from_raw(KvrX document, const std::filesystem::path& path,
                                               const Load2Buf& source, const Importers& importers = {});

// Merges every include (and, depth first, the includes it lists) into target.
velor_utils::Result<void, LoadError> load_recursive(const include::Include& parent,
                                                    std::vector<include::Include> includes, const Load2Buf& source,
                                                    World& target, common_compiler::utils::CycleIncludeChecker& stack,
                                                    const Importers& importers = {});

// Reads one included file as a KvrX, by its extension's format.
velor_utils::Result<KvrX, LoadError> load_into_kvrx(const std::filesystem::path& path, const Load2Buf& source,
                                                    common_compiler::utils::CycleIncludeChecker& stack,
                                                    const Importers& importers = {});

}  // namespace kvr_loader::loader
