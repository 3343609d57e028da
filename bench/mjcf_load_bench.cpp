// Loading the peer simulator's sample MJCF files into a runnable model: ours
// through the scene loader users call (file read, reader, MJCF compile, the
// model compile with every plug-in) against the peer's XML load, alternating so that both see the same cache and clock. The median
// of the runs is printed, one line per model:
//   CASE mjcf_load_<model> velorin_ms=<x> peer_ms=<y> ratio=<x/y>

#include <mujoco/mujoco.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "median.hpp"
#include "velor_utils/format.hpp"
#include "velorin/loader/scene_loader.hpp"

namespace {

constexpr int kRuns = 15;
const std::filesystem::path kSamples = "/usr/share/mujoco/model";

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// False when either side fails to load the file.
bool load_ours(const std::filesystem::path& path) {
    auto model = velorin::loader::load_model(path);
    if (!model) std::fprintf(stderr, "%s: %s\n", path.c_str(), common_compiler::error::display(model.error()).c_str());
    return model.has_value();
}

bool load_peer(const std::filesystem::path& path) {
    char error[1000] = "";
    mjModel* model = mj_loadXML(path.c_str(), nullptr, error, sizeof error);
    if (!model) std::fprintf(stderr, "%s: %s\n", path.c_str(), error);
    mj_deleteModel(model);
    return model != nullptr;
}

std::string shown(double value) { return velor_utils::format::display(std::round(value * 1000.0) / 1000.0); }

}  // namespace

int main() {
    const struct {
        const char* name;
        const char* file;
    } models[] = {{"humanoid", "humanoid/humanoid.xml"}, {"22_humanoids", "humanoid/22_humanoids.xml"}};
    for (const auto& m : models) {
        const std::filesystem::path path = kSamples / m.file;
        if (!std::filesystem::exists(path)) {
            std::printf("SKIP mjcf_load_%s: %s is not installed\n", m.name, path.c_str());
            continue;
        }
        if (!load_ours(path) || !load_peer(path)) return 1;  // also warms the caches
        std::vector<double> ours, peer;
        for (int i = 0; i < kRuns; ++i) {
            Clock::time_point start = Clock::now();
            load_ours(path);
            ours.push_back(ms_since(start));
            start = Clock::now();
            load_peer(path);
            peer.push_back(ms_since(start));
        }
        const double a = velorin_bench::median(ours), b = velorin_bench::median(peer);
        std::printf("CASE mjcf_load_%s velorin_ms=%s peer_ms=%s ratio=%s\n", m.name, shown(a).c_str(), shown(b).c_str(),
                    shown(a / b).c_str());
    }
    return 0;
}
