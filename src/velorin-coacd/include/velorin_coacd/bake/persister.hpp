#pragma once
// Writes the parts of one source file as one OBJ or ASCII STL file.

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "velor_utils/result.hpp"
#include "velorin_coacd/bake/output.hpp"
#include "velorin_coacd/convex_part.hpp"

namespace velorin_coacd::bake::persister {

struct NoUsableStem {
    std::string naming;
};
struct Io {
    std::string path;
    std::string error;
};
struct PersistError {
    std::variant<NoUsableStem, Io> kind;
};
std::string display(const PersistError& error);

struct MeshParts {
    std::string name;
    const std::vector<ConvexMeshPart>* parts;
};

// Part k of mesh m: "m_convex" for k = 0, else "m_convex_k".
std::string part_name(const std::string& mesh, size_t k);
std::string obj_text(const std::vector<MeshParts>& meshes);
std::string stl_text(const std::vector<MeshParts>& meshes);

// The returned paths as reports show them. The file appears whole or not at
// all: it is written beside its place and renamed into it.
velor_utils::Result<std::vector<std::string>, PersistError> persist_file_parts(
    const output::OutputTarget& target, const std::filesystem::path& source_dir, const std::filesystem::path& naming,
    const std::vector<MeshParts>& meshes);

}  // namespace velorin_coacd::bake::persister
