#pragma once
// Scene documents: a bare World, or a KvrX (a World with the list of files it
// includes), in JSON or MessagePack, and the step that makes every relative
// path of a freshly read document absolute.

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "common_compiler/error.hpp"
#include "korvane_scene_descriptor/schema/schema.hpp"
#include "korvane_scene_descriptor/world.hpp"
#include "kvr_loader/include.hpp"
#include "velor_utils/result.hpp"

namespace kvr_loader {

inline constexpr std::string_view kNoFileStem = "path has no file stem";

struct KvrX {
    std::vector<include::Include> includes;
    korvane_scene_descriptor::World kvr;
    bool operator==(const KvrX&) const = default;
};

constexpr auto describe(std::type_identity<KvrX>) {
    using namespace korvane_scene_descriptor::schema;
    return record("KvrX", required("includes", &KvrX::includes), required("kvr", &KvrX::kvr));
}

using common_compiler::error::LoadError;

// The root is chosen by the file name: "scene.kvr.json" (or "kvr.json") a bare
// World, "scene.kvrx.json" (or "kvrx.json") a KvrX, any other name a KvrX or,
// when the root names neither "kvr" nor "includes", a bare World.
velor_utils::Result<KvrX, LoadError> deserialize_kvrx(std::span<const std::uint8_t> bytes,
                                                      const std::filesystem::path& path);
// A KvrX, or a bare World when the root names neither "kvr" nor "includes".
velor_utils::Result<KvrX, LoadError> deserialize_kvrx_msgpack(std::span<const std::uint8_t> bytes);

// Resolves every asset path and include path against the document's folder
// (made absolute; the empty folder of a bare file name is the current one).
velor_utils::Result<void, LoadError> add_absolute_base_to_kvrx(KvrX& document, const std::filesystem::path& base);
// The field, the path quoted with its NUL escaped, then the document.
inline constexpr const char kNulInPath[] = "`{}` holds a path with a NUL byte: {} in: {}";
// A path that a document holds (an include's, a file asset's) ends at its first
// NUL once it is opened, so "inc\0junk" would open inc: such a path is refused.
velor_utils::Result<void, LoadError> refuse_nul_paths(const KvrX& document, const std::filesystem::path& file);

}  // namespace kvr_loader
