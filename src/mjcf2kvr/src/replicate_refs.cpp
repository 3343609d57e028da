// The replicate recorder: which names replicate copies suffixed, and the
// copies of the items that refer to them.

#include <algorithm>

#include "mjcf2kvr/compile.hpp"

namespace mjcf2kvr::compile {

namespace {

namespace kvr = korvane_scene_descriptor;

// Stores the suffix under the name of each named link the walk visits, and under the names of its
// joints, geoms and sites. The key has to be the name without the suffix, because SuffixMap::get
// and the copying code below append the suffix to the key to reach the copy's name. Unnamed items
// are skipped, since no reference can name them.
void record_link(ReplicateRecorder& r, const kvr::multibody::link::Link& root, const std::string& suffix) {
    kvr::multibody::link::walk_links(root, [&](const kvr::multibody::link::Link& link) {
        if (link.name) r.links.insert(*link.name, suffix);
        for (const auto& joint : link.joints)
            if (joint.name) r.joints.insert(*joint.name, suffix);
        for (const auto& geom : link.geoms)
            if (geom.name) r.geoms.insert(*geom.name, suffix);
        for (const auto& site : link.sites)
            if (site.name) r.sites.insert(*site.name, suffix);
        return true;
    });
}

// A missing name gives the same empty list as a name that was not replicated, so two_references
// treats an absent optional end, such as a connect without its second link, as an end that stays
// unchanged.
std::vector<std::string> suffixes_of(const SuffixMap& map, const std::optional<std::string>& name) {
    return name ? map.get(*name) : std::vector<std::string>{};
}

// An unnamed item stays unnamed in its copies; a bare suffix never becomes a name.
void add_suffix(std::optional<std::string>& name, const std::string& suffix) {
    if (name) *name += suffix;
}

// The five cases of an item with two references: `set(copy, a, b)` gives a
// copy its suffixes for the first and second reference (empty: unchanged)
// and `name` the suffix of its name.
template <class Item, class Set>
std::vector<Item> two_references(const std::vector<Item>& items, const SuffixMap& map, Set&& set, auto&& first,
                                 auto&& second) {
    std::vector<Item> out;
    for (const Item& item : items) {
        const std::vector<std::string> a = suffixes_of(map, first(item));
        const std::vector<std::string> b = suffixes_of(map, second(item));
        // Neither end was replicated, so the item passes through once and unchanged. In all other
        // cases only the suffixed copies are emitted and the item itself is left out.
        if (a.empty() && b.empty()) {
            out.push_back(item);
        } else if (!a.empty() && a == b) {
            // Equal lists mean both ends were replicated alike, so copies pair up by index. With
            // {"0","1"} on both sides, the pair a-b becomes a0-b0 and a1-b1, not a0-b1. The whole
            // lists are compared, order included.
            for (const std::string& s : a) out.push_back(set(item, s, s, s));
        } else if (!a.empty() && !b.empty()) {
            // Different lists give each combination, and the name takes both suffixes so that
            // combinations stay apart. With {"0","1"} and {"0","1","2"}, an item named c yields
            // six copies, c00 to c12, with the second suffix changing fastest.
            for (const std::string& sa : a)
                for (const std::string& sb : b) out.push_back(set(item, sa + sb, sa, sb));
        } else if (!a.empty()) {
            // One replicated end gives one copy per suffix. The empty string leaves the other end
            // as it was, and the name takes the single suffix.
            for (const std::string& s : a) out.push_back(set(item, s, s, ""));
        } else {
            for (const std::string& s : b) out.push_back(set(item, s, "", s));
        }
    }
    return out;
}

// Link-anchor and site-pair ends of connects and welds.
template <class Ends>
std::pair<std::optional<std::string>, std::optional<std::string>> ends_of(const Ends& type) {
    return std::visit(
        [](const auto& e) -> std::pair<std::optional<std::string>, std::optional<std::string>> {
            // The alternative's own members pick the branch at compile time: a type with link_a is
            // a link anchor, where link_b may be absent, and any other is taken as a site pair
            // with both ends set. A new alternative must fit one of these shapes, here, in
            // suffix_ends and in replicate_ends.
            if constexpr (requires { e.link_a; }) {
                return {e.link_a, e.link_b};
            } else {
                return {e.site_a, e.site_b};
            }
        },
        type);
}

// Writes the suffixes back to the ends that ends_of reads, in the same order. An empty suffix
// changes nothing, which two_references relies on when just one end was replicated.
template <class Ends>
void suffix_ends(Ends& type, const std::string& sa, const std::string& sb) {
    std::visit(
        [&](auto& e) {
            if constexpr (requires { e.link_a; }) {
                e.link_a += sa;
                add_suffix(e.link_b, sb);
            } else {
                e.site_a += sa;
                e.site_b += sb;
            }
        },
        type);
}

// Runs two_references on one constraint at a time, because the map to search depends on the
// constraint: link anchors look in links and site pairs in sites, and both kinds can occur in one
// list. The member pointer lets connects and welds share the code.
template <class Constraint, class Ends>
std::vector<Constraint> replicate_ends(const std::vector<Constraint>& items, Ends Constraint::*type,
                                       const ReplicateRecorder& r) {
    auto map_of = [&](const Constraint& c) -> const SuffixMap& {
        return std::visit(
            [&](const auto& e) -> const SuffixMap& {
                if constexpr (requires { e.link_a; }) {
                    return r.links;
                } else {
                    return r.sites;
                }
            },
            c.*type);
    };
    std::vector<Constraint> out;
    for (const Constraint& c : items) {
        // A list of one element keeps the constraints in their order while each gets its own map.
        const std::vector<Constraint> one{c};
        auto copies = two_references(
            one, map_of(c),
            [&](Constraint copy, const std::string& name, const std::string& sa, const std::string& sb) {
                add_suffix(copy.name, name);
                suffix_ends(copy.*type, sa, sb);
                return copy;
            },
            [&](const Constraint& x) { return ends_of(x.*type).first; },
            [&](const Constraint& x) { return ends_of(x.*type).second; });
        std::move(copies.begin(), copies.end(), std::back_inserter(out));
    }
    return out;
}

// The name of a sensor's object and the map that records its copies.
std::pair<std::string*, const SuffixMap*> object_ref(kvr::sensor::ObjectType& object, const ReplicateRecorder& r) {
    namespace o = kvr::sensor::object_type;
    // The pointer returned leads into the object passed in, so a caller can append a suffix
    // through it. It is valid only while that object lives and keeps its current alternative.
    return std::visit(
        [&](auto& x) -> std::pair<std::string*, const SuffixMap*> {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, o::Geom>) {
                return {&x.value, &r.geoms};
            } else if constexpr (std::is_same_v<T, o::Site>) {
                return {&x.value, &r.sites};
            } else {
                // The remaining alternatives, among them Link and LinkInertia, name a link, so
                // both look in the same map.
                return {&x.value, &r.links};
            }
        },
        object);
}

// Compares against the complete suffix that get returns, so under nested replication "0" does not
// match an entry "01".
bool holds(const SuffixMap& map, const std::string& name, const std::string& suffix) {
    const std::vector<std::string> list = map.get(name);
    return std::find(list.begin(), list.end(), suffix) != list.end();
}

// One copy per suffix of the sensor's reference (`ref` gives its name and map).
template <class Sensor, class Ref>
std::vector<Sensor> one_reference(const std::vector<Sensor>& sensors, Ref&& ref) {
    std::vector<Sensor> out;
    for (const Sensor& sensor : sensors) {
        // The callback needs a mutable sensor because it returns a pointer for writing, so the
        // lookup runs on a scratch copy. The name pointer leads into probe and is used only while
        // probe is alive.
        Sensor probe = sensor;
        const auto [name, map] = ref(probe);
        const std::vector<std::string> list = map->get(*name);
        if (list.empty()) {
            out.push_back(sensor);
            continue;
        }
        for (const std::string& s : list) {
            // The callback runs again on the new copy, so that the suffix lands in this copy's
            // field and not in the probe's.
            Sensor copy = sensor;
            add_suffix(copy.name, s);
            *ref(copy).first += s;
            out.push_back(std::move(copy));
        }
    }
    return out;
}

// Replaces each sensor list with its expanded form, leaving the recorder untouched. Subtree,
// joint, touch and lidar sensors hold one reference and share one_reference; frame and contact
// sensors hold more and are expanded by hand below.
void replicate_sensors(kvr::sensor::SensorSet& sensors, const ReplicateRecorder& r) {
    namespace sensor = kvr::sensor;
    sensors.subtree = one_reference(sensors.subtree, [&](sensor::SubtreeSensor& x) {
        return std::pair<std::string*, const SuffixMap*>{&x.link, &r.links};
    });
    sensors.joint = one_reference(sensors.joint, [&](sensor::JointSensor& x) {
        return std::pair<std::string*, const SuffixMap*>{&x.joint, &r.joints};
    });
    sensors.touch = one_reference(sensors.touch, [&](sensor::TouchSensor& x) {
        return std::pair<std::string*, const SuffixMap*>{&x.site, &r.sites};
    });
    sensors.lidar = one_reference(sensors.lidar, [&](sensor::LidarSensor& x) {
        return std::pair<std::string*, const SuffixMap*>{&x.site, &r.sites};
    });
    // A frame sensor's reference object follows only into copies the
    // recorder holds for it; otherwise it keeps naming the one object there is.
    std::vector<sensor::FrameSensor> frames;
    for (const sensor::FrameSensor& f : sensors.frame) {
        // As in one_reference, the lookup works on a scratch copy because object_ref hands out a
        // pointer for writing.
        sensor::FrameSensor probe = f;
        const auto [name, map] = object_ref(probe.object_type, r);
        const std::vector<std::string> list = map->get(*name);
        if (list.empty()) {
            frames.push_back(f);
            continue;
        }
        for (const std::string& s : list) {
            sensor::FrameSensor copy = f;
            add_suffix(copy.name, s);
            *object_ref(copy.object_type, r).first += s;
            // World and Local references hold no name to change. For an object hand with suffixes
            // {"0","1"}, a reference palm with the same suffixes becomes palm0 in the copy for
            // hand0, while an unreplicated base stays base.
            if (auto* object = std::get_if<sensor::frame_sensor_ref::Object>(&copy.ref_frame)) {
                const auto [ref_name, ref_map] = object_ref(object->value, r);
                if (holds(*ref_map, *ref_name, s)) *ref_name += s;
            }
            frames.push_back(std::move(copy));
        }
    }
    sensors.frame = std::move(frames);

    // Contact sensors: two references; with one suffix for both the name gets it twice.
    std::vector<sensor::ContactSensor> contacts;
    for (const sensor::ContactSensor& c : sensors.contact) {
        // Geom pairs name geoms; link and subtree pairs both name links, so they share the links
        // map. The map can differ per sensor, which is why two_references gets one sensor at a
        // time.
        const SuffixMap& map = std::holds_alternative<sensor::contact_match::GeomPair>(c.match_) ? r.geoms : r.links;
        auto pair_of = [](const sensor::ContactSensor& x) {
            return std::visit([](const auto& m) { return m.value; }, x.match_);
        };
        const std::vector<sensor::ContactSensor> one{c};
        auto copies = two_references(
            one, map,
            [&](sensor::ContactSensor copy, const std::string& name, const std::string& sa, const std::string& sb) {
                // One suffix for both references (the name got it alone): twice.
                add_suffix(copy.name, !sa.empty() && name == sa && sa == sb ? name + name : name);
                // With {"0","1"} on both ends, sensor c becomes c00 and c11, each matching the
                // ends of its own index. In the other cases the name is taken just as
                // two_references built it.
                std::visit(
                    [&](auto& m) {
                        m.value[0] += sa;
                        m.value[1] += sb;
                    },
                    copy.match_);
                return copy;
            },
            [&](const sensor::ContactSensor& x) { return std::optional<std::string>{pair_of(x)[0]}; },
            [&](const sensor::ContactSensor& x) { return std::optional<std::string>{pair_of(x)[1]}; });
        std::move(copies.begin(), copies.end(), std::back_inserter(contacts));
    }
    sensors.contact = std::move(contacts);
}

}  // namespace

// Returns the full suffixes that lead from a name to its final copies, following nested
// replication by looking up name + suffix again. An unknown name gives an empty list, which
// callers read as "not replicated". Recorded suffixes must not be empty: an empty one would look
// up the same name again without end.
std::vector<std::string> SuffixMap::get(const std::string& name) const {
    const auto found = suffixes.find(name);
    if (found == suffixes.end()) return {};
    std::vector<std::vector<std::string>> groups;
    for (const std::string& s : found->second) {
        std::vector<std::string> group;
        // With leg, leg0 and leg1 each recorded with {"0","1"}, the group for "0" becomes
        // {"00","01"} and the one for "1" becomes {"10","11"}.
        for (const std::string& t : get(name + s)) group.push_back(s + t);
        // No deeper level exists, so the suffix is already complete.
        if (group.empty()) group.push_back(s);
        groups.push_back(std::move(group));
    }
    std::vector<std::string> out;
    std::size_t longest = 0;
    for (const auto& g : groups) longest = std::max(longest, g.size());
    // Reads the groups column by column: the first entry of each group, then the second, and so
    // on. The example above comes out as "00", "10", "01", "11". Shorter groups drop out once used
    // up. The order matters, as two_references compares whole lists and copies are emitted in it.
    for (std::size_t i = 0; i < longest; ++i)
        for (const auto& g : groups)
            if (i < g.size()) out.push_back(g[i]);
    return out;
}

// Notes one copy's suffix for everything named in the hierarchy, including geoms and sites that
// sit directly on it and not on a body. Tendons are not recorded here; replicate_references adds
// them as it copies them.
void ReplicateRecorder::record(const kvr::multibody::hierarchy::Hierarchy& copy, const std::string& suffix) {
    for (const auto& body : copy.bodies) record_link(*this, body.link, suffix);
    for (const auto& geom : copy.geoms)
        if (geom.name) geoms.insert(*geom.name, suffix);
    for (const auto& site : copy.sites)
        if (site.name) sites.insert(*site.name, suffix);
}

// Rewrites the world's referring items from the recorded suffixes, so all calls to record must
// come first. Tendons are handled before actuators because an actuator may target a tendon, whose
// suffixes are recorded only in the tendon loop. Each list is rebuilt beside the old one and then
// swapped in, so the loops never change what they read.
void ReplicateRecorder::replicate_references(kvr::World& world) {
    // Tendons: one copy per suffix of the first node's joint. Only joints that
    // were replicated get the suffix, so a copy never names a missing joint.
    std::vector<kvr::tendon::JointTendon> tendon_copies;
    for (const auto& tendon : world.tendon_set.joint_tendons) {
        // A tendon without joints has no first node to ask, so it is kept once as it is.
        const std::vector<std::string> list =
            tendon.joints.empty() ? std::vector<std::string>{} : joints.get(tendon.joints.front().joint_name);
        if (list.empty()) {
            tendon_copies.push_back(tendon);
            continue;
        }
        for (const std::string& s : list) {
            kvr::tendon::JointTendon copy = tendon;
            add_suffix(copy.name, s);
            for (auto& node : copy.joints)
                if (!joints.get(node.joint_name).empty()) node.joint_name += s;
            // Lets the actuator loop find this copy under the tendon's original name. The suffix
            // is already the complete one, so get needs no deeper level for it.
            if (tendon.name) tendons.insert(*tendon.name, s);
            tendon_copies.push_back(std::move(copy));
        }
    }
    world.tendon_set.joint_tendons = std::move(tendon_copies);

    // Actuators: one reference.
    std::vector<kvr::actuator::Actuator> actuators;
    for (const auto& actuator : world.actuators) {
        namespace t = kvr::actuator::actuator_target;
        // Picks the map by the kind of target: tendon, link, or else joint. The target name is
        // copied out as a string, so it does not depend on the variant afterwards.
        const auto [map, target] = std::visit(
            [&](const auto& to) -> std::pair<const SuffixMap*, std::string> {
                using T = std::decay_t<decltype(to)>;
                if constexpr (std::is_same_v<T, t::Tendon>) {
                    return {&tendons, to.value};
                } else if constexpr (std::is_same_v<T, t::Link>) {
                    return {&links, to.value};
                } else {
                    return {&joints, to.value};
                }
            },
            actuator.target);
        const std::vector<std::string> list = map->get(target);
        if (list.empty()) {
            actuators.push_back(actuator);
            continue;
        }
        for (const std::string& s : list) {
            kvr::actuator::Actuator copy = actuator;
            add_suffix(copy.name, s);
            // Each target kind keeps its name in value, so one visitor serves them all.
            std::visit([&](auto& to) { to.value += s; }, copy.target);
            actuators.push_back(std::move(copy));
        }
    }
    world.actuators = std::move(actuators);

    auto& eq = world.equality_constraint_set;
    eq.connects = replicate_ends(eq.connects, &kvr::constraint::EqualityConnect::connect_type, *this);
    // The second joint is optional. Without it the constraint follows the first joint alone, and
    // add_suffix leaves the empty field empty.
    eq.joints = two_references(
        eq.joints, joints,
        [](kvr::constraint::EqualityJoint copy, const std::string& name, const std::string& sa, const std::string& sb) {
            add_suffix(copy.name, name);
            copy.joint_a += sa;
            add_suffix(copy.joint_b, sb);
            return copy;
        },
        [](const auto& j) { return std::optional<std::string>{j.joint_a}; }, [](const auto& j) { return j.joint_b; });
    eq.welds = replicate_ends(eq.welds, &kvr::constraint::EqualityWeld::weld_type, *this);

    using Pair = std::array<std::string, 2>;
    replicate_sensors(world.sensors, *this);

    // Ignored pairs have no name, so the name suffix goes unused. Links a and b that both have
    // {"0","1"} give the pairs a0-b0 and a1-b1 only; a0 and b1 get no entry.
    world.collision_ignores.link_pairs = two_references(
        world.collision_ignores.link_pairs, links,
        [](Pair copy, const std::string&, const std::string& sa, const std::string& sb) {
            copy[0] += sa;
            copy[1] += sb;
            return copy;
        },
        [](const Pair& p) { return std::optional<std::string>{p[0]}; },
        [](const Pair& p) { return std::optional<std::string>{p[1]}; });
    world.contact_pairs.pairs = two_references(
        world.contact_pairs.pairs, geoms,
        [](kvr::collision::ContactPair copy, const std::string& name, const std::string& sa, const std::string& sb) {
            add_suffix(copy.name, name);
            copy.geoms[0] += sa;
            copy.geoms[1] += sb;
            return copy;
        },
        [](const auto& p) { return std::optional<std::string>{p.geoms[0]}; },
        [](const auto& p) { return std::optional<std::string>{p.geoms[1]}; });
}

}  // namespace mjcf2kvr::compile
