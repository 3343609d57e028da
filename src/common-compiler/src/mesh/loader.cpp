/*
 * Turns the bytes of a mesh file into an InFileMeshSet, choosing the reader by the path's
 * extension and not by the content. read_buf is the entry point: it hands over to read_by_format,
 * which asks format_of for the format and calls the matching reader. Errors come back the same
 * way, and read_buf makes their message text valid UTF-8 before the caller sees it.
 */
#include "common_compiler/mesh/loader.hpp"

#include <string_view>
#include <variant>

#include <fmt/format.h>

#include "common_compiler/mesh/collada.hpp"
#include "common_compiler/mesh/gltf.hpp"
#include "common_compiler/mesh/stl.hpp"
#include "common_compiler/mesh/text.hpp"
#include "velor_utils/format.hpp"

namespace common_compiler::mesh {

namespace {

enum class MeshFormat { Stl, Obj, Collada, Gltf };

struct ExtensionEntry {
    std::string_view lower, upper;
    MeshFormat format;
};

// Each extension is matched in these two spellings, so "STL" and "stl" are accepted while "Stl" is
// not.
constexpr ExtensionEntry kExtensions[] = {
    {"stl", "STL", MeshFormat::Stl},  {"obj", "OBJ", MeshFormat::Obj},    {"dae", "DAE", MeshFormat::Collada},
    {"glb", "GLB", MeshFormat::Gltf}, {"gltf", "GLTF", MeshFormat::Gltf},
};

std::optional<MeshFormat> format_of(const std::filesystem::path& path) {
    const std::string extension = path.extension().string();
    // The extension includes its dot: "part." gives "." and a path without one gives "", and
    // neither names a format.
    if (extension.size() < 2) return std::nullopt;
    const std::string_view name = std::string_view(extension).substr(1);
    for (const auto& entry : kExtensions) {
        if (name == entry.lower || name == entry.upper) return entry.format;
    }
    return std::nullopt;
}

// The material libraries in `provided` matter to OBJ alone; the other formats are read from
// `bytes` by themselves.
velor_utils::Result<InFileMeshSet, error::LoadError> read_by_format(std::span<const uint8_t> bytes,
                                                                    const std::filesystem::path& path,
                                                                    const obj::MtlBuffers& provided) {
    const std::string path_text = text::path_text(path);
    const auto format = format_of(path);
    if (!format) return velor_utils::error(error::LoadError::invalid_extension(path_text));
    switch (*format) {
        case MeshFormat::Stl: {
            auto mesh = stl::read_stl_buf(bytes);
            if (!mesh) {
                return velor_utils::error(error::LoadError::parse(fmt::format(
                    stl::kStlReadFailed, velor_utils::format::quoted(path_text), error::display(mesh.error()))));
            }
            // An STL result is one mesh, so it is wrapped as a set with a single entry and no
            // material.
            return InFileMeshSet::from_raw_mesh(std::move(*mesh));
        }
        case MeshFormat::Obj:
            return obj::read_obj_set_buf(bytes, path, provided);
        case MeshFormat::Collada:
            return collada::read_collada_buf(bytes, path_text);
        case MeshFormat::Gltf:
            return gltf::read_gltf_buf(bytes, path_text);
    }
    // Every enumerator returns above; this covers the path after the switch, so that the function
    // ends with a value.
    return velor_utils::error(error::LoadError::invalid_extension(path_text));
}

}  // namespace

velor_utils::Result<InFileMeshSet, error::LoadError> VelorMeshLoader::read_buf(std::span<const uint8_t> bytes,
                                                                               const std::filesystem::path& path,
                                                                               const obj::MtlBuffers& provided) {
    auto set = read_by_format(bytes, path, provided);
    // The format readers quote what they choked on, which in a damaged file
    // is often not UTF-8; such a text cannot become a Python exception's.
    if (!set) {
        std::visit(
            [](auto& kind) {
                // Error kinds without a message member are left as they are.
                if constexpr (requires { kind.message; }) kind.message = text::lossy_utf8(kind.message);
            },
            set.error().kind);
    }
    return set;
}

}  // namespace common_compiler::mesh
