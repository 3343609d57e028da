// velorin.coacd: offline convex decomposition of mesh files, and the reports
// it returns (read-only copies of the tool's own records).

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "korvane_scene_descriptor/pybindings/file_name.hpp"
#include "velorin_coacd/bake/runner.hpp"
#include "velorin_py/internal/convert.hpp"
#include "velorin_py/module.hpp"

namespace velorin_py {

namespace py = pybind11;
using namespace pybind11::literals;
using velorin_coacd::bake::runner::DecomposeReport;
using velorin_coacd::bake::runner::FileReport;
using velorin_coacd::bake::runner::MeshReport;

namespace {

// Binds the offline decomposer to Python: `decompose` turns its arguments into C++ values, runs
// the tool without the interpreter lock and returns a tree of reports, DecomposeReport holding
// FileReports that hold MeshReports. Only a refused run becomes an exception here; failures of
// single files or meshes travel inside the returned tree. The defaults spelled out in this text
// are repeated in the `def` call of `register_coacd`, so change both together.
constexpr const char* kDecomposeDoc =
    "decompose(path, *, threshold=0.1, max_convex_hull=64, output=\"convex_parts\", dry_run=False)\n\n"
    "Decomposes every mesh of an OBJ or STL file, or of every such file below a directory, into convex parts "
    "and writes them as OBJ (or ASCII STL for an explicit .stl output). `output` is \"convex_parts\" (a folder "
    "beside each source), a directory (mirroring the input tree) or one .obj/.stl file. Returns a DecomposeReport; "
    "failures of single files or meshes are in it, a refused output raises ValueError.";

DecomposeReport decompose(py::handle path, double threshold, int32_t max_convex_hull, const std::string& output,
                          bool dry_run) {
    const std::string source = convert::to_path(path, "path");
    // The values are matched to the options by position, so their order here has to follow the
    // struct's members.
    const velorin_coacd::bake::runner::DecomposeOptions options{
        korvane_scene_descriptor::pybindings::checked_path(output, "output"), threshold, max_convex_hull, dry_run};
    // Declared outside the block so that the result outlives the released lock and is inspected
    // with the lock held again.
    velor_utils::Result<DecomposeReport, velorin_coacd::bake::output::DecomposeError> report;
    {
        // Other Python threads run during the decomposition, so nothing in this block may touch a
        // Python object; `path` was turned into a string beforehand for that reason. The
        // destructor takes the lock back even when the call throws.
        py::gil_scoped_release release;
        report = velorin_coacd::bake::runner::decompose_path(source, options);
    }
    // A refused output is a bad argument, not a failed run.
    if (!report) throw py::value_error(velorin_coacd::bake::output::display(report.error()));
    // `*report` is a reference into the result, not a local variable, so without the move the
    // whole report tree would be copied.
    return std::move(*report);
}

}  // namespace

void register_coacd(py::module_& coacd) {
    py::class_<MeshReport>(coacd, "MeshReport", "Per-mesh report for offline CoACD decomposition.")
        .def_readonly("name", &MeshReport::name, "str: In-file mesh name, or the file stem for single-mesh files.")
        .def_readonly("part_count", &MeshReport::part_count, "int: Number of convex parts produced or planned.")
        .def_readonly("part_files", &MeshReport::part_files,
                      "list[str]: Output files of the convex parts: relative to the source mesh directory with the "
                      "default output, relative to the output directory with a custom directory, the file name with "
                      "an explicit file output.")
        .def_readonly("skipped_reason", &MeshReport::skipped_reason,
                      "str: Skip or failure reason; empty when successful.")
        .def("__repr__", [](const MeshReport& r) {
            // Going through Python's own repr quotes and escapes the name: a mesh named wheel with
            // 3 parts reads MeshReport(name='wheel', part_count=3).
            return "MeshReport(name=" + py::repr(py::str(r.name)).cast<std::string>() +
                   ", part_count=" + std::to_string(r.part_count) + ")";
        });
    py::class_<FileReport>(coacd, "FileReport", "Per-file report for offline CoACD decomposition.")
        .def_readonly("path", &FileReport::path, "str: Source mesh file path.")
        .def_readonly("meshes", &FileReport::meshes, "list[MeshReport]: Per-mesh reports for this file.")
        .def_readonly("fatal_error", &FileReport::fatal_error,
                      "str | None: Fatal file-level error, or `None` when the file was processed.")
        .def("__repr__", [](const FileReport& r) {
            return "FileReport(path=" + py::repr(py::str(r.path)).cast<std::string>() +
                   ", meshes=" + std::to_string(r.meshes.size()) + ")";
        });
    py::class_<DecomposeReport>(coacd, "DecomposeReport", "Aggregate report for offline CoACD decomposition.")
        .def_readonly("files", &DecomposeReport::files, "list[FileReport]: Per-file decomposition reports.")
        .def("__repr__",
             [](const DecomposeReport& r) { return "DecomposeReport(files=" + std::to_string(r.files.size()) + ")"; });
    // Everything after `path` must be passed by keyword. A `max_convex_hull` outside the int32
    // range, such as 2**31, is a TypeError from the argument conversion, before `decompose` is
    // entered.
    coacd.def("decompose", &decompose, kDecomposeDoc, "path"_a, py::kw_only(), "threshold"_a = 0.1,
              "max_convex_hull"_a = 64, "output"_a = "convex_parts", "dry_run"_a = false);
}

}  // namespace velorin_py
