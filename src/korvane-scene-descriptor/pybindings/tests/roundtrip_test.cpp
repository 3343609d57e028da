// Drafts against model values, in an embedded interpreter: a World that
// holds every record type survives from_model and to_model unchanged, and a
// stored quaternion comes back normalised.

#include <gtest/gtest.h>
#include <pybind11/embed.h>

#include "fixtures/full_world.hpp"
#include "korvane_scene_descriptor/pybindings/classes.hpp"
#include "korvane_scene_descriptor/pybindings/register.hpp"
#include "korvane_scene_descriptor/schema/debug.hpp"

// The sanitizer build checks addresses here but not leaks: the embedded
// interpreter (and NumPy, and pybind11's class records) keep what they
// allocate until the process ends, beyond what the leak check can follow.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
    return "detect_leaks=0";
}

namespace korvane_scene_descriptor::pybindings {
namespace {

// One interpreter for the whole run. It is never finalised: the classes
// pybind11 creates live as long as the process, and stay reachable so.
class Interpreter : public ::testing::Environment {
public:
    void SetUp() override {
        py::initialize_interpreter();
        py::module_ kvr = py::module_::import("types").attr("ModuleType")("kvr");
        register_classes(kvr);
        py::module_::import("sys").attr("modules")["kvr"] = kvr;
    }
};

const auto* const kInterpreter = ::testing::AddGlobalTestEnvironment(new Interpreter);

TEST(DraftRoundTrip, FullWorldSurvivesBothConversions) {
    const World world = testing::full_world();
    const py::object draft = world_to_draft(world);
    const World back = world_from_draft(draft);
    EXPECT_EQ(schema::debug(back), schema::debug(world));
    EXPECT_TRUE(back == world);
    // A second pass through Python's own deep copy gives the same value again.
    const World copied = world_from_draft(draft.attr("deepcopy")());
    EXPECT_TRUE(copied == world);
}

TEST(DraftRoundTrip, StoredQuaternionIsNormalisedOnConversion) {
    World world;
    multibody::site::Site site;
    site.orientation = Quat{{0.0f, 0.0f, 0.0f, 2.0f}};
    world.hierarchy.sites.push_back(site);
    const py::object draft = world_to_draft(world);
    const World back = world_from_draft(draft);
    EXPECT_EQ(back.hierarchy.sites.at(0).orientation, Quat::identity());
}

TEST(DraftRoundTrip, ZeroQuaternionIsRefused) {
    World world;
    world.hierarchy.sites.emplace_back().orientation = Quat{{0.0f, 0.0f, 0.0f, 0.0f}};
    const py::object draft = world_to_draft(world);
    try {
        (void)world_from_draft(draft);
        FAIL() << "a zero quaternion converted";
    } catch (py::error_already_set& error) {
        EXPECT_TRUE(error.matches(PyExc_ValueError));
        EXPECT_NE(std::string(py::str(error.value())).find("[0.0, 0.0, 0.0, 0.0]"), std::string::npos);
    }
}

}  // namespace
}  // namespace korvane_scene_descriptor::pybindings
