#pragma once
// The offline tool: every mesh of an OBJ or STL file, or of every such file
// below a directory, decomposed and written as convex parts, with a report.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "velor_utils/result.hpp"
#include "velorin_coacd/bake/output.hpp"
#include "velorin_coacd/convex_part.hpp"

namespace velorin_coacd::bake::runner {

struct DecomposeOptions {
    std::string output = output::kNextToSourceFolder;
    double threshold = 0.1;
    int32_t max_convex_hull = 64;
    bool dry_run = false;
};

struct MeshReport {
    std::string name;
    size_t part_count = 0;
    std::vector<std::string> part_files;
    std::string skipped_reason;  // empty on success
};

struct FileReport {
    std::string path;
    std::vector<MeshReport> meshes;
    std::optional<std::string> fatal_error;
};

struct DecomposeReport {
    std::vector<FileReport> files;
};

struct PendingMeshOutput {
    std::string name;
    DecomposeResult parts;
    size_t report;
};

// Appends the .obj and .stl files below `directory` (recursively, listing
// order; a directory reached again through a link is not searched again);
// unreadable entries are skipped.
void collect_into(const std::filesystem::path& directory, std::vector<std::filesystem::path>& out);

velor_utils::Result<DecomposeReport, output::DecomposeError> decompose_path(const std::filesystem::path& path,
                                                                            const DecomposeOptions& options);

}  // namespace velorin_coacd::bake::runner
