// Which stored contacts become active and with what parameters: the gap
// band, the pair's force model and coefficients (explicit pair, priority,
// mixing, overrides), and the friction axes with their numbering.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "velor_utils/fatal.hpp"
#include "velorin_collision/low/active.hpp"

namespace velorin_collision {
namespace {

using korvane_math::Vec3;
using low::model::ContactModel;
using low::model::FrictionKind;
using velorin_core::model::ForceDesc;
using velorin_core::model::PhysMaterial;

// Fills just the first two coefficients, stiffness then damping; the others keep what a default
// `ForceDesc` holds. The tests lean on this when they compare all seven coefficients against a
// `spring()` value.
ForceDesc spring(float k, float d) {
    ForceDesc out;
    out.force_type = static_cast<int32_t>(velorin_core::model::ForceType::ForceSpring);
    out.coeff[0] = k;
    out.coeff[1] = d;
    return out;
}

// The three friction entries are sliding, torsional and rolling, a factor of ten apart, so a
// coefficient read from the wrong slot shows up as a wrong number: 0.5 gives 0.5, 0.05 and 0.005.
// `force_mix` is the weight of this material's force model when two materials are blended.
PhysMaterial material(float mu, uint8_t condim = 3, float force_mix = 1.0f, ForceDesc force = spring(100, 10)) {
    PhysMaterial m;
    m.force = force;
    m.friction[0] = mu;
    m.friction[1] = mu / 10;
    m.friction[2] = mu / 100;
    m.condim = condim;
    m.force_mix = force_mix;
    return m;
}

// Two colliders, each with its own material, touching at the origin along z.
struct PairScene {
    // Entry k belongs to collider k, because `run()` uses the collider's index as its material
    // index. A test that replaces the list must still supply two entries.
    std::vector<PhysMaterial> materials = {material(0.5f), material(0.5f)};
    uint32_t priority[2] = {0, 0};
    float gap[2] = {0, 0};
    ContactModel contact_model;
    velorin_core::model::Options options;
    low::model::ExplicitContactPairModel explicit_pairs;
    // One contact is made per entry, in this order, so index k here is contact k in the returned
    // set.
    std::vector<float> distances = {-0.01f};
    // Index into `explicit_pairs.pairs`, copied onto every contact. Left empty, the parameters
    // come from the two materials and priorities.
    std::optional<uint64_t> explicit_pair;

    // Builds the scene afresh from the fields on every call, so a test sets the fields first and
    // then calls it. No kinematics are passed, so tests that need a normal velocity use
    // `moving_pair` instead. The contacts keep their default normal and position.
    ContactSet run() const {
        velorin_core::model::LowPhyScene scene;
        scene.colliders.resize(2);
        for (uint32_t k = 0; k < 2; ++k) {
            scene.colliders[k].material = k;
            scene.colliders[k].priority = priority[k];
            scene.colliders[k].gap = gap[k];
        }
        const velorin_core::model::PhysMaterials physical(materials);
        ContactSet set;
        for (float d : distances) {
            Contact c;
            c.collider_a = 0;
            c.collider_b = 1;
            c.distance = d;
            c.explicit_pair = explicit_pair;
            set.contacts.push_back(c);
        }
        // Works in place: it fills the active list and axis arrays of `set`, and also shifts the
        // distance and position of contacts that become active.
        low::compute_active_contacts(set, {scene, physical, contact_model, options, &explicit_pairs});
        return set;
    }
};

TEST(ActiveContacts, GapBandLeavesShallowContactsInactiveAndShiftsTheRest) {
    PairScene s;
    s.gap[1] = 0.02f;  // the larger gap wins
    // A gap that is not a number must lose to the other collider's 0.02 rather than spread into
    // the distances.
    s.gap[0] = std::nanf("");
    // With the gap of 0.02 added these become 0.01, -0.02 and 0.02; just the middle one is still
    // penetrating, so it alone becomes active.
    s.distances = {-0.01f, -0.04f, 0.0f};
    const ContactSet set = s.run();
    ASSERT_EQ(set.active.size(), 1u);
    // One entry per stored contact, holding its index in `active` or `kNoRow`. The active index is
    // 0 although the contact's own index is 1, so the two numberings must not be mixed.
    EXPECT_EQ(set.contact_to_active, (std::vector<uint64_t>{kNoRow, 0, kNoRow}));
    EXPECT_EQ(set.contacts.size(), 3u);  // inactive ones stay stored, unshifted
    EXPECT_FLOAT_EQ(set.contacts[0].distance, -0.01f);
    EXPECT_FLOAT_EQ(set.contacts[1].distance, -0.02f);
    EXPECT_FLOAT_EQ(set.contacts[1].position[2], 0.01f);  // half the gap along the normal
}

Vec3 v3(float x, float y, float z) { return Vec3{{x, y, z}}; }

// Collider 0 on the world, collider 1 on link 1 moving at (omega; v) about the world origin,
// the contact at (0.5, 0, 0) 0.01 deep along +z.
ContactSet moving_pair(ForceDesc force, const Vec3& omega, const Vec3& v, bool held_last_step = false,
                       bool on_mocap = false) {
    velorin_core::model::LowPhyScene scene;
    scene.colliders.resize(2);
    // The owner decides where the collider's velocity comes from. With a mocap owner the link
    // velocity set below must not be picked up, even though it is still present.
    scene.colliders[1].owner = on_mocap ? velorin_core::model::collider::ColliderOwner::mocap(0)
                                        : velorin_core::model::collider::ColliderOwner::link(1);
    for (uint32_t k = 0; k < 2; ++k) scene.colliders[k].material = k;
    const velorin_core::model::PhysMaterials physical({material(0.5f, 3, 1.0f, force), material(0.5f, 3, 1.0f, force)});
    velorin_core::data::LinkKinematics kinematics;
    // One entry per link, angular part first. Link 0 is the world and stays at rest, so the
    // relative velocity at the contact comes wholly from link 1.
    kinematics.velocities = {korvane_math::spatial::MotionVector::zero(), {omega, v}};
    velorin_core::data::GlobalTransforms transforms;
    // Identity transforms put each link's frame at the world origin, so `omega` and `v` can be
    // read directly as world values.
    transforms.transforms.assign(2, korvane_math::spatial::PluckerTransform::identity());
    ContactSet set;
    Contact c;
    c.collider_a = 0;
    c.collider_b = 1;
    c.position = v3(0.5f, 0.0f, 0.0f);
    c.distance = -0.01f;
    set.contacts.push_back(c);
    // Stands for a force remembered from the step before, for colliders 0 and 1. It has to be in
    // the set before the call below, which consults it when deciding whether a parting contact
    // stays active.
    if (held_last_step) set.feature_lambdas.push_back({{0, 1, 7, 0}, 1.0f, 0});
    const ContactModel contact_model;
    const velorin_core::model::Options options;
    // The explicit pair model may be null here because the contact names no explicit pair. The
    // last two arguments are what give the contact a normal velocity.
    low::compute_active_contacts(set, {scene, physical, contact_model, options, nullptr, &kinematics, &transforms});
    return set;
}

TEST(ActiveContacts, NormalVelocityFromBothBodiesAndSeparatingHardContacts) {
    const ForceDesc hard;  // bounciness 0, erp 0
    const float nan = std::nanf("");
    struct Case {
        const char* name;
        ForceDesc force;
        Vec3 omega, v;
        bool held, on_mocap, active;
        float normal_velocity;
    };
    // A positive normal velocity means the bodies part. A hard contact is then left out unless it
    // was held in the last step; a spring contact stays in either way. The NaN row sets `held` to
    // show that being held does not rescue an invalid velocity. The mocap row has v = +1 on link 1
    // yet expects 0, since that link is not the collider's owner. For inactive rows the last
    // number is a filler and is not compared.
    const Case cases[] = {
        {"approaching", hard, v3(0, 0, 0), v3(0, 0, -1), false, false, true, -1.0f},
        {"parting", hard, v3(0, 0, 0), v3(0, 0, 1), false, false, false, 0.0f},
        // ω × x at b's point (0.5, 0, -0.01): ω = (0, -2, 0) gives +1 along z.
        {"parting by turning", hard, v3(0, -2, 0), v3(0, 0, 0), false, false, false, 0.0f},
        {"turning towards", hard, v3(0, 2, 0), v3(0, 0, 0), false, false, true, -1.0f},
        {"not a number", hard, v3(0, 0, 0), v3(0, 0, nan), true, false, false, 0.0f},
        {"parting, held in the last step", hard, v3(0, 0, 0), v3(0, 0, 1), true, false, true, 1.0f},
        {"parting with a spring", spring(100, 10), v3(0, 0, 0), v3(0, 0, 1), false, false, true, 1.0f},
        {"on a mocap body", hard, v3(0, 0, 0), v3(0, 0, 1), false, true, true, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ContactSet set = moving_pair(c.force, c.omega, c.v, c.held, c.on_mocap);
        EXPECT_EQ(set.contacts.size(), 1u);  // stored whether active or not
        // Must be an ASSERT: the read of `active[0]` below would run past the end of an empty
        // list.
        ASSERT_EQ(set.active.size(), c.active ? 1u : 0u);
        if (c.active) {
            EXPECT_NEAR(set.active[0].normal_velocity, c.normal_velocity, 1e-6f);
        }
    }
}

TEST(ActiveContacts, FrictionAxesByCondimAndFrictionKind) {
    struct Case {
        FrictionKind kind;
        uint64_t directions;
        uint8_t condim;
        uint32_t sliding, torsional, rolling;
    };
    // Condim 1 leaves the normal alone, 3 adds sliding, 4 adds torsional and 6 adds rolling. The
    // pyramid at condim 6 thus has 1 + 4 + 1 + 4 = 10 axes. The cone uses two sliding and two
    // rolling axes whatever `directions` says, giving 6 in all, and without a friction kind the
    // torsional axis still remains, giving 2.
    const Case cases[] = {
        {FrictionKind::Pyramid, 4, 1, 0, 0, 0}, {FrictionKind::Pyramid, 4, 3, 4, 0, 0},
        {FrictionKind::Pyramid, 4, 4, 4, 1, 0}, {FrictionKind::Pyramid, 4, 6, 4, 1, 4},
        {FrictionKind::None, 0, 6, 0, 1, 0},    {FrictionKind::Cone, 1, 6, 2, 1, 2},
    };
    for (const Case& c : cases) {
        PairScene s;
        s.contact_model.friction_kind = c.kind;
        s.contact_model.friction_directions = c.directions;
        s.materials = {material(0.5f, c.condim), material(0.5f, 1)};  // the larger condim wins
        const ContactSet set = s.run();
        ASSERT_EQ(set.active.size(), 1u);
        const ActiveContact& a = set.active[0];
        const std::string label = std::to_string(static_cast<int>(c.kind)) + " condim " + std::to_string(c.condim);
        EXPECT_EQ(a.sliding.count, c.sliding) << label;
        EXPECT_EQ(a.torsional.has_value() ? 1u : 0u, c.torsional) << label;
        EXPECT_EQ(a.rolling.count, c.rolling) << label;
        // The leading 1 is the normal, which is axis 0 of every active contact.
        EXPECT_EQ(a.axis_count(), 1 + c.sliding + c.torsional + c.rolling) << label;
    }
}

// Pyramid of 4 with condim 6: axes 1-4 sliding, 5 torsional, 6-9 rolling,
// the rolling directions the sliding ones, all unit and orthogonal to n.
TEST(ActiveContacts, AxisNumberingOfThePyramid) {
    // The friction kind is left at the default of `ContactModel`; just the number of directions is
    // set.
    PairScene s;
    s.contact_model.friction_directions = 4;
    s.materials = {material(0.5f, 6), material(0.5f, 6)};
    const ContactSet set = s.run();
    const ActiveContact& a = set.active[0];
    const Vec3 n = set.contacts[0].normal;
    EXPECT_EQ(set.axis_of(a, 0), n);
    // Torsional friction acts about the normal, so its axis is the same vector as axis 0;
    // `is_angular` is what tells the two apart.
    EXPECT_EQ(set.axis_of(a, 5), n);
    for (uint32_t k = 1; k <= 4; ++k) {
        // Indexing `sliding` from 0 works because this is the single active contact. With several,
        // the index must start from `a.sliding.start`.
        EXPECT_EQ(set.axis_of(a, k), set.sliding[k - 1].direction);
        EXPECT_EQ(set.axis_of(a, k + 5), set.axis_of(a, k));
        EXPECT_NEAR(korvane_math::norm(set.axis_of(a, k)), 1.0f, 1e-6f);
        EXPECT_NEAR(korvane_math::dot(set.axis_of(a, k), n), 0.0f, 1e-6f);
        EXPECT_FALSE(a.is_angular(k));
        // Here k + 4 runs over 5 to 8, so it takes in the torsional axis as well as rolling ones,
        // while k + 5 above pairs each rolling axis with its sliding one.
        EXPECT_TRUE(a.is_angular(k + 4));
    }
    // 45 degrees apart over half a turn.
    EXPECT_NEAR(korvane_math::dot(set.axis_of(a, 1), set.axis_of(a, 2)), std::sqrt(0.5f), 1e-6f);
    // Valid axes are 0 to 9, so 10 is the first one past the end. `axis_of` must throw instead of
    // reading into a neighbouring array, and its message names both the axis and the active
    // contact.
    try {
        (void)set.axis_of(a, 10);
        ADD_FAILURE() << "axis 10 of nine";
    } catch (const velor_utils::FatalError& e) {
        EXPECT_STREQ(e.what(), "local_constraint_index 10 out of range for active contact 0");
    }
}

TEST(ActiveContacts, PairParametersFromExplicitPairPriorityOrMixing) {
    struct Case {
        const char* name;
        std::vector<PhysMaterial> materials;
        uint32_t priority_a, priority_b;
        bool explicit_pair;
        float mu, stiffness;
        uint8_t condim;
    };
    // Blended stiffness is the average weighted by `force_mix`: "mixed" gives (1 * 10 + 3 * 30) /
    // 4 = 25. "zero weights" would divide by zero that way, so it falls back to (10 + 30) / 2 =
    // 20. In "kinds" the default `ForceDesc` wins with its stiffness of 0. In "explicit" collider
    // 0 has the higher priority and friction 0.2, yet 0.7 from the pair is expected.
    const Case cases[] = {
        // The higher priority's material, even with the lower friction.
        {"priority",
         {material(0.2f, 3, 1, spring(10, 1)), material(0.9f, 6, 1, spring(30, 3))},
         1,
         0,
         false,
         0.2f,
         10,
         3},
        // Equal priorities: larger coefficients and condim, models blended by force_mix.
        {"mixed", {material(0.2f, 3, 1, spring(10, 1)), material(0.9f, 4, 3, spring(30, 3))}, 0, 0, false, 0.9f, 25, 4},
        // Both weights zero: an even blend.
        {"zero weights",
         {material(0.2f, 3, 0, spring(10, 1)), material(0.9f, 3, 0, spring(30, 3))},
         0,
         0,
         false,
         0.9f,
         20,
         3},
        // Different kinds: the lower kind's model.
        {"kinds", {material(0.2f, 3, 1, spring(10, 1)), material(0.2f, 3, 1, ForceDesc{})}, 0, 0, false, 0.2f, 0, 3},
        // An explicit pair ignores priorities and materials.
        {"explicit", {material(0.2f), material(0.9f)}, 1, 0, true, 0.7f, 50, 4},
    };
    for (const Case& c : cases) {
        PairScene s;
        s.materials = c.materials;
        s.priority[0] = c.priority_a;
        s.priority[1] = c.priority_b;
        if (c.explicit_pair) {
            low::model::ResolvedContactPair pair;
            pair.force = spring(50, 5);
            // Five entries, unlike a material's three: the first is checked below as the sliding
            // coefficient and the third, 0.03, as the torsional one.
            pair.friction = {0.7f, 0.1f, 0.03f, 0.001f, 0.2f};
            pair.condim = 4;
            s.explicit_pairs.pairs.push_back(pair);
            // Refers to the pair just pushed, which is at index 0 because each case starts with a
            // new `PairScene`.
            s.explicit_pair = 0;
        }
        const ContactSet set = s.run();
        ASSERT_EQ(set.active.size(), 1u) << c.name;
        const ActiveContact& a = set.active[0];
        // Every case has a condim of at least 3, so there is a sliding entry to read.
        EXPECT_FLOAT_EQ(set.sliding[a.sliding.start].mu, c.mu) << c.name;
        EXPECT_FLOAT_EQ(a.force.coeff[0], c.stiffness) << c.name;
        // Condim is checked through its effect: a torsional axis exists from 4 upwards.
        EXPECT_EQ(a.torsional.has_value(), c.condim >= 4) << c.name;
        if (c.explicit_pair) {
            EXPECT_FLOAT_EQ(set.torsional[*a.torsional].mu, 0.03f);
        }
    }
}

TEST(ActiveContacts, OverridesReplaceCoefficientsAndForceModel) {
    PairScene s;
    s.materials = {material(0.5f, 6), material(0.5f, 6)};
    // A zero coefficient produces no axis at all. The materials ask for condim 6, yet just the
    // normal remains and the three friction arrays stay empty.
    s.options.override_friction = Vec3::zero();
    s.options.override_contact_force = velorin_core::model::ContactForceOverride{spring(7, 0.5f)};
    const ContactSet set = s.run();
    ASSERT_EQ(set.active.size(), 1u);
    EXPECT_EQ(set.active[0].axis_count(), 1u);
    EXPECT_TRUE(set.sliding.empty() && set.torsional.empty() && set.rolling.empty());
    EXPECT_FLOAT_EQ(set.active[0].force.coeff[0], 7.0f);
}

// `k` and `d` are the spring part and `d0` the one varying entry of the curve part; the last four
// values are the same in every model built here. A mismatch in the first two or the third
// coefficient therefore tells which part came from the wrong source.
ForceDesc impedance(float k, float d, float d0) {
    ForceDesc out;
    out.force_type = static_cast<int32_t>(velorin_core::model::ForceType::ImpedanceSpring);
    const float coeff[7] = {k, d, d0, 0.95f, 0.001f, 0.5f, 2.0f};
    std::copy(std::begin(coeff), std::end(coeff), out.coeff);
    return out;
}

// An Impedance override that gives only its spring or only its curve keeps
// the other part from the contact's own model; a contact of another kind
// becomes an acceleration spring with the given spring, or keeps its model.
TEST(ActiveContacts, PartialImpedanceOverrideKeepsWhatItLeavesOut) {
    // Being a `constexpr` integer, it can be read inside the captureless lambda below.
    constexpr auto kAcceleration = static_cast<int32_t>(velorin_core::model::ForceType::AccelerationSpring);
    const ForceDesc given = impedance(0.02f, 1.0f, 0.7f);
    struct Case {
        const char* name;
        ForceDesc own;
        bool spring, curve;
        ForceDesc want;
    };
    // The override holds (0.02, 1, 0.7) and the contact's own impedance (5, 6, 0.9). Spring only
    // takes the first two, giving (0.02, 1, 0.9); curve only takes the third, giving (5, 6, 0.7).
    // A plain spring has no curve to replace, so curve only leaves it at (100, 10).
    const Case cases[] = {
        {"both parts", impedance(5, 6, 0.9f), true, true, given},
        {"spring only over impedance", impedance(5, 6, 0.9f), true, false, impedance(0.02f, 1.0f, 0.9f)},
        {"curve only over impedance", impedance(5, 6, 0.9f), false, true, impedance(5, 6, 0.7f)},
        {"neither part", impedance(5, 6, 0.9f), false, false, impedance(5, 6, 0.9f)},
        {"spring only over a spring", spring(100, 10), true, false,
         [] {
             ForceDesc f = spring(0.02f, 1.0f);
             f.force_type = kAcceleration;
             return f;
         }()},
        {"curve only over a spring", spring(100, 10), false, true, spring(100, 10)},
        {"both parts over a spring", spring(100, 10), true, true, given},
    };
    for (const Case& c : cases) {
        PairScene s;
        // Both colliders get the same model, so blending them returns it unchanged and any
        // difference comes from the override.
        s.materials = {material(0.5f, 3, 1, c.own), material(0.5f, 3, 1, c.own)};
        s.options.override_contact_force = velorin_core::model::ContactForceOverride{given, c.spring, c.curve};
        const ContactSet set = s.run();
        ASSERT_EQ(set.active.size(), 1u) << c.name;
        const ForceDesc& got = set.active[0].force;
        EXPECT_EQ(got.force_type, c.want.force_type) << c.name;
        // All seven are compared, so coefficients that the override does not use must also come
        // through unaltered.
        for (size_t k = 0; k < 7; ++k) EXPECT_FLOAT_EQ(got.coeff[k], c.want.coeff[k]) << c.name << " coefficient " << k;
    }
}

// Contacts of several pairs, a pair's points in a run and again later, with
// normals that change within a pair: each gets what it gets alone (its
// pair's gap, parameters and its own normal's axes), though the set works
// them out once per run of points, and keeps them into the next pair whose
// materials hold the same values (colliders 4 to 6: copies of 0, 2 and 1,
// 5 without 2's priority; 4 and 6 mix unevenly, so their order matters).
TEST(ActiveContacts, PointsOfOnePairGetWhatEachGetsAlone) {
    velorin_core::model::LowPhyScene scene;
    scene.colliders.resize(7);
    const float gaps[7] = {0, 0.01f, 0, 0, 0, 0, 0};
    // Collider 2's priority makes pair (0, 2) use material 2 alone, with friction 0.2 and condim
    // 4. Collider 5 has an equal material but no priority, so (0, 5) mixes to 0.5 and condim 6.
    // Reusing parameters on equal materials without comparing priorities would fail here.
    const uint32_t priorities[7] = {0, 0, 1, 0, 0, 0, 0};
    for (uint32_t k = 0; k < 7; ++k) {
        scene.colliders[k].material = k;
        scene.colliders[k].gap = gaps[k];
        scene.colliders[k].priority = priorities[k];
    }
    // With weight 3 against 1, mixing with material 0 gives a stiffness of (100 + 3 * 40) / 4 =
    // 55; weights swapped between the colliders would give 85. The pairs (4, 6) and (6, 4) catch
    // that.
    const PhysMaterial uneven = material(0.9f, 3, 3.0f, spring(40, 4));
    const velorin_core::model::PhysMaterials physical({material(0.5f, 6), uneven, material(0.2f, 4), material(0.7f, 1),
                                                       material(0.5f, 6), material(0.2f, 4), uneven});
    ContactModel contact_model;
    contact_model.friction_kind = FrictionKind::Pyramid;
    contact_model.friction_directions = 4;
    const velorin_core::model::Options options;
    low::model::ExplicitContactPairModel explicit_pairs;
    low::model::ResolvedContactPair pair;
    pair.force = spring(50, 5);
    pair.friction = {0.3f, 0.1f, 0.03f, 0.001f, 0.2f};
    pair.condim = 6;
    explicit_pairs.pairs.push_back(pair);

    struct Point {
        uint32_t a, b;
        Vec3 normal;
        float distance;
        std::optional<uint64_t> explicit_pair;
    };
    const Vec3 up = Vec3::unit(2);
    const Vec3 lean{{0.1f, 0.0f, 1.0f}};
    // Scaled to unit length, since the gap shift and the friction axes are built from the normal.
    const Vec3 tilted = (1.0f / korvane_math::norm(lean)) * lean;
    // Besides repeated runs, the list puts an explicit (0, 2) point directly before an ordinary
    // one of the same colliders, so explicit parameters must not carry over. Collider 1's gap of
    // 0.01 leaves out the points at -0.005 and -0.001.
    const Point points[] = {
        {0, 1, up, -0.02f, {}},    {0, 1, up, -0.005f, {}},   {0, 1, tilted, -0.03f, {}}, {0, 2, up, -0.01f, {}},
        {0, 2, tilted, -0.01f, {}}, {0, 1, up, -0.04f, {}},    {2, 3, up, -0.01f, {}},     {0, 2, up, -0.01f, 0},
        {0, 2, up, -0.01f, {}},    {1, 3, tilted, -0.02f, {}}, {1, 3, tilted, -0.001f, {}},
        {0, 1, up, -0.02f, {}},    {4, 1, up, -0.02f, {}},     {4, 0, up, -0.02f, {}},     {0, 2, up, -0.01f, {}},
        {0, 5, up, -0.01f, {}},    {4, 6, up, -0.02f, {}},     {6, 4, up, -0.02f, {}},     {4, 6, up, -0.02f, {}},
    };
    const auto make = [](const Point& p) {
        Contact c;
        c.collider_a = p.a;
        c.collider_b = p.b;
        c.normal = p.normal;
        c.distance = p.distance;
        c.position = Vec3{{0.1f, 0.2f, 0.3f}};
        c.explicit_pair = p.explicit_pair;
        return c;
    };
    ContactSet whole;
    for (const Point& p : points) whole.contacts.push_back(make(p));
    low::compute_active_contacts(whole, {scene, physical, contact_model, options, &explicit_pairs});

    size_t actives = 0;
    for (size_t k = 0; k < std::size(points); ++k) {
        // A new set for each point, so nothing worked out for an earlier point can be reused; this
        // is the reference result.
        ContactSet alone;
        alone.contacts.push_back(make(points[k]));
        low::compute_active_contacts(alone, {scene, physical, contact_model, options, &explicit_pairs});
        // Compared exactly, not within a tolerance: reusing a pair's values must not change a
        // single rounding.
        EXPECT_EQ(whole.contacts[k].distance, alone.contacts[0].distance) << "point " << k;
        EXPECT_EQ(whole.contacts[k].position, alone.contacts[0].position) << "point " << k;
        ASSERT_EQ(whole.contact_to_active[k] != kNoRow, !alone.active.empty()) << "point " << k;
        if (alone.active.empty()) continue;
        ++actives;
        const ActiveContact& got = whole.active[whole.contact_to_active[k]];
        const ActiveContact& want = alone.active[0];
        // The active index falls behind the contact index once a point is left out: point 2 is
        // active contact 1, because point 1 is inactive.
        EXPECT_EQ(got.contact_index, k);
        EXPECT_EQ(got.force.force_type, want.force.force_type) << "point " << k;
        for (size_t i = 0; i < 7; ++i) EXPECT_EQ(got.force.coeff[i], want.force.coeff[i]) << "point " << k;
        // Equal counts are required before the loops, as `axis_of` throws for an axis that a
        // contact does not have.
        ASSERT_EQ(got.axis_count(), want.axis_count()) << "point " << k;
        ASSERT_EQ(got.sliding.count, want.sliding.count) << "point " << k;
        for (uint32_t axis = 0; axis < got.axis_count(); ++axis) {
            EXPECT_EQ(whole.axis_of(got, axis), alone.axis_of(want, axis)) << "point " << k << " axis " << axis;
        }
        for (uint32_t i = 0; i < got.sliding.count; ++i) {
            // Each set has its own start offset: contacts share one array in `whole`, while
            // `alone` holds a single contact's entries.
            EXPECT_EQ(whole.sliding[got.sliding.start + i].mu, alone.sliding[want.sliding.start + i].mu);
        }
        if (want.torsional) {
            EXPECT_EQ(whole.torsional[*got.torsional].mu, alone.torsional[*want.torsional].mu);
        }
        for (uint32_t i = 0; i < got.rolling.count; ++i) {
            EXPECT_EQ(whole.rolling[got.rolling.start + i].mu, alone.rolling[want.rolling.start + i].mu);
        }
    }
    // The two shallow points of pairs with a gap stay out.
    EXPECT_EQ(actives, std::size(points) - 2);
    EXPECT_EQ(whole.active.size(), actives);
}

// The map filled in one pass holds what adding each contact's two colliders
// in turn holds, chains and entry order alike, over contacts already in it.
TEST(ColliderToContactMap, AddingContactsAtOnceEqualsAddingTheirCollidersInTurn) {
    // Collider 3 occurs in four contacts, on either side, and the pair (0, 3) occurs twice, so
    // chains of several entries and duplicates are both covered.
    const std::pair<uint32_t, uint32_t> pairs[] = {{0, 3}, {1, 3}, {0, 3}, {2, 7}, {3, 7}, {1, 2}};
    std::vector<Contact> contacts;
    for (const auto& [a, b] : pairs) {
        Contact c;
        c.collider_a = a;
        c.collider_b = b;
        contacts.push_back(c);
    }
    // Starting with 4, collider 5 and then collider 7 lie beyond the index, so both ways of adding
    // must enlarge it.
    for (const size_t colliders : {size_t{8}, size_t{4}}) {  // an index that grows, too
        ColliderToContactMap one_pass;
        ColliderToContactMap in_turn;
        one_pass.clear(colliders);
        in_turn.clear(colliders);
        // An entry made beforehand, on a collider that none of the pairs uses. It shifts every
        // later entry by one, so `add_contacts` must count from the current end, not from zero,
        // and leave this chain alone.
        one_pass.add(5, 99);
        in_turn.add(5, 99);
        one_pass.add_contacts(contacts);
        for (uint64_t k = 0; k < contacts.size(); ++k) {
            // Collider a goes in before collider b for each contact; the one-pass version has to
            // keep this order for the entries to match one by one.
            in_turn.add(contacts[k].collider_a, k);
            in_turn.add(contacts[k].collider_b, k);
        }
        ASSERT_EQ(one_pass.entries.size(), in_turn.entries.size());
        for (size_t e = 0; e < in_turn.entries.size(); ++e) {
            EXPECT_EQ(one_pass.entries[e].contact, in_turn.entries[e].contact) << e;
            EXPECT_EQ(one_pass.entries[e].next, in_turn.entries[e].next) << e;
        }
        // The grown size must agree as well, not just the chains, and the loop below indexes both
        // arrays up to it.
        ASSERT_EQ(one_pass.index.size(), in_turn.index.size());
        for (size_t c = 0; c < in_turn.index.size(); ++c) {
            EXPECT_EQ(one_pass.index[c].first, in_turn.index[c].first) << c;
            EXPECT_EQ(one_pass.index[c].last, in_turn.index[c].last) << c;
        }
    }
}

}  // namespace
}  // namespace velorin_collision
