// The script runs under the interpreter lock on the work thread; the main
// thread waits in the dispatcher without it, so a RenderApp the script
// creates can hand its service to the main thread.

#include "velorin_py/launcher/run_script.hpp"

#include <fmt/format.h>
#include <pybind11/stl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "velor_render/main_thread.hpp"
#include "velorin_py/internal/convert.hpp"

namespace py = pybind11;

namespace velorin_py::launcher {

namespace {

constexpr const char* kArgsEmpty = "must not be empty: args[0] is the program name";

// A step that failed before the script ran: its name and the Python error, on standard error.
struct StepFailed {
    const char* step;
};

template <class F>
auto step(const char* name, F&& f) {
    try {
        return f();
    } catch (py::error_already_set& error) {
        std::fprintf(stderr, "%s\n", name);
        error.restore();
        PyErr_Print();
        throw StepFailed{name};
    }
}

void run_script(const std::string& script_path, const std::vector<std::string>& args) {
    py::gil_scoped_acquire locked;
    try {
        py::module_ runpy = step("Failed to import runpy", [] { return py::module_::import("runpy"); });
        py::module_ sys = step("Failed to import sys", [] { return py::module_::import("sys"); });
        step("Failed to set sys.argv", [&] {
            sys.attr("argv") = py::cast(args);
            return 0;
        });
        py::module_ os_path = step("Failed to import os.path", [] { return py::module_::import("os.path"); });
        py::object absolute = step("Failed to get abspath", [&] { return os_path.attr("abspath")(script_path); });
        py::object folder = step("Failed to get dirname", [&] { return os_path.attr("dirname")(absolute); });
        py::object path = step("Failed to get sys.path", [&] { return sys.attr("path"); });
        step("Failed to insert into sys.path", [&] { return path.attr("insert")(0, folder); });
        py::dict keywords = step("Failed to set run_name", [] {
            py::dict d;
            d["run_name"] = "__main__";
            return d;
        });
        try {
            runpy.attr("run_path")(script_path, **keywords);
        } catch (py::error_already_set& error) {
            // The interpreter's own printing; a SystemExit ends the process with its status.
            error.restore();
            PyErr_Print();
        }
    } catch (const StepFailed&) {
        // Reported by the step; the script does not run.
    }
}

}  // namespace

void register_launcher_functions(py::module_& module) {
    module.def(
        "_run_with_render_main_thread",
        [](py::handle script_path, py::handle args) {
            if (!PyUnicode_Check(script_path.ptr())) {
                throw py::type_error(fmt::format(fmt::runtime(convert::kArgumentError), "script_path",
                                                 fmt::format("'{}' object cannot be converted to 'PyString'",
                                                             convert::type_name(script_path))));
            }
            const bool sequence = PySequence_Check(args.ptr()) && !PyUnicode_Check(args.ptr());
            std::vector<std::string> list;
            if (sequence) {
                for (py::handle item : py::reinterpret_borrow<py::sequence>(args)) {
                    if (!PyUnicode_Check(item.ptr())) {
                        list.clear();
                        break;
                    }
                    list.push_back(convert::to_string(item, "args"));
                }
            }
            if (!sequence || list.size() != static_cast<size_t>(py::len(args))) {
                const char* why = PyUnicode_Check(args.ptr()) ? "Can't extract `str` to `Vec`"
                                                              : "expected a sequence of str";
                throw py::type_error(fmt::format(fmt::runtime(convert::kArgumentError), "args", why));
            }
            std::string path = convert::to_path(script_path, "script_path");
            // Without a program name the script would fail inside runpy while this call returned normally.
            if (list.empty())
                throw py::value_error(fmt::format(fmt::runtime(convert::kArgumentError), "args", kArgsEmpty));
            py::gil_scoped_release unlocked;
            velor_render::main_thread::run_with_main_thread(
                [path = std::move(path), list = std::move(list)] { run_script(path, list); });
        },
        py::arg("script_path"), py::arg("args"),
        "_run_with_render_main_thread(script_path, args)\n--\n\n"
        "Run a Python script with the main thread reserved for rendering.\n\n"
        "The launcher uses it on macOS, where the window event loop must be created on the main thread. The main "
        "thread stays blocked until the script creates a `RenderApp` (whose service then takes over the main "
        "thread) or until the script ends without one.\n\n"
        "`args` becomes the script's `sys.argv` unchanged: `args[0]` is the program name, so the list must not be "
        "empty (ValueError).");
}

}  // namespace velorin_py::launcher
