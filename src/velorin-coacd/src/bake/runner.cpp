/*
 * Turns a mesh file, or the .obj and .stl files under a directory, into convex parts on disk plus
 * a report. decompose_path settles the output target, gathers and sorts the files, then hands them
 * one by one to process_file, which reads the meshes, decomposes them and persists the parts. An
 * unusable output option, or a directory aimed at a single output file, ends the run before any
 * mesh is read. Later failures are recorded in the report, per file or per mesh, and the run goes
 * on.
 */
#include "velorin_coacd/bake/runner.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <deque>
#include <set>
#include <system_error>

#include "common_compiler/error.hpp"
#include "common_compiler/mesh/obj.hpp"
#include "common_compiler/mesh/stl.hpp"
#include "korvane_scene_descriptor/coacd.hpp"
#include "common_compiler/load_buf.hpp"
#include "velor_utils/utf8.hpp"
#include "velorin_coacd/bake/decomposer.hpp"
#include "velorin_coacd/bake/persister.hpp"

namespace velorin_coacd::bake::runner {

namespace fs = std::filesystem;
using korvane_scene_descriptor::mesh::MeshData;
using output::OutputTarget;

namespace {

// Component by component, each component's bytes in order: d/a/b.obj sorts
// before d/a.obj.
bool component_less(const fs::path& a, const fs::path& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](const fs::path& x, const fs::path& y) { return x.native() < y.native(); });
}

// Compares whole components, so /m/ab/x.obj is not below /m/a although the strings share a prefix.
// The test is purely lexical: links and ".." are not resolved, and a path counts as below itself.
bool is_below(const fs::path& file, const fs::path& directory) {
    auto f = file.begin();
    for (auto d = directory.begin(); d != directory.end(); ++d, ++f) {
        if (d->empty()) continue;  // a trailing separator
        if (f == file.end() || *f != *d) return false;
    }
    return true;
}

struct NamedMesh {
    std::string name;
    MeshData mesh;
};

// Expects the extension in lower case and without its dot. An OBJ can yield several meshes under
// their own names; an STL yields one, named after the stem of naming, or "mesh" when there is no
// stem.
velor_utils::Result<std::vector<NamedMesh>, std::string> read_meshes(const fs::path& file, const std::string& extension,
                                                                     const fs::path& naming) {
    std::vector<NamedMesh> meshes;
    if (extension == "obj") {
        auto bytes = common_compiler::FileLoader().try_load(file);
        if (!bytes) return velor_utils::error(fmt::format("failed to read {}: {}", output::lossy(file), bytes.error().e));
        auto set = common_compiler::mesh::obj::read_obj_set_buf(*bytes, file, {});
        if (!set) return velor_utils::error("failed to parse OBJ: " + common_compiler::error::display(set.error()));
        for (auto& [name, in_file] : set->meshes) meshes.push_back({name, std::move(in_file.mesh)});
        return meshes;
    }
    if (extension == "stl") {
        auto mesh = common_compiler::mesh::stl::read_stl_file(file);
        if (!mesh) return velor_utils::error("failed to read STL: " + common_compiler::error::display(mesh.error()));
        meshes.push_back({output::utf8_stem(naming).value_or("mesh"), std::move(*mesh)});
        return meshes;
    }
    return velor_utils::error(fmt::format("unsupported mesh format '.{}' (only .obj/.stl)", extension));
}

// A fatal_error means that no mesh of the file was processed; a problem with one mesh goes into
// that mesh's skipped_reason instead. A dry run still reads and decomposes, and leaves out just
// the writing.
FileReport process_file(const fs::path& input, const fs::path& file, const OutputTarget& target,
                        const korvane_scene_descriptor::coacd::CoACDConfig& config, bool dry_run) {
    FileReport report{output::lossy(file), {}, std::nullopt};
    std::error_code ignored;
    // Stays empty when neither branch below applies, for instance for a single file whose name is
    // not valid UTF-8.
    fs::path naming;
    if (std::holds_alternative<output::Directory>(target.kind) && fs::is_directory(input, ignored) &&
        is_below(file, input)) {
        // Keeps the subfolders in the name: input d and file d/a/b.obj give a/b.obj, so files with
        // equal names in different folders stay apart.
        naming = fs::path(output::lossy(file.lexically_relative(input)));
    } else if (velor_utils::utf8::is_valid(file.filename().native())) {
        naming = file.filename();
    }
    const auto extension = output::utf8_extension(file);
    if (!extension) {
        report.fatal_error = "mesh file has no extension";
        return report;
    }
    auto meshes = read_meshes(file, output::ascii_lower(*extension), naming);
    if (!meshes) {
        report.fatal_error = meshes.error();
        return report;
    }
    // A lone mesh is reported under the file's stem rather than its name inside the OBJ. With
    // several meshes the inner names are kept, since the stem could not tell them apart.
    if (meshes->size() == 1)
        if (auto stem = output::utf8_stem(naming)) (*meshes)[0].name = *stem;
    std::vector<PendingMeshOutput> pending;
    // Depends on the file's naming alone, so in a dry run the meshes of one file list the same
    // path.
    const std::string planned = target.planned_part_path(naming);
    for (NamedMesh& named : *meshes) {
        MeshReport mesh_report{named.name, 0, {}, {}};
        auto parts = decomposer::decompose_mesh_data(named.mesh, config);
        if (!parts) {
            // One mesh that cannot be decomposed does not stop the others in the file.
            mesh_report.skipped_reason = "failed: " + parts.error();
        } else {
            mesh_report.part_count = parts->size();
            if (dry_run) {
                mesh_report.part_files.push_back(planned);
            } else {
                // The size taken before the push_back below is the index this mesh's report will
                // get. If mesh 0 fails and mesh 1 succeeds, pending[0].report is 1.
                pending.push_back({named.name, std::move(*parts), report.meshes.size()});
            }
        }
        report.meshes.push_back(std::move(mesh_report));
    }
    if (dry_run || pending.empty()) return report;
    // Holds pointers into pending, which therefore must not grow or shrink until
    // persist_file_parts has returned.
    std::vector<persister::MeshParts> to_write;
    for (const PendingMeshOutput& p : pending) to_write.push_back({p.name, &p.parts});
    // The parts of a file go out in one call, so its decomposed meshes share the outcome: the same
    // list of written files, or the same error. part_count keeps the decomposed number even when
    // writing failed.
    auto written = persister::persist_file_parts(target, file.parent_path(), naming, to_write);
    for (const PendingMeshOutput& p : pending) {
        if (written) {
            report.meshes[p.report].part_files = *written;
        } else {
            report.meshes[p.report].skipped_reason = "failed: " + persister::display(written.error());
        }
    }
    return report;
}

// Each real directory is searched once, whatever links lead to it: a link
// back up the tree would otherwise be walked until the path grows too long,
// and two ways to one folder would decompose its files twice. Linked
// directories wait until the tree's own directories are searched, so a file
// is reported under its own path when the tree holds it.
struct DirectoryWalk {
    // Canonical paths of the directories already entered; a failed insert is what ends cycles.
    std::set<fs::path> searched;
    std::deque<fs::path> links;
    std::vector<fs::path>& out;

    // A directory that cannot be resolved or opened is passed over without a report, and files
    // found before an iteration error stay in out.
    void search(const fs::path& directory) {
        std::error_code failed;
        const fs::path real = fs::canonical(directory, failed);
        if (failed || !searched.insert(real).second) return;
        fs::directory_iterator it(directory, failed);
        if (failed) return;
        for (; it != fs::directory_iterator(); it.increment(failed)) {
            if (failed) return;
            std::error_code entry_failed;
            // is_directory follows links, so a linked directory also lands here and is_symlink has
            // to tell the two apart.
            if (it->is_directory(entry_failed)) {
                if (it->is_symlink(entry_failed)) {
                    links.push_back(it->path());
                } else {
                    search(it->path());
                }
                continue;
            }
            if (entry_failed) continue;
            const auto extension = output::utf8_extension(it->path());
            if (!extension) continue;
            const std::string lower = output::ascii_lower(*extension);
            if (lower == "obj" || lower == "stl") out.push_back(it->path());
        }
    }
};

}  // namespace

// Appends to out without clearing or sorting it; directory iteration has no specified order, so
// the caller sorts.
void collect_into(const fs::path& directory, std::vector<fs::path>& out) {
    DirectoryWalk walk{{}, {}, out};
    walk.search(directory);
    while (!walk.links.empty()) {
        // Taken out of the queue before the search, because search may push further links onto the
        // same deque; those are handled by later rounds of this loop.
        const fs::path link = std::move(walk.links.front());
        walk.links.pop_front();
        walk.search(link);
    }
}

velor_utils::Result<DecomposeReport, output::DecomposeError> decompose_path(const fs::path& path,
                                                                            const DecomposeOptions& options) {
    auto target = output::parse_output(options.output);
    if (!target) return velor_utils::error(target.error());
    std::error_code ignored;
    // A path whose status cannot be read counts as a file, so the problem surfaces in that file's
    // report.
    const bool directory = fs::is_directory(path, ignored);
    if (directory && std::holds_alternative<output::File>(target->kind))
        return velor_utils::error(output::DecomposeError{output::DirectoryToExplicitFile{output::lossy(options.output)}});
    std::vector<fs::path> files;
    if (directory) {
        collect_into(path, files);
        // Makes the order of the report independent of the file system.
        std::sort(files.begin(), files.end(), component_less);
    } else {
        files.push_back(path);
    }
    // Two settings come from the options; the others keep the defaults of CoACDConfig.
    korvane_scene_descriptor::coacd::CoACDConfig config;
    config.threshold = options.threshold;
    config.max_convex_hull = options.max_convex_hull;
    DecomposeReport report;
    // A directory without mesh files gives an empty report, not an error.
    for (const fs::path& file : files) report.files.push_back(process_file(path, file, *target, config, options.dry_run));
    return report;
}

}  // namespace velorin_coacd::bake::runner
