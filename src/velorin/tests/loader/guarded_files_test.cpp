// Files a model names that are not regular files (a device that never ends,
// a FIFO that would block the load) are refused at once with the path, from
// every format's loader.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common_compiler/error.hpp"
#include "velorin/loader/scene_loader.hpp"

namespace {

namespace fs = std::filesystem;

// One row of the test: a scene text, the file name it is saved under, and the path its refusal
// must name.
struct Case {
    const char* name;
    // The extension selects the loader, so the rows reach the MJCF, URDF and scene document
    // importers.
    const char* scene_file;
    std::string document;
    // Holds the resolved path: "part.xml" in a scene is expected back as dir_ + "/part.xml", while
    // "/dev/zero" stays as written.
    std::string refused;  // the path named in the refusal
};

class GuardedFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's folder;
        // mkfifo fails on a name that already exists.
        dir_ = fs::temp_directory_path() / ("velorin-guarded-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        // These names must match the relative ones in the documents below. Nothing opens a FIFO
        // for writing, so a loader that opened one with a plain blocking read would hang the test
        // instead of failing it.
        for (const char* fifo : {"part.xml", "m.obj", "h.png", "m.stl", "part.json"}) {
            ASSERT_EQ(::mkfifo((dir_ / fifo).c_str(), 0600), 0) << fifo;
        }
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
};

TEST_F(GuardedFilesTest, IncludesMeshesAndHeightFieldsMustBeRegularFiles) {
    const std::string body = "<worldbody><geom type=\"sphere\" size=\"0.1\"/></worldbody>";
    const std::string fifo = dir_.native() + "/";
    const Case cases[] = {
        {"mjcf_include_device", "scene.xml", "<mujoco><include file=\"/dev/zero\"/>" + body + "</mujoco>", "/dev/zero"},
        {"mjcf_include_fifo", "scene.xml", "<mujoco><include file=\"part.xml\"/>" + body + "</mujoco>",
         fifo + "part.xml"},
        {"mjcf_mesh_fifo", "scene.xml",
         "<mujoco><asset><mesh name=\"m\" file=\"m.obj\"/></asset><worldbody><geom type=\"mesh\" "
         "mesh=\"m\"/></worldbody></mujoco>",
         fifo + "m.obj"},
        {"mjcf_hfield_fifo", "scene.xml",
         "<mujoco><asset><hfield name=\"h\" file=\"h.png\" size=\"1 1 1 0.1\"/></asset><worldbody><geom "
         "type=\"hfield\" hfield=\"h\"/></worldbody></mujoco>",
         fifo + "h.png"},
        {"urdf_mesh_fifo", "robot.urdf",
         "<robot name=\"r\"><link name=\"a\"><collision><geometry><mesh filename=\"m.stl\"/></geometry></collision>"
         "</link></robot>",
         fifo + "m.stl"},
        {"document_include_fifo", "scene.kvrx.json", R"({"includes": [{"path": "part.json"}], "kvr": {}})",
         fifo + "part.json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path scene = dir_ / c.scene_file;
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the load. Rows sharing "scene.xml" overwrite each other.
        std::ofstream(scene) << c.document;
        auto model = velorin::loader::load_model(scene);
        ASSERT_FALSE(model);
        const std::string message = common_compiler::error::display(model.error());
        // Matching path and reason together keeps an unrelated failure, such as a parse error,
        // from passing.
        EXPECT_NE(message.find(c.refused + ": filesystem-backed file source is not a file"), std::string::npos)
            << message;
    }
}

}  // namespace
