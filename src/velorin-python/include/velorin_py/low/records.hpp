#pragma once
// The read-only records that LowSceneModel lists copy its tables into: plain
// values without a constructor, each attribute a new Python object per read.

#include <pybind11/pybind11.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "velorin_core/model/force_desc.hpp"
#include "velorin_hl/model/apparent.hpp"

namespace velorin_py::low {

struct ForceDescRecord {
    std::array<float, 7> coeff{};
    uint8_t force_type = 0;
    static ForceDescRecord of(const velorin_core::model::ForceDesc& force);
};

struct MocapRecord {
    std::array<float, 7> pose{};  // x, y, z, qx, qy, qz, qw
};

struct LinkLowerRecord {
    std::string ty;  // "link" or "mocap"
    uint64_t index = 0;
    uint64_t num = 1;
    std::array<float, 7> l2h_transform{0, 0, 0, 0, 0, 0, 1};
    static LinkLowerRecord of(const velorin_hl::model::apparent::LowLinkMap& map);
};

struct DofLimitRecord {
    uint64_t dof_pos_index = 0;
    uint64_t dof_vel_index = 0;
    float lower = 0;
    float upper = 0;
    ForceDescRecord force;
};

struct SphericalLimitRecord {
    uint64_t dof_pos_index = 0;
    uint64_t dof_vel_index = 0;
    float limit = 0;
    ForceDescRecord force;
};

struct DofSpringRecord {
    uint64_t dof_pos_index = 0;
    uint64_t dof_vel_index = 0;
    float target_pos = 0;
    float stiffness = 0;
    bool acceleration_mode = false;
};

struct FrictionLossRecord {
    uint64_t dof_vel_index = 0;
    float friction_loss = 0;
    float damping = 0;
    float impedance = 0;
};

// The record class of that name (ForceDesc, Mocap, LinkLower, DofLimit,
// SphericalLimit, DofSpring, FrictionLoss); false for another name.
bool register_record(pybind11::module_& low, std::string_view name);

}  // namespace velorin_py::low
