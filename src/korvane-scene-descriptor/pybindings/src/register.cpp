/*
 * Fills the Python module with the World loaders, the build function and the descriptor classes. A
 * loader checks its arguments, runs a C++ loader and passes the outcome to loaded, which hands
 * Python a draft of the World or raises RuntimeError. The classes come from one list,
 * class_list.inc, expanded once for declarations and once for a table of functions. register_kvr
 * is the full entry point; register_classes can also run alone on a bare module.
 */
#include "korvane_scene_descriptor/pybindings/register.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "korvane_scene_descriptor/pybindings/classes.hpp"
#include "korvane_scene_descriptor/pybindings/extras.hpp"
#include "korvane_scene_descriptor/pybindings/file_name.hpp"
#include "korvane_scene_descriptor/pybindings/text_argument.hpp"
#include "velorin/loader/scene_loader.hpp"

namespace korvane_scene_descriptor::pybindings {

// The extern declarations stop add_class from being instantiated here, so every type in the list
// needs an explicit instantiation in some other translation unit, or linking fails.
#define VELORIN_KVR_CLASS(name, type, unit) extern template void add_class<type>(py::module_&);
#include "class_list.inc"
#undef VELORIN_KVR_CLASS

namespace {

using common_compiler::model_fmt::ModelFormat;
using velorin::loader::KvrLoaderFromBuf;
using velorin::loader::KvrLoaderFromFile;
using velorin::loader::KvrLoaderFromMsgpack;

constexpr const char kFromFileDoc[] =
    "_from_mjcf_urdf_file(path)\n--\n\nInternal helper for loading a MJCF or URDF file as a World.";
constexpr const char kFromStrDoc[] =
    "from_str(string, format='mjcf', file_path=None)\n--\n\nLoad a World from MJCF, URDF or scene-document (kvr) text.";
constexpr const char kFromMsgpackDoc[] =
    "from_msgpack(data, file_path)\n--\n\nLoad KVR from MessagePack binary data.\n\nThis is more efficient than JSON for large models.";
constexpr const char kBuildDoc[] = "Build a world into a SceneModel ready for simulation.";

py::object loaded(velor_utils::Result<World, common_compiler::error::LoadError> world) {
    // The error is turned into text before the World is touched; dereferencing a failed result
    // would be invalid.
    if (!world) raise(PyExc_RuntimeError, common_compiler::error::display(world.error()));
    return world_to_draft(*world);
}

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

py::object from_file(py::handle path) { return loaded(KvrLoaderFromFile{file_name_argument(path, "path")}.try_load()); }

// A relative source path names a file of the working folder at the time the World is made, as the file loader
// takes it (canonical where it resolves, else absolute): the World's relative assets then stay beside it
// wherever it is later built or drawn.
std::filesystem::path source_path_of(const std::string& text) {
    std::filesystem::path path(text);
    // An absolute path is kept as written, with its symbolic links unresolved. An empty one stays
    // empty and does not become the working folder.
    if (path.empty() || path.is_absolute()) return path;
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::canonical(path, error);
    // canonical fails when the file does not exist, as with text that was never saved. absolute
    // then just puts the working folder in front: "a/b.xml" in /w becomes "/w/a/b.xml". It also
    // resets error, so the last test speaks of absolute alone.
    if (error) resolved = std::filesystem::absolute(path, error);
    return error ? path : resolved;
}

// A str argument's text; anything else is the TypeError the argument parser gives.
std::string text_argument(py::handle value, const char* argument) {
    if (!PyUnicode_Check(value.ptr())) {
        raise(PyExc_TypeError,
              fmt::format(kArgumentError, argument, fmt::format(kCannotConvert, type_name(value), "PyString")));
    }
    return utf8_text(value, argument);
}

py::object from_str(py::handle string, py::handle format_name, py::object file_path) {
    const std::string text = text_argument(string, "string");
    const std::string format = text_argument(format_name, "format");
    // The lowered copy serves the comparison, so "MJCF" is accepted, while the error below quotes
    // the caller's spelling. The lambda takes unsigned char because tolower is undefined for
    // negative values.
    std::string lowered = format;
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    ModelFormat kind;
    if (lowered == "mjcf") {
        kind = ModelFormat::Mjcf;
    } else if (lowered == "urdf") {
        kind = ModelFormat::Urdf;
    } else if (lowered == "kvr") {
        // A kvr text document is read as JSON; the MessagePack form has its own function.
        kind = ModelFormat::Json;
    } else {
        raise(PyExc_RuntimeError, fmt::format(kInvalidFormat, format));
    }
    std::optional<std::filesystem::path> source;
    // None leaves source unset, which differs from an empty path. extract_string takes a str and
    // nothing else, so a pathlib.Path is a TypeError here.
    if (!file_path.is_none()) source = source_path_of(checked_path(extract_string(file_path), "file_path"));
    return loaded(KvrLoaderFromBuf{source, bytes_of(text), kind}.try_load());
}

py::object from_msgpack(py::bytes data, const std::string& file_path) {
    // The view borrows the buffer of data, which the parameter keeps alive until bytes_of has
    // copied it.
    const std::string_view view = data;
    return loaded(
        KvrLoaderFromMsgpack{std::filesystem::path(checked_path(file_path, "file_path")), bytes_of(view)}.try_load());
}

}  // namespace

World world_from_draft(py::handle draft) { return Draft<World>::extract(draft); }

py::object world_to_draft(const World& world) { return Draft<World>::new_object(world); }

// The module bears kModuleName just while the classes are made. The earlier name comes back on
// success and on failure alike, so an exception does not leave the caller's module renamed. A
// class added to class_list.inc needs no change in this function.
void register_classes(py::module_& kvr) {
    using Adder = void (*)(py::module_&);
    static constexpr Adder kAdders[] = {
#define VELORIN_KVR_CLASS(name, type, unit) &add_class<type>,
#include "class_list.inc"
#undef VELORIN_KVR_CLASS
    };
    // Classes take their qualified names from the module's name at creation.
    const py::object name = kvr.attr("__name__");
    kvr.attr("__name__") = kModuleName;
    try {
        for (Adder add : kAdders) add(kvr);
        add_extras();
    } catch (...) {
        kvr.attr("__name__") = name;
        throw;
    }
    kvr.attr("__name__") = name;
}

void register_kvr(py::module_& kvr, py::cpp_function build) {
    kvr.def("_from_mjcf_urdf_file", &from_file, kFromFileDoc, py::arg("path"));
    kvr.def("from_str", &from_str, kFromStrDoc, py::arg("string"), py::arg("format") = "mjcf",
            py::arg("file_path") = py::none());
    kvr.def("from_msgpack", &from_msgpack, kFromMsgpackDoc, py::arg("data"), py::arg("file_path"));
    // An empty build function means that none was supplied. The stub keeps kvr.build present, so a
    // call raises NotImplementedError and not AttributeError.
    if (build) {
        kvr.attr("build") = build;
    } else {
        kvr.def(
            "build", [](py::object) -> py::object { raise(PyExc_NotImplementedError, kBuildUnavailable); }, kBuildDoc,
            py::arg("world"));
    }
    register_classes(kvr);
}

}  // namespace korvane_scene_descriptor::pybindings
