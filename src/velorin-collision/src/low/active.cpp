#include "velorin_collision/low/active.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "velor_utils/mem/same_bits.hpp"
#include "velorin_broadphase/pair_filter.hpp"
#include "velorin_core/math/orthogonal.hpp"

namespace velorin_collision::low {

namespace {

using velorin_core::model::ForceDesc;
using velorin_core::model::PhysMaterial;

// The larger of two values; a NaN loses to a number.
float larger(float a, float b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return std::max(a, b);
}

struct PairParameters {
    ForceDesc force;
    float mu[3] = {0.0f, 0.0f, 0.0f};  // sliding, torsional, rolling
    uint8_t condim = 3;
};

PairParameters from_material(const PhysMaterial& m) {
    return {m.force, {m.friction[0], m.friction[1], m.friction[2]}, m.condim};
}

PairParameters mixed(const PhysMaterial& a, const PhysMaterial& b) {
    PairParameters out;
    const float sum = a.force_mix + b.force_mix;
    // Both weights zero: an even blend.
    const float t = sum != 0.0f ? b.force_mix / sum : 0.5f;
    out.force = combine(a.force, b.force, t);
    for (size_t k = 0; k < 3; ++k) out.mu[k] = larger(a.friction[k], b.friction[k]);
    out.condim = std::max(a.condim, b.condim);
    return out;
}

// The override's force model over the one chosen for a contact. An Impedance
// override that leaves out its curve turns a contact of another kind into an
// acceleration spring; one that leaves out its spring changes only Impedance
// contacts.
ForceDesc overridden(const ForceDesc& chosen, const velorin_core::model::ContactForceOverride& o) {
    using velorin_core::model::ForceType;
    constexpr auto kImpedance = static_cast<int32_t>(ForceType::ImpedanceSpring);
    if (o.force.force_type != kImpedance || (o.spring && o.curve)) return o.force;
    const bool impedance = chosen.force_type == kImpedance;
    ForceDesc out = chosen;
    if (o.spring) {
        if (!impedance) {
            out = ForceDesc{static_cast<int32_t>(ForceType::AccelerationSpring), {}};
        }
        out.coeff[0] = o.force.coeff[0];
        out.coeff[1] = o.force.coeff[1];
    } else if (o.curve && impedance) {
        for (size_t k = 2; k < 7; ++k) out.coeff[k] = o.force.coeff[k];
    }
    return out;
}

// What a contact's parameters depend on, shared by the points of one pair.
struct PairRun {
    uint32_t collider_a = ~uint32_t{0};
    uint32_t collider_b = ~uint32_t{0};
    std::optional<uint64_t> explicit_pair;
    bool colliders_valid = false;
    bool materials_valid = false;
    float gap = 0.0f;
    PairParameters parameters;
    // What the parameters were chosen from, absent an explicit pair: the next
    // pair whose materials hold the same values (most pairs of a scene) takes
    // them as they are.
    const PhysMaterial* material_a = nullptr;
    const PhysMaterial* material_b = nullptr;
    uint32_t priority_a = 0;
    uint32_t priority_b = 0;
    bool kept_parameters = false;  // the last run's, which its axes were made for

    bool same(const Contact& c) const {
        return c.collider_a == collider_a && c.collider_b == collider_b && c.explicit_pair == explicit_pair;
    }
    bool same_materials(const PhysMaterial& a, uint32_t pa, const PhysMaterial& b, uint32_t pb) const {
        return material_a != nullptr && pa == priority_a && pb == priority_b && same_bits(a, *material_a) &&
               same_bits(b, *material_b);
    }

private:
    // Every field the same bits (the trailing padding aside).
    static bool same_bits(const PhysMaterial& x, const PhysMaterial& y) {
        static_assert(offsetof(PhysMaterial, condim) == sizeof(ForceDesc) + 4 * sizeof(float));
        return &x == &y || (std::memcmp(&x, &y, offsetof(PhysMaterial, condim)) == 0 && x.condim == y.condim);
    }
};

// The scene-wide overrides over a pair's parameters.
PairParameters with_overrides(PairParameters p, const ActiveInputs& in) {
    if (in.options.override_friction) {
        for (size_t k = 0; k < 3; ++k) p.mu[k] = (*in.options.override_friction)[k];
    }
    if (in.options.override_contact_force) p.force = overridden(p.force, *in.options.override_contact_force);
    return p;
}

// The parameters of two colliders' materials: the higher priority's, else both mixed.
PairParameters material_parameters(const velorin_core::model::Collider& ca, const velorin_core::model::Collider& cb,
                                   const ActiveInputs& in) {
    const auto& materials = in.materials.values;
    return with_overrides(ca.priority != cb.priority
                              ? from_material(materials[ca.priority > cb.priority ? ca.material : cb.material])
                              : mixed(materials[ca.material], materials[cb.material]),
                          in);
}

PairParameters explicit_parameters(const model::ResolvedContactPair& pair, const ActiveInputs& in) {
    PairParameters p;
    p.force = pair.force;
    p.mu[0] = pair.friction[0];
    p.mu[1] = pair.friction[2];
    p.mu[2] = pair.friction[3];
    p.condim = pair.condim;
    return with_overrides(p, in);
}

// Turns run into the run of contact's pair, in place: the last run's materials and
// parameters are what the new one keeps when its materials hold the same values, and a
// run returned by value and copied in went through the stack in pieces its loads waited on.
void restart_run(PairRun& run, const Contact& contact, const ActiveInputs& in) {
    const auto forget_materials = [&run] {
        run.parameters = PairParameters{};
        run.material_a = nullptr;
        run.material_b = nullptr;
        run.priority_a = 0;
        run.priority_b = 0;
    };
    run.collider_a = contact.collider_a;
    run.collider_b = contact.collider_b;
    run.explicit_pair = contact.explicit_pair;
    run.colliders_valid = false;
    run.materials_valid = false;
    run.gap = 0.0f;
    run.kept_parameters = false;
    const auto& colliders = in.scene.colliders;
    const auto& materials = in.materials.values;
    if (contact.collider_a >= colliders.size() || contact.collider_b >= colliders.size()) return forget_materials();
    run.colliders_valid = true;
    const model::ResolvedContactPair* pair = nullptr;
    if (contact.explicit_pair && in.explicit_pairs != nullptr &&
        *contact.explicit_pair < in.explicit_pairs->pairs.size()) {
        pair = &in.explicit_pairs->pairs[*contact.explicit_pair];
    }
    const auto& ca = colliders[contact.collider_a];
    const auto& cb = colliders[contact.collider_b];
    run.gap = pair != nullptr ? pair->gap : larger(ca.gap, cb.gap);
    if (ca.material >= materials.size() || cb.material >= materials.size()) return forget_materials();
    run.materials_valid = true;
    if (pair != nullptr) {
        forget_materials();
        run.parameters = explicit_parameters(*pair, in);
        return;
    }
    const PhysMaterial* material_a = &materials[ca.material];
    const PhysMaterial* material_b = &materials[cb.material];
    run.kept_parameters = run.same_materials(*material_a, ca.priority, *material_b, cb.priority);
    run.material_a = material_a;
    run.material_b = material_b;
    run.priority_a = ca.priority;
    run.priority_b = cb.priority;
    if (!run.kept_parameters) run.parameters = material_parameters(ca, cb, in);
}

using velor_utils::same_bits;
using korvane_math::spatial::MotionVector;

// A collider's body velocity about the world origin, in world axes; the world's and a mocap
// body's are zero.
MotionVector body_velocity(const velorin_core::model::Collider& collider, const ActiveInputs& in) {
    const uint64_t link = velorin_broadphase::owner_link(collider);
    if (link == 0 || in.link_kinematics == nullptr || in.transforms == nullptr ||
        link >= in.link_kinematics->velocities.size()) {
        return MotionVector::zero();
    }
    return velorin_core::data::LinkKinematics::get_link_velocity_base(in.link_kinematics->velocities, link,
                                                                      *in.transforms);
}

Vec3 point_velocity(const MotionVector& v, const Vec3& p) { return v.linear + korvane_math::cross(v.angular, p); }

std::vector<Vec3>& directions_scratch() {
    thread_local std::vector<Vec3> instance;
    return instance;
}

std::vector<SlidingAxis>& sliding_scratch() {
    thread_local std::vector<SlidingAxis> instance;
    return instance;
}

std::vector<SpinAxis>& rolling_scratch() {
    thread_local std::vector<SpinAxis> instance;
    return instance;
}

}  // namespace

ForceDesc combine(const ForceDesc& a, const ForceDesc& b, float t) {
    if (a.force_type != b.force_type) return a.force_type < b.force_type ? a : b;
    ForceDesc out = a;
    for (size_t k = 0; k < 7; ++k) out.coeff[k] = a.coeff[k] + (b.coeff[k] - a.coeff[k]) * t;
    return out;
}

void compute_active_contacts(ContactSet& set, const ActiveInputs& in) {
    set.active.clear();
    set.sliding.clear();
    set.torsional.clear();
    set.rolling.clear();
    set.contact_to_active.assign(set.contacts.size(), kNoRow);
    const model::FrictionKind kind = in.contact_model.friction_kind;
    // The cone takes two orthogonal directions, as the pyramid with two does.
    const size_t directions = kind == model::FrictionKind::Cone ? 2 : in.contact_model.friction_directions;
    const bool sliding_friction = kind != model::FrictionKind::None && directions > 0;
    std::vector<Vec3>& generated = directions_scratch();
    std::vector<SlidingAxis>& sliding = sliding_scratch();
    std::vector<SpinAxis>& rolling = rolling_scratch();
    // A pair's points come one after another and share its parameters and,
    // from most testers, its normal: the axes and the rest of the active
    // contact are worked out once per run of points with one normal, and kept
    // into the next pair when its materials give the same parameters.
    PairRun run;
    // The two bodies' velocities, for the run's pair.
    MotionVector velocity_a = MotionVector::zero();
    MotionVector velocity_b = MotionVector::zero();
    constexpr auto kHard = static_cast<int32_t>(velorin_core::model::ForceType::Hard);
    std::optional<Vec3> generated_for;
    std::optional<Vec3> axes_for;
    velorin_core::model::ForceDesc run_force;
    bool torsional = false;
    // The axes of the contacts so far: where the next one's rows and impulses start.
    uint32_t axes = 0;
    // An active contact's row_axes() in this run: counted here, not read back from the record
    // just stored, whose line may still be on its way from memory.
    uint32_t run_axes = 0;
    bool run_edges = false;
    set.active.reserve(set.contacts.size());

    // Spans of the axes in force, read in the loop's appends (the scratch
    // vectors' own fields would be fetched again after each store).
    std::span<const SlidingAxis> run_sliding;
    std::span<const SpinAxis> run_rolling;
    const uint64_t n = set.contacts.size();
    for (uint64_t c = 0; c < n; ++c) {
        Contact& contact = set.contacts[c];
        if (!run.same(contact)) {
            restart_run(run, contact, in);
            if (!run.kept_parameters) axes_for.reset();
            if (run.colliders_valid) {
                velocity_a = body_velocity(in.scene.colliders[contact.collider_a], in);
                velocity_b = body_velocity(in.scene.colliders[contact.collider_b], in);
            }
        }
        if (!run.colliders_valid) continue;
        if (run.gap != 0.0f) {
            if (contact.distance > -run.gap) continue;
            contact.position = contact.position + (0.5f * run.gap) * contact.normal;
            contact.distance += run.gap;
        }
        if (!run.materials_valid) continue;
        const Vec3 point_b = contact.position + contact.distance * contact.normal;
        const float normal_velocity = korvane_math::dot(
            contact.normal, point_velocity(velocity_b, point_b) - point_velocity(velocity_a, contact.position));
        // A hard contact whose bodies already part (or move in no known way) takes no rows, unless
        // its pair held rows in the last step: a resting contact leaves each step at the speed its
        // own erp pushed it out with, and dropped every other step its stack would chatter and fall.
        if (run.parameters.force.force_type == kHard && !(normal_velocity <= 0.0f) &&
            (std::isnan(normal_velocity) || !set.held_last_step(contact.collider_a, contact.collider_b))) {
            continue;
        }
        if (!(axes_for && same_bits(*axes_for, contact.normal))) {
            const PairParameters& p = run.parameters;
            if (sliding_friction && (p.mu[0] > 0.0f || (p.condim == 6 && p.mu[2] > 0.0f)) &&
                !(generated_for && same_bits(*generated_for, contact.normal))) {
                velorin_core::math::generate_plannar_symmetric_unit_vectors(contact.normal, directions, generated);
                generated_for = contact.normal;
            }
            sliding.clear();
            rolling.clear();
            if (sliding_friction && p.mu[0] > 0.0f && p.condim >= 3) {
                for (const Vec3& t : generated) sliding.push_back({t, p.mu[0]});
            }
            torsional = p.mu[1] > 0.0f && p.condim >= 4;
            if (sliding_friction && p.mu[2] > 0.0f && p.condim == 6) {
                for (const Vec3& t : generated) rolling.push_back({t, p.mu[2]});
            }
            run_force = p.force;
            run_sliding = sliding;
            run_rolling = rolling;
            axes_for = contact.normal;
            ActiveContact counted;
            counted.sliding.count = static_cast<uint32_t>(sliding.size());
            counted.rolling.count = static_cast<uint32_t>(rolling.size());
            if (torsional) counted.torsional = 0;
            run_edges = in.contact_model.pyramid_edges() && counted.axis_count() > 1;
            counted.edges = run_edges;
            run_axes = counted.row_axes();
        }

        const auto sliding_count = static_cast<uint32_t>(run_sliding.size());
        const auto rolling_count = static_cast<uint32_t>(run_rolling.size());
        const AxisRange sliding_range{sliding_count != 0 ? static_cast<uint32_t>(set.sliding.size()) : 0,
                                      sliding_count};
        const AxisRange rolling_range{rolling_count != 0 ? static_cast<uint32_t>(set.rolling.size()) : 0,
                                      rolling_count};
        const std::optional<uint32_t> torsional_index =
            torsional ? std::optional<uint32_t>(static_cast<uint32_t>(set.torsional.size())) : std::nullopt;
        set.contact_to_active[c] = set.active.size();
        // Made where it lies, field by field: a prototype copied in was read in one load across
        // the small stores that had just set it. (Assigned, not constructed from a parenthesised
        // list, which clang 14 cannot do for an aggregate.)
        ActiveContact& active = set.active.emplace_back();
        active.contact_index = c;
        active.force = run_force;
        active.sliding = sliding_range;
        active.torsional = torsional_index;
        active.rolling = rolling_range;
        active.first_axis = axes;
        active.normal_velocity = normal_velocity;
        active.edges = run_edges;
        set.sliding.insert(set.sliding.end(), run_sliding.begin(), run_sliding.end());
        if (torsional) set.torsional.push_back({contact.normal, run.parameters.mu[1]});
        set.rolling.insert(set.rolling.end(), run_rolling.begin(), run_rolling.end());
        axes += run_axes;
    }
    // Every axis starts without a row and with a zero impulse; the contact rows set them.
    set.axis_rows.assign(axes, kNoRow);
    set.axis_impulses.assign(axes, 0.0f);
}

}  // namespace velorin_collision::low
