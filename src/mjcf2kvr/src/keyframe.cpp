// <key> states: lengths checked against the compiled joints, quaternions of
// free and ball joints turned from w-first to x, y, z, w.

#include <fmt/format.h>

#include "mjcf2kvr/compile.hpp"
#include "vazo_vivaru/error.hpp"
#include "vazo_vivaru/source_info.hpp"
#include "vazo_vivaru/utils.hpp"
#include "velor_log/log.hpp"

namespace mjcf2kvr::compile {

namespace {

namespace kvr = korvane_scene_descriptor;

inline constexpr const char kLogTarget[] = "mjcf2kvr::compile::keyframe";
inline constexpr const char kQposLength[] = "keyframe:{} qpos:{} must have same length as num_dof_pos:{} \"{}\"";
inline constexpr const char kQvelLength[] = "keyframe:{} qvel:{} must have same length as num_dof_vel:{} \"{}\"";
inline constexpr const char kCtrlLength[] = "keyframe:{} ctrl:{} must have same length as num_act:{} ";

enum class Category { Free, Ball, Scalar };

std::vector<Category> joint_categories(const kvr::multibody::hierarchy::Hierarchy& hierarchy) {
    std::vector<Category> out;
    for (const auto& body : hierarchy.bodies) {
        if (body.free) out.push_back(Category::Free);
        kvr::multibody::link::walk_links(body.link, [&](const kvr::multibody::link::Link& link) {
            for (const auto& joint : link.joints)
                out.push_back(joint.type_ == kvr::multibody::joint::JointType::Ball ? Category::Ball
                                                                                    : Category::Scalar);
            return true;
        });
    }
    return out;
}

LoadResult<std::vector<float>> numbers(const std::optional<std::string>& text) {
    if (!text) return std::vector<float>{};
    auto parsed = vazo_vivaru::utils::parse_vec<float>(*text);
    if (!parsed) return velor_utils::error(LoadError::compile(vazo_vivaru::error::display(parsed.error())));
    return std::move(*parsed);
}

std::string debug_name(const std::optional<std::string>& name) {
    return name ? fmt::format("Some(\"{}\")", *name) : std::string("None");
}

}  // namespace

LoadResult<std::vector<kvr::keyframe::Keyframe>> compile_keyframes(
    const std::vector<vazo_vivaru::model::Keyframe>& sections, const kvr::World& world) {
    const std::vector<Category> categories = joint_categories(world.hierarchy);
    std::size_t num_pos = 0, num_vel = 0;
    for (Category c : categories) {
        num_pos += c == Category::Free ? 7 : c == Category::Ball ? 4 : 1;
        num_vel += c == Category::Free ? 6 : c == Category::Ball ? 3 : 1;
    }
    std::vector<kvr::keyframe::Keyframe> out;
    for (const auto& section : sections) {
        for (const auto& key : section.key) {
            auto qpos = numbers(key.qpos);
            if (!qpos) return velor_utils::error(qpos.error());
            const std::string where = vazo_vivaru::display(key.info);
            if (key.qpos && qpos->size() != num_pos) {
                return velor_utils::error(
                    LoadError::compile(fmt::format(kQposLength, debug_name(key.name), qpos->size(), num_pos, where)));
            }
            auto qvel = numbers(key.qvel);
            if (!qvel) return velor_utils::error(qvel.error());
            if (key.qvel && qvel->size() != num_vel) {
                return velor_utils::error(
                    LoadError::compile(fmt::format(kQvelLength, debug_name(key.name), qvel->size(), num_vel, where)));
            }
            auto ctrl = numbers(key.ctrl);
            if (!ctrl) return velor_utils::error(ctrl.error());
            if (key.ctrl && ctrl->size() != world.actuators.size()) {
                velor_log::warn(kLogTarget, kCtrlLength, debug_name(key.name), ctrl->size(), world.actuators.size());
            }
            if (!qpos->empty()) {
                std::size_t offset = 0;
                for (Category c : categories) {
                    if (c == Category::Free) {
                        std::rotate(qpos->begin() + offset + 3, qpos->begin() + offset + 4, qpos->begin() + offset + 7);
                        offset += 7;
                    } else if (c == Category::Ball) {
                        std::rotate(qpos->begin() + offset, qpos->begin() + offset + 1, qpos->begin() + offset + 4);
                        offset += 4;
                    } else {
                        offset += 1;
                    }
                }
            }
            out.push_back({key.name, key.time, std::move(*qpos), std::move(*qvel), std::move(*ctrl)});
        }
    }
    return out;
}

}  // namespace mjcf2kvr::compile
