#include "phys_collision/sdf/sdf_pair_task.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "phys_collision/narrow_phase/point_generators.hpp"

namespace phys_collision {
namespace {

using korvane_math::Quat;

Vec3 rotate(const Quat& q, const Vec3& v) {
    const Vec3 u{{q.x, q.y, q.z}};
    const Vec3 t = 2.0f * korvane_math::cross(u, v);
    return v + q.w * t + korvane_math::cross(u, t);
}
Quat conjugate(const Quat& q) { return Quat{-q.x, -q.y, -q.z, q.w}; }
Vec3 normalized(const Vec3& v) { return (1.0f / korvane_math::norm(v)) * v; }

// A shape as a field: the octree of a distance-field shape or a closed-form field.
struct FieldView {
    std::variant<std::monostate, const SdfShape*, AnalyticSphereField, AnalyticCuboidField, AnalyticCapsuleField,
                 AnalyticCylinderField>
        field;
    Aabb3 domain{};
    Aabb3 shape_box{};

    bool present() const { return field.index() != 0; }
    SdfResult<SdfSample> sample(const Vec3& p) const {
        if (const auto* shape = std::get_if<const SdfShape*>(&field)) return (*shape)->field.sample(p);
        return std::visit(
            [&](const auto& f) -> SdfResult<SdfSample> {
                if constexpr (std::is_same_v<std::decay_t<decltype(f)>, std::monostate> ||
                              std::is_same_v<std::decay_t<decltype(f)>, const SdfShape*>) {
                    return velor_utils::error(SdfFieldError::OutsideDomain);
                } else {
                    return f.sample(p);
                }
            },
            field);
    }
};

bool usable_size(float value) { return std::isnormal(value) && value > 0.0f; }

Aabb3 grown(const Aabb3& box, float by) {
    const Vec3 g{{by, by, by}};
    return Aabb3{box.min - g, box.max + g};
}

bool finite(const Vec3& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

FieldView view_of(const SdfPairShape& shape, const ShapeContainer& container, float m) {
    FieldView view;
    auto closed = [&](const Vec3& half, auto make) {
        const Aabb3 box{-half, half};
        const Aabb3 domain = grown(box, m);
        // The field answers as far out as the shape is large, so that a walk
        // along the surface may step off it and back.
        const Aabb3 answered = grown(box, std::max({m, half[0], half[1], half[2]}));
        if (!finite(answered.min) || !finite(answered.max)) return;
        view.shape_box = box;
        view.domain = domain;
        view.field = make(answered, box);
    };
    if (const auto* s = std::get_if<sdf_pair_shape::Sdf>(&shape)) {
        const ShapeSet<SdfShape>* set = container.set<SdfShape>();
        const SdfShape* found = set != nullptr ? set->find(s->id) : nullptr;
        if (found != nullptr) {
            view.field = found;
            view.domain = found->field.octree.root;
            view.shape_box = found->field.shape_bounds;
        }
    } else if (const auto* s = std::get_if<sdf_pair_shape::Sphere>(&shape)) {
        if (usable_size(s->radius)) {
            closed(Vec3{{s->radius, s->radius, s->radius}},
                   [&](const Aabb3& d, const Aabb3& b) { return AnalyticSphereField(d, b, s->radius); });
        }
    } else if (const auto* s = std::get_if<sdf_pair_shape::Cuboid>(&shape)) {
        const Vec3& e = s->half_extents;
        if (usable_size(e[0]) && usable_size(e[1]) && usable_size(e[2])) {
            closed(e, [&](const Aabb3& d, const Aabb3& b) { return AnalyticCuboidField(d, b, e); });
        }
    } else if (const auto* s = std::get_if<sdf_pair_shape::Capsule>(&shape)) {
        if (usable_size(s->radius) && (s->half_height == 0.0f || usable_size(s->half_height))) {
            closed(Vec3{{s->radius, s->half_height + s->radius, s->radius}}, [&](const Aabb3& d, const Aabb3& b) {
                return AnalyticCapsuleField(d, b, s->half_height, s->radius);
            });
        }
    } else if (const auto* s = std::get_if<sdf_pair_shape::Cylinder>(&shape)) {
        if (usable_size(s->radius) && usable_size(s->half_height)) {
            closed(Vec3{{s->radius, s->half_height, s->radius}}, [&](const Aabb3& d, const Aabb3& b) {
                return AnalyticCylinderField(d, b, s->half_height, s->radius);
            });
        }
    }
    return view;
}

// B's box turned by the rotation and moved by the translation, boxed in A's frame.
Aabb3 transform_b_bound_to_a(const Aabb3& box, const korvane_math::Mat3& rotation, const Vec3& translation) {
    const Vec3 centre = 0.5f * (box.min + box.max);
    const Vec3 half = 0.5f * (box.max - box.min);
    Vec3 extent{};
    for (size_t i = 0; i < 3; ++i) {
        extent[i] = std::fabs(rotation(i, 0)) * half[0] + std::fabs(rotation(i, 1)) * half[1] +
                    std::fabs(rotation(i, 2)) * half[2];
    }
    const Vec3 moved = rotation * centre + translation;
    return Aabb3{moved - extent, moved + extent};
}

Aabb3 intersect(const Aabb3& a, const Aabb3& b) {
    Aabb3 out;
    for (size_t i = 0; i < 3; ++i) {
        out.min[i] = std::max(a.min[i], b.min[i]);
        out.max[i] = std::min(a.max[i], b.max[i]);
    }
    return out;
}

struct Frame {
    Aabb3 query;
    korvane_math::Mat3 rotation;  // B's axes in A's frame
    Vec3 translation;             // B's origin in A's frame
};

std::optional<Frame> frame_of(const FieldView& a, const FieldView& b, const SdfPairTask& task, float m) {
    const Quat relative = conjugate(task.orientation_a) * task.orientation_b;
    Frame frame{{}, relative.rotation_matrix(), rotate(conjugate(task.orientation_a), task.offset_b)};
    const Aabb3 shape_b = transform_b_bound_to_a(b.shape_box, frame.rotation, frame.translation);
    const Aabb3 domain_b = transform_b_bound_to_a(b.domain, frame.rotation, frame.translation);
    float gap_squared = 0.0f;
    for (size_t i = 0; i < 3; ++i) {
        const float gap = std::max({a.shape_box.min[i] - shape_b.max[i], shape_b.min[i] - a.shape_box.max[i], 0.0f});
        gap_squared += gap * gap;
    }
    if (std::sqrt(gap_squared) > m) return std::nullopt;
    frame.query =
        intersect(intersect(a.domain, domain_b), intersect(grown(a.shape_box, 0.5f * m), grown(shape_b, 0.5f * m)));
    for (size_t i = 0; i < 3; ++i) {
        if (!(frame.query.min[i] <= frame.query.max[i])) return std::nullopt;
    }
    return frame;
}

float volume(const Aabb3& box) {
    const Vec3 size = box.max - box.min;
    return size[0] * size[1] * size[2];
}

// A contact is a point of one shape's surface measured in the other's field:
// its depth is how far the point lies inside, its normal that field's
// gradient. The smaller shape's surface is walked, so the normal comes from
// the larger shape, whose field is smooth under a body resting on it (the
// smaller shape's own field turns at its edges and corners).
class SurfaceWalk {
public:
    // A point (in A's frame) with the walked shape's and the measuring shape's
    // samples, gradients in A's frame.
    struct Sample {
        Vec3 p;
        SdfSample surface;
        SdfSample field;
    };

    SurfaceWalk(const FieldView& a, const FieldView& b, const Frame& frame, const SdfPairSettings& settings)
        : a_(a),
          b_(b),
          frame_(frame),
          settings_(settings),
          surface_is_b_(volume(b.shape_box) <= volume(a.shape_box)),
          gradient_floor_(settings.gradient_tolerance * settings.gradient_tolerance) {}

    // The deepest point of the walked surface downhill from the seed (on a
    // face parallel to the other surface, the seed's own point). None when a
    // field has no value or gradient on the way, or when the walk comes
    // within the duplicate distance of a contact already found (it would
    // end there).
    std::optional<Sample> contact_point(const Vec3& seed, std::span<const SdfContact> found) const {
        std::optional<Sample> current = onto_surface(seed);
        if (!current) return std::nullopt;
        // Each line search after the first starts from the secant step of the
        // last move (s·s / s·y with s the move and y the change of the
        // tangent), which is the radius on a round surface.
        float start = settings_.initial_step;
        for (uint64_t iteration = 0; iteration < settings_.max_iterations; ++iteration) {
            const std::optional<Vec3> downhill = tangent_at(*current);
            if (!downhill) return std::nullopt;
            const Vec3 tangent = *downhill;
            const float tangent_squared = korvane_math::dot(tangent, tangent);
            if (tangent_squared <= gradient_floor_) break;
            const float f = depth_value(*current);
            std::optional<Sample> accepted;
            for (float alpha = start; alpha >= settings_.min_step; alpha *= settings_.step_shrink) {
                const std::optional<Sample> next = onto_surface(current->p - alpha * tangent);
                if (!next) continue;
                if (korvane_math::norm(next->p - current->p) <= settings_.value_tolerance) break;
                if (depth_value(*next) <= f - settings_.armijo * alpha * tangent_squared) {
                    accepted = next;
                    break;
                }
            }
            // No step goes further down: the point is a local deepest one.
            if (!accepted) break;
            const std::optional<Vec3> next_tangent = tangent_at(*accepted);
            if (!next_tangent) return std::nullopt;
            const Vec3 step = accepted->p - current->p;
            const float curvature = korvane_math::dot(step, *next_tangent - tangent);
            start = curvature > 0.0f ? std::clamp(korvane_math::dot(step, step) / curvature, settings_.min_step,
                                                  settings_.initial_step)
                                     : settings_.initial_step;
            const float gained = f - depth_value(*accepted);
            current = accepted;
            if (korvane_math::norm(step) <= settings_.value_tolerance || gained <= settings_.value_tolerance) break;
            if (near_found(current->p, found)) return std::nullopt;
        }
        return current;
    }

    std::optional<SdfContact> contact_at(const Sample& s, float margin) const {
        const SdfSample& sa = surface_is_b_ ? s.field : s.surface;
        const SdfSample& sb = surface_is_b_ ? s.surface : s.field;
        if (!std::isfinite(sa.value) || !std::isfinite(sb.value)) return std::nullopt;
        if (!(korvane_math::dot(sa.gradient, sa.gradient) > gradient_floor_) ||
            !(korvane_math::dot(sb.gradient, sb.gradient) > gradient_floor_))
            return std::nullopt;
        const float depth = -depth_value(s);
        if (!std::isfinite(depth) || depth < -std::max(margin, 0.0f)) return std::nullopt;
        const Vec3 na = normalized(sa.gradient);
        const Vec3 nb = normalized(sb.gradient);
        // From A toward B: out of A when B's surface is inside A, into B otherwise.
        const Vec3 normal = surface_is_b_ ? na : -nb;
        return SdfContact{s.p - sa.value * na, s.p - sb.value * nb, normal, depth, depth};
    }

private:
    // The gap between the two surfaces through the point: the measuring field's
    // value on the walked surface, and the same just off it, where the two
    // distances add up along the normal.
    static float depth_value(const Sample& s) { return s.surface.value + s.field.value; }

    std::optional<SdfSample> side_sample(bool b, const Vec3& p) const {
        if (!b) {
            const SdfResult<SdfSample> s = a_.sample(p);
            return s ? std::optional<SdfSample>(*s) : std::nullopt;
        }
        const SdfResult<SdfSample> s = b_.sample(korvane_math::transpose_mul(frame_.rotation, p - frame_.translation));
        if (!s) return std::nullopt;
        return SdfSample{s->value, frame_.rotation * s->gradient};
    }

    // Newton steps onto the walked surface (one is exact for closed-form
    // fields), then the measuring field at the point reached.
    std::optional<Sample> onto_surface(Vec3 p) const {
        std::optional<SdfSample> surface = side_sample(surface_is_b_, p);
        for (int step = 0; surface && std::fabs(surface->value) > settings_.value_tolerance; ++step) {
            const float g_squared = korvane_math::dot(surface->gradient, surface->gradient);
            if (step == kSurfaceSteps || !(g_squared > gradient_floor_) || !std::isfinite(surface->value)) break;
            p = p - (surface->value / g_squared) * surface->gradient;
            surface = side_sample(surface_is_b_, p);
        }
        if (!surface) return std::nullopt;
        const std::optional<SdfSample> field = side_sample(!surface_is_b_, p);
        if (!field) return std::nullopt;
        return Sample{p, *surface, *field};
    }

    // The measuring field's gradient along the walked surface (uphill).
    static std::optional<Vec3> tangent_at(const Sample& s) {
        const Vec3 n = normalized(s.surface.gradient);
        const Vec3& g = s.field.gradient;
        const Vec3 tangent = g - korvane_math::dot(g, n) * n;
        if (!finite(tangent)) return std::nullopt;
        return tangent;
    }

    bool near_found(const Vec3& p, std::span<const SdfContact> found) const {
        for (const SdfContact& c : found) {
            const Vec3 d = p - (surface_is_b_ ? c.point_b : c.point_a);
            if (korvane_math::dot(d, d) <= settings_.duplicate_distance * settings_.duplicate_distance) return true;
        }
        return false;
    }

    static constexpr int kSurfaceSteps = 4;
    const FieldView& a_;
    const FieldView& b_;
    const Frame& frame_;
    const SdfPairSettings& settings_;
    bool surface_is_b_;
    float gradient_floor_;
};

}  // namespace

void SdfContactSetBuilder::push(const SdfContact& c, const SdfPairSettings& settings) {
    for (SdfContact& q : contacts_) {
        if (korvane_math::norm(c.point_a - q.point_a) <= settings.duplicate_distance &&
            korvane_math::norm(c.point_b - q.point_b) <= settings.duplicate_distance &&
            korvane_math::dot(c.normal, q.normal) >= settings.duplicate_normal_cos) {
            if (c.separation > q.separation) q = c;
            return;
        }
    }
    contacts_.push_back(c);
}

ConcaveManifold SdfContactSetBuilder::into_manifold(const SdfPairTask& task, const SdfPairSettings& settings) {
    const size_t k = static_cast<size_t>(std::min<uint64_t>(settings.max_contacts, 4));
    if (k == 0 || contacts_.empty()) return ConcaveManifold{};
    std::stable_sort(contacts_.begin(), contacts_.end(),
                     [](const SdfContact& x, const SdfContact& y) { return x.separation > y.separation; });
    const SdfContact first = contacts_.front();
    std::vector<SdfContact> kept{first};
    for (size_t i = 1; i < contacts_.size(); ++i) {
        if (korvane_math::dot(contacts_[i].point_a - first.point_a, first.normal) >= -settings.plane_tolerance) {
            kept.push_back(contacts_[i]);
        }
    }
    if (kept.size() > k) {
        std::vector<SdfContact> taken{kept.front()};
        std::vector<bool> used(kept.size(), false);
        used[0] = true;
        while (taken.size() < k) {
            size_t best = kept.size();
            float best_distance = -1.0f;
            for (size_t i = 0; i < kept.size(); ++i) {
                if (used[i]) continue;
                float nearest = std::numeric_limits<float>::max();
                for (const SdfContact& t : taken) {
                    const Vec3 d = kept[i].point_a - t.point_a;
                    nearest = std::min(nearest, korvane_math::dot(d, d));
                }
                if (nearest > best_distance) {
                    best_distance = nearest;
                    best = i;
                }
            }
            used[best] = true;
            taken.push_back(kept[best]);
        }
        kept = std::move(taken);
    }
    return concave_manifold_from_contacts(kept, task);
}

ConcaveManifold concave_manifold_from_contacts(std::span<const SdfContact> contacts, const SdfPairTask& task) {
    ConcaveManifold out;
    for (size_t i = 0; i < contacts.size() && out.count < ConcaveManifold::MAX_CONTACTS; ++i) {
        ConcaveContact c{task.offset_b, -rotate(task.orientation_a, contacts[i].normal),
                         rotate(task.orientation_a, contacts[i].point_a), contacts[i].depth, static_cast<uint32_t>(i)};
        if (task.flipped) flip_sdf_contact(c);
        out.contacts[out.count++] = c;
    }
    return out;
}

// The point moves across to B's surface (along the normal, from B toward A,
// by the depth) and is taken from B's origin; then the two sides swap.
void flip_sdf_contact(ConcaveContact& c) {
    c.offset = c.offset + c.depth * c.normal - c.offset_b;
    c.offset_b = -c.offset_b;
    c.normal = -c.normal;
}

void execute_sdf_pair_batch(std::span<const SdfPairTask> tasks, const BatchesReductionContext& pairs,
                            CollisionCallBack& callback, const ShapeContainer* container,
                            const SdfPairSettings& settings) {
    if (container == nullptr) velor_utils::fatal(kSdfContainerRequired);
    for (const SdfPairTask& task : tasks) {
        const float m = std::isnan(task.margin) ? 0.0f : std::max(task.margin, 0.0f);
        if (std::isinf(m)) continue;
        const FieldView a = view_of(task.shape_a, *container, m);
        const FieldView b = view_of(task.shape_b, *container, m);
        if (!a.present() || !b.present()) continue;
        const std::optional<Frame> frame = frame_of(a, b, task, m);
        SdfContactSetBuilder builder;
        if (frame) {
            const SurfaceWalk walk(a, b, *frame, settings);
            const auto seeds = halton_points_in_box(frame->query, 1, static_cast<uint32_t>(settings.init_points));
            for (const Vec3& seed : settings.init_points == 0 ? std::vector<Vec3>{} : seeds) {
                const auto point = walk.contact_point(seed, builder.contacts());
                if (!point) continue;
                if (auto contact = walk.contact_at(*point, task.margin)) builder.push(*contact, settings);
            }
        }
        const ConcaveManifold manifold = builder.into_manifold(task, settings);
        if (manifold.count > 0) callback.on_pair_complete(pairs.pair_number(task.pair_key), manifold);
    }
}

}  // namespace phys_collision
