// The URDF XML into the robot record, and the robot into a World.

#include "urdf2kvr/robot.hpp"

#include <fmt/format.h>
#include <pugixml.hpp>

#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <unordered_set>
#include <utility>
#include <vector>

#include "korvane_math/ext/unit_quat_ext.hpp"
#include "phys_inertia/inertia.hpp"
#include "urdf2kvr/actuators.hpp"
#include "velor_log/log.hpp"
#include "velor_utils/format.hpp"
#include "velor_utils/utf8.hpp"

namespace urdf2kvr {

namespace urdf {

namespace {

inline constexpr const char kNoRobot[] = "URDF has no <robot> root element";
inline constexpr const char kInvalidUtf8InAttribute[] = "Invalid UTF-8 in attribute `{}` of element `{}` at offset {}";
inline constexpr const char kInvalidUtf8InText[] = "Invalid UTF-8 in the text of element `{}` at offset {}";
inline constexpr const char kBadNumbers[] = "<{}> attribute `{}` must hold {} numbers: `{}`";
inline constexpr const char kUnknownJointType[] = "joint `{}` has unknown type `{}`";
inline constexpr const char kNoGeometry[] = "<geometry> of link `{}` has no shape";
inline constexpr const char kMissingAttribute[] = "<{}> is missing attribute `{}`";

// Thrown by the readers below and turned into a parse error in parse(), so they can return plain
// values from any depth.
struct Failure {
    std::string message;
};

// A missing attribute gives the fallback, and so does a missing element, since a null node has no
// attributes; callers can pass an optional child straight in. An attribute that is present must
// hold exactly N numbers: for N = 3, "1 2" fails on the third read and "1 2 3 4" fails on the
// leftover "4".
template <std::size_t N>
std::array<double, N> numbers(const pugi::xml_node& node, const char* attribute, std::array<double, N> fallback) {
    const pugi::xml_attribute a = node.attribute(attribute);
    if (!a) return fallback;
    std::istringstream in(a.value());
    std::array<double, N> out{};
    for (double& v : out) {
        if (!(in >> v)) throw Failure{fmt::format(kBadNumbers, node.name(), attribute, N, a.value())};
    }
    std::string rest;
    // Reading a word skips blanks first, so trailing white space is accepted and only real
    // leftover text fails.
    if (in >> rest) throw Failure{fmt::format(kBadNumbers, node.name(), attribute, N, a.value())};
    return out;
}

double number(const pugi::xml_node& node, const char* attribute, double fallback) {
    return numbers<1>(node, attribute, {fallback})[0];
}

// Only absence is an error; an attribute that is present but empty is returned as an empty string.
std::string required_text(const pugi::xml_node& node, const char* attribute) {
    const pugi::xml_attribute a = node.attribute(attribute);
    if (!a) throw Failure{fmt::format(kMissingAttribute, node.name(), attribute)};
    return a.value();
}

// With no origin element both fallbacks apply, which gives zero offset and zero angles.
Pose pose(const pugi::xml_node& origin) {
    return {numbers<3>(origin, "xyz", {0, 0, 0}), numbers<3>(origin, "rpy", {0, 0, 0})};
}

// Color and texture stay unset when their elements are absent, which is how a visual can refer to
// a material defined elsewhere by name alone. A color element without rgba, however, counts as a
// color of four zeros.
Material material(const pugi::xml_node& node) {
    Material m{node.attribute("name").value(), std::nullopt, std::nullopt};
    if (const pugi::xml_node color = node.child("color")) m.color = numbers<4>(color, "rgba", {0, 0, 0, 0});
    if (const pugi::xml_node texture = node.child("texture")) m.texture = texture.attribute("filename").value();
    return m;
}

// The first shape found in the order box, cylinder, capsule, sphere, mesh is used. The meaning of
// the size slots depends on the kind: three full edge lengths for a box, radius then full length
// for a cylinder or capsule, radius alone for a sphere. Compiler::geometry halves the lengths
// later, so the values must stay whole here.
Shape shape(const pugi::xml_node& node, const std::string& link) {
    Shape s;
    if (const pugi::xml_attribute name = node.attribute("name")) s.name = name.value();
    s.origin = pose(node.child("origin"));
    const pugi::xml_node geometry = node.child("geometry");
    if (const pugi::xml_node box = geometry.child("box")) {
        s.geometry = {GeometryKind::Box, numbers<3>(box, "size", {0, 0, 0}), {}, {}};
    } else if (const pugi::xml_node cylinder = geometry.child("cylinder")) {
        s.geometry = {
            GeometryKind::Cylinder, {number(cylinder, "radius", 0), number(cylinder, "length", 0), 0}, {}, {}};
    } else if (const pugi::xml_node capsule = geometry.child("capsule")) {
        s.geometry = {GeometryKind::Capsule, {number(capsule, "radius", 0), number(capsule, "length", 0), 0}, {}, {}};
    } else if (const pugi::xml_node sphere = geometry.child("sphere")) {
        s.geometry = {GeometryKind::Sphere, {number(sphere, "radius", 0), 0, 0}, {}, {}};
    } else if (const pugi::xml_node mesh = geometry.child("mesh")) {
        s.geometry = {GeometryKind::Mesh, {}, required_text(mesh, "filename"), std::nullopt};
        // Left unset when the attribute is absent, so that no mesh transform is written for an
        // unscaled mesh.
        if (mesh.attribute("scale")) s.geometry.scale = numbers<3>(mesh, "scale", {1, 1, 1});
    } else {
        throw Failure{fmt::format(kNoGeometry, link)};
    }
    if (const pugi::xml_node m = node.child("material")) s.material = material(m);
    return s;
}

// The match is exact and case-sensitive; "Revolute" is rejected as unknown.
JointKind joint_kind(const std::string& name, const std::string& type) {
    static const std::map<std::string, JointKind, std::less<>> kinds{
        {"revolute", JointKind::Revolute},  {"continuous", JointKind::Continuous}, {"prismatic", JointKind::Prismatic},
        {"fixed", JointKind::Fixed},        {"floating", JointKind::Floating},     {"planar", JointKind::Planar},
        {"spherical", JointKind::Spherical}};
    const auto found = kinds.find(type);
    if (found == kinds.end()) throw Failure{fmt::format(kUnknownJointType, name, type)};
    return found->second;
}

std::vector<std::string> interfaces(const pugi::xml_node& node) {
    std::vector<std::string> out;
    for (const pugi::xml_node i : node.children("hardwareInterface")) out.emplace_back(i.text().get());
    return out;
}

// Reads each kind of element in a pass of its own, so links, joints and materials may be mixed
// freely in the file while each list keeps file order. Only direct children of the root are looked
// at. Names are not matched against each other here; compile_robot does that.
Robot read(const pugi::xml_node& root) {
    Robot robot;
    robot.name = root.attribute("name").value();
    for (const pugi::xml_node m : root.children("material")) robot.materials.push_back(material(m));
    for (const pugi::xml_node l : root.children("link")) {
        Link link{required_text(l, "name"), std::nullopt, {}, {}};
        // A missing inertial leaves the field unset, and a missing mass reads as 0. The compile
        // step treats both the same way and writes no inertial data.
        if (const pugi::xml_node in = l.child("inertial")) {
            const pugi::xml_node i = in.child("inertia");
            link.inertial = Inertial{pose(in.child("origin")), number(in.child("mass"), "value", 0),
                                     number(i, "ixx", 0),      number(i, "ixy", 0),
                                     number(i, "ixz", 0),      number(i, "iyy", 0),
                                     number(i, "iyz", 0),      number(i, "izz", 0)};
        }
        for (const pugi::xml_node v : l.children("visual")) link.visuals.push_back(shape(v, link.name));
        for (const pugi::xml_node c : l.children("collision")) link.collisions.push_back(shape(c, link.name));
        robot.links.push_back(std::move(link));
    }
    for (const pugi::xml_node j : root.children("joint")) {
        Joint joint;
        joint.name = required_text(j, "name");
        joint.kind = joint_kind(joint.name, required_text(j, "type"));
        joint.origin = pose(j.child("origin"));
        // If the parent element is absent, the null node has no "link" attribute either, so this
        // one call rejects both cases.
        joint.parent = required_text(j.child("parent"), "link");
        joint.child = required_text(j.child("child"), "link");
        joint.axis = numbers<3>(j.child("axis"), "xyz", {1, 0, 0});
        if (const pugi::xml_node l = j.child("limit")) {
            joint.limit =
                Limit{number(l, "lower", 0), number(l, "upper", 0), number(l, "effort", 0), number(l, "velocity", 0)};
        }
        if (const pugi::xml_node d = j.child("dynamics")) {
            joint.dynamics = std::array<double, 2>{number(d, "damping", 0), number(d, "friction", 0)};
        }
        // Only the presence of these three elements is recorded, not their contents; the compile
        // step uses the flags to warn.
        joint.calibration = bool(j.child("calibration"));
        joint.mimic = bool(j.child("mimic"));
        joint.safety_controller = bool(j.child("safety_controller"));
        robot.joints.push_back(std::move(joint));
    }
    for (const pugi::xml_node t : root.children("transmission")) {
        Transmission transmission{t.attribute("name").value(), t.child("type").text().get(), {}, {}};
        for (const pugi::xml_node j : t.children("joint"))
            transmission.joints.push_back({j.attribute("name").value(), interfaces(j)});
        for (const pugi::xml_node a : t.children("actuator")) {
            TransmissionActuator actuator{a.attribute("name").value(), std::nullopt, interfaces(a)};
            // An absent element leaves the reduction unset, while one that is present but doesn't
            // begin with a number, including an empty one, is an error.
            if (const pugi::xml_node r = a.child("mechanicalReduction")) {
                double value = 0;
                const std::string text = r.text().get();
                std::istringstream in(text);
                if (!(in >> value)) throw Failure{fmt::format(kBadNumbers, "mechanicalReduction", "text", 1, text)};
                actuator.reduction = value;
            }
            transmission.actuators.push_back(std::move(actuator));
        }
        robot.transmissions.push_back(std::move(transmission));
    }
    return robot;
}

}  // namespace

namespace {

// A character reference can name what UTF-8 cannot hold (a surrogate, or
// beyond U+10FFFF); the parser writes such bytes anyway. The walk is the
// parser's own, without recursion.
std::optional<std::string> first_text_not_utf8(pugi::xml_document& document) {
    struct Walker : pugi::xml_tree_walker {
        std::optional<std::string> invalid;
        bool for_each(pugi::xml_node& node) override {
            if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
                if (!velor_utils::utf8::is_valid(node.value())) {
                    invalid = fmt::format(kInvalidUtf8InText, node.parent().name(), node.offset_debug());
                }
            }
            for (pugi::xml_attribute attribute : node.attributes()) {
                if (!velor_utils::utf8::is_valid(attribute.value())) {
                    invalid = fmt::format(kInvalidUtf8InAttribute, attribute.name(), node.name(), node.offset_debug());
                    break;
                }
            }
            // Returning false ends the walk, so the message describes the first bad value found. A
            // text node has no attributes, so the loop above can't overwrite a message set for
            // text.
            return !invalid;
        }
    } walker;
    document.traverse(walker);
    return walker.invalid;
}

}  // namespace

// The checks run in order: well-formed XML, a robot root, valid UTF-8, then the typed read. The
// UTF-8 walk covers the whole document and must come before read(), which copies names and text
// out without checking them again.
LoadResult<Robot> parse(std::string_view text) {
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = document.load_buffer(text.data(), text.size());
    if (!parsed) {
        return velor_utils::error(
            LoadError::parse(fmt::format("{} at offset {}", parsed.description(), parsed.offset)));
    }
    const pugi::xml_node root = document.child("robot");
    if (!root) return velor_utils::error(LoadError::parse(kNoRobot));
    if (auto invalid = first_text_not_utf8(document)) return velor_utils::error(LoadError::parse(std::move(*invalid)));
    try {
        return read(root);
    } catch (const Failure& failure) {
        return velor_utils::error(LoadError::parse(failure.message));
    }
}

}  // namespace urdf

namespace {

namespace kvr = korvane_scene_descriptor;
using urdf::JointKind;
inline constexpr const char kJointTarget[] = "urdf2kvr::convert::joint";

// The array holds roll, pitch, yaw, while the call takes yaw first, so the elements are passed
// back to front.
kvr::Quat rotation(const std::array<double, 3>& rpy) {
    // Roll about x, pitch about y, yaw about z, applied in that order: Rz·Ry·Rx.
    return kvr::Quat{korvane_math::ext::UnitQuatExt::from_euler(0, float(rpy[2]), float(rpy[1]), float(rpy[0]))};
}

kvr::Vec3 vec3(const std::array<double, 3>& v) { return {{float(v[0]), float(v[1]), float(v[2])}}; }

// Holds the state of one conversion. compile_robot fills both maps before the first call to
// link(), and entries are removed as links are converted, so a Compiler serves for a single pass.
// The maps point into the robot's link and joint vectors, which must not grow or move while it is
// in use. Assets build up as materials and meshes are met.
struct Compiler {
    urdf::Robot& robot;
    kvr::assets::AssetSpecs assets;
    std::multimap<std::string, const urdf::Link*> groups;  // by parent link name
    std::map<std::string, const urdf::Joint*> joint_by_child;

    // A material without a color becomes opaque mid-grey. The range is checked after narrowing to
    // float, on the values that will be stored.
    LoadResult<std::array<float, 4>> colour(const urdf::Material& material) {
        std::array<float, 4> rgba{0.5f, 0.5f, 0.5f, 1.0f};
        if (material.color) {
            for (int i = 0; i < 4; ++i) rgba[i] = float((*material.color)[i]);
            for (float c : rgba) {
                // Written as a negated test so that NaN, for which every comparison is false, is
                // rejected too.
                if (!(c >= 0.0f && c <= 1.0f)) {
                    return velor_utils::error(LoadError::compile(
                        fmt::format(kColorRange, velor_utils::format::debug(std::span<const float>(rgba)))));
                }
            }
        }
        return rgba;
    }

    // A material with the same name is replaced, so among the robot's own materials the last
    // definition wins. Textures are keyed by file name, so materials that use one file share a
    // single entry.
    LoadResult<void> add_material(const urdf::Material& material) {
        auto rgba = colour(material);
        if (!rgba) return velor_utils::error(rgba.error());
        if (material.texture) {
            kvr::visuals::Texture texture;
            texture.name = *material.texture;
            texture.source = kvr::visuals::texture_source::File{*material.texture};
            texture.gen_mipmaps = true;
            assets.textures.insert_or_assign(*material.texture, std::move(texture));
        }
        kvr::visuals::Material m;
        m.name = material.name;
        m.color = kvr::visuals::Color{*rgba};
        m.texture_name = material.texture;
        assets.materials.insert_or_assign(material.name, std::move(m));
        return {};
    }

    // Converts the full lengths of the URDF into half lengths. A box of 2 x 1 x 0.5 gets the size
    // 1, 0.5, 0.25; a cylinder or capsule of radius 0.1 and length 0.4 gets 0.1, 0.2, 0. Radii are
    // passed on unchanged.
    kvr::multibody::geom::Geometry geometry(const urdf::Shape& shape, bool visual) {
        kvr::multibody::geom::Geometry g;
        using S = kvr::multibody::geom::ShapeType;
        const auto& size = shape.geometry.size;
        switch (shape.geometry.kind) {
            case urdf::GeometryKind::Box:
                g.shape = S::Box;
                g.size = {float(size[0] / 2), float(size[1] / 2), float(size[2] / 2)};
                break;
            case urdf::GeometryKind::Cylinder:
                g.shape = S::Cylinder;
                g.size = {float(size[0]), float(size[1] / 2), 0.0f};
                break;
            case urdf::GeometryKind::Capsule:
                g.shape = S::Capsule;
                g.size = {float(size[0]), float(size[1] / 2), 0.0f};
                break;
            case urdf::GeometryKind::Sphere:
                g.shape = S::Sphere;
                g.size = {float(size[0]), 0.0f, 0.0f};
                break;
            case urdf::GeometryKind::Mesh: {
                g.shape = S::Mesh;
                const std::string& file = shape.geometry.filename;
                g.mesh = file;
                if (shape.geometry.scale) {
                    g.mesh_transform = kvr::tools::affine_trans::LinearTransform{
                        kvr::tools::affine_trans::linear_transform::Scale{vec3(*shape.geometry.scale)}};
                }
                // The mesh asset is keyed by file name and added once, however many shapes use it.
                // The scale is stored on the geometry instead, so two shapes can use the same mesh
                // at different scales.
                if (!assets.meshes.contains(file)) {
                    (void)assets.add_mesh(file, kvr::mesh::MeshAsset{kvr::mesh::mesh_source::Path{file, {}}, {}, {}});
                }
                break;
            }
        }
        g.name = shape.name;
        g.position = vec3(shape.origin.xyz);
        g.orientation = rotation(shape.origin.rpy);
        // The flag decides the mask and the group, and whether a material is attached: a material
        // given on a collision shape is not carried over.
        g.collision_mask = visual ? kvr::multibody::geom::CollisionMask{0, 0} : kvr::multibody::geom::CollisionMask{};
        g.visual.group = visual ? 2 : 3;
        if (visual && shape.material) g.visual.material = shape.material->name;
        return g;
    }

    LoadResult<kvr::multibody::joint::Joint> joint(const urdf::Joint& j) {
        kvr::multibody::joint::Joint out;
        out.name = j.name;
        using T = kvr::multibody::joint::JointType;
        // Revolute and continuous joints both become Revolute and differ only in the position
        // limit below. Fixed, planar and floating joints never get here, because own_parts handles
        // them first.
        out.type_ = j.kind == JointKind::Prismatic ? T::Slide : j.kind == JointKind::Spherical ? T::Ball : T::Revolute;
        out.axis = vec3(j.axis);
        const urdf::Limit limit = j.limit.value_or(urdf::Limit{});
        // Equal bounds mean no limit, so a limit element that gives only effort, with lower and
        // upper both read as 0, leaves the range at its default. The bounds are compared as
        // floats, so two doubles that narrow to the same float also count as equal. A continuous
        // joint ignores its bounds altogether.
        if (j.kind != JointKind::Continuous && float(limit.lower) != float(limit.upper)) {
            // The negated comparison catches a NaN bound as well as an inverted range. NaN also
            // differs from everything, so it does pass the outer test and reach this one.
            if (!(float(limit.lower) <= float(limit.upper)))
                return velor_utils::error(LoadError::compile(kInvertedRange));
            out.pos_limit = {float(limit.lower), float(limit.upper)};
        }
        const float effort = float(limit.effort);
        if (effort < 0.0f) return velor_utils::error(LoadError::compile(kInvertedRange));
        // The effort is a magnitude and becomes a symmetric range: 5 gives -5 to 5. Zero means no
        // limit was stated and leaves the default range.
        out.actuator_force_limit = effort != 0.0f ? kvr::physics::Range{-effort, effort} : kvr::physics::Range{};
        out.limit_force = kvr::force::default_impedance_model();
        out.friction_damping = {100.0f, 0.0f};
        // The pair is stored as damping, then friction. Friction becomes the friction loss, and
        // damping goes into a spring-damper with zero stiffness.
        if (j.dynamics) {
            out.friction_loss = float((*j.dynamics)[1]);
            out.spring_damper =
                kvr::force::SpringDamper{kvr::force::StiffnessDamping{0.0f, float((*j.dynamics)[0])}, 0.0f};
        }
        if (limit.velocity != 0.0) velor_log::warn(kJointTarget, "joint velocity limit is not supported yet");
        if (j.calibration) velor_log::warn(kJointTarget, "joint calibration is not supported yet");
        if (j.mimic) velor_log::warn(kJointTarget, "joint mimic is not supported yet");
        if (j.safety_controller) velor_log::warn(kJointTarget, "joint safety controller is not supported yet");
        return out;
    }

    // A link being converted: its child links are taken out of their group
    // when it is reached and converted, in order, before its own parts.
    struct PendingLink {
        const urdf::Link* link;
        kvr::multibody::link::Link out;
        std::vector<const urdf::Link*> children;
        std::size_t next = 0;
    };

    // Takes the link's children out of the map, in file order because a multimap keeps equal keys
    // in insertion order. Once the group is erased, another link with the same name finds no
    // children, so a subtree is converted only once.
    PendingLink reach(const urdf::Link& l) {
        PendingLink pending{&l, {}, {}};
        pending.out.name = l.name;
        auto [first, last] = groups.equal_range(l.name);
        for (auto it = first; it != last; ++it) pending.children.push_back(it->second);
        groups.erase(first, last);
        return pending;
    }

    // The link and its subtree, children first (materials and warnings keep
    // that order), with an explicit stack: a chain's depth comes from the file.
    LoadResult<kvr::multibody::link::Link> link(const urdf::Link& root) {
        std::vector<PendingLink> stack;
        stack.push_back(reach(root));
        while (true) {
            PendingLink& top = stack.back();
            if (top.next < top.children.size()) {
                // The index moves on before the push, because growing the vector can relocate its
                // elements and leave `top` dangling. For the same reason the loop starts over and
                // fetches the top again instead of using the old reference.
                const urdf::Link* child = top.children[top.next++];
                stack.push_back(reach(*child));
                continue;
            }
            // Reached only when every child has been converted and attached. If base has children
            // a and b, and a has child c, the order is c, a, b, base.
            auto compiled = own_parts(*top.link, std::move(top.out));
            if (!compiled) return velor_utils::error(compiled.error());
            stack.pop_back();
            if (stack.empty()) return compiled;
            // The finished link is attached to its parent, which is on top again after the pop.
            // Children therefore end up in file order.
            stack.back().out.children.push_back(std::move(*compiled));
        }
    }

    // The parent joint, geometries, materials and inertial of one link.
    LoadResult<kvr::multibody::link::Link> own_parts(const urdf::Link& l, kvr::multibody::link::Link out) {
        if (const auto parent = joint_by_child.find(l.name); parent != joint_by_child.end()) {
            const urdf::Joint& j = *parent->second;
            // The reference `j` points at the joint in the robot, not at the map entry, so it
            // stays valid after the erase. A root link has no entry and keeps its default local
            // pose.
            joint_by_child.erase(parent);
            out.local_translation = vec3(j.origin.xyz);
            out.local_rotation = rotation(j.origin.rpy);
            if (j.kind == JointKind::Planar || j.kind == JointKind::Floating) {
                // A floating joint is welded like a planar one; both are said.
                velor_log::warn(kJointTarget, kUnsupportedJoint, j.kind == JointKind::Planar ? "Planar" : "Floating");
            } else if (j.kind != JointKind::Fixed) {
                // A fixed joint skips this branch and contributes only its pose, which leaves the
                // link rigidly attached to its parent.
                auto compiled = joint(j);
                if (!compiled) return velor_utils::error(compiled.error());
                out.joints.push_back(std::move(*compiled));
            }
        }
        // Collisions go in before visuals, so if one of each shares a name, the later renaming
        // pass leaves the collision's name alone and changes the visual's.
        for (const urdf::Shape& c : l.collisions) out.geoms.push_back(geometry(c, false));
        for (std::size_t i = 0; i < l.visuals.size(); ++i) {
            // Works on a copy because the material may be given a name below, and the robot being
            // read should stay unchanged.
            urdf::Shape visual = l.visuals[i];
            if (visual.material) {
                // The number is the index among the link's visuals, so an unnamed material on the
                // third visual of "arm" becomes "arm_material_2". The name must be set before
                // geometry() runs, since that stores it as the reference.
                if (visual.material->name.empty()) visual.material->name = fmt::format("{}_material_{}", l.name, i);
                // A name already known is reused as it is, so a robot-level material, or the first
                // visual to define the name, takes precedence over a later color or texture under
                // that name.
                if (!assets.materials.contains(visual.material->name)) {
                    if (auto added = add_material(*visual.material); !added) return velor_utils::error(added.error());
                }
            }
            out.geoms.push_back(geometry(visual, true));
        }
        // A mass of zero is treated like a missing inertial: the default inertial stays, and any
        // inertia values given with it are ignored.
        if (l.inertial && l.inertial->mass != 0.0) {
            const urdf::Inertial& in = *l.inertial;
            const phys_inertia::Diagonal principal = phys_inertia::compute_diagonal_inertia(
                float(in.ixx), float(in.ixy), float(in.ixz), float(in.iyy), float(in.iyz), float(in.izz));
            out.inertial.pos = vec3(in.origin.xyz);
            // The principal rotation is applied on top of the origin's own rotation, so the stored
            // orientation is that of the principal axes, in which the tensor is the diagonal
            // written below.
            out.inertial.orientation = kvr::to_quat(rotation(in.origin.rpy) * principal.rotation);
            out.inertial.mass = float(in.mass);
            out.inertial.diag_inertia = principal.diagonal;
        }
        return out;
    }
};

// URDF asks no unique names of visuals and collisions, while a World does: a
// name met again (links in pre-order, a link's collisions before its visuals)
// becomes "{name}_{n}" with the first n from 1 that no geometry holds.
void make_geometry_names_unique(kvr::multibody::hierarchy::Hierarchy& hierarchy) {
    const std::set<std::string> names = hierarchy.geometry_names();
    // All the original names are reserved up front, so a generated name can't take one that
    // appears later. With "a", "a", "a_1", the second "a" skips "a_1" and becomes "a_2", and the
    // third shape keeps its name.
    const std::unordered_set<std::string> reserved(names.begin(), names.end());
    std::unordered_set<std::string> used;
    std::vector<kvr::multibody::link::Link*> stack;
    // Pushed in reverse so that the first body is popped first; the children below are handled the
    // same way. The pointers stay valid because the loop changes only geometry names and never
    // resizes a list of links.
    for (auto body = hierarchy.bodies.rbegin(); body != hierarchy.bodies.rend(); ++body) stack.push_back(&body->link);
    while (!stack.empty()) {
        kvr::multibody::link::Link& link = *stack.back();
        stack.pop_back();
        for (auto& geometry : link.geoms) {
            // Unnamed geometries are left unnamed, and the first holder of a name keeps it.
            if (!geometry.name || used.insert(*geometry.name).second) continue;
            for (std::size_t n = 1;; ++n) {
                std::string candidate = fmt::format("{}_{}", *geometry.name, n);
                if (!reserved.contains(candidate) && used.insert(candidate).second) {
                    geometry.name = std::move(candidate);
                    break;
                }
            }
        }
        for (auto child = link.children.rbegin(); child != link.children.rend(); ++child) stack.push_back(&*child);
    }
}

}  // namespace

// Runs in stages that depend on each other: materials, the link tree, unique geometry names, joint
// names, actuators, then validation of the finished World. An error at any stage returns before
// anything is handed out, so the caller never sees a partial World.
LoadResult<Import> compile_robot(urdf::Robot&& robot) {
    Compiler compiler{robot, {}, {}, {}};
    // Robot-level materials go in before any link is converted, so that a visual can refer to one
    // by name only.
    for (const urdf::Material& m : robot.materials) {
        if (auto added = compiler.add_material(m); !added) return velor_utils::error(added.error());
    }
    std::map<std::string, std::string> parent_of;
    std::set<std::string> link_names;
    for (const urdf::Link& l : robot.links) link_names.insert(l.name);
    // A second joint with the same child overwrites the first here, but the next loop rejects that
    // case before the map is used.
    for (const urdf::Joint& j : robot.joints) parent_of[j.child] = j.parent;
    for (const urdf::Joint& j : robot.joints) {
        if (!compiler.joint_by_child.emplace(j.child, &j).second)
            return velor_utils::error(LoadError::compile(fmt::format(kMultipleParents, j.child)));
        // A joint hanging from no link would drop its whole subtree unseen.
        if (!link_names.contains(j.parent))
            return velor_utils::error(LoadError::compile(fmt::format(kMissingParent, j.name, j.parent)));
    }
    std::vector<const urdf::Link*> roots;
    for (const urdf::Link& l : robot.links) {
        // A link that no joint names as its child is a root; every other link is filed under its
        // parent's name, in file order.
        const auto parent = parent_of.find(l.name);
        if (parent == parent_of.end()) {
            roots.push_back(&l);
        } else {
            compiler.groups.emplace(parent->second, &l);
        }
    }
    // Happens when the robot has no links, or when the joints form loops that leave every link
    // with a parent.
    if (roots.empty()) return velor_utils::error(LoadError::compile(kBaseLinkNotFound));

    std::optional<kvr::multibody::link::Link> world_link;
    std::vector<kvr::multibody::link::Link> floating;
    for (const urdf::Link* root : roots) {
        auto compiled = compiler.link(*root);
        if (!compiled) return velor_utils::error(compiled.error());
        // A root named "world" becomes the fixed body, while each other root gets a free joint
        // below. The name has this effect only on a root; a link of that name further down the
        // tree is converted like any other.
        if (root->name == "world") {
            if (world_link) return velor_utils::error(LoadError::compile(kMultipleWorldLinks));
            world_link = std::move(*compiled);
        } else {
            floating.push_back(std::move(*compiled));
        }
    }

    Import out;
    kvr::World& world = out.world;
    // The world body goes first wherever it stood in the file, followed by the free bodies in file
    // order.
    if (world_link) world.hierarchy.bodies.push_back({std::move(*world_link), false, std::nullopt});
    for (auto& link : floating)
        world.hierarchy.bodies.push_back({std::move(link), false, kvr::multibody::joint::FreeJoint{}});

    make_geometry_names_unique(world.hierarchy);

    // Collected from the converted hierarchy rather than from the robot, so it holds only joints
    // that were really created. Fixed, planar and floating joints leave no name here, and
    // lower_actuators is given this same set to work with.
    std::set<std::string> joint_names;
    std::optional<std::string> duplicate;
    world.hierarchy.for_each_link([&](const kvr::multibody::link::Link& link) {
        for (const auto& joint : link.joints) {
            if (joint.name && !joint_names.insert(*joint.name).second) {
                duplicate = *joint.name;
                return false;
            }
        }
        return true;
    });
    if (duplicate) return velor_utils::error(LoadError::compile(fmt::format(kDuplicateJoint, *duplicate)));

    auto actuators = lower_actuators(robot.joints, robot.transmissions, joint_names);
    if (!actuators) return velor_utils::error(actuators.error());
    world.name = robot.name;
    // The assets can be moved out only now, because converting the links was still adding
    // materials, textures and meshes to them.
    world.assets = std::move(compiler.assets);
    world.actuators = std::move(actuators->actuators);
    out.warnings = std::move(actuators->warnings);
    // Comes last because it needs the hierarchy, assets and actuators in place; what it reports is
    // passed on as a compile error.
    if (auto valid = world.validate(); !valid) return velor_utils::error(LoadError::compile(valid.error()));
    return out;
}

}  // namespace urdf2kvr
