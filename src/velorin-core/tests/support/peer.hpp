#pragma once
// The peer simulator's model and data for one MJCF text, released together.
// The peer reads models from files, so the text goes through a temporary file,
// named per process: ctest runs tests of one binary as parallel processes, and
// two of them loading the same scene must not remove each other's file.

#include <mujoco/mujoco.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace velorin_test {

struct PeerWorld {
    PeerWorld(std::string_view mjcf, std::string_view file_name) {
        const auto path =
            std::filesystem::temp_directory_path() / (std::to_string(getpid()) + "_" + std::string(file_name));
        std::ofstream(path) << mjcf;
        char text[1000] = "";
        model = mj_loadXML(path.c_str(), nullptr, text, sizeof(text));
        std::filesystem::remove(path);
        error = text;
        if (model != nullptr) data = mj_makeData(model);
    }
    ~PeerWorld() {
        if (data != nullptr) mj_deleteData(data);
        if (model != nullptr) mj_deleteModel(model);
    }
    PeerWorld(const PeerWorld&) = delete;
    PeerWorld& operator=(const PeerWorld&) = delete;

    mjModel* model = nullptr;
    mjData* data = nullptr;
    std::string error;
};

}  // namespace velorin_test
