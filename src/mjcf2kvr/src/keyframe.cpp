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

// Compiles keyframes and carries those of an attached model over into the whole one.
// compile_keyframes parses and checks the numbers against the joints of its own world.
// take_attached_keyframes then lifts the finished keyframes out of a world together with its joint
// and actuator names, and place_attached_keyframes finds these names in the larger world and
// widens each vector to its size. All of this rests on one joint order, shared by
// joint_categories, joint_slots and initial_positions: body by body, the free joint first, then
// the joints met by walk_links. Changing the order in one of them would shift values onto the
// wrong joints.
inline constexpr const char kLogTarget[] = "mjcf2kvr::compile::keyframe";
inline constexpr const char kQposLength[] = "keyframe:{} qpos:{} must have same length as num_dof_pos:{} \"{}\"";
inline constexpr const char kQvelLength[] = "keyframe:{} qvel:{} must have same length as num_dof_vel:{} \"{}\"";
inline constexpr const char kCtrlLength[] = "keyframe:{} ctrl:{} must have same length as num_act:{} ";

// Decides how many numbers a joint takes: Free has 7 positions and 6 velocities, Ball 4 and 3,
// Scalar one of each. Hinge and slide joints both count as Scalar.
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

// Where each joint's values start in a keyframe.
struct Slot {
    // Points into the hierarchy instead of copying, so a slot is valid only while that hierarchy
    // lives and its joints don't move in memory.
    const std::optional<std::string>* name;
    Category category;
    // Offsets differ between the two because a quaternion has four numbers but only three
    // velocities. A free body with a hinge and then a ball gets pos 0, 7, 8 and vel 0, 6, 7.
    std::size_t pos, vel;
};

std::size_t pos_count(Category c) { return c == Category::Free ? 7 : c == Category::Ball ? 4 : 1; }
std::size_t vel_count(Category c) { return c == Category::Free ? 6 : c == Category::Ball ? 3 : 1; }

// Joints in keyframe order (joint_categories' order), with their names.
std::vector<Slot> joint_slots(const kvr::multibody::hierarchy::Hierarchy& hierarchy) {
    std::vector<Slot> out;
    std::size_t pos = 0, vel = 0;
    auto add = [&](const std::optional<std::string>& name, Category c) {
        // The offsets are stored before the totals grow, so a slot holds the start of its own
        // values and not the end.
        out.push_back({&name, c, pos, vel});
        pos += pos_count(c);
        vel += vel_count(c);
    };
    for (const auto& body : hierarchy.bodies) {
        if (body.free) add(body.free->name, Category::Free);
        kvr::multibody::link::walk_links(body.link, [&](const kvr::multibody::link::Link& link) {
            for (const auto& joint : link.joints)
                add(joint.name, joint.type_ == kvr::multibody::joint::JointType::Ball ? Category::Ball
                                                                                      : Category::Scalar);
            return true;
        });
    }
    return out;
}

// The initial positions: free bodies where they stand, balls unturned, the
// other joints at their reference.
std::vector<float> initial_positions(const kvr::multibody::hierarchy::Hierarchy& hierarchy) {
    std::vector<float> out;
    for (const auto& body : hierarchy.bodies) {
        if (body.free) {
            const auto& t = body.link.local_translation;
            const auto& r = body.link.local_rotation;
            // The quaternion goes in with w last, the order compile_keyframes leaves in dof_pos,
            // so attached values can be copied over this vector directly.
            out.insert(out.end(), {t[0], t[1], t[2], r.x, r.y, r.z, r.w});
        }
        kvr::multibody::link::walk_links(body.link, [&](const kvr::multibody::link::Link& link) {
            for (const auto& joint : link.joints) {
                if (joint.type_ == kvr::multibody::joint::JointType::Ball)
                    out.insert(out.end(), {0.0f, 0.0f, 0.0f, 1.0f});
                else
                    out.push_back(joint.ref_);
            }
            return true;
        });
    }
    return out;
}

// Where a contiguous run of names (an attached block) starts in a longer list:
// every named entry must match; unnamed ones match anything.
template <class BlockNames, class WholeNames, class Equal>
std::optional<std::size_t> block_start(std::size_t block, std::size_t whole, BlockNames block_name, WholeNames whole_name,
                                       Equal equal) {
    // Adding block to start, instead of subtracting it from whole, keeps the unsigned arithmetic
    // from wrapping when the block is longer than the list; the loop then doesn't run. The first
    // fitting start wins.
    for (std::size_t start = 0; start + block <= whole; ++start) {
        bool fits = true;
        bool anchored = false;
        for (std::size_t i = 0; i < block && fits; ++i) {
            const std::optional<std::string>& name = block_name(i);
            // An unnamed entry fits any counterpart but gives no evidence of the place, so it does
            // not set anchored.
            if (!name) continue;
            fits = equal(name, whole_name(start + i));
            anchored = true;
        }
        // A block without a single name would fit everywhere, so it is accepted only when it fills
        // the whole list. The block (unnamed, b) in the list (a, x, b) fails at 0, where b meets
        // x, and is found at 1. An empty block in a list with entries yields nullopt, which
        // callers have to allow for.
        if (fits && (anchored || block == whole)) return start;
    }
    return std::nullopt;
}

LoadResult<std::vector<float>> numbers(const std::optional<std::string>& text) {
    // A missing attribute is not an error but an empty vector, and it stays empty through all
    // later steps.
    if (!text) return std::vector<float>{};
    auto parsed = vazo_vivaru::utils::parse_vec<float>(*text);
    if (!parsed) return velor_utils::error(LoadError::compile(vazo_vivaru::error::display(parsed.error())));
    return std::move(*parsed);
}

std::string debug_name(const std::optional<std::string>& name) {
    // Gives Some("home") for a named key and None for an unnamed one, so the messages tell a
    // missing name from an empty one.
    return name ? fmt::format("Some(\"{}\")", *name) : std::string("None");
}

}  // namespace

LoadResult<std::vector<kvr::keyframe::Keyframe>> compile_keyframes(
    const std::vector<vazo_vivaru::model::Keyframe>& sections, const kvr::World& world) {
    const std::vector<Category> categories = joint_categories(world.hierarchy);
    std::size_t num_pos = 0, num_vel = 0;
    for (Category c : categories) {
        // These widths repeat pos_count and vel_count and have to stay equal to them, since
        // place_attached_keyframes lays out the same vectors by slot.
        num_pos += c == Category::Free ? 7 : c == Category::Ball ? 4 : 1;
        num_vel += c == Category::Free ? 6 : c == Category::Ball ? 3 : 1;
    }
    std::vector<kvr::keyframe::Keyframe> out;
    for (const auto& section : sections) {
        for (const auto& key : section.key) {
            auto qpos = numbers(key.qpos);
            if (!qpos) return velor_utils::error(qpos.error());
            const std::string where = vazo_vivaru::display(key.info);
            // Only a qpos that was written is measured, so a key may leave it out. For a free body
            // with one hinge it must hold 7 + 1 = 8 numbers, and qvel 6 + 1 = 7.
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
            // Unlike the two checks above, a wrong control count only warns, and the vector is
            // kept at its own length.
            if (key.ctrl && ctrl->size() != world.actuators.size()) {
                velor_log::warn(kLogTarget, kCtrlLength, debug_name(key.name), ctrl->size(), world.actuators.size());
            }
            // The length check above makes a non-empty qpos exactly num_pos long, so the offsets
            // below stay inside it. An absent one has nothing to turn.
            if (!qpos->empty()) {
                std::size_t offset = 0;
                for (Category c : categories) {
                    if (c == Category::Free) {
                        // Skips the three position numbers and moves w behind x, y, z: 1 2 3 w x y
                        // z becomes 1 2 3 x y z w.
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

AttachedKeyframes take_attached_keyframes(kvr::World& attached) {
    AttachedKeyframes out;
    // Copies the names themselves, not the slots, because the slots point into the attached world
    // and could not outlive it.
    for (const Slot& slot : joint_slots(attached.hierarchy)) out.joints.push_back(*slot.name);
    for (const auto& actuator : attached.actuators) out.actuators.push_back(actuator.name);
    out.keyframes = std::move(attached.keyframes);
    // A moved-from vector has no specified content, so it is cleared to leave the attached world
    // without keyframes for certain.
    attached.keyframes.clear();
    return out;
}

// Widens each attached key to the whole world. Keys come out in the order of the parts and, within
// a part, in their own order. The world must already contain the attached joints and actuators, as
// their places are looked up in it by name.
LoadResult<std::vector<kvr::keyframe::Keyframe>> place_attached_keyframes(std::vector<AttachedKeyframes> attached,
                                                                          const kvr::World& world) {
    std::vector<kvr::keyframe::Keyframe> out;
    if (attached.empty()) return out;
    const std::vector<Slot> slots = joint_slots(world.hierarchy);
    const std::vector<float> initial = initial_positions(world.hierarchy);
    // The last slot's start plus its width is the total number of velocities; without joints there
    // is no last slot to read.
    const std::size_t num_vel = slots.empty() ? 0 : slots.back().vel + vel_count(slots.back().category);
    const auto equal = [](const std::optional<std::string>& a, const std::optional<std::string>& b) { return a == b; };
    for (AttachedKeyframes& part : attached) {
        // The attached joints and actuators are contiguous in the whole model.
        const auto joint_start = block_start(
            part.joints.size(), slots.size(), [&](std::size_t i) -> const auto& { return part.joints[i]; },
            [&](std::size_t i) -> const auto& { return *slots[i].name; }, equal);
        const auto actuator_start = block_start(
            part.actuators.size(), world.actuators.size(),
            [&](std::size_t i) -> const auto& { return part.actuators[i]; },
            [&](std::size_t i) -> const auto& { return world.actuators[i].name; }, equal);
        for (kvr::keyframe::Keyframe& key : part.keyframes) {
            // Controls beyond the attached actuators were warned about in its own compile.
            if (key.ctrl.size() > part.actuators.size()) key.ctrl.resize(part.actuators.size());
            const bool moves = !key.dof_pos.empty() || !key.dof_vel.empty();
            // A failed lookup matters only if this key needs it: one with controls alone passes
            // without a place for the joints. A part without joints is let through because
            // block_start finds no place for an empty block in a world that has joints. Controls
            // were cut to the attached actuators above, so non-empty ones imply at least one
            // actuator.
            if ((moves && !part.joints.empty() && !joint_start) || (!key.ctrl.empty() && !actuator_start)) {
                return velor_utils::error(LoadError::compile(fmt::format(
                    kAttachedKeyframeUnplaced, debug_name(key.name), moves && !joint_start ? "joints" : "actuators")));
            }
            if (!key.dof_pos.empty()) {
                // Each key starts from a fresh copy of the initial positions, so joints outside
                // the attached block keep their start state. With 10 positions in the world and a
                // block of 3 starting at 7, entries 0 to 6 stay initial and 7 to 9 come from the
                // key.
                std::vector<float> pos = initial;
                // joint_start is empty when the part has no joints, so it must not be dereferenced
                // then.
                const std::size_t at = part.joints.empty() ? 0 : slots[*joint_start].pos;
                std::copy(key.dof_pos.begin(), key.dof_pos.end(), pos.begin() + static_cast<std::ptrdiff_t>(at));
                key.dof_pos = std::move(pos);
            }
            if (!key.dof_vel.empty()) {
                // Outside the block, velocities are zero and not some initial value: the rest of
                // the model stands still.
                std::vector<float> vel(num_vel, 0.0f);
                const std::size_t at = part.joints.empty() ? 0 : slots[*joint_start].vel;
                std::copy(key.dof_vel.begin(), key.dof_vel.end(), vel.begin() + static_cast<std::ptrdiff_t>(at));
                key.dof_vel = std::move(vel);
            }
            // An empty control vector stays empty instead of becoming a row of zeros, so a key
            // that never set controls still shows that.
            if (!key.ctrl.empty()) {
                std::vector<float> ctrl(world.actuators.size(), 0.0f);
                std::copy(key.ctrl.begin(), key.ctrl.end(), ctrl.begin() + static_cast<std::ptrdiff_t>(*actuator_start));
                key.ctrl = std::move(ctrl);
            }
            out.push_back(std::move(key));
        }
    }
    return out;
}

}  // namespace mjcf2kvr::compile
