// The functions at the root of the module. Docstrings start with the text
// signature ("name(params)\n--\n\n"), which Python reads as __text_signature__.

#include <fmt/format.h>
#include <pybind11/pybind11.h>

#include <stdexcept>

#include "velor_utils/thread_pool/thread_pool.hpp"
#include "velorin_py/internal/convert.hpp"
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

}  // namespace

void register_root_functions(py::module_& module) {
    module.def(
        "real_dtype", [] { return "float32"; }, kRealDtypeDoc);
    module.def("init_thread_pool", &init_thread_pool, kInitThreadPoolDoc, "num_threads"_a = py::none(),
               "core_ids"_a = py::none());
}

}  // namespace velorin_py
