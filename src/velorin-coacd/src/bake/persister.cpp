/*
 * Writes the convex parts of all given meshes into a single OBJ or STL file. persist_file_parts
 * settles the file path and the path to report, creates the folder, builds the whole text in
 * memory and hands it to an atomic write. Both text builders name parts through part_name, so the
 * formats agree on names. Failures come back as PersistError values, which display turns into
 * messages.
 */
#include "velorin_coacd/bake/persister.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstring>
#include <system_error>

#include "velor_utils/atomic_file.hpp"
#include "velor_utils/format.hpp"
#include "velor_utils/utf8.hpp"

namespace velorin_coacd::bake::persister {

namespace {

using output::PartFileFormat;

std::string number(double value) { return velor_utils::format::display(value); }

std::string vertex_line(const char* prefix, const std::array<double, 3>& v) {
    return fmt::format("{}{} {} {}\n", prefix, number(v[0]), number(v[1]), number(v[2]));
}

// The code is read as an errno value, so callers pass the raw number from the failed operation.
PersistError io_error(const std::filesystem::path& path, int code) {
    return {Io{output::lossy(path), std::generic_category().message(code)}};
}

// The file appears whole or not at all, taking the usual mode under the umask.
velor_utils::Result<void, PersistError> write_whole(const std::filesystem::path& file, const std::string& text) {
    auto written = velor_utils::atomic_file::write(file, std::as_bytes(std::span(text)), 0666);
    if (!written) return velor_utils::error(io_error(file, written.error().code));
    return {};
}

}  // namespace

std::string display(const PersistError& error) {
    if (const auto* e = std::get_if<NoUsableStem>(&error.kind))
        return fmt::format("mesh file '{}' has no usable stem for naming convex parts", e->naming);
    const auto& e = std::get<Io>(error.kind);
    return fmt::format("IO error at {}: {}", e.path, e.error);
}

// The first part carries no number: "chair_convex", then "chair_convex_1", "chair_convex_2".
std::string part_name(const std::string& mesh, size_t k) {
    return k == 0 ? fmt::format("{}_convex", mesh) : fmt::format("{}_convex_{}", mesh, k);
}

std::string obj_text(const std::vector<MeshParts>& meshes) {
    std::string text;
    // OBJ vertex numbers start at 1 and run through the whole file, so this count carries on
    // across parts and meshes. After a first part of 8 vertices, triangle 0 1 2 of the next is
    // written as 9 10 11.
    size_t written = 0;
    for (const MeshParts& mesh : meshes) {
        for (size_t k = 0; k < mesh.parts->size(); ++k) {
            const ConvexMeshPart& part = (*mesh.parts)[k];
            const std::string name = part_name(mesh.name, k);
            text += fmt::format("o {}\ng {}\n", name, name);
            for (const auto& v : part.vertices) text += vertex_line("v ", v);
            for (const auto& t : part.triangles)
                text += fmt::format("f {} {} {}\n", size_t(t[0]) + written + 1, size_t(t[1]) + written + 1,
                                    size_t(t[2]) + written + 1);
            // Advanced only after the faces are written, since they need the count of vertices
            // before this part.
            written += part.vertices.size();
        }
    }
    return text;
}

// STL shares no vertices, so each triangle repeats its three corners and needs no running offset.
// Triangle indices must lie within their own part's vertices.
std::string stl_text(const std::vector<MeshParts>& meshes) {
    std::string text;
    for (const MeshParts& mesh : meshes) {
        for (size_t k = 0; k < mesh.parts->size(); ++k) {
            const ConvexMeshPart& part = (*mesh.parts)[k];
            const std::string name = part_name(mesh.name, k);
            text += fmt::format("solid {}\n", name);
            for (const auto& t : part.triangles) {
                const auto& a = part.vertices[size_t(t[0])];
                const auto& b = part.vertices[size_t(t[1])];
                const auto& c = part.vertices[size_t(t[2])];
                const std::array<double, 3> u{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
                const std::array<double, 3> w{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
                // The cross product follows the corner order, so reversing a triangle flips its
                // normal. Corners (0,0,0), (2,0,0), (0,3,0) give (0,0,6), which scales to (0,0,1).
                std::array<double, 3> n{u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
                                        u[0] * w[1] - u[1] * w[0]};
                const double squared = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
                const double length = std::sqrt(squared);
                // The negated test also catches NaN, and the finite check catches overflow in the
                // squares. Such a facet is still written, with a zero normal instead of a division
                // that yields NaN.
                if (!(squared > 0.0) || !std::isfinite(length)) {
                    n = {0.0, 0.0, 0.0};
                } else {
                    for (double& x : n) x /= length;
                }
                text += vertex_line("  facet normal ", n);
                text += "    outer loop\n";
                text += vertex_line("      vertex ", a);
                text += vertex_line("      vertex ", b);
                text += vertex_line("      vertex ", c);
                text += "    endloop\n  endfacet\n";
            }
            text += fmt::format("endsolid {}\n", name);
        }
    }
    return text;
}

velor_utils::Result<std::vector<std::string>, PersistError> persist_file_parts(
    const output::OutputTarget& target, const std::filesystem::path& source_dir, const std::filesystem::path& naming,
    const std::vector<MeshParts>& meshes) {
    const auto stem = output::utf8_stem(naming);
    // Checked for every target, even an explicit file whose own name is used, and before any
    // folder is created.
    if (!stem || stem->empty()) return velor_utils::error(PersistError{NoUsableStem{output::lossy(naming)}});
    const std::filesystem::path parent = naming.parent_path();
    const std::string relative = !parent.empty() && velor_utils::utf8::is_valid(parent.native())
                                     ? fmt::format("{}/{}_convex.obj", parent.native(), *stem)
                                     : fmt::format("{}_convex.obj", *stem);
    // The reported path and the file written are tracked apart: callers get a path relative to the
    // source or output directory, or just the file name for an explicit file.
    std::string returned;
    std::filesystem::path file;
    // Only an explicit file can change this; the other two targets end in .obj.
    PartFileFormat format = PartFileFormat::Obj;
    if (std::holds_alternative<output::NextToSource>(target.kind)) {
        returned = fmt::format("{}/{}", output::kNextToSourceFolder, relative);
        file = source_dir / returned;
    } else if (const auto* dir = std::get_if<output::Directory>(&target.kind)) {
        returned = relative;
        file = dir->path / relative;
    } else {
        const auto& explicit_file = std::get<output::File>(target.kind);
        returned = output::lossy(explicit_file.path.filename());
        file = explicit_file.path;
        format = explicit_file.format;
    }
    // A bare file name has an empty parent, so the current directory stands in for it.
    const std::filesystem::path folder = file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
    std::error_code made;
    // Creates missing parents too; a folder that already exists is not an error.
    std::filesystem::create_directories(folder, made);
    if (made) return velor_utils::error(io_error(folder, made.value()));
    auto written = write_whole(file, format == PartFileFormat::Obj ? obj_text(meshes) : stl_text(meshes));
    if (!written) return velor_utils::error(written.error());
    // One entry however many parts there are, since they share the file.
    return std::vector<std::string>{returned};
}

}  // namespace velorin_coacd::bake::persister
