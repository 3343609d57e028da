/*
 * Models equality constraints as data: what is tied, by which names, and how stiffly. Welds and
 * connects each choose between a link form and a site form through a variant, while a joint
 * coupling has one form. All three share an optional name, an active flag and an impedance spring,
 * and are gathered in a set that can be merged with another. The describe overloads give the
 * document shape, and the modify_name_with_kind overloads rewrite names in place when a scene's
 * names change.
 */
#pragma once
// Equality constraints: welds, connects and joint couplings between named
// links, sites and joints. Documents give every field that is not optional.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvane_scene_descriptor/force.hpp"
#include "korvane_scene_descriptor/math.hpp"
#include "korvane_scene_descriptor/schema/schema.hpp"
#include "korvane_scene_descriptor/tools/name.hpp"
#include "velor_utils/merge.hpp"

namespace korvane_scene_descriptor::constraint {

// relative_pose puts the quaternion's scalar first, while Quat puts it last, so a conversion has
// to reorder the components. A pose without offset or rotation is 0, 0, 0, 1, 0, 0, 0 here, and
// its rotation as a Quat is 0, 0, 0, 1.
struct WeldLinkAnchor {
    std::string link_a;
    std::optional<std::string> link_b;  // absent: the world
    Vec3 anchor{};                      // in the frame of link_b, or the world
    // Translation x, y, z then quaternion w, x, y, z (scalar first).
    std::optional<std::array<float, 7>> relative_pose;
    float torque_scale = 1.0f;
    bool operator==(const WeldLinkAnchor&) const = default;
};

// The site form carries no anchor or pose, just the two site names and the torque scale.
struct WeldSitePair {
    std::string site_a;
    std::string site_b;
    float torque_scale = 1.0f;
    bool operator==(const WeldSitePair&) const = default;
};

// The order of the alternatives must match the name list in describe for this variant, since that
// list gives names without types.
KORVANE_VARIANT_ENUM(WeldConstraintType, WeldLinkAnchor, WeldSitePair);

// The anchor is in the frame of link_a, whereas the anchor of WeldLinkAnchor is in that of link_b
// or the world. Copying an anchor from one form to the other without a change of frame would move
// the point.
struct ConnectLinkAnchor {
    std::string link_a;
    std::optional<std::string> link_b;
    Vec3 anchor{};  // in the frame of link_a
    bool operator==(const ConnectLinkAnchor&) const = default;
};

struct ConnectSitePair {
    std::string site_a;
    std::string site_b;
    bool operator==(const ConnectSitePair&) const = default;
};

KORVANE_VARIANT_ENUM(ConnectConstraintType, ConnectLinkAnchor, ConnectSitePair);

// The spring is an ImpedanceSpring itself and not a ConstraintForceModel, so the hard, force and
// acceleration models cannot be chosen for an equality constraint.
struct EqualityWeld {
    std::optional<std::string> name;
    bool active = true;
    force::ImpedanceSpring spring;
    WeldConstraintType weld_type;
    bool operator==(const EqualityWeld&) const = default;
};

struct EqualityJoint {
    std::optional<std::string> name;
    bool active = true;
    force::ImpedanceSpring spring;
    std::string joint_a;
    std::optional<std::string> joint_b;
    // Five coefficients allow a polynomial up to degree four. With the zero default it is zero for
    // every position of joint_a, so a coupling that follows joint_a needs its coefficients set.
    std::array<float, 5> polycoeff{};  // position of joint_b as a polynomial of joint_a's
    bool operator==(const EqualityJoint&) const = default;
};

struct EqualityConnect {
    std::optional<std::string> name;
    bool active = true;
    force::ImpedanceSpring spring;
    ConnectConstraintType connect_type;
    bool operator==(const EqualityConnect&) const = default;
};

// Merging does not compare entries, so a constraint present in both sets appears twice afterwards.
struct EqualityConstraintSet {
    std::vector<EqualityConnect> connects;
    std::vector<EqualityWeld> welds;
    std::vector<EqualityJoint> joints;
    bool operator==(const EqualityConstraintSet&) const = default;

    // Appends the three lists under every strategy.
    velor_utils::merge::MergeResult merge(EqualityConstraintSet&& other, velor_utils::merge::MergeStrategy strategy);
};

constexpr auto describe(std::type_identity<WeldLinkAnchor>) {
    using namespace schema;
    // The document name is this string and not the C++ type name, so renaming the struct leaves
    // documents readable, while changing the string does not.
    return record("WeldConstraintType::LinkAnchor", RecordForm::StructVariant,
                  required("link_a", &WeldLinkAnchor::link_a), optional("link_b", &WeldLinkAnchor::link_b),
                  required("anchor", &WeldLinkAnchor::anchor),
                  optional("relative_pose", &WeldLinkAnchor::relative_pose),
                  required("torque_scale", &WeldLinkAnchor::torque_scale));
}
constexpr auto describe(std::type_identity<WeldSitePair>) {
    using namespace schema;
    return record("WeldConstraintType::SitePair", RecordForm::StructVariant, required("site_a", &WeldSitePair::site_a),
                  required("site_b", &WeldSitePair::site_b), required("torque_scale", &WeldSitePair::torque_scale));
}
constexpr auto describe(std::type_identity<WeldConstraintType>) {
    using namespace schema;
    // Names go in the order of the alternatives in WeldConstraintType: LinkAnchor for
    // WeldLinkAnchor, then SitePair for WeldSitePair.
    return variant_enum("WeldConstraintType", structure("LinkAnchor"), structure("SitePair"));
}
constexpr auto describe(std::type_identity<ConnectLinkAnchor>) {
    using namespace schema;
    return record("ConnectConstraintType::LinkAnchor", RecordForm::StructVariant,
                  required("link_a", &ConnectLinkAnchor::link_a), optional("link_b", &ConnectLinkAnchor::link_b),
                  required("anchor", &ConnectLinkAnchor::anchor));
}
constexpr auto describe(std::type_identity<ConnectSitePair>) {
    using namespace schema;
    return record("ConnectConstraintType::SitePair", RecordForm::StructVariant,
                  required("site_a", &ConnectSitePair::site_a), required("site_b", &ConnectSitePair::site_b));
}
constexpr auto describe(std::type_identity<ConnectConstraintType>) {
    using namespace schema;
    return variant_enum("ConnectConstraintType", structure("LinkAnchor"), structure("SitePair"));
}
constexpr auto describe(std::type_identity<EqualityWeld>) {
    using namespace schema;
    return record("EqualityWeld", optional("name", &EqualityWeld::name), required("active", &EqualityWeld::active),
                  required("spring", &EqualityWeld::spring), required("weld_type", &EqualityWeld::weld_type));
}
constexpr auto describe(std::type_identity<EqualityJoint>) {
    using namespace schema;
    // joint_b may be left out, but polycoeff may not, even when its values are the defaults.
    return record("EqualityJoint", optional("name", &EqualityJoint::name), required("active", &EqualityJoint::active),
                  required("spring", &EqualityJoint::spring), required("joint_a", &EqualityJoint::joint_a),
                  optional("joint_b", &EqualityJoint::joint_b), required("polycoeff", &EqualityJoint::polycoeff));
}
constexpr auto describe(std::type_identity<EqualityConnect>) {
    using namespace schema;
    return record("EqualityConnect", optional("name", &EqualityConnect::name),
                  required("active", &EqualityConnect::active), required("spring", &EqualityConnect::spring),
                  required("connect_type", &EqualityConnect::connect_type));
}
constexpr auto describe(std::type_identity<EqualityConstraintSet>) {
    using namespace schema;
    // A document that holds only welds still has to give connects and joints, as empty lists.
    return record("EqualityConstraintSet", required("connects", &EqualityConstraintSet::connects),
                  required("welds", &EqualityConstraintSet::welds), required("joints", &EqualityConstraintSet::joints));
}

// `kept_link`, when given, is a link name the link anchors keep as they are.
void modify_name_with_kind(EqualityWeld& weld, NameKind kind, std::string_view affix, bool skip_assets,
                           std::string_view kept_link = {});
// A joint coupling has no link anchors, so kept_link has no name here to protect.
void modify_name_with_kind(EqualityJoint& joint, NameKind kind, std::string_view affix, bool skip_assets,
                           std::string_view kept_link = {});
// kept_link concerns link_a and link_b of the link form; the site form holds site names only.
void modify_name_with_kind(EqualityConnect& connect, NameKind kind, std::string_view affix, bool skip_assets,
                           std::string_view kept_link = {});
// Takes the same arguments as the overloads for single constraints, so one call covers a whole set
// with one kept link.
void modify_name_with_kind(EqualityConstraintSet& set, NameKind kind, std::string_view affix, bool skip_assets,
                           std::string_view kept_link = {});

}  // namespace korvane_scene_descriptor::constraint
