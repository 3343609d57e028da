// The functions at the root of the module. Docstrings start with the text
// signature ("name(params)\n--\n\n"), which Python reads as __text_signature__.

#include <fmt/format.h>
#include <pybind11/pybind11.h>

#include <stdexcept>

#include <filesystem>

#include "common_compiler/error.hpp"
#include "korvane_scene_descriptor/pybindings/file_name.hpp"
#include "velor_utils/thread_pool/thread_pool.hpp"
#include "velor_ibl_baker/bake.hpp"
#include "velor_utils/utf8.hpp"
#include "velorin/loader/scene_loader.hpp"
#include "velorin_py/internal/convert.hpp"
#include "velorin_py/internal/loop_method.hpp"
#include "velorin_py/model/scene_model.hpp"
#include "velorin_py/module.hpp"

namespace py = pybind11;
using namespace pybind11::literals;

namespace velorin_py {

namespace {

constexpr const char* kRealDtypeDoc =
    "real_dtype()\n--\n\n"
    "The NumPy dtype name of every real number exchanged with the simulation:\n"
    "\"float32\" for the default build, \"float64\" for an f64 build.";

constexpr const char* kInitThreadPoolDoc =
    "init_thread_pool(num_threads=None, core_ids=None)\n--\n\n"
    "Configure the process-wide worker pool.\n\n"
    "Call it before any model load: the pool can be set up only once per process,\n"
    "and the first step creates it with the default policy. Worker i is bound to\n"
    "core_ids[i % len(core_ids)]; with core_ids None and num_threads None or 0 the\n"
    "pool takes one worker per logical CPU with automatic pinning.\n\n"
    "Args:\n"
    "    num_threads (int | None): number of workers; 0 or None for the default.\n"
    "    core_ids (Sequence[int] | None): cores to bind the workers to.\n\n"
    "Raises:\n"
    "    RuntimeError: if the pool already exists (calling again raises), or a core is unavailable.";

constexpr const char* kLoadFileDoc =
    "_load_model_from_mjcf_urdf_file(path)\n--\n\n"
    "Internal helper for loading a MJCF or URDF model from the given file path.\n\n"
    "Args:\n"
    "    path (str): the scene file; its extension picks the format.\n\n"
    "Returns:\n"
    "    SceneModel: the compiled model.";
constexpr const char* kLoadMjcfDoc =
    "load_mjcf_str(mjcf)\n--\n\n"
    "Load a model from a string containing MJCF data.";
constexpr const char* kStepDoc =
    "step(model, data)\n--\n\n"
    "Advance the simulation by one step.\n\n"
    "Raises:\n"
    "    RuntimeError: If the scene data belongs to a different model.";
constexpr const char* kForwardKinematicDoc =
    "forward_kinematic(model, data)\n--\n\n"
    "Run forward kinematic only.\n\n"
    "Raises:\n"
    "    RuntimeError: If the scene data belongs to a different model.";

py::object wrap_model(velor_utils::Result<velorin_core::model::Model, common_compiler::error::LoadError> loaded) {
    // Python drops the whole text of a message that is not UTF-8.
    if (!loaded)
        throw std::runtime_error(velor_utils::utf8::to_lossy(
            fmt::format(fmt::runtime(kLoadFailed), common_compiler::error::display(loaded.error()))));
    return model::make_scene_model(std::move(*loaded));
}

py::object load_model_from_file(py::handle path) {
    std::string text = korvane_scene_descriptor::pybindings::file_name_argument(path, "path");
    // A path that does not resolve (a missing file) goes on as given: the loader reports it.
    std::error_code error;
    std::filesystem::path canonical = std::filesystem::canonical(text, error);
    return wrap_model(velorin::loader::load_model(error ? std::filesystem::path(text) : canonical));
}

py::object load_mjcf_str(py::handle mjcf) {
    std::string text = convert::to_string(mjcf, "mjcf");
    return wrap_model(velorin::loader::SceneLoaderFromBuf{std::nullopt, std::vector<uint8_t>(text.begin(), text.end()),
                                                          velorin::loader::ModelFormat::Mjcf}
                          .try_load());
}

void init_thread_pool(py::object num_threads, py::object core_ids) {
    velor_utils::thread_pool::ThreadPoolOptions options;
    if (auto count = convert::to_optional_unsigned(num_threads, "num_threads")) options.num_threads = *count;
    if (!core_ids.is_none()) {
        std::vector<uint64_t> ids = convert::to_unsigned_vector(core_ids, "core_ids");
        options.core_ids.emplace(ids.begin(), ids.end());
    }
    velor_utils::Result<void, velor_utils::thread_pool::ThreadPoolInitError> result;
    {
        py::gil_scoped_release release;
        result = velor_utils::thread_pool::init(options);
    }
    if (!result) throw std::runtime_error(result.error().display());
}

void step_function(py::handle, const internal::loop_method::Arguments<2>& args) {
    model::model_argument(args[0]).step(model::data_argument(args[1]), 1);
}

// An internal entry: its docstring is the signature alone. It bakes an
// equirectangular HDR panorama into output_path (specular.ktx2 and diffuse.ktx2,
// each with its BRDF table as PNG) and returns (diffuse path, specular path).
constexpr const char* kBakeIblDoc = "_bake_ibl_map(input_path, output_path, sample_count=1024)\n--\n\n";
constexpr std::string_view kSampleCountZero = "sample_count must be positive";

py::tuple bake_ibl_map(py::handle input_path, py::handle output_path, uint32_t sample_count) {
    if (sample_count == 0) throw py::value_error(std::string(kSampleCountZero));
    // The baker refuses a panorama path holding a NUL in its own words; the
    // output folder is created before that, so its path is checked here.
    const std::string input = convert::to_string(py::module_::import("os").attr("fspath")(input_path), "input_path");
    const std::string output = convert::to_path(output_path, "output_path");
    velor_utils::Result<std::pair<std::string, std::string>, std::string> baked;
    {
        py::gil_scoped_release release;
        baked = velor_ibl_baker::bake_map_strict(input, output, sample_count);
    }
    if (!baked) {
        // Built from the whole text: a message ends at a NUL once it passes as a C string.
        PyErr_SetObject(PyExc_RuntimeError, py::str(baked.error()).ptr());
        throw py::error_already_set();
    }
    return py::make_tuple(baked->first, baked->second);
}

}  // namespace

void register_root_functions(py::module_& module) {
    module.def("_bake_ibl_map", &bake_ibl_map, kBakeIblDoc, "input_path"_a, "output_path"_a, "sample_count"_a = 1024);
    module.def("_load_model_from_mjcf_urdf_file", &load_model_from_file, kLoadFileDoc, "path"_a);
    module.def("load_mjcf_str", &load_mjcf_str, kLoadMjcfDoc, "mjcf"_a);
    // Called once per step from Python loops: a function that allocates nothing per call.
    internal::loop_method::define_function<2, step_function>(module, "step", kStepDoc, {"model", "data"});
    module.def(
        "forward_kinematic",
        [](py::handle model, py::handle data) {
            model::model_argument(model).forward_kinematic(model::data_argument(data));
        },
        kForwardKinematicDoc, "model"_a, "data"_a);
    module.def(
        "real_dtype", [] { return "float32"; }, kRealDtypeDoc);
    module.def("init_thread_pool", &init_thread_pool, kInitThreadPoolDoc, "num_threads"_a = py::none(),
               "core_ids"_a = py::none());
}

}  // namespace velorin_py
