/*
 * Breaks a surface into convex hulls by repeated plane cuts. The whole surface starts as one Part;
 * run keeps taking the part with the highest concavity, best_cut ranks trial planes across it, and
 * split deals its geometry out to two children. split leaves box, hull and concavity unset, so
 * finish has to run on a part before it is ranked, merged or written out. Once cutting stops,
 * parts may be joined again, and output_hull builds each final hull from the part's points. Length
 * scale, cell size and evaluation counter are shared by these steps.
 */
#include "velorin_coacd/backend/decompose.hpp"

#include <Eigen/Eigenvalues>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "qchull/quick_hull.hpp"

namespace velorin_coacd::backend {

using qchull::cross;
using qchull::dot;

namespace {

// Without a hull limit, a surface that never gets convex stops here.
constexpr size_t kPartLimit = 512;
// Candidate cuts are ranked with this fraction of the probes.
constexpr double kCoarseProbeShare = 8.0;

struct Hull {
    std::vector<Vec3d> vertices;
    std::vector<std::array<int, 3>> triangles;
    bool empty() const { return triangles.empty(); }
};

// Planes, polygons, corners, points and samples are the geometry; box, hull and concavity are
// derived from it by finish and go stale when it changes. The part lies on the side of each plane
// where distance() is not positive.
struct Part {
    std::vector<HalfSpace> planes;
    std::vector<std::vector<Vec3d>> polygons;
    std::vector<Vec3d> corners;
    std::vector<Vec3d> points;  // every polygon corner and cut corner, about once: the hull's input
    std::vector<Vec3d> samples;
    Box box;
    Hull hull;
    double concavity = 0.0;
    // Set when no candidate cut exists, so that run does not pick the same part for ever.
    bool uncuttable = false;
};

// Returns an empty hull for fewer than four points or when the build fails, as callers must
// expect. Each face is split into a fan from its first corner: a face 4, 7, 9, 2 gives the
// triangles 4, 7, 9 and 4, 9, 2.
Hull hull_of(const std::vector<Vec3d>& points) {
    Hull hull;
    if (points.size() < 4) return hull;
    auto built = qchull::build_convex_hull(points, qchull::QuickHullConfig::standard());
    if (!built) return hull;
    hull.vertices = built->vertices;
    const auto& offsets = built->face_offsets;
    for (size_t f = 0; f < offsets.size(); ++f) {
        const size_t begin = offsets[f];
        // The offsets hold only where faces begin, so the last face ends with the index list.
        const size_t end = f + 1 < offsets.size() ? offsets[f + 1] : built->face_indices.size();
        for (size_t k = begin + 1; k + 1 < end; ++k)
            hull.triangles.push_back({int(built->face_indices[begin]), int(built->face_indices[k]),
                                      int(built->face_indices[k + 1])});
    }
    return hull;
}

// Sorting brings equal points together, since unique removes only adjacent ones. The input order
// is lost.
void deduplicate(std::vector<Vec3d>& points) {
    const auto less = [](const Vec3d& a, const Vec3d& b) {
        return a.x != b.x ? a.x < b.x : (a.y != b.y ? a.y < b.y : a.z < b.z);
    };
    std::sort(points.begin(), points.end(), less);
    points.erase(std::unique(points.begin(), points.end()), points.end());
}

class Decomposer {
public:
    Decomposer(const Surface& surface, const Params& params) : surface_(surface), params_(params) {
        const double diagonal = surface.box.diagonal();
        // Distances are divided by this, so a gap of 0.2 in a box with diagonal 4 is a concavity
        // of 0.05, or stays 0.2 with the real metric.
        scale_ = params.real_metric ? 1.0 : diagonal;
        const Vec3d extent = surface.box.max - surface.box.min;
        const double longest = std::max({extent.x, extent.y, extent.z});
        // Interior points are part of the measure, so their spacing stays well
        // under the threshold.
        cell_ = std::min(longest / std::max(params.prep_resolution, 1), 0.5 * params.threshold * scale_);
        // For a 2 x 2 x 1 box, diagonal 3, prep_resolution 50 and threshold 0.1, the smaller of
        // 0.04 and 0.15 is taken; at threshold 0.01 the second limit wins with 0.015. A threshold
        // of zero leaves no usable size, so the longest side stands in, or 1 for a box without
        // extent.
        if (!(cell_ > 0.0)) cell_ = longest > 0.0 ? longest : 1.0;
        for (size_t t = 0; t < surface.triangles.size(); ++t) surface_area_ += area(surface.corners(t));
    }

    std::vector<OutputHull> run() {
        Part root = make_root();
        std::vector<Part> parts;
        parts.push_back(std::move(root));
        // The list starts with one part, so a limit of 0 or 1 returns the root uncut.
        const size_t limit = params_.max_convex_hull < 0 ? kPartLimit : size_t(params_.max_convex_hull);
        while (parts.size() < limit) {
            size_t worst = parts.size();
            for (size_t p = 0; p < parts.size(); ++p) {
                // Written as a negated comparison so that a NaN concavity is skipped as well.
                // Between equal parts the earlier one is cut first.
                if (parts[p].uncuttable || !(parts[p].concavity > params_.threshold)) continue;
                if (worst == parts.size() || parts[p].concavity > parts[worst].concavity) worst = p;
            }
            if (worst == parts.size()) break;
            auto children = best_cut(parts[worst], params_.mcts_max_depth);
            if (!children) {
                parts[worst].uncuttable = true;
                continue;
            }
            // The children arrive with the coarse concavity used for ranking and need the full one
            // before they compete with the other parts.
            finish(children->first);
            finish(children->second);
            parts[worst] = std::move(children->first);
            parts.insert(parts.begin() + std::ptrdiff_t(worst) + 1, std::move(children->second));
        }
        if (params_.merge) merge(parts);
        std::vector<OutputHull> out;
        for (const Part& part : parts) {
            OutputHull hull = output_hull(part);
            if (!hull.vertices.empty()) out.push_back(std::move(hull));
        }
        return out;
    }

private:
    static double area(const std::array<Vec3d, 3>& t) { return 0.5 * qchull::norm(cross(t[1] - t[0], t[2] - t[0])); }

    Part make_root() {
        Part root;
        std::vector<std::array<Vec3d, 3>> triangles;
        for (size_t t = 0; t < surface_.triangles.size(); ++t) {
            const auto c = surface_.corners(t);
            root.polygons.push_back({c[0], c[1], c[2]});
            triangles.push_back(c);
        }
        Random random(params_.seed);
        sample_triangles(triangles, size_t(std::max(params_.sample_resolution, 1)), random, root.samples);
        // Random samples can miss sharp corners, so every vertex is added as a sample too.
        root.samples.insert(root.samples.end(), surface_.vertices.begin(), surface_.vertices.end());
        const InteriorGrid interior = interior_grid(surface_, cell_, 400'000);
        // interior_grid may have enlarged the cell to limit its points. The larger size then also
        // applies to the nearest-point grid, the narrowest width that is cut and the gap allowed
        // in merge.
        if (interior.cell > 0.0) cell_ = std::max(cell_, interior.cell);
        root.samples.insert(root.samples.end(), interior.points.begin(), interior.points.end());
        // The vertices alone are enough for the hull, because no point of a triangle lies outside
        // the hull of its corners.
        root.points = surface_.vertices;
        deduplicate(root.points);
        finish(root);
        return root;
    }

    // Box, hull and concavity of a part whose geometry is set; a coarse
    // concavity (fewer probes) ranks candidate cuts, the chosen children get
    // the full one.
    void finish(Part& part, bool coarse = false) {
        part.box = Box{};
        for (const Vec3d& p : part.points) part.box.add(p);
        part.hull = hull_of(part.points);
        part.concavity = concavity(part, coarse);
    }

    // Scatters probes over the hull's surface and takes the largest distance from a probe to the
    // part's nearest sample or point. A part without a hull, such as a flat one, counts as convex
    // and is therefore not cut.
    double concavity(const Part& part, bool coarse) {
        if (part.hull.empty()) return 0.0;
        std::vector<std::array<Vec3d, 3>> faces;
        double hull_area = 0.0;
        for (const auto& t : part.hull.triangles) {
            faces.push_back({part.hull.vertices[size_t(t[0])], part.hull.vertices[size_t(t[1])],
                             part.hull.vertices[size_t(t[2])]});
            hull_area += area(faces.back());
        }
        const double share = surface_area_ > 0.0 ? hull_area / surface_area_ : 1.0;
        const double wanted = double(params_.sample_resolution) / (coarse ? kCoarseProbeShare : 1.0);
        // Probes follow the hull's area: with sample_resolution 2000, a hull of half the surface's
        // area gets 1000, or 125 when coarse. The inner 16 keeps the upper bound at 64 or more,
        // since clamp needs its bounds in order.
        const size_t count = size_t(std::clamp(wanted * share, 64.0, 4.0 * std::max(wanted, 16.0)));
        std::vector<Vec3d> probes;
        // The counter gives each evaluation its own random stream. Results repeat for a given seed
        // only while evaluations happen in the same order, so reordering or parallel calls would
        // change them.
        Random random(params_.seed ^ (0x5bd1e995ull * ++evaluations_));
        sample_triangles(faces, count, random, probes);
        // Area weighting can leave small triangles without a probe; the centroid gives each one at
        // least one.
        for (const auto& f : faces) probes.push_back((1.0 / 3.0) * (f[0] + f[1] + f[2]));
        std::vector<Vec3d> targets = part.samples;
        targets.insert(targets.end(), part.points.begin(), part.points.end());
        const NearestPointGrid grid(targets, cell_);
        double worst = 0.0;
        for (const Vec3d& q : probes) worst = std::max(worst, grid.nearest_distance(q));
        return worst / scale_;
    }

    // The first part is the side where the plane's distance is not positive, the second the other
    // side, described by the flipped plane so that both keep the same sign rule.
    std::pair<Part, Part> split(const Part& part, const HalfSpace& plane) const {
        std::pair<Part, Part> sides;
        auto& [left, right] = sides;
        left.planes = part.planes;
        left.planes.push_back(plane);
        right.planes = part.planes;
        right.planes.push_back(plane.flipped());
        std::vector<Vec3d> piece;
        for (const auto& polygon : part.polygons) {
            clip_polygon(polygon, plane, piece);
            // A polygon that only touches the plane leaves fewer than three corners on one side
            // and is dropped there.
            if (piece.size() >= 3) left.polygons.push_back(piece);
            clip_polygon(polygon, plane.flipped(), piece);
            if (piece.size() >= 3) right.polygons.push_back(piece);
            // Where the plane crosses the polygon's edges: corners of both sides.
            for (size_t i = 0; i < polygon.size(); ++i) {
                const Vec3d& a = polygon[i];
                const Vec3d& b = polygon[(i + 1) % polygon.size()];
                const double da = plane.distance(a), db = plane.distance(b);
                // Only edges with ends strictly on opposite sides count; a corner lying on the
                // plane is given to both sides by the loop over the points below. With da = 1 and
                // db = -3 the crossing is a quarter of the way from a to b.
                if (!((da < 0.0 && db > 0.0) || (da > 0.0 && db < 0.0))) continue;
                const Vec3d crossing = a + (da / (da - db)) * (b - a);
                left.points.push_back(crossing);
                right.points.push_back(crossing);
            }
        }
        for (const Vec3d& p : part.points) {
            const double d = plane.distance(p);
            if (d <= 0.0) left.points.push_back(p);
            if (d >= 0.0) right.points.push_back(p);
        }
        // Corners come from solving plane equations and carry rounding error, so they are compared
        // with a small tolerance relative to the scale.
        const double eps = 1e-9 * scale_;
        for (const Vec3d& c : part.corners) {
            const double d = plane.distance(c);
            if (d <= eps) left.corners.push_back(c);
            if (d >= -eps) right.corners.push_back(c);
        }
        // Where the new plane meets two earlier ones inside the part and the solid.
        for (size_t i = 0; i < part.planes.size(); ++i) {
            // Needs two earlier planes, so the first two cuts above a part add no corners.
            // Parallel planes, common with axis-aligned cuts, are rejected by intersect_planes.
            for (size_t j = i + 1; j < part.planes.size(); ++j) {
                Vec3d corner;
                if (!intersect_planes(part.planes[i], part.planes[j], plane, corner)) continue;
                bool inside = true;
                for (const HalfSpace& h : part.planes) inside = inside && h.distance(corner) <= eps;
                // The test against the surface runs only for corners that already passed the
                // part's own planes.
                if (!inside || !surface_.contains(corner)) continue;
                left.corners.push_back(corner);
                right.corners.push_back(corner);
                left.points.push_back(corner);
                right.points.push_back(corner);
            }
        }
        // Unlike points, each sample goes to exactly one side, so the sample counts can serve as
        // weights in score_of.
        for (const Vec3d& s : part.samples) (plane.distance(s) <= 0.0 ? left : right).samples.push_back(s);
        return sides;
    }

    std::vector<Vec3d> cut_axes(const Part& part) const {
        std::vector<Vec3d> axes = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        if (!params_.pca || part.samples.size() < 3) return axes;
        Eigen::Vector3d mean = Eigen::Vector3d::Zero();
        for (const Vec3d& s : part.samples) mean += Eigen::Vector3d(s.x, s.y, s.z);
        mean /= double(part.samples.size());
        Eigen::Matrix3d covariance = Eigen::Matrix3d::Zero();
        for (const Vec3d& s : part.samples) {
            const Eigen::Vector3d d = Eigen::Vector3d(s.x, s.y, s.z) - mean;
            // The sum is not divided by the number of samples, as scaling does not change the
            // eigenvectors.
            covariance += d * d.transpose();
        }
        const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(covariance);
        // Eigen sorts the eigenvalues in increasing order, so counting down puts the direction of
        // widest spread first.
        for (int k = 2; k >= 0; --k) {
            const Eigen::Vector3d v = solver.eigenvectors().col(k).normalized();
            axes.push_back({v.x(), v.y(), v.z()});
        }
        return axes;
    }

    struct Candidate {
        double score;
        double worst;
        std::pair<Part, Part> sides;
    };

    // Concavity after the cut: the children's, weighted by their sample share.
    static double score_of(const std::pair<Part, Part>& sides) {
        // The added 1 keeps the divisor positive when neither side has samples. Concavities 0.2
        // with 99 samples and 0 with 299 score (0.2 * 100 + 0 * 300) / 400 = 0.05.
        const double nl = double(sides.first.samples.size()) + 1.0, nr = double(sides.second.samples.size()) + 1.0;
        return (sides.first.concavity * nl + sides.second.concavity * nr) / (nl + nr);
    }

    // Tries evenly spaced planes along each axis and returns the resulting splits, best score
    // first. The list is empty when the part is too narrow along every axis or no plane leaves
    // polygons on both sides.
    std::vector<Candidate> candidates(const Part& part) {
        std::vector<Candidate> out;
        const int positions = std::max(params_.mcts_nodes, 1);
        for (const Vec3d& axis : cut_axes(part)) {
            double lo = std::numeric_limits<double>::infinity(), hi = -lo;
            for (const Vec3d& p : part.points) lo = std::min(lo, dot(axis, p)), hi = std::max(hi, dot(axis, p));
            if (!(hi - lo > 2.0 * cell_)) continue;
            for (int k = 0; k < positions; ++k) {
                // Cuts sit at the middle of equal slices and so never at the part's ends: 20
                // positions over a width of 1 run from 0.025 to 0.975.
                const double offset = lo + (double(k) + 0.5) / double(positions) * (hi - lo);
                auto sides = split(part, HalfSpace{axis, offset});
                if (sides.first.polygons.empty() || sides.second.polygons.empty()) continue;
                finish(sides.first, true);
                finish(sides.second, true);
                const double score = score_of(sides);
                const double worst = std::max(sides.first.concavity, sides.second.concavity);
                out.push_back({score, worst, std::move(sides)});
            }
        }
        // A stable sort keeps full ties in axis and position order, so the choice is repeatable.
        std::stable_sort(out.begin(), out.end(), [](const Candidate& a, const Candidate& b) {
            return a.score != b.score ? a.score < b.score : a.worst < b.worst;
        });
        return out;
    }

    // The best concavity reachable below a part within `depth` more cuts.
    double look_ahead(const Part& part, int depth) {
        if (depth <= 0 || !(part.concavity > params_.threshold)) return part.concavity;
        auto list = candidates(part);
        if (list.empty()) return part.concavity;
        double best = part.concavity;
        const size_t follow = std::min(list.size(), size_t(std::max(params_.mcts_iteration, 1)));
        for (size_t c = 0; c < follow; ++c) {
            const auto& [l, r] = list[c].sides;
            best = std::min(best, std::max(look_ahead(l, depth - 1), look_ahead(r, depth - 1)));
        }
        return best;
    }

    std::optional<std::pair<Part, Part>> best_cut(const Part& part, int depth) {
        auto list = candidates(part);
        if (list.empty()) return std::nullopt;
        size_t chosen = 0;
        // At depth 1 the candidate with the lowest score is taken as it stands. With more depth,
        // only the leading candidates are compared by what their halves can still reach, and a tie
        // keeps the better ranked one.
        if (depth > 1) {
            double best = std::numeric_limits<double>::infinity();
            const size_t follow = std::min(list.size(), size_t(std::max(params_.mcts_iteration, 1)));
            for (size_t c = 0; c < follow; ++c) {
                const auto& [l, r] = list[c].sides;
                const double reach = std::max(look_ahead(l, depth - 1), look_ahead(r, depth - 1));
                if (reach < best) best = reach, chosen = c;
            }
        }
        return std::move(list[chosen].sides);
    }

    // A cheap test on boxes alone, made before the costly hull of a union: they must come within
    // the gap of each other on all three axes.
    static bool touching(const Box& a, const Box& b, double gap) {
        for (int k = 0; k < 3; ++k)
            if (a.min[k] > b.max[k] + gap || b.min[k] > a.max[k] + gap) return false;
        return true;
    }

    // Joins neighbouring parts while their union stays under the threshold.
    void merge(std::vector<Part>& parts) {
        for (;;) {
            // Each round measures all touching pairs and joins the one with the lowest concavity,
            // a union exactly at the threshold included. Every join removes a part, so the rounds
            // end.
            double best = params_.threshold;
            size_t bi = 0, bj = 0;
            std::optional<Part> best_union;
            for (size_t i = 0; i < parts.size(); ++i) {
                for (size_t j = i + 1; j < parts.size(); ++j) {
                    if (!touching(parts[i].box, parts[j].box, cell_)) continue;
                    Part joined;
                    joined.polygons = parts[i].polygons;
                    joined.polygons.insert(joined.polygons.end(), parts[j].polygons.begin(), parts[j].polygons.end());
                    joined.corners = parts[i].corners;
                    joined.corners.insert(joined.corners.end(), parts[j].corners.begin(), parts[j].corners.end());
                    joined.points = parts[i].points;
                    joined.points.insert(joined.points.end(), parts[j].points.begin(), parts[j].points.end());
                    // Points on a shared cut were given to both parts and would otherwise appear
                    // twice.
                    deduplicate(joined.points);
                    joined.samples = parts[i].samples;
                    joined.samples.insert(joined.samples.end(), parts[j].samples.begin(), parts[j].samples.end());
                    finish(joined);
                    if (joined.concavity <= best) {
                        best = joined.concavity, bi = i, bj = j;
                        best_union = std::move(joined);
                    }
                }
            }
            if (!best_union) return;
            parts[bi] = std::move(*best_union);
            // bj is larger than bi, so erasing it does not move the union just stored at bi.
            parts.erase(parts.begin() + std::ptrdiff_t(bj));
        }
    }

    // Keeps the n points that spread farthest: each next one the farthest
    // from those already kept.
    static std::vector<Vec3d> farthest_points(const std::vector<Vec3d>& points, size_t n) {
        Vec3d centre{0, 0, 0};
        for (const Vec3d& p : points) centre += p;
        centre = (1.0 / double(points.size())) * centre;
        // gap holds each point's distance to the nearest kept one. For points at 0, 1, 4 and 10 on
        // a line with centre 3.75, 10 is kept first, then 0, then 4.
        std::vector<double> gap(points.size(), std::numeric_limits<double>::infinity());
        size_t next = 0;
        for (size_t p = 0; p < points.size(); ++p)
            if (qchull::norm(points[p] - centre) > qchull::norm(points[next] - centre)) next = p;
        std::vector<Vec3d> kept;
        // Expects at least n points: kept ones have gap 0 and would be picked again once no others
        // remain.
        while (kept.size() < n) {
            kept.push_back(points[next]);
            size_t farthest = 0;
            for (size_t p = 0; p < points.size(); ++p) {
                gap[p] = std::min(gap[p], qchull::norm(points[p] - points[next]));
                if (gap[p] > gap[farthest]) farthest = p;
            }
            next = farthest;
        }
        return kept;
    }

    OutputHull output_hull(const Part& part) const {
        std::vector<Vec3d> points = part.points;
        if (points.empty()) return {};
        if (params_.box_parts) {
            points.clear();
            // The bits of c choose minimum or maximum for x, y and z: c = 5 is maximum x, minimum
            // y, maximum z.
            for (int c = 0; c < 8; ++c)
                points.push_back({(c & 1) ? part.box.max.x : part.box.min.x, (c & 2) ? part.box.max.y : part.box.min.y,
                                  (c & 4) ? part.box.max.z : part.box.min.z});
        }
        Hull hull = hull_of(points);
        // A part too flat for a hull is still returned, as points without triangles.
        if (hull.empty()) return {points, {}};
        if (params_.extrude && params_.extrude_margin > 0.0) {
            // Faces on a cut move outwards, so that neighbouring parts overlap.
            const double eps = 1e-7 * scale_;
            for (Vec3d& v : hull.vertices)
                for (size_t k = 0; k < part.planes.size(); ++k)
                    if (std::abs(part.planes[k].distance(v)) <= eps)
                        v += params_.extrude_margin * part.planes[k].normal;
            hull = hull_of(hull.vertices);
        }
        // Runs after the extrusion, so the limit applies to the final vertices; fewer than four
        // could not span a hull. If the reduced set gives no hull, the full one is kept.
        if (params_.decimate && hull.vertices.size() > size_t(std::max(params_.max_ch_vertex, 4))) {
            Hull reduced = hull_of(farthest_points(hull.vertices, size_t(std::max(params_.max_ch_vertex, 4))));
            if (!reduced.empty()) hull = std::move(reduced);
        }
        return {std::move(hull.vertices), std::move(hull.triangles)};
    }

    // Both are references, so the surface and the parameters must outlive the Decomposer.
    const Surface& surface_;
    const Params& params_;
    double scale_ = 1.0;
    double cell_ = 1.0;
    double surface_area_ = 0.0;
    uint64_t evaluations_ = 0;
};

}  // namespace

std::vector<OutputHull> decompose(const Surface& surface, const Params& params) {
    // An empty box has its minimum at 1e300 and its maximum at -1e300, which would give the
    // constructor negative extents.
    if (surface.triangles.empty() || surface.box.empty()) return {};
    return Decomposer(surface, params).run();
}

}  // namespace velorin_coacd::backend
