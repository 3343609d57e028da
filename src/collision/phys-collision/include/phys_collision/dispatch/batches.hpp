#pragma once
// The narrow phase's work queue for one world: candidate pairs sorted by the
// kinds of their two shapes into 39 typed record vectors (stored in the
// kind's shape order, swapped where the caller's order is the reverse), a list
// of signed-distance-field pairs, and shape plug-ins (the height field's) that
// turn a pair into child pairs. `execute` runs the kinds in a fixed order,
// then the distance-field pairs, then the plug-ins in registration order;
// that order is the order of the reports.

#include <cstdint>
#include <memory>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "phys_collision/dispatch/batch_kinds.hpp"
#include "phys_collision/height_field/height_field_mid_phase.hpp"
#include "phys_collision/sdf/sdf_pair_task.hpp"

namespace phys_collision {

inline constexpr std::string_view kPluginNotFound = "plugin not found";
inline constexpr std::string_view kHeightFieldMissing = "height field must exist";

// A runtime shape as the collision stage hands it over (tags 0 to 8).
namespace shape_kind {
struct Cuboid {
    Vec3 half_extents;
};
struct Sphere {
    float radius;
};
struct Capsule {
    float half_height;
    float radius;
};
struct Cylinder {
    float half_height;
    float radius;
};
struct ConvexHull {
    uint64_t id;
};
struct Sdf {
    ShapeId id;
};
struct InfinitePlane {
    uint32_t bits = 0;
};
struct Ellipsoid {
    Vec3 semi_axes;
};
struct HeightField {
    ShapeId id;
    uint64_t plugin_id = kHeightFieldPluginId;
};
}  // namespace shape_kind
using Shape = std::variant<shape_kind::Cuboid, shape_kind::Sphere, shape_kind::Capsule, shape_kind::Cylinder,
                           shape_kind::ConvexHull, shape_kind::Sdf, shape_kind::InfinitePlane, shape_kind::Ellipsoid,
                           shape_kind::HeightField>;

struct PairInput {
    const Shape* shape_a;
    const Shape* shape_b;
    Vec3 offset_b;  // position of B minus position of A, world axes
    Quat orientation_a;
    Quat orientation_b;
};

// The 39 record vectors, by batch kind.
template <class Indices>
struct KindVectorsOf;
template <size_t... I>
struct KindVectorsOf<std::index_sequence<I...>> {
    using type = std::tuple<std::vector<BatchRecord<I>>...>;
};
using KindVectors = typename KindVectorsOf<std::make_index_sequence<kBatchKindCount>>::type;

// A step fills one or two of the 39 kinds, so the queues remember which ones
// were taken for writing since the last clear: clearing and running the queues
// then reads one mask instead of every vector's ends (15 cache lines a step).
class ShapeBatches {
public:
    std::vector<SdfPairTask> sdf;
    // Child pairs the plug-ins queued since the last clear (one per height-field triangle).
    uint64_t children = 0;

    ShapeBatches();
    // The queue to push to; the kind counts as used until the next clear.
    template <size_t Index>
    std::vector<BatchRecord<Index>>& kind() {
        used_ |= uint64_t{1} << Index;
        return std::get<Index>(kinds_);
    }
    template <size_t Index>
    const std::vector<BatchRecord<Index>>& kind() const {
        return std::get<Index>(kinds_);
    }
    // False where the kind has not been taken for writing since the last clear (it is empty).
    template <size_t Index>
    bool used() const {
        return ((used_ >> Index) & 1u) != 0;
    }
    void clear();

private:
    static_assert(kBatchKindCount <= 64, "one bit a kind");
    template <size_t... I>
    void clear_used(std::index_sequence<I...>);

    KindVectors kinds_;
    uint64_t used_ = 0;
};

class CollisionShapePlugin;

// What a plug-in receives for one pair: the queues, the reduction context,
// the partner shape, the plug-in shape's id, the caller's pair number, the
// margin, and whether the plug-in shape is the pair's A.
struct PairGenerateContext {
    ShapeBatches& batches;
    BatchesReductionContext& reduction;
    const Shape& partner;
    ShapeId plugin_shape_id;
    uint64_t pair;
    float margin;
    bool plugin_is_a;
};

class CollisionShapePlugin {
public:
    virtual ~CollisionShapePlugin() = default;
    virtual std::unique_ptr<CollisionShapePlugin> clone() const = 0;
    virtual uint64_t plugin_id() const = 0;
    virtual void clear_pairs() = 0;
    virtual void solve_collision(const ShapeContainer* shapes, BatchesReductionContext& reduction,
                                 CollisionCallBack& callback) = 0;
    virtual void on_pair_generate(PairGenerateContext& context, const PairInput& input,
                                  const ShapeContainer* shapes) = 0;
};

// Height-field pairs become one child pair per cell triangle near the
// partner, merged into one manifold for the parent.
class HeightFieldPlugin final : public CollisionShapePlugin {
public:
    std::unique_ptr<CollisionShapePlugin> clone() const override { return std::make_unique<HeightFieldPlugin>(); }
    uint64_t plugin_id() const override { return kHeightFieldPluginId; }
    void clear_pairs() override {}
    void solve_collision(const ShapeContainer*, BatchesReductionContext&, CollisionCallBack&) override {}
    void on_pair_generate(PairGenerateContext& context, const PairInput& input, const ShapeContainer* shapes) override;
};

class Batches {
public:
    // Empty queues; the height-field plug-in registered.
    Batches();
    Batches(const Batches&) = delete;
    Batches& operator=(const Batches&) = delete;
    Batches(Batches&&) = default;
    Batches& operator=(Batches&&) = default;

    void push(uint64_t pair, const PairInput& input, const ShapeContainer* shapes, float margin);
    void clear();
    void execute(const ShapeContainer* shapes, CollisionCallBack& callback);

    // Replaces a plug-in with the same id; otherwise appended (execution in registration order).
    void register_plugin(std::unique_ptr<CollisionShapePlugin> plugin);

    ShapeBatches& queues() { return batches_; }
    const ShapeBatches& queues() const { return batches_; }
    BatchesReductionContext& reduction() { return reduction_; }
    SdfPairSettings sdf_settings;

private:
    CollisionShapePlugin& plugin(uint64_t id);

    ShapeBatches batches_;
    BatchesReductionContext reduction_;
    std::vector<std::unique_ptr<CollisionShapePlugin>> plugins_;
};

}  // namespace phys_collision
