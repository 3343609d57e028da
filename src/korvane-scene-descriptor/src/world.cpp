/*
 * Checks a whole scene for duplicate names and broken references, and merges or renames scenes as
 * one unit. World::validate runs its passes in sequence and hands back the first error, so names
 * are known to be unique before contact pairs and splats are looked up by name. Merging moves
 * another world in under a keep-existing strategy and then runs a shorter chain of checks.
 * Renaming puts one affix on names and on the references to them, so that lookups by name still
 * match afterwards.
 */
#include "korvane_scene_descriptor/world.hpp"

#include <cmath>
#include <string>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "korvane_scene_descriptor/multibody/finite_poses.hpp"
#include "korvane_scene_descriptor/tools/name_check.hpp"
#include "velor_utils/format.hpp"

namespace korvane_scene_descriptor {
namespace {

using multibody::geom::Geometry;
using multibody::geom::ShapeType;
using multibody::link::Link;
using tools::name_check::NameTable;
using velor_utils::error;
using velor_utils::Result;

// Passed through fmt::runtime, so the compiler does not match placeholders against arguments; keep
// them in the order name, first index, second index.
constexpr const char kDuplicateActuator[] = "Duplicate actuator name found: `{}`, at indices {} and {}";
// Placeholder order is fixed by KindedNames::add: name, first kind, first index, second kind,
// second index.
constexpr const char kDuplicateSensor[] =
    "Duplicate sensor name found: `{}`, in {} sensor at index {} and {} sensor at index {}";
constexpr const char kDuplicateEquality[] =
    "Duplicate equality constraint name found: `{}`, in {} constraint at index {} and {} constraint at index {}";
constexpr const char kDuplicateContactPair[] = "Duplicate contact pair name found: `{}`, at indices {} and {}";
constexpr const char kDuplicatePluginInstance[] = "Plugin '{}' has duplicate instance name: `{}`, at indices {} and {}";
constexpr const char kDuplicateTendon[] = "Duplicate tendon name found: `{}`, at indices {} and {}";
constexpr const char kDuplicateKeyframe[] = "Duplicate keyframe name found: `{}`, at indices {} and {}";

// The names for these texts arrive through quoted() or debug_name(), so the placeholders carry no
// quotes of their own, unlike those of the contact-pair texts below.
constexpr const char kVariantKeyMismatch[] = "mesh variant set registry key {} does not match set name {}";
constexpr const char kVariantSetEmpty[] = "mesh variant set {} must contain at least one mesh";
constexpr const char kVariantMissingMesh[] = "mesh variant set {} references missing mesh asset {}";
constexpr const char kVariantDuplicateMesh[] = "mesh variant set {} contains duplicate mesh {}";
constexpr const char kGeomMissingVariantSet[] = "geom {} references missing mesh variant set {}";
constexpr const char kGeomVariantShape[] = "geom {} uses mesh variant set {} with unsupported shape {}";
constexpr const char kGeomVariantTransform[] = "geom {} uses mesh variant set {} with a non-identity mesh transform";

constexpr std::string_view kEmptyPairGeometry = "Contact-pair geometry names must not be empty.";
constexpr const char kPairSameGeometry[] = "Contact pair '{}' references the same geometry twice: '{}'.";
constexpr const char kPairBadCondim[] = "Contact pair '{}' has invalid condim {}.";
constexpr const char kPairBadFriction[] = "Contact pair '{}' has invalid friction coefficients.";
constexpr const char kPairBadMargin[] = "Contact pair '{}' has invalid margin {}.";
constexpr const char kPairBadGap[] = "Contact pair '{}' has invalid gap {}.";
constexpr const char kPairUnknownGeometry[] = "Contact pair '{}' references unknown geometry '{}'.";
constexpr const char kSplatUnknownAsset[] = "Gaussian splat '{}' references unknown asset '{}'.";
constexpr std::string_view kUnnamed = "<unnamed>";

// The result points into the caller's string or at the constant, so it must not outlive the
// optional passed in. A name that is present but empty is shown as empty, not as unnamed.
std::string_view shown(const std::optional<std::string>& name) { return name ? std::string_view(*name) : kUnnamed; }

// Names within one list: name → first index.
template <class Item>
Result<void> check_list(const std::vector<Item>& items, const char* message) {
    // Keys are views into the items, which must stay unmodified while the table lives.
    std::unordered_map<std::string_view, std::size_t> seen;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Unnamed items are skipped, so any number of them may coexist.
        if (!items[i].name) continue;
        auto [entry, inserted] = seen.try_emplace(*items[i].name, i);
        // On a clash try_emplace leaves the stored entry alone, so entry->second is still the
        // first index: names a, b, a report indices 0 and 2.
        if (!inserted) return error(fmt::format(fmt::runtime(message), *items[i].name, entry->second, i));
    }
    return {};
}

// Several lists sharing one table: name → (kind, index).
class KindedNames {
public:
    // Keeps the pointer without copying the text, so the message must outlive this object; the
    // callers pass constants.
    explicit KindedNames(const char* message) : message_(message) {}

    // Call it on the same object for each list that shares the namespace. If subtree sensor 0 and
    // frame sensor 2 are both called "imu", the second call fails and reports "subtree" 0 and
    // "frame" 2.
    template <class Item>
    Result<void> add(const std::vector<Item>& items, std::string_view kind) {
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (!items[i].name) continue;
            auto [entry, inserted] = seen_.try_emplace(*items[i].name, kind, i);
            if (!inserted) {
                return error(fmt::format(fmt::runtime(message_), *items[i].name, entry->second.first,
                                         entry->second.second, kind, i));
            }
        }
        return {};
    }

private:
    const char* message_;
    // Both the names and the kinds are views, so the lists and the kind strings have to outlive
    // the table.
    std::unordered_map<std::string_view, std::pair<std::string_view, std::size_t>> seen_;
};

// World-level items with the owner "world", then every body's link tree.
template <class Item>
Result<void> check_tree_names(const World& world, const std::vector<Item>* world_items,
                              Result<void> (*check_recursive)(const Link&, NameTable&), const char* message) {
    // One table serves the world items and all bodies, which makes a name unique across the scene
    // and not just within one body.
    NameTable table;
    // A null list means that this kind of item has no world-level entries.
    if (world_items) {
        const std::string owner(tools::name_check::kWorldOwner);
        for (const Item& item : *world_items) {
            if (!item.name) continue;
            auto [entry, inserted] = table.try_emplace(*item.name, owner);
            // Only a clash between two world items is reported here, so both owners read as the
            // world; clashes inside the trees are reported by check_recursive.
            if (!inserted) return error(fmt::format(fmt::runtime(message), *item.name, entry->second, owner));
        }
    }
    for (const multibody::body::Body& body : world.hierarchy.bodies) {
        if (auto ok = check_recursive(body.link, table); !ok) return ok;
    }
    return {};
}

// The isfinite test turns away NaN and both infinities; zero is accepted.
bool finite_non_negative(float value) { return std::isfinite(value) && value >= 0.0f; }

// A geometry without a variant set passes at once. Otherwise the set must exist, the shape must
// accept variants and the mesh transform must be absent or identity, tested in that order.
Result<void> check_geometry_variant(const Geometry& geometry, const World& world) {
    if (!geometry.mesh_variant_set) return {};
    using velor_utils::format::quoted;
    const std::string& set = *geometry.mesh_variant_set;
    if (!world.mesh_variant_sets.contains(set)) {
        return error(fmt::format(kGeomMissingVariantSet, velor_utils::format::debug_name(geometry.name), quoted(set)));
    }
    if (!multibody::geom::takes_mesh_variants(geometry.shape)) {
        // The enum value is used directly as an index, so the schema's name table has to follow
        // the order of the ShapeType enumerators.
        return error(fmt::format(kGeomVariantShape, velor_utils::format::debug_name(geometry.name), quoted(set),
                                 schema::schema_of<ShapeType>.names[static_cast<std::size_t>(geometry.shape)]));
    }
    if (geometry.mesh_transform && !geometry.mesh_transform->is_identity()) {
        return error(fmt::format(kGeomVariantTransform, velor_utils::format::debug_name(geometry.name), quoted(set)));
    }
    return {};
}

}  // namespace

// Needs only the bodies, since links have no world-level list; a single table spans all trees, so
// links of different bodies cannot share a name either.
Result<void> check_link_names(const std::vector<multibody::body::Body>& bodies) {
    NameTable table;
    for (const multibody::body::Body& body : bodies) {
        if (auto ok = tools::name_check::check_link_names_recursive(body.link, table); !ok) return ok;
    }
    return {};
}

// World cameras enter the table first, so a link camera reusing one of their names is the one that
// fails.
Result<void> check_camera_names(const World& world) {
    return check_tree_names(world, &world.hierarchy.cameras, tools::name_check::check_camera_names_recursive,
                            tools::name_check::kDuplicateCamera);
}

Result<void> check_light_names(const World& world) {
    return check_tree_names(world, &world.hierarchy.lights, tools::name_check::check_light_names_recursive,
                            tools::name_check::kDuplicateLight);
}

Result<void> check_gaussian_splat_names(const World& world) {
    return check_tree_names(world, &world.hierarchy.gaussian_splats,
                            tools::name_check::check_gaussian_splat_names_recursive,
                            tools::name_check::kDuplicateSplat);
}

// Flat lists come first, then the items spread over the link trees. Each kind has its own table,
// so a joint and a site may carry the same name while two joints may not.
Result<void> World::check_names() const {
    if (auto ok = check_list(actuators, kDuplicateActuator); !ok) return ok;
    {
        // All sensor kinds share this table, so a touch sensor and a lidar sensor cannot have the
        // same name.
        KindedNames names(kDuplicateSensor);
        Result<void> ok = names.add(sensors.subtree, "subtree");
        // Each further list is added only while ok holds; without the guard a later success would
        // overwrite an earlier error.
        if (ok) ok = names.add(sensors.frame, "frame");
        if (ok) ok = names.add(sensors.joint, "joint");
        if (ok) ok = names.add(sensors.touch, "touch");
        if (ok) ok = names.add(sensors.contact, "contact");
        if (ok) ok = names.add(sensors.lidar, "lidar");
        if (!ok) return ok;
    }
    {
        KindedNames names(kDuplicateEquality);
        Result<void> ok = names.add(equality_constraint_set.connects, "connect");
        if (ok) ok = names.add(equality_constraint_set.welds, "weld");
        if (ok) ok = names.add(equality_constraint_set.joints, "joint");
        if (!ok) return ok;
    }
    if (auto ok = check_list(contact_pairs.pairs, kDuplicateContactPair); !ok) return ok;
    for (const auto& [key, plugin] : extension.plugins) {
        // The table is created anew for each plugin, so two plugins may use the same instance
        // name.
        std::unordered_map<std::string_view, std::size_t> seen;
        for (std::size_t i = 0; i < plugin.instances.size(); ++i) {
            // Instance names are not optional here, so two empty ones count as duplicates.
            auto [entry, inserted] = seen.try_emplace(plugin.instances[i].name, i);
            if (!inserted) {
                return error(
                    fmt::format(kDuplicatePluginInstance, plugin.name, plugin.instances[i].name, entry->second, i));
            }
        }
    }
    if (auto ok = check_list(tendon_set.joint_tendons, kDuplicateTendon); !ok) return ok;
    if (auto ok = check_list(keyframes, kDuplicateKeyframe); !ok) return ok;
    using namespace tools::name_check;
    // The null pointer needs this explicit type, because check_tree_names deduces Item from it.
    const std::vector<multibody::joint::Joint>* no_world_joints = nullptr;
    if (auto ok = check_tree_names(*this, no_world_joints, check_joint_names_recursive, kDuplicateJoint); !ok) {
        return ok;
    }
    if (auto ok = check_tree_names(*this, &hierarchy.geoms, check_geom_names_recursive, kDuplicateGeom); !ok) {
        return ok;
    }
    if (auto ok = check_tree_names(*this, &hierarchy.sites, check_site_names_recursive, kDuplicateSite); !ok) {
        return ok;
    }
    if (auto ok = check_link_names(hierarchy.bodies); !ok) return ok;
    if (auto ok = check_camera_names(*this); !ok) return ok;
    if (auto ok = check_light_names(*this); !ok) return ok;
    return check_gaussian_splat_names(*this);
}

// Checks the variant sets themselves first and then the geometries that refer to them, at world
// level and on each link.
Result<void> World::validate_mesh_variant_references() const {
    using velor_utils::format::quoted;
    for (const auto& [key, set] : mesh_variant_sets) {
        // The set's name is stored twice, as map key and as field, and the two must agree.
        if (key != set.name) return error(fmt::format(kVariantKeyMismatch, quoted(key), quoted(set.name)));
        if (set.meshes.empty()) return error(fmt::format(kVariantSetEmpty, quoted(key)));
        for (std::size_t i = 0; i < set.meshes.size(); ++i) {
            const std::string& mesh = set.meshes[i];
            if (!assets.meshes.contains(mesh))
                return error(fmt::format(kVariantMissingMesh, quoted(key), quoted(mesh)));
            // Compares each mesh with those before it: for a, b, a the error comes at i = 2, j =
            // 0. The cost grows with the square of the set size.
            for (std::size_t j = 0; j < i; ++j) {
                if (set.meshes[j] == mesh) return error(fmt::format(kVariantDuplicateMesh, quoted(key), quoted(mesh)));
            }
        }
    }
    for (const Geometry& geometry : hierarchy.geoms) {
        if (auto ok = check_geometry_variant(geometry, *this); !ok) return ok;
    }
    // Starts as success, which is also the answer when no link has a geometry.
    Result<void> result;
    hierarchy.for_each_link([&](const Link& link) {
        for (const Geometry& geometry : link.geoms) {
            // Each geometry overwrites result, so the walk has to end at the first failure; going
            // on would let a later good geometry hide the error.
            result = check_geometry_variant(geometry, *this);
            if (!result) return false;
        }
        return true;
    });
    return result;
}

// Tests the pair's own values before looking its geometries up, so a bad number is reported ahead
// of an unknown name. The first faulty pair ends the check.
Result<void> World::validate_contact_pair_references() const {
    // Collected once up front, so each pair costs two set lookups and no walk through the
    // hierarchy.
    const std::set<std::string> geometry_names = hierarchy.geometry_names();
    using velor_utils::format::display;
    for (const collision::ContactPair& pair : contact_pairs.pairs) {
        const std::string_view name = shown(pair.name);
        // Comes before the equality test; two empty names would otherwise be reported as the same
        // geometry.
        if (pair.geoms[0].empty() || pair.geoms[1].empty()) return error(std::string(kEmptyPairGeometry));
        if (pair.geoms[0] == pair.geoms[1]) return error(fmt::format(kPairSameGeometry, name, pair.geoms[0]));
        // Only 1, 3, 4 and 6 are accepted, so 2 and 5 fail although they lie within the range.
        if (pair.condim != 1 && pair.condim != 3 && pair.condim != 4 && pair.condim != 6) {
            return error(fmt::format(kPairBadCondim, name, static_cast<unsigned>(pair.condim)));
        }
        for (float coefficient : pair.friction) {
            if (!finite_non_negative(coefficient)) return error(fmt::format(kPairBadFriction, name));
        }
        if (!finite_non_negative(pair.margin)) return error(fmt::format(kPairBadMargin, name, display(pair.margin)));
        if (!finite_non_negative(pair.gap)) return error(fmt::format(kPairBadGap, name, display(pair.gap)));
        for (const std::string& geometry : pair.geoms) {
            if (!geometry_names.contains(geometry)) return error(fmt::format(kPairUnknownGeometry, name, geometry));
        }
    }
    return {};
}

// Applies one lambda to world-level and link-level splats; each must name a key of
// assets.gaussian_clouds.
Result<void> World::validate_gaussian_splat_references() const {
    Result<void> result;
    // Writes result only on failure, so a passing splat cannot erase an error.
    auto check = [&](const gaussian_splat::GaussianSplat& splat) {
        if (assets.gaussian_clouds.contains(splat.asset)) return true;
        result = error(fmt::format(kSplatUnknownAsset, shown(splat.name), splat.asset));
        return false;
    };
    for (const auto& splat : hierarchy.gaussian_splats) {
        if (!check(splat)) return result;
    }
    hierarchy.for_each_link([&](const Link& link) {
        for (const auto& splat : link.gaussian_splats) {
            if (!check(splat)) return false;
        }
        return true;
    });
    return result;
}

// Stops at the first failing pass, so one call reports at most one problem. Name checks lead
// because the contact-pair check finds geometries by name.
Result<void> World::validate() const {
    if (auto ok = check_names(); !ok) return ok;
    if (auto ok = assets.validate(); !ok) return ok;
    if (auto ok = validate_mesh_variant_references(); !ok) return ok;
    if (auto ok = hierarchy.validate(); !ok) return ok;
    if (auto ok = multibody::finite_poses::check(hierarchy); !ok) return ok;
    if (auto ok = validate_contact_pair_references(); !ok) return ok;
    return validate_gaussian_splat_references();
}

// Consumes the other world; its merged members are left in a moved-from state. It does not check
// the outcome, which is the task of check_merged.
void World::absorb(World&& other) {
    using velor_utils::merge::merge;
    using velor_utils::merge::MergeStrategy;
    constexpr MergeStrategy keep = MergeStrategy::KeepExisting;
    // Under keep-existing none of these can fail.
    bool merged = hierarchy.merge(std::move(other.hierarchy), keep).has_value();
    // The compound assignment does not short-circuit, so each merge runs whatever the earlier ones
    // returned.
    merged &= assets.merge(std::move(other.assets), keep).has_value();
    merged &= merge(mesh_variant_sets, std::move(other.mesh_variant_sets), keep).has_value();
    merged &= merge(actuators, std::move(other.actuators), keep).has_value();
    merged &= equality_constraint_set.merge(std::move(other.equality_constraint_set), keep).has_value();
    merged &= collision_ignores.merge(std::move(other.collision_ignores), keep).has_value();
    merged &= contact_pairs.merge(std::move(other.contact_pairs), keep).has_value();
    merged &= simulate_option.merge(std::move(other.simulate_option), keep).has_value();
    merged &= sensors.merge(std::move(other.sensors), keep).has_value();
    merged &= tendon_set.merge(std::move(other.tendon_set), keep).has_value();
    if (!merged) velor_utils::fatal(velor_utils::merge::kUnreachable);
}

// Runs the first four passes of validate(). Finite poses, contact pairs and splat references are
// left out, so success here is a weaker promise than success there.
Result<void> World::check_merged() const {
    if (auto ok = check_names(); !ok) return ok;
    if (auto ok = assets.validate(); !ok) return ok;
    if (auto ok = validate_mesh_variant_references(); !ok) return ok;
    return hierarchy.validate();
}

// The merge happens before the checks and is not rolled back: when an error comes back, this world
// already holds the other one's content.
Result<void> World::merge(World&& other) {
    absorb(std::move(other));
    return check_merged();
}

// With skip_assets set, asset names and the mesh names in variant sets stay as they are. A
// non-empty kept_link names a link whose references in constraints, collision ignores and sensors
// are to be left alone.
void modify_name_with_kind(World& world, NameKind kind, std::string_view affix, bool skip_assets,
                           std::string_view kept_link) {
    using tools::name::affix_name;
    affix_name(world.name, kind, affix);
    if (!skip_assets) assets::modify_name_with_kind(world.assets, kind, affix, false);
    // Map keys are const, so renaming them requires a new map, which replaces the old one after
    // the loop.
    std::map<std::string, GeometryMeshVariantSet> sets;
    for (auto& [key, set] : world.mesh_variant_sets) {
        std::string new_key = key;
        affix_name(new_key, kind, affix);
        // Gets the same affix as the key, since validate_mesh_variant_references demands that both
        // are equal.
        affix_name(set.name, kind, affix);
        // Mesh names here refer to assets, so they change only when the assets do; otherwise the
        // sets would point at missing meshes.
        if (!skip_assets) {
            for (std::string& mesh : set.meshes) affix_name(mesh, kind, affix);
        }
        sets.emplace(std::move(new_key), std::move(set));
    }
    world.mesh_variant_sets = std::move(sets);
    multibody::hierarchy::modify_name_with_kind(world.hierarchy, kind, affix, skip_assets);
    for (actuator::Actuator& actuator : world.actuators) {
        actuator::modify_name_with_kind(actuator, kind, affix, skip_assets);
    }
    constraint::modify_name_with_kind(world.equality_constraint_set, kind, affix, skip_assets, kept_link);
    for (auto& pair : world.collision_ignores.link_pairs) {
        for (std::string& link : pair) {
            // With kept_link "base" and "l_" put in front, the pair base, arm becomes base, l_arm.
            // An empty kept_link exempts nothing.
            if (kept_link.empty() || link != kept_link) affix_name(link, kind, affix);
        }
    }
    for (collision::ContactPair& pair : world.contact_pairs.pairs) {
        affix_name(pair.name, kind, affix);
        // Must follow the renaming of the hierarchy's geometries, or the pair would refer to names
        // that no longer exist.
        for (std::string& geometry : pair.geoms) affix_name(geometry, kind, affix);
    }
    sensor::modify_name_with_kind(world.sensors, kind, affix, skip_assets, kept_link);
    tendon::modify_name_with_kind(world.tendon_set, kind, affix, skip_assets);
    for (keyframe::Keyframe& keyframe : world.keyframes) affix_name(keyframe.name, kind, affix);
}

}  // namespace korvane_scene_descriptor
