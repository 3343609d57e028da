#include "korvane_scene_descriptor/tools/sub_world.hpp"

#include <string>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

namespace korvane_scene_descriptor::tools::sub_world {
namespace {

using multibody::link::Link;
using velor_utils::error;
using velor_utils::Result;

using NameSet = std::unordered_set<std::string>;

struct SubtreeNames {
    NameSet links, joints, geoms, sites, meshes, mesh_variant_sets, hfields, materials, gaussian_clouds;
};

void insert(NameSet& set, const std::optional<std::string>& name) {
    if (name) set.insert(*name);
}

SubtreeNames collect_names(const Link& root) {
    SubtreeNames names;
    multibody::link::walk_links(root, [&](const Link& link) {
        insert(names.links, link.name);
        for (const auto& geometry : link.geoms) {
            insert(names.geoms, geometry.name);
            insert(names.meshes, geometry.mesh);
            insert(names.mesh_variant_sets, geometry.mesh_variant_set);
            insert(names.hfields, geometry.hfield);
            insert(names.materials, geometry.visual.material);
        }
        for (const auto& joint : link.joints) insert(names.joints, joint.name);
        for (const auto& site : link.sites) insert(names.sites, site.name);
        for (const auto& splat : link.gaussian_splats) names.gaussian_clouds.insert(splat.asset);
        return true;
    });
    return names;
}

template <class Map>
Map select(const Map& source, const NameSet& names) {
    Map selected;
    for (const auto& [key, value] : source) {
        if (names.contains(key)) selected.emplace(key, value);
    }
    return selected;
}

template <class Item, class Keep>
std::vector<Item> filter(const std::vector<Item>& items, Keep&& keep) {
    std::vector<Item> kept;
    for (const Item& item : items) {
        if (keep(item)) kept.push_back(item);
    }
    return kept;
}

bool contains(const NameSet& set, const std::optional<std::string>& name) { return !name || set.contains(*name); }

// The generalized coordinates that belong to the extracted subtree. A body's
// coordinates are its floating base's (when free) followed by its links'
// joints in pre-order.
struct CoordinateRange {
    std::size_t pos_offset = 0, pos_count = 0, vel_offset = 0, vel_count = 0;
};

CoordinateRange coordinate_range(const World& world, const Link& found) {
    using namespace multibody::joint;
    CoordinateRange range;
    auto add_joints = [&](const Link& link) {
        for (const Joint& joint : link.joints) {
            range.pos_offset += num_dof_pos(joint.type_);
            range.vel_offset += num_dof_vel(joint.type_);
        }
    };
    for (const multibody::body::Body& body : world.hierarchy.bodies) {
        const bool root_found = &body.link == &found;
        if (body.free && !root_found) {
            range.pos_offset += kFreeDofPos;
            range.vel_offset += kFreeDofVel;
        }
        bool reached = false;
        multibody::link::walk_links(body.link, [&](const Link& link) {
            if (&link == &found) {
                reached = true;
                return false;
            }
            add_joints(link);
            return true;
        });
        if (reached) {
            range.pos_count = found.num_dof_pos();
            range.vel_count = found.num_dof_vel();
            // The root of a free body keeps its floating base.
            if (root_found && body.free) {
                range.pos_count += kFreeDofPos;
                range.vel_count += kFreeDofVel;
            }
            return range;
        }
    }
    return range;
}

std::string keyframe_label(const keyframe::Keyframe& keyframe, std::size_t index) {
    return keyframe.name ? fmt::format("'{}'", *keyframe.name) : fmt::format("at index {}", index);
}

}  // namespace

Result<World> gen_sub_world(const World& world, std::string_view link_name) {
    const Link* found = world.hierarchy.find_link(link_name);
    std::optional<multibody::hierarchy::Hierarchy> hierarchy = world.hierarchy.get_sub(link_name);
    if (!found || !hierarchy) return error(fmt::format(kLinkNotFound, link_name, world.name));

    const CoordinateRange range = coordinate_range(world, *found);
    SubtreeNames names = collect_names(*found);
    // The root of a free body keeps its floating base, and with it the
    // actuators that drive that base.
    for (const multibody::body::Body& body : world.hierarchy.bodies) {
        if (&body.link == found && body.free) insert(names.joints, body.free->name);
    }

    World sub;
    sub.name = world.name;
    sub.source_path = world.source_path;
    sub.hierarchy = std::move(*hierarchy);

    sub.mesh_variant_sets = select(world.mesh_variant_sets, names.mesh_variant_sets);
    for (const auto& [key, set] : sub.mesh_variant_sets) names.meshes.insert(set.meshes.begin(), set.meshes.end());
    sub.assets.meshes = select(world.assets.meshes, names.meshes);
    sub.assets.materials = select(world.assets.materials, names.materials);
    NameSet textures;
    for (const auto& [key, material] : sub.assets.materials) {
        insert(textures, material.texture_name);
        for (const auto& layer : material.layers) insert(textures, layer.texture_name);
    }
    sub.assets.textures = select(world.assets.textures, textures);
    sub.assets.hfields = select(world.assets.hfields, names.hfields);
    sub.assets.gaussian_clouds = select(world.assets.gaussian_clouds, names.gaussian_clouds);

    sub.tendon_set.joint_tendons = filter(world.tendon_set.joint_tendons, [&](const tendon::JointTendon& tendon) {
        for (const auto& node : tendon.joints) {
            if (!names.joints.contains(node.joint_name)) return false;
        }
        return true;
    });
    NameSet tendons;
    for (const auto& tendon : sub.tendon_set.joint_tendons) insert(tendons, tendon.name);

    std::vector<std::size_t> actuator_indices;
    for (std::size_t i = 0; i < world.actuators.size(); ++i) {
        const actuator::ActuatorTarget& target = world.actuators[i].target;
        const std::string& name = actuator::target_name(target);
        const bool keep = std::holds_alternative<actuator::actuator_target::Tendon>(target) ? tendons.contains(name)
                          : std::holds_alternative<actuator::actuator_target::Link>(target)
                              ? names.links.contains(name)
                              : names.joints.contains(name);
        if (keep) {
            actuator_indices.push_back(i);
            sub.actuators.push_back(world.actuators[i]);
        }
    }

    const auto& equality = world.equality_constraint_set;
    sub.equality_constraint_set.connects = filter(equality.connects, [&](const constraint::EqualityConnect& c) {
        if (const auto* anchor = std::get_if<constraint::ConnectLinkAnchor>(&c.connect_type)) {
            return names.links.contains(anchor->link_a) && contains(names.links, anchor->link_b);
        }
        const auto& sites = std::get<constraint::ConnectSitePair>(c.connect_type);
        return names.sites.contains(sites.site_a) && names.sites.contains(sites.site_b);
    });
    sub.equality_constraint_set.welds = filter(equality.welds, [&](const constraint::EqualityWeld& w) {
        if (const auto* anchor = std::get_if<constraint::WeldLinkAnchor>(&w.weld_type)) {
            return names.links.contains(anchor->link_a) && contains(names.links, anchor->link_b);
        }
        const auto& sites = std::get<constraint::WeldSitePair>(w.weld_type);
        return names.sites.contains(sites.site_a) && names.sites.contains(sites.site_b);
    });
    sub.equality_constraint_set.joints = filter(equality.joints, [&](const constraint::EqualityJoint& j) {
        return names.joints.contains(j.joint_a) && contains(names.joints, j.joint_b);
    });
    sub.collision_ignores.link_pairs = filter(world.collision_ignores.link_pairs, [&](const auto& pair) {
        return names.links.contains(pair[0]) && names.links.contains(pair[1]);
    });
    sub.contact_pairs.pairs = filter(world.contact_pairs.pairs, [&](const collision::ContactPair& pair) {
        return names.geoms.contains(pair.geoms[0]) && names.geoms.contains(pair.geoms[1]);
    });

    const auto& sensors = world.sensors;
    sub.sensors.subtree = filter(sensors.subtree, [&](const auto& s) { return names.links.contains(s.link); });
    sub.sensors.frame = filter(sensors.frame, [&](const sensor::FrameSensor& s) {
        const std::string& object = sensor::object_name(s.object_type);
        if (std::holds_alternative<sensor::object_type::Geom>(s.object_type)) return names.geoms.contains(object);
        if (std::holds_alternative<sensor::object_type::Site>(s.object_type)) return names.sites.contains(object);
        return names.links.contains(object);
    });
    sub.sensors.joint = filter(sensors.joint, [&](const auto& s) { return names.joints.contains(s.joint); });
    sub.sensors.touch = filter(sensors.touch, [&](const auto& s) { return names.sites.contains(s.site); });
    sub.sensors.contact = filter(sensors.contact, [&](const sensor::ContactSensor& s) {
        const NameSet& side =
            std::holds_alternative<sensor::contact_match::GeomPair>(s.match_) ? names.geoms : names.links;
        const auto& pair = sensor::match_names(s.match_);
        return side.contains(pair[0]) && side.contains(pair[1]);
    });
    sub.sensors.lidar = filter(sensors.lidar, [&](const auto& s) { return names.sites.contains(s.site); });

    for (std::size_t k = 0; k < world.keyframes.size(); ++k) {
        const keyframe::Keyframe& source = world.keyframes[k];
        keyframe::Keyframe cut{source.name, source.time, {}, {}, {}};
        auto take = [&](const std::vector<float>& values, std::size_t offset, std::size_t count, std::string_view what,
                        std::vector<float>& out) -> Result<void> {
            if (values.empty()) return {};
            if (values.size() < offset + count) {
                return error(fmt::format(kKeyframeTooShort, keyframe_label(source, k), link_name, what, offset + count,
                                         values.size()));
            }
            out.assign(values.begin() + static_cast<std::ptrdiff_t>(offset),
                       values.begin() + static_cast<std::ptrdiff_t>(offset + count));
            return {};
        };
        if (auto ok = take(source.dof_pos, range.pos_offset, range.pos_count, "dof_pos", cut.dof_pos); !ok) {
            return error(ok.error());
        }
        if (auto ok = take(source.dof_vel, range.vel_offset, range.vel_count, "dof_vel", cut.dof_vel); !ok) {
            return error(ok.error());
        }
        if (!source.ctrl.empty()) {
            for (std::size_t index : actuator_indices) {
                if (index >= source.ctrl.size()) {
                    return error(fmt::format(kKeyframeTooShort, keyframe_label(source, k), link_name, "ctrl", index + 1,
                                             source.ctrl.size()));
                }
                cut.ctrl.push_back(source.ctrl[index]);
            }
        }
        if (!cut.dof_pos.empty() || !cut.dof_vel.empty() || !cut.ctrl.empty()) sub.keyframes.push_back(std::move(cut));
    }
    return sub;
}

}  // namespace korvane_scene_descriptor::tools::sub_world
