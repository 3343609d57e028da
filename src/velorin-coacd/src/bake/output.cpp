/*
 * Turns an output string into a target (next to the source, a directory or one explicit file) and
 * predicts the part path that target will report. Names that are not valid UTF-8 yield no value
 * from the stem and extension helpers, and each caller picks its own fallback.
 */
#include "velorin_coacd/bake/output.hpp"

#include <fmt/format.h>

#include <system_error>

#include "velor_utils/utf8.hpp"

namespace velorin_coacd::bake::output {

namespace {

std::optional<std::string> utf8(const std::string& bytes) {
    if (!velor_utils::utf8::is_valid(bytes)) return std::nullopt;
    return bytes;
}

}  // namespace

std::string lossy(const std::filesystem::path& path) { return velor_utils::utf8::to_lossy(path.native()); }

std::optional<std::string> utf8_stem(const std::filesystem::path& path) {
    if (!path.has_stem()) return std::nullopt;
    return utf8(path.stem().native());
}

// Drops the leading dot. A name such as ".obj" has no extension, while "a." yields an empty one.
std::optional<std::string> utf8_extension(const std::filesystem::path& path) {
    if (!path.has_extension()) return std::nullopt;
    return utf8(path.extension().native().substr(1));
}

std::string ascii_lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

std::string display(const DecomposeError& error) {
    if (const auto* e = std::get_if<DirectoryToExplicitFile>(&error.kind))
        return fmt::format("directory input cannot target explicit file '{}'; pass a directory output instead",
                           e->output);
    const auto& e = std::get<UnsupportedOutputExtension>(error.kind);
    return fmt::format("output '{}' has unsupported extension '.{}'; only .obj and .stl are supported for explicit "
                       "file output",
                       e.output, e.extension);
}

// The order matters: an existing directory named "out.obj" is taken as a directory before its
// extension is looked at. Paths without a readable extension also count as directories, and
// extensions match in either case.
velor_utils::Result<OutputTarget, DecomposeError> parse_output(const std::string& output) {
    if (output == kNextToSourceFolder) return OutputTarget{NextToSource{}};
    const std::filesystem::path path(output);
    // A failed lookup, such as a path that does not exist yet, just counts as not a directory.
    std::error_code ignored;
    if (output.ends_with('/') || std::filesystem::is_directory(path, ignored)) return OutputTarget{Directory{path}};
    const auto extension = utf8_extension(path);
    if (!extension) return OutputTarget{Directory{path}};
    const std::string lower = ascii_lower(*extension);
    if (lower == "obj") return OutputTarget{File{path, PartFileFormat::Obj}};
    if (lower == "stl") return OutputTarget{File{path, PartFileFormat::Stl}};
    return velor_utils::error(DecomposeError{UnsupportedOutputExtension{output, lower}});
}

// "props/chair.usd" becomes "props/chair_convex.obj". A missing or invalid stem falls back to
// "mesh", and an invalid parent is dropped.
std::string stem_part_path(const std::filesystem::path& naming) {
    const std::string stem = utf8_stem(naming).value_or("mesh");
    const std::filesystem::path parent = naming.parent_path();
    if (!parent.empty() && velor_utils::utf8::is_valid(parent.native()))
        return fmt::format("{}/{}_convex.obj", parent.native(), stem);
    return fmt::format("{}_convex.obj", stem);
}

// Must match the path persist_file_parts returns, though that function rejects a missing stem
// instead of using "mesh".
std::string OutputTarget::planned_part_path(const std::filesystem::path& naming) const {
    if (std::holds_alternative<NextToSource>(kind))
        return fmt::format("{}/{}", kNextToSourceFolder, stem_part_path(naming));
    if (std::holds_alternative<Directory>(kind)) return stem_part_path(naming);
    return lossy(std::get<File>(kind).path.filename());
}

}  // namespace velorin_coacd::bake::output
