/*
 * Turns draw calls into shapes, carries them to the world and breaks them into coloured line
 * segments. The draw methods of GizmosCommands queue primitives, and GizmosSyncSystem moves these
 * and the queued settings into the outgoing commands. Applying them changes the settings and makes
 * the primitives a world resource, which draw_gizmos reads to build its lines through
 * primitive_lines. Colours stay linear until draw_gizmos converts them on the way out.
 */
#include "velor_render/gizmos.hpp"

#include <algorithm>
#include <cmath>

#include "dazoduda/gizmos_settings.hpp"
#include "render_toolkit/gizmo_config.hpp"
#include "render_toolkit/gizmos.hpp"
#include "velor_pbr/tonemap.hpp"
#include "velor_render/framework/state.hpp"

namespace velor_render::gizmos {
namespace {

using korvane_math::Quat;
using korvane_math::Vec3;

constexpr float kHalfSqrt2 = 0.70710677f;
constexpr uint32_t kCircleSegments = 32;
constexpr float kTau = 6.2831855f;
constexpr Rotation kIdentity{0.0f, 0.0f, 0.0f, 1.0f};

Vec3 vec(const Point& p) { return Vec3{{p[0], p[1], p[2]}}; }
Quat quat(const Rotation& r) { return Quat{r[0], r[1], r[2], r[3]}; }

// q · (+90° about local X): the drawing's Y axis onto the caller's Z axis.
Rotation quarter_turn(const Rotation& q) {
    const float c = kHalfSqrt2;
    // The identity (0, 0, 0, 1) gives (c, 0, 0, c), which is the quarter turn itself. The turn is
    // the right-hand factor, so it acts on the drawing before the caller's rotation does.
    return {c * (q[3] + q[0]), c * (q[1] + q[2]), c * (q[2] - q[1]), c * (q[3] - q[0])};
}

using velor_pbr::linear_to_srgb;
using velor_pbr::srgb_to_linear;

// The lines of the last frame, kept for their storage.
struct FrameLines {
    std::vector<GizmoLine> lines;
};

// Takes a point from a shape's own space to its place in the world: rotation first, then position,
// so shapes turn about their own centre.
struct Placed {
    korvane_math::Mat3 rotation;
    Vec3 position;
    Vec3 operator()(const Vec3& p) const { return rotation * p + position; }
};

void segment(std::vector<GizmoLine>& out, const Vec3& a, const Vec3& b, const Color& color) {
    out.push_back({a, b, color});
}

// Draws a circle in the plane of axis_a and axis_b as straight pieces, with its centre moved by
// offset along axis_offset.
void circle(std::vector<GizmoLine>& out, const Placed& at, size_t axis_a, size_t axis_b, float radius, float offset,
            size_t axis_offset, const Color& color) {
    const auto point = [&](uint32_t i) {
        const float t = kTau * static_cast<float>(i) / static_cast<float>(kCircleSegments);
        Vec3 p = Vec3::zero();
        p[axis_a] = radius * std::cos(t);
        p[axis_b] = radius * std::sin(t);
        // Added rather than assigned, because axis_offset may be one of the circle's own axes. The
        // upright circles at a capsule's ends rely on this: their Y is radius * sin(t) plus the
        // offset.
        p[axis_offset] += offset;
        return at(p);
    };
    // The last piece ends at point(32), a full turn, which closes the circle to within float
    // rounding.
    for (uint32_t i = 0; i < kCircleSegments; ++i) segment(out, point(i), point(i + 1), color);
}

void arrow(std::vector<GizmoLine>& out, const Vec3& start, const Vec3& end, const Color& color) {
    segment(out, start, end, color);
    const Vec3 d = end - start;
    const float length = korvane_math::norm(d);
    const float tip = length / 10.0f;
    // An arrow without length keeps its zero-length shaft but gets no head, since the next step
    // divides by the length.
    if (tip <= 0.0f) return;
    const Vec3 along = (1.0f / length) * d;
    // The helper must not be near parallel to the arrow, or the cross product would shrink to zero
    // and could not be normalised. An arrow along (0, 0, 1) therefore uses the X axis, which gives
    // the side (0, 1, 0).
    const Vec3 helper = std::fabs(along[2]) < 0.9f ? Vec3::unit(2) : Vec3::unit(0);
    Vec3 side = korvane_math::cross(along, helper);
    side = (1.0f / korvane_math::norm(side)) * side;
    const Vec3 other = korvane_math::cross(along, side);
    const Vec3 back = end - tip * along;
    // Four strokes run from the point back to the corners of the head. An arrow of length 10 has a
    // tip of 1, so they end 1 behind the point and 0.5 out to the side.
    for (const Vec3& s : {side, -side, other, -other}) segment(out, end, back + (0.5f * tip) * s, color);
}

// Lines that separate count cells, but at least one: 5 gives 4, while 2, 1 and 0 give 1. The test
// for zero keeps the unsigned subtraction from wrapping.
uint32_t interior_lines(uint32_t count) { return std::max<uint32_t>(count > 0 ? count - 1 : 0, 1); }

// Draws three families of parallel lines, one along each axis. An axis with a count of zero has a
// zero step, which flattens the grid along it.
void grid(std::vector<GizmoLine>& out, const Placed& at, const Grid& g, const Color& color) {
    const auto [cx, cy, cz] = g.counts;
    const Vec3 dx = cx != 0 ? Vec3{{g.spacing[0], 0.0f, 0.0f}} : Vec3::zero();
    const Vec3 dy = cy != 0 ? Vec3{{0.0f, g.spacing[1], 0.0f}} : Vec3::zero();
    const Vec3 dz = cz != 0 ? Vec3{{0.0f, 0.0f, g.spacing[2]}} : Vec3::zero();
    // Half the full extent back along each axis, so the grid is centred on its position: 4 cells
    // of spacing 1 start at -2.
    const Vec3 corner = -(static_cast<float>(cx) / 2.0f) * dx - (static_cast<float>(cy) / 2.0f) * dy -
                        (static_cast<float>(cz) / 2.0f) * dz;
    const uint32_t nx = interior_lines(cx), ny = interior_lines(cy), nz = interior_lines(cz);
    const auto family = [&](const Vec3& first, const Vec3& step_b, const Vec3& step_c, uint32_t nb, uint32_t nc,
                            const Vec3& length) {
        for (uint32_t b = 0; b < nb; ++b) {
            for (uint32_t c = 0; c < nc; ++c) {
                const Vec3 from = first + static_cast<float>(b) * step_b + static_cast<float>(c) * step_c;
                segment(out, at(from), at(from + length), color);
            }
        }
    };
    // Lines start one step in from the corner. With counts 4, 4, 0 and spacing 1, the X family has
    // three lines at y = -1, 0 and 1, each 4 long, and the Z family has nine of zero length.
    family(corner + dy + dz, dy, dz, ny, nz, static_cast<float>(cx) * dx);
    family(corner + dz + dx, dz, dx, nz, nx, static_cast<float>(cy) * dy);
    family(corner + dx + dy, dx, dy, nx, ny, static_cast<float>(cz) * dz);
}

}  // namespace

void GizmosCommands::draw_sphere(Point position, float radius, Color color) {
    primitives.push_back({Sphere{radius}, kIdentity, position, color});
}
// The shape stores half extents, so a size of 2, 4, 6 becomes 1, 2, 3 on either side of the
// centre.
void GizmosCommands::draw_cuboid(Point size, Point position, Rotation rotation, Color color) {
    primitives.push_back({Cuboid{{0.5f * size[0], 0.5f * size[1], 0.5f * size[2]}}, rotation, position, color});
}
// primitive_lines builds cylinders and capsules along Y; the quarter turn makes them stand along
// the caller's Z.
void GizmosCommands::draw_cylinder(Point position, Rotation rotation, float half_height, float radius, Color color) {
    primitives.push_back({Cylinder{radius, half_height}, quarter_turn(rotation), position, color});
}
void GizmosCommands::draw_capsule(Point position, Rotation rotation, float half_height, float radius, Color color) {
    primitives.push_back({Capsule{radius, half_height}, quarter_turn(rotation), position, color});
}
void GizmosCommands::draw_rect(Point position, Rotation rotation, float width, float height, Color color) {
    primitives.push_back({Rectangle{width, height}, rotation, position, color});
}
// Must match the loops in grid, as draw_grid relies on it to refuse a grid before any line is
// made. Counts 4, 4, 0 give 3 + 3 + 9 = 15, zero-length lines included.
uint64_t grid_line_count(const std::array<uint32_t, 3>& counts) {
    const uint64_t nx = interior_lines(counts[0]), ny = interior_lines(counts[1]), nz = interior_lines(counts[2]);
    // Each product fits in 64 bits; their sum is held at the largest value.
    uint64_t total = 0;
    for (const uint64_t product : {ny * nz, nz * nx, nx * ny}) {
        // Compares with the room left before adding, so the sum cannot wrap to a small number and
        // slip under the limit.
        total = product > UINT64_MAX - total ? UINT64_MAX : total + product;
    }
    return total;
}

void GizmosCommands::draw_grid(uint32_t x, uint32_t y, uint32_t z, Point spacing, Point position, Rotation rotation,
                               Color color) {
    // A grid over the limit is dropped without a message; one that has exactly kMaxGridLines is
    // still queued.
    if (grid_line_count({x, y, z}) > kMaxGridLines) return;
    primitives.push_back({Grid{{x, y, z}, spacing}, rotation, position, color});
}
// Rays, lines and arrows hold world points, and primitive_lines ignores the item's own rotation
// and position for them.
void GizmosCommands::draw_ray(Point start, Point vector, Color color) {
    primitives.push_back({Ray{start, vector}, kIdentity, {0.0f, 0.0f, 0.0f}, color});
}
void GizmosCommands::draw_line(Point start, Point end, Color color) {
    primitives.push_back({Line{start, end}, kIdentity, {0.0f, 0.0f, 0.0f}, color});
}
void GizmosCommands::draw_arrow(Point start, Point end, Color color) {
    primitives.push_back({Arrow{start, end}, kIdentity, {0.0f, 0.0f, 0.0f}, color});
}
// The axes carry their own rotation and position. The white passed here is not used, as each axis
// has a fixed colour.
void GizmosCommands::draw_axes(Point position, Rotation rotation, float length) {
    primitives.push_back({Axes{length, rotation, position}, kIdentity, {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 1.0f}});
}
void GizmosCommands::set_line_width(float width) {
    // Infinite widths are brought to an end of the range as well. NaN goes round the clamp, which
    // needs values that can be ordered.
    if (!std::isnan(width)) width = std::clamp(width, 0.0f, kMaxLineWidth);
    queue(GizmosSettingsCommand::Setting::LineWidth, width);
}

// Only the primitives go into the world, since flush sends the settings as commands of their own.
// draw_gizmos does not empty the resource, so the same shapes are drawn again until another set is
// applied.
void GizmosCommands::apply(ServiceWorld& world) {
    GizmosCommands carried;
    carried.primitives = std::move(primitives);
    world.insert_resource(std::move(carried));
}

void GizmosSettingsCommand::apply(ServiceWorld& world) {
    using S = Setting;
    // Line width lives in a different resource from the other settings, so it is handled first and
    // does not need GizmosSettings. An absent store is ignored, but a store without its default
    // group is fatal.
    if (setting == S::LineWidth) {
        auto* store = world.resource_mut<render_toolkit::GizmoConfigStore>();
        if (store == nullptr) return;
        const auto group = store->groups.find(render_toolkit::GizmoConfigStore::kDefaultGroup);
        if (group == store->groups.end()) velor_utils::fatal(kNoDefaultGroup);
        group->second.line_width = std::get<float>(value);
        return;
    }
    auto* settings = world.resource_mut<dazoduda::gizmos::GizmosSettings>();
    if (settings == nullptr) return;
    // The value must hold the type its setting expects, as std::get throws on a mismatch. Collider
    // settings write the dynamic and static fields together.
    switch (setting) {
        case S::DrawColliders:
            settings->draw_dynamic_colliders = settings->draw_static_colliders = std::get<bool>(value);
            break;
        case S::DrawConvexColliders: settings->draw_convex_hulls = std::get<bool>(value); break;
        case S::DrawJoints: settings->draw_joints = std::get<bool>(value); break;
        case S::DrawSites: settings->draw_sites = std::get<bool>(value); break;
        case S::ColliderColor:
            settings->dynamic_collider_color = settings->static_collider_color = std::get<std::array<float, 3>>(value);
            break;
        case S::JointColor: settings->joint_color = std::get<Color>(value); break;
        case S::JointSize: settings->joint_size = std::get<float>(value); break;
        // Already handled above; listed so that the switch names this setting too.
        case S::LineWidth: break;
    }
}

// Settings go out ahead of the primitives, each group in the order it was queued.
void GizmosSyncSystem::flush(framework::state::ClientStateRegistry& states, std::vector<command::SyncCommandBox>& out) {
    auto& queued = states.required<GizmosCommands>();
    for (GizmosSettingsCommand& setting : queued.settings) {
        out.push_back(std::make_unique<GizmosSettingsCommand>(std::move(setting)));
    }
    queued.settings.clear();
    // Sent even when nothing was drawn, because an empty set is what takes the last shapes off the
    // screen.
    auto command = std::make_unique<GizmosCommands>();
    command->primitives = std::move(queued.primitives);
    // A moved-from vector has no promised content, so it is set back to empty for the next round.
    queued.primitives = {};
    out.push_back(std::move(command));
}

// Appends to out without clearing it, so the caller can gather many items in one list.
void primitive_lines(const GizmoDrawItem& item, std::vector<GizmoLine>& out) {
    const Placed at{quat(item.rotation).rotation_matrix(), vec(item.position)};
    const Color& color = item.color;
    std::visit(
        [&](const auto& shape) {
            using T = std::decay_t<decltype(shape)>;
            if constexpr (std::is_same_v<T, Sphere>) {
                circle(out, at, 1, 2, shape.radius, 0.0f, 0, color);
                circle(out, at, 0, 2, shape.radius, 0.0f, 1, color);
                circle(out, at, 0, 1, shape.radius, 0.0f, 2, color);
            } else if constexpr (std::is_same_v<T, Cuboid>) {
                const Point& h = shape.half_extents;
                // The three low bits of i choose the sign on X, Y and Z: corner 0 is all negative,
                // corner 5 is positive on X and Z.
                const auto corner = [&](int i) {
                    return at(Vec3{{(i & 1) ? h[0] : -h[0], (i & 2) ? h[1] : -h[1], (i & 4) ? h[2] : -h[2]}});
                };
                for (int i = 0; i < 8; ++i) {
                    for (int bit : {1, 2, 4}) {
                        // An edge joins two corners that differ in one bit and is drawn only from
                        // the one where it is clear. Corner 0 starts three edges and corner 7
                        // none, 12 in all.
                        if ((i & bit) == 0) segment(out, corner(i), corner(i | bit), color);
                    }
                }
            } else if constexpr (std::is_same_v<T, Cylinder> || std::is_same_v<T, Capsule>) {
                const float radius = shape.radius;
                float half = 0.0f;
                if constexpr (std::is_same_v<T, Cylinder>) {
                    half = shape.half_height;
                } else {
                    half = shape.half_length;
                }
                circle(out, at, 0, 2, radius, half, 1, color);
                circle(out, at, 0, 2, radius, -half, 1, color);
                for (int k = 0; k < 4; ++k) {
                    Vec3 side = Vec3::zero();
                    // For k from 0 to 3 the side lines stand at +X, -X, +Z and -Z.
                    side[k < 2 ? 0 : 2] = (k % 2 == 0 ? radius : -radius);
                    segment(out, at(side + Vec3{{0.0f, half, 0.0f}}), at(side - Vec3{{0.0f, half, 0.0f}}), color);
                }
                if constexpr (std::is_same_v<T, Capsule>) {
                    // Each end gets two full upright circles, whose inner halves lie within the
                    // body. With radius 1 and half length 2 the capsule reaches from -3 to 3 along
                    // Y.
                    circle(out, at, 0, 1, radius, half, 1, color);
                    circle(out, at, 1, 2, radius, half, 1, color);
                    circle(out, at, 0, 1, radius, -half, 1, color);
                    circle(out, at, 1, 2, radius, -half, 1, color);
                }
            } else if constexpr (std::is_same_v<T, Rectangle>) {
                const float w = 0.5f * shape.width, h = 0.5f * shape.height;
                const Vec3 c[4] = {at(Vec3{{-w, h, 0.0f}}), at(Vec3{{w, h, 0.0f}}), at(Vec3{{w, -h, 0.0f}}),
                                   at(Vec3{{-w, -h, 0.0f}})};
                for (int i = 0; i < 4; ++i) segment(out, c[i], c[(i + 1) % 4], color);
            } else if constexpr (std::is_same_v<T, Grid>) {
                grid(out, at, shape, color);
            } else if constexpr (std::is_same_v<T, Ray>) {
                // The vector's length is kept, so the ray ends at start plus vector.
                segment(out, vec(shape.start), vec(shape.start) + vec(shape.vector), color);
            } else if constexpr (std::is_same_v<T, Line>) {
                segment(out, vec(shape.start), vec(shape.end), color);
            } else if constexpr (std::is_same_v<T, Arrow>) {
                arrow(out, vec(shape.start), vec(shape.end), color);
            } else if constexpr (std::is_same_v<T, Axes>) {
                const Placed axes{quat(shape.rotation).rotation_matrix(), vec(shape.position)};
                // Given in linear light like other item colours. The green is converted here so
                // that draw_gizmos turns it back into 0.5019608.
                const Color colors[3] = {{1.0f, 0.0f, 0.0f, 1.0f},
                                         {0.0f, srgb_to_linear(0.5019608f), 0.0f, 1.0f},
                                         {0.0f, 0.0f, 1.0f, 1.0f}};
                for (size_t a = 0; a < 3; ++a) {
                    arrow(out, axes(Vec3::zero()), axes(shape.length * Vec3::unit(a)), colors[a]);
                }
            }
        },
        item.shape);
}

void draw_gizmos(ServiceWorld& world) {
    const auto* commands = world.resource<GizmosCommands>();
    if (commands == nullptr) velor_utils::fatal(kCommandsMissing);
    auto* frame = world.resource_mut<render_toolkit::Gizmos>();
    if (frame == nullptr) velor_utils::fatal(kGizmoParamsInvalid);
    std::vector<GizmoLine>& lines = world.init_resource<FrameLines>().lines;
    // Empties the list but keeps its capacity, so a frame of similar size need not allocate again.
    lines.clear();
    for (const GizmoDrawItem& item : commands->primitives) primitive_lines(item, lines);
    // The framework's gizmos take sRGB colours.
    for (const GizmoLine& line : lines) {
        // Alpha is not a light value and passes through unconverted.
        frame->line({line.from, line.to,
                     {linear_to_srgb(line.color[0]), linear_to_srgb(line.color[1]), linear_to_srgb(line.color[2]),
                      line.color[3]}});
    }
}

}  // namespace velor_render::gizmos
