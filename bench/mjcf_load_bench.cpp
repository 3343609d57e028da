// Loading the peer simulator's sample MJCF files, and two written here with
// 16,000 geometries (one <replicate> block, and as many plain <geom>
// children of the world body), into a runnable model: ours
// through the scene loader users call (file read, reader, MJCF compile, the
// model compile with every plug-in) against the peer's XML load, alternating so that both see the same cache and clock. The median
// of the runs is printed, one line per model:
//   CASE mjcf_load_<model> velorin_ms=<x> peer_ms=<y> ratio=<x/y>

#include <mujoco/mujoco.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "median.hpp"
#include "velor_utils/command_line.hpp"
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

// The models with many world children, written once into the temporary folder.
std::filesystem::path write_model(const char* name, const std::string& worldbody) {
    const std::filesystem::path path = std::filesystem::temp_directory_path() / name;
    std::ofstream(path) << "<mujoco><worldbody>" << worldbody << "</worldbody></mujoco>";
    return path;
}

std::string plain_geoms(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "<geom size=\"0.1\" pos=\"" + std::to_string(0.3 * i) + " 0 0\"/>";
    return text;
}

std::string shown(double value) { return velor_utils::format::display(std::round(value * 1000.0) / 1000.0); }

constexpr const char* kUsage =
    "usage: mjcf-load-bench\n"
    "Loads the peer's sample MJCF files and two written with 16,000 geometries through the scene loader, against\n"
    "the peer's XML load, and prints the median times, one line per model:\n"
    "  CASE mjcf_load_<model> velorin_ms=<x> peer_ms=<y> ratio=<x/y>\n";

}  // namespace

int main(int argc, char** argv) {
    if (velor_utils::command_line::asks_for_help(argc, argv)) return velor_utils::command_line::print_usage(kUsage);
    const std::filesystem::path plain = write_model("velorin_bench_plain.xml", plain_geoms(16000));
    // The peer's version reads no <replicate>: it loads the same geometries written out.
    const struct {
        const char* name;
        std::filesystem::path path;
        std::filesystem::path peer_path;
    } models[] = {
        {"humanoid", kSamples / "humanoid/humanoid.xml", kSamples / "humanoid/humanoid.xml"},
        {"22_humanoids", kSamples / "humanoid/22_humanoids.xml", kSamples / "humanoid/22_humanoids.xml"},
        {"replicated_16000_geoms",
         write_model("velorin_bench_replicated.xml",
                     "<replicate count=\"16000\" offset=\"0.3 0 0\"><geom size=\"0.1\"/></replicate>"),
         plain},
        {"plain_16000_geoms", plain, plain},
    };
    for (const auto& m : models) {
        const std::filesystem::path& path = m.path;
        if (!std::filesystem::exists(path)) {
            std::printf("SKIP mjcf_load_%s: %s is not installed\n", m.name, path.c_str());
            continue;
        }
        if (!load_ours(path) || !load_peer(m.peer_path)) return 1;  // also warms the caches
        std::vector<double> ours, peer;
        for (int i = 0; i < kRuns; ++i) {
            Clock::time_point start = Clock::now();
            load_ours(path);
            ours.push_back(ms_since(start));
            start = Clock::now();
            load_peer(m.peer_path);
            peer.push_back(ms_since(start));
        }
        const double a = velorin_bench::median(ours), b = velorin_bench::median(peer);
        std::printf("CASE mjcf_load_%s velorin_ms=%s peer_ms=%s ratio=%s\n", m.name, shown(a).c_str(), shown(b).c_str(),
                    shown(a / b).c_str());
    }
    return 0;
}
