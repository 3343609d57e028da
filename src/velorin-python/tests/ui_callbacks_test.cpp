// The UI callbacks a sync runs: clicks first, then toggle changes with the
// new state; ids without a callable are skipped; a raising callable ends the run.
#include <gtest/gtest.h>
#include <pybind11/embed.h>

#include "velor_render/input.hpp"
#include "velorin_py/render/render_app.hpp"

namespace py = pybind11;

namespace {

using velorin_py::render_app::PyRenderApp;
using velorin_py::render_app::run_ui_callbacks;

// Keeps one Python interpreter alive for the whole suite, since the lists and functions the tests
// create need a running one. Those objects are locals of the test bodies, so they are released
// before the teardown deletes the interpreter.
class UiCallbacks : public ::testing::Test {
protected:
    static void SetUpTestSuite() { interpreter = new py::scoped_interpreter(); }
    static void TearDownTestSuite() {
        delete interpreter;
        interpreter = nullptr;
    }
    static inline py::scoped_interpreter* interpreter = nullptr;
};

TEST_F(UiCallbacks, ClicksThenTogglesAndMissingIdsSkipped) {
    py::list calls;
    PyRenderApp app;
    // Copying a py::list copies the reference, so the callback appends to the same Python list
    // that the test reads.
    app.click_callbacks[0] = py::cpp_function([calls]() mutable { calls.append("clicked 0"); });
    app.toggle_callbacks[1] = py::cpp_function([calls](py::object value) mutable { calls.append(value); });
    velor_render::input::Input record;
    // Ids 7 and 9 have no callable, so two calls are expected from four events.
    record.control_events.changed = {{1, true}, {7, false}};
    record.control_events.clicked = {0, 9};
    run_ui_callbacks(app, record);
    ASSERT_EQ(py::len(calls), 2u);
    EXPECT_EQ(calls[0].cast<std::string>(), "clicked 0");
    EXPECT_TRUE(py::isinstance<py::bool_>(calls[1]) && calls[1].cast<bool>());
}

TEST_F(UiCallbacks, ARaisingClickEndsTheRun) {
    py::list calls;
    PyRenderApp app;
    app.click_callbacks[0] = py::module_::import("builtins").attr("int").attr("from_bytes");  // raises without args
    app.toggle_callbacks[1] = py::cpp_function([calls](py::object value) mutable { calls.append(value); });
    velor_render::input::Input record;
    record.control_events.clicked = {0};
    record.control_events.changed = {{1, false}};
    EXPECT_THROW(run_ui_callbacks(app, record), py::error_already_set);
    // Toggle 1 has a callable and a pending change, so an empty list shows that the exception
    // stopped the run before the toggles.
    EXPECT_EQ(py::len(calls), 0u);
}

}  // namespace
