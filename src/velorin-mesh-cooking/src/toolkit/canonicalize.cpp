/*
 * Brings raw mesh data into a canonical form. Meshes with triangles have bitwise equal vertices
 * merged, collapsed triangles dropped and unreferenced vertices removed, with bounds that fit what
 * is left. Input without triangles takes a separate route and becomes the triangulated convex hull
 * of its points. Attribute lengths are checked before either route, because later steps index the
 * attributes by vertex number. Both routes fill the same result and statistics, and a failure
 * returns an error in place of a partial mesh.
 */
#include "velorin_mesh_cooking/toolkit/canonicalize.hpp"

#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "velor_log/log.hpp"
#include "velor_utils/format.hpp"
#include "velorin_mesh_cooking/toolkit/single_convex.hpp"

namespace velorin_mesh_cooking::toolkit::canonicalize {

using canonical_mesh::Bounds;
using canonical_mesh::Triangle;
using canonical_mesh::Vec2f;
using canonical_mesh::Vec3f;
using canonical_mesh::Vec4f;
using velor_utils::error;

namespace {

inline constexpr char kInconsistentLength[] = "mesh {} has inconsistent {} length: {}, expected {}";
inline constexpr char kNoVertices[] = "mesh {} has no vertices";
inline constexpr char kNonFinite[] = "mesh {} contains {} non-finite vertex attribute values";
inline constexpr char kOutOfRange[] = "mesh {} triangle {} index {} is out of range for {} vertices";
inline constexpr char kEmptyAfterRemoval[] = "mesh {} became empty after removing degenerate triangles";
inline constexpr char kPointCloudHull[] = "mesh {} point cloud could not be converted to a convex hull: {}";
inline constexpr char kHullUnusable[] = "convex hull output is unusable: {}";
inline constexpr char kPointCloudAttributes[] =
    "point-cloud mesh {} includes {} attribute(s), but convex hull canonicalization has no source face topology to map "
    "them onto generated hull faces; dropping these attributes";
inline constexpr char kPointCloudState[] = "point-cloud hull for mesh {} state: {}";
inline constexpr char kCanonicalized[] =
    "canonicalized mesh {}: vertices {} -> {}, triangles {} -> {}, removed_degenerate_triangles={}, elapsed={}";

// The numbers take their meaning from the kind: found and expected length, a count of bad values,
// or triangle, index and vertex count. The attribute and message fields start empty for the caller
// to fill.
CanonicalizeError make_error(CanonicalizeError::Kind kind, const std::string& mesh, uint64_t first = 0,
                             uint64_t second = 0, uint64_t third = 0) {
    return CanonicalizeError{kind, mesh, {}, first, second, third, {}};
}

// The components of a vertex attribute, whatever its vector type.
template <class T>
const auto& components(const T& value) {
    return value.data;
}

// Counts components and not vertices, so a normal with two NaNs adds 2; a missing attribute adds
// 0.
template <class T>
uint64_t count_non_finite(const std::optional<std::vector<T>>& values) {
    if (!values) return 0;
    uint64_t count = 0;
    for (const T& value : *values) {
        for (float component : components(value)) count += std::isfinite(component) ? 0 : 1;
    }
    return count;
}

// The limits are inverted so that the first point replaces both. A box that was not widened keeps
// min above max.
Bounds empty_bounds() {
    constexpr float kMax = std::numeric_limits<float>::max();
    return Bounds{{kMax, kMax, kMax}, {-kMax, -kMax, -kMax}};
}

void widen(Bounds& bounds, const Vec3f& v) {
    for (size_t i = 0; i < 3; ++i) {
        bounds.min[i] = std::min(bounds.min[i], v[i]);
        bounds.max[i] = std::max(bounds.max[i], v[i]);
    }
}

// The unique vertices of a weld in order of first occurrence, found through an
// open-addressing table of 32-bit indices into the unique arrays.
class UniqueVertices {
public:
    UniqueVertices(const CanonicalizeInput& input, size_t capacity) : bounds_(empty_bounds()), input_(input) {
        // A power of two at least twice the capacity keeps the table at most half full, so a probe
        // is sure to meet an empty slot. For 100 vertices the size is 256.
        size_t slots = 16;
        while (slots < 2 * capacity) slots *= 2;
        table_.assign(slots, kEmpty);
        positions_.reserve(capacity);
        // An output attribute exists exactly when the input has it; insert() and same() rely on
        // this when they dereference the input's optional.
        if (input.normal) normals_.emplace().reserve(capacity);
        if (input.texcoord) texcoords_.emplace().reserve(capacity);
        if (input.tangents) tangents_.emplace().reserve(capacity);
    }

    // Returns the index of the unique vertex equal to input vertex i, adding it if it is new. The
    // table does not grow, so no more than capacity vertices may be added.
    uint32_t insert(size_t i) {
        const uint64_t hash = hash_input(i);
        // The mask acts as a modulo only because the table size is a power of two.
        size_t slot = hash & (table_.size() - 1);
        while (table_[slot] != kEmpty) {
            if (same(table_[slot], i)) return table_[slot];
            // Linear probing with wraparound: in a table of 16 slots, slot 15 is followed by slot
            // 0.
            slot = (slot + 1) & (table_.size() - 1);
        }
        // The arrays that exist grow together, so this one index addresses the vertex in each of
        // them.
        const uint32_t index = uint32_t(positions_.size());
        table_[slot] = index;
        positions_.push_back(input_.vertices[i]);
        if (normals_) normals_->push_back((*input_.normal)[i]);
        if (texcoords_) texcoords_->push_back((*input_.texcoord)[i]);
        if (tangents_) tangents_->push_back((*input_.tangents)[i]);
        // Covers vertices that no triangle may use; canonicalize_mesh() computes the bounds again
        // if it drops any.
        widen(bounds_, input_.vertices[i]);
        return index;
    }

    std::vector<Vec3f> positions_;
    std::optional<std::vector<Vec3f>> normals_;
    std::optional<std::vector<Vec2f>> texcoords_;
    std::optional<std::vector<Vec4f>> tangents_;
    Bounds bounds_;

private:
    // Marks a free slot, so it cannot serve as a vertex index.
    static constexpr uint32_t kEmpty = 0xFFFFFFFFu;

    template <class V>
    static void mix(uint64_t& hash, const V& values) {
        for (float value : components(values)) {
            // Hashes the bit pattern, in line with same_bits(): 0.0 and -0.0 count as different,
            // so vertices that differ only in this are not merged.
            hash ^= std::bit_cast<uint32_t>(value);
            hash *= 0x100000001B3ull;
            hash ^= hash >> 29;
        }
    }
    template <class V>
    static bool same_bits(const V& a, const V& b) {
        // The size is right only while data holds its components in place; for a pointer it would
        // compare addresses.
        return std::memcmp(&components(a), &components(b), sizeof(components(a))) == 0;
    }

    uint64_t hash_input(size_t i) const {
        uint64_t hash = 0xCBF29CE484222325ull;
        mix(hash, input_.vertices[i]);
        if (input_.normal) mix(hash, (*input_.normal)[i]);
        if (input_.texcoord) mix(hash, (*input_.texcoord)[i]);
        if (input_.tangents) mix(hash, (*input_.tangents)[i]);
        return hash * 0x9E3779B97F4A7C15ull;
    }

    // Probing can lead to slots of unrelated vertices, so a full comparison is needed. Corners at
    // one position with different normals or texture coordinates stay separate.
    bool same(uint32_t unique, size_t i) const {
        if (!same_bits(positions_[unique], input_.vertices[i])) return false;
        if (normals_ && !same_bits((*normals_)[unique], (*input_.normal)[i])) return false;
        if (texcoords_ && !same_bits((*texcoords_)[unique], (*input_.texcoord)[i])) return false;
        if (tangents_ && !same_bits((*tangents_)[unique], (*input_.tangents)[i])) return false;
        return true;
    }

    // Held by reference: the input must outlive this object and stay unchanged while vertices are
    // inserted.
    const CanonicalizeInput& input_;
    std::vector<uint32_t> table_;
};

// Keeps the elements at the listed old indices, in that order: with kept 0, 2, 3 the values a, b,
// c, d become a, c, d.
template <class T>
void compact(std::optional<std::vector<T>>& values, const std::vector<uint32_t>& kept) {
    if (!values) return;
    std::vector<T> out;
    out.reserve(kept.size());
    for (uint32_t index : kept) out.push_back((*values)[index]);
    *values = std::move(out);
}

// Replaces the points by their convex hull. The count passed in also covers the attributes, so a
// NaN in a normal rejects the cloud although normals are dropped anyway.
velor_utils::Result<Canonicalized, CanonicalizeError> point_cloud(CanonicalizeInput& input, uint64_t non_finite) {
    const std::string& name = input.name;
    if (non_finite > 0) return error(make_error(CanonicalizeError::Kind::NonFiniteValues, name, non_finite));
    std::vector<std::string> attributes;
    if (input.normal) attributes.emplace_back("normal");
    if (input.texcoord) attributes.emplace_back("texcoord");
    if (input.tangents) attributes.emplace_back("tangents");
    if (!attributes.empty()) {
        velor_log::warn(kCanonicalizeLogTarget, kPointCloudAttributes, velor_utils::format::quoted(name),
                        fmt::join(attributes, ", "));
    }
    auto hull = single_convex::build_convex_hull_from_points(input.vertices);
    if (!hull) {
        auto failure = make_error(CanonicalizeError::Kind::PointCloudHull, name);
        failure.message = hull.error();
        return error(std::move(failure));
    }
    convex_check::ConvexCheckStatus status = single_convex::check_hull(hull->hull);
    // The builder's state matters only once the hull has passed its own checks. The conversion
    // relies on both types giving the same value the same meaning.
    if (status == convex_check::ConvexCheckStatus::Success) status = convex_check::ConvexCheckStatus(hull->state);
    if (status != convex_check::ConvexCheckStatus::Success) {
        velor_log::warn(kCanonicalizeLogTarget, kPointCloudState, velor_utils::format::quoted(name),
                        convex_check::name(status));
        // A hull that reached the face limit is kept after the warning; other failed verdicts
        // reject the cloud.
        if (status != convex_check::ConvexCheckStatus::FaceCountLimitHit) {
            auto failure = make_error(CanonicalizeError::Kind::PointCloudHull, name);
            failure.message = fmt::format(kHullUnusable, convex_check::name(status));
            return error(std::move(failure));
        }
    }
    Canonicalized result;
    result.mesh.name = name;
    result.mesh.vertices = std::move(hull->hull.vertices);
    std::vector<Triangle> triangles;
    triangles.reserve(hull->hull.triangles.size());
    for (const auto& triangle : hull->hull.triangles) triangles.push_back(Triangle{triangle});
    result.mesh.triangles = std::move(triangles);
    // Bounds come from the hull, so they need no pass over the vertices here.
    result.mesh.bounds = Bounds{hull->hull.aabb_min, hull->hull.aabb_max};
    // The vertices have been moved out of the hull, so output counts are read from the result.
    // Input and removed triangles are 0 on this route.
    result.stats = {input.vertices.size(), result.mesh.vertices.size(), 0, result.mesh.triangles->size(), 0};
    return result;
}

}  // namespace

std::string CanonicalizeError::display() const {
    switch (kind) {
        case Kind::InconsistentAttributeLength:
            return fmt::format(kInconsistentLength, velor_utils::format::quoted(mesh), attribute, first, second);
        case Kind::NoVertices:
            return fmt::format(kNoVertices, velor_utils::format::quoted(mesh));
        case Kind::NonFiniteValues:
            return fmt::format(kNonFinite, velor_utils::format::quoted(mesh), first);
        case Kind::TriangleIndexOutOfRange:
            // The numbers are the triangle's position in the input, the offending index and the
            // vertex count.
            return fmt::format(kOutOfRange, velor_utils::format::quoted(mesh), first, second, third);
        case Kind::EmptyAfterRemoval:
            return fmt::format(kEmptyAfterRemoval, velor_utils::format::quoted(mesh));
        case Kind::PointCloudHull:
            return fmt::format(kPointCloudHull, velor_utils::format::quoted(mesh), message);
    }
    return {};
}

velor_utils::Result<Canonicalized, CanonicalizeError> canonicalize_mesh(CanonicalizeInput input) {
    const auto start = std::chrono::steady_clock::now();
    const size_t n = input.vertices.size();
    const std::string& name = input.name;
    // Gives nullopt when the length matches the vertex count; otherwise the error carries the
    // found length first and the expected one second.
    auto check_length = [&](const char* attribute, size_t length) -> std::optional<CanonicalizeError> {
        if (length == n) return std::nullopt;
        auto failure = make_error(CanonicalizeError::Kind::InconsistentAttributeLength, name, length, n);
        failure.attribute = attribute;
        return failure;
    };
    if (input.normal) {
        if (auto failure = check_length("normal", input.normal->size())) return error(std::move(*failure));
    }
    if (input.texcoord) {
        if (auto failure = check_length("texcoord", input.texcoord->size())) return error(std::move(*failure));
    }
    if (input.tangents) {
        if (auto failure = check_length("tangents", input.tangents->size())) return error(std::move(*failure));
    }
    // Comes after the length checks, so an empty vertex list with a non-empty attribute is
    // reported as a length mismatch.
    if (n == 0) return error(make_error(CanonicalizeError::Kind::NoVertices, name));

    Canonicalized result;
    // A missing list and an empty one both mean a point cloud. This is not the same as a list
    // whose triangles all collapse, which ends in EmptyAfterRemoval.
    if (!input.triangles || input.triangles->empty()) {
        // Wrapping the positions in an optional copies them, which lets the same counter serve
        // positions and attributes.
        const uint64_t non_finite = count_non_finite(std::optional(input.vertices)) + count_non_finite(input.normal) +
                                    count_non_finite(input.texcoord) + count_non_finite(input.tangents);
        auto hull = point_cloud(input, non_finite);
        if (!hull) return error(hull.error());
        result = std::move(*hull);
    } else {
        // Sized for the worst case, in which no two vertices are equal.
        UniqueVertices unique(input, n);
        std::vector<uint32_t> remap(n);
        uint64_t non_finite = 0;
        auto non_finite_in = [](const auto& value) {
            uint64_t count = 0;
            for (float component : components(value)) count += std::isfinite(component) ? 0 : 1;
            return count;
        };
        for (size_t i = 0; i < n; ++i) {
            uint64_t here = non_finite_in(input.vertices[i]);
            if (input.normal) here += non_finite_in((*input.normal)[i]);
            if (input.texcoord) here += non_finite_in((*input.texcoord)[i]);
            if (input.tangents) here += non_finite_in((*input.tangents)[i]);
            non_finite += here;
            // After the first bad value nothing more is inserted, but counting goes on so that the
            // error gives the total. The gaps this leaves in remap are not read, as the check
            // after the loop returns first.
            if (non_finite == 0) remap[i] = unique.insert(i);
        }
        if (non_finite > 0) return error(make_error(CanonicalizeError::Kind::NonFiniteValues, name, non_finite));

        const std::vector<Triangle>& input_triangles = *input.triangles;
        std::vector<Triangle> kept;
        kept.reserve(input_triangles.size());
        // One flag per unique vertex, set only by triangles that are kept.
        std::vector<uint8_t> used(unique.positions_.size(), 0);
        uint64_t removed = 0;
        for (size_t t = 0; t < input_triangles.size(); ++t) {
            for (uint32_t index : input_triangles[t]) {
                // Indices refer to the input vertices, so they are checked against n before remap
                // is read. One bad index fails the whole mesh, even in a triangle that would have
                // been dropped.
                if (index >= n) {
                    return error(make_error(CanonicalizeError::Kind::TriangleIndexOutOfRange, name, t, index, n));
                }
            }
            const Triangle mapped{remap[input_triangles[t][0]], remap[input_triangles[t][1]],
                                  remap[input_triangles[t][2]]};
            // Collapsed means that two corners share a unique vertex. If vertex 3 equals vertex 1,
            // triangle 1, 2, 3 maps to 1, 2, 1 and is removed. Three distinct points on one line
            // are kept.
            if (mapped[0] == mapped[1] || mapped[1] == mapped[2] || mapped[0] == mapped[2]) {
                ++removed;
                continue;
            }
            // Done after the test above, so vertices that belong only to removed triangles stay
            // unmarked and are dropped below.
            for (uint32_t index : mapped) used[index] = 1;
            kept.push_back(mapped);
        }
        if (kept.empty()) return error(make_error(CanonicalizeError::Kind::EmptyAfterRemoval, name));

        CanonicalMesh& mesh = result.mesh;
        mesh.name = name;
        // The arrays move into the mesh here, so the code below takes the old vertex count from
        // used.
        mesh.vertices = std::move(unique.positions_);
        mesh.normal = std::move(unique.normals_);
        mesh.texcoord = std::move(unique.texcoords_);
        mesh.tangents = std::move(unique.tangents_);
        mesh.bounds = unique.bounds_;
        // Skipped when each unique vertex is in use; the indices and bounds from the weld then
        // stand as they are.
        if (std::find(used.begin(), used.end(), 0) != used.end()) {
            std::vector<uint32_t> kept_vertices;
            std::vector<uint32_t> renumber(used.size(), 0);
            for (uint32_t i = 0; i < used.size(); ++i) {
                if (!used[i]) continue;
                // Flags 1, 0, 1, 1 give kept_vertices 0, 2, 3 and renumber 0, 0, 1, 2. The 0 of
                // the unused vertex is not read, because no kept triangle refers to it.
                renumber[i] = uint32_t(kept_vertices.size());
                kept_vertices.push_back(i);
            }
            std::vector<Vec3f> positions;
            positions.reserve(kept_vertices.size());
            // Starts over because a dropped vertex may have been the one that set a limit.
            mesh.bounds = empty_bounds();
            for (uint32_t i : kept_vertices) {
                positions.push_back(mesh.vertices[i]);
                widen(mesh.bounds, mesh.vertices[i]);
            }
            mesh.vertices = std::move(positions);
            // Attributes are compacted with the same list as the positions, so they still match
            // vertex by vertex.
            compact(mesh.normal, kept_vertices);
            compact(mesh.texcoord, kept_vertices);
            compact(mesh.tangents, kept_vertices);
            for (Triangle& triangle : kept) {
                // Without this step the triangles would still hold the numbering from before the
                // removal.
                for (uint32_t& index : triangle) index = renumber[index];
            }
        }
        mesh.triangles = std::move(kept);
        // The removed count covers collapsed triangles only; dropped vertices show as the
        // difference between the two vertex counts.
        result.stats = {n, mesh.vertices.size(), input_triangles.size(), mesh.triangles->size(), removed};
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    velor_log::debug(kCanonicalizeLogTarget, kCanonicalized, velor_utils::format::quoted(result.mesh.name),
                     result.stats.input_vertices, result.stats.output_vertices, result.stats.input_triangles,
                     result.stats.output_triangles, result.stats.removed_degenerate_triangles,
                     fmt::format("{}s", elapsed.count()));
    return result;
}

}  // namespace velorin_mesh_cooking::toolkit::canonicalize
