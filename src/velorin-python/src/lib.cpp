// The `velorin` extension module: process logging, then every function,
// class and submodule in one fixed order. Import starts no thread and loads
// nothing.

#include <fmt/format.h>
#include <pybind11/pybind11.h>

#include <array>
#include <atomic>
#include <stdexcept>
#include <variant>

#include "velor_log/runtime.hpp"
#include "velorin_py/collection/disjoint_indices.hpp"
#include "velorin_py/ik/ik_chain.hpp"
#include "velorin_py/internal/registration.hpp"
#include "velorin_py/launcher/run_script.hpp"
#include "velorin_py/low/low_data.hpp"
#include "velorin_py/model/camera.hpp"
#include "velorin_py/low/module.hpp"
#include "velorin_py/model/contact_query.hpp"
#include "velorin_py/model/element_views.hpp"
#include "velorin_py/model/enumerations.hpp"
#include "velorin_py/model/geom.hpp"
#include "velorin_py/model/hfield.hpp"
#include "velorin_py/model/options.hpp"
#include "velorin_py/model/scene_model.hpp"
#include "velorin_py/model/terrain_scanner.hpp"
#include "velorin_py/module.hpp"
#include "velorin_py/query/plan.hpp"
#include "velorin_py/render/errors.hpp"
#include "velorin_py/render/render_app.hpp"
#include "velorin_py/viewer/launch.hpp"
#include "velorin_py/write/plan.hpp"

namespace py = pybind11;

namespace velorin_py {

namespace {

using registration::add_stand_in_class;
using registration::add_submodule;
using registration::kParentName;

// Set the first time an import finds logging owned by the host, so the
// warning comes once per process however often the module is initialised.
std::atomic<bool> REPORTED_EXTERNAL_LOGGING{false};

// Starts the process logger at Info level. A failed start throws, which pybind11 turns into an
// ImportError, so the import stops before any class is registered. Logging that the host already
// owns is accepted and only leads to a warning.
void set_up_logging() {
    auto outcome = velor_log::runtime::initialize(velor_log::Level::Info);
    if (!outcome) throw std::runtime_error(fmt::format(fmt::runtime(kLoggingFailed), outcome.error().message()));
    const auto* external = std::get_if<velor_log::runtime::ExternallyOwned>(&*outcome);
    // The order of the two tests matters: exchange runs only when the host owns logging, so an
    // import without an external owner leaves the flag unset. exchange returns the earlier value,
    // so among concurrent callers just one sees false and goes on to warn.
    if (external == nullptr || REPORTED_EXTERNAL_LOGGING.exchange(true)) return;
    std::string_view host =
        external->owner == velor_log::runtime::ExternalLogOwner::ProcessLogger ? kHostProcessLogger : kHostSubscriber;
    // fmt::runtime moves the check of the format string to run time, so a placeholder that does
    // not fit the argument throws here instead of failing the build.
    std::string text = fmt::format(fmt::runtime(kExternalLogging), host);
    // Warnings turned into errors must not fail the import.
    if (PyErr_WarnEx(PyExc_RuntimeWarning, text.c_str(), 1) != 0) PyErr_Clear();
}


}  // namespace

// pybind11 needs a base class registered before a class that derives from it, and a type
// registered before a default argument of that type is converted. Moving a line here can therefore
// break the import.
void velorin_py(py::module_& module) {
    set_up_logging();

    register_errors(module);
    register_root_functions(module);

    py::module_ coacd = add_submodule(module, "coacd", kParentName);
    register_coacd(coacd);

    model::register_scene_model(module);
    model::register_report_flags(module);
    data::register_scene_data(module);

    // The local variables share their names with namespaces. Lookup of a name before :: skips
    // variables, so query::register_query still means the namespace.
    py::module_ query = add_submodule(module, "query", kParentName);
    registration::with_qualified_name(query, kParentName, query::register_query);
    py::module_ write = add_submodule(module, "write", kParentName);
    registration::with_qualified_name(write, kParentName, write::register_write);

    model::register_options(module);
    model::register_body(module);
    model::register_link(module);
    model::register_geoms(module);
    model::register_hfield(module);
    model::register_floating_base(module);
    model::register_joint(module);
    model::register_keyframe(module);
    model::register_actuators(module);

    model::register_site(module);
    model::register_contact_query(module);
    model::register_mocap(module);
    model::register_shape(module);
    model::register_terrain_scanner(module);
    collection::register_disjoint_indices(module);

    py::module_ kvr = add_submodule(module, "kvr", kParentName);
    register_kvr(kvr);

    model::register_cameras(module);

    py::module_ render = add_submodule(module, "render", kParentName);
    registration::with_qualified_name(render, kParentName, render_app::register_render);
    py::module_ ik = add_submodule(module, "ik", kParentName);
    ik::register_ik(ik);
    py::module_ osc = add_submodule(module, "osc", kParentName);
    ik::register_osc(osc);
    py::module_ viewer = add_submodule(module, "viewer", kParentName);
    viewer::register_viewer_launch(viewer);
    // The viewer submodule is filled by two registrars, one from viewer and one from render_app,
    // so both calls must follow its creation.
    render_app::register_viewer_errors(viewer);
    py::module_ low = add_submodule(module, "low", kParentName);
    registration::with_qualified_name(low, kParentName, low::register_low);
    launcher::register_launcher_functions(module);
}

}  // namespace velorin_py

// The name given to the macro becomes the PyInit_velorin entry point, so it must match the file
// name of the built extension.
PYBIND11_MODULE(velorin, module) {
    py::options options;
    // The setting is read as each function is defined and undone when options is destroyed, so
    // options has to outlive the registration call. Docstrings that begin with their own signature
    // line then do not get a second one from pybind11.
    options.disable_function_signatures();
    velorin_py::velorin_py(module);
}
