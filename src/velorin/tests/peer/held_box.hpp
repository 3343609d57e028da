#pragma once
// A free 1 kg box of 0.1 m held by a weld or connect, beside a fixed body at the
// origin, loaded by us and by the peer from one file and set at rest at its
// initial pose; and how far the box has moved and turned, read in the peer's
// coordinate layout (position, then the quaternion w first).

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "velorin_fixtures/peer/side_by_side.hpp"

namespace velorin_peer_tests {

struct HeldBox {
    const char* position;  // of the body named "box"
    const char* com;       // its centre of mass in its frame
    const char* equality;  // the <equality> element's children
    const char* option = "";  // further attributes of <option>
    const char* euler = "0 0 0";
};

inline std::string held_box_model(const HeldBox& box) {
    return std::string(R"(<mujoco model="held_box">
  <option timestep="0.002" )") +
           box.option + R"(/>
  <worldbody>
    <body name="fixed"><geom type="sphere" size="0.01" contype="0" conaffinity="0"/></body>
    <body name="box" pos=")" +
           box.position + R"(" euler=")" + box.euler + R"(">
      <freejoint name="free"/>
      <inertial pos=")" +
           box.com + R"(" mass="1" diaginertia="0.0016667 0.0016667 0.0016667"/>
      <geom type="box" size="0.05 0.05 0.05" contype="0" conaffinity="0"/>
    </body>
  </worldbody>
  <equality>)" +
           box.equality + "</equality>\n</mujoco>\n";
}

// Both sides at the initial pose and at rest; `name` names the scratch file.
inline velorin_fixtures::peer::SideBySide load_held_box(const HeldBox& box, const std::string& name,
                                                        const std::filesystem::path& folder) {
    const std::filesystem::path file = folder / (name + ".xml");
    std::ofstream(file) << held_box_model(box);
    auto scene = velorin_fixtures::peer::load_side_by_side(file);
    std::filesystem::remove(file);
    if (!scene) throw std::runtime_error(scene.error());
    const mjModel& m = *scene->peer.model;
    scene->set_state(std::vector<double>(m.qpos0, m.qpos0 + m.nq), std::vector<double>(static_cast<size_t>(m.nv)));
    return std::move(*scene);
}

inline std::vector<double> peer_positions(const velorin_fixtures::peer::SideBySide& scene) {
    return {scene.peer.data->qpos, scene.peer.data->qpos + scene.peer.model->nq};
}

// How far the box's origin is from where it started.
inline double drift(const std::vector<double>& qpos, const std::vector<double>& start) {
    return std::hypot(qpos[0] - start[0], qpos[1] - start[1], qpos[2] - start[2]);
}

// By what angle it has turned, from the vector part of conj(q0)·q, which float32
// resolves near the identity where w does not.
inline double tilt(const std::vector<double>& qpos, const std::vector<double>& start) {
    const double w0 = start[3], x0 = start[4], y0 = start[5], z0 = start[6];
    const double w = qpos[3], x = qpos[4], y = qpos[5], z = qpos[6];
    const double vx = w0 * x - w * x0 - (y0 * z - z0 * y);
    const double vy = w0 * y - w * y0 - (z0 * x - x0 * z);
    const double vz = w0 * z - w * z0 - (x0 * y - y0 * x);
    return 2.0 * std::asin(std::min(1.0, std::sqrt(vx * vx + vy * vy + vz * vz)));
}

}  // namespace velorin_peer_tests
