#pragma once
// Gizmos: debug shapes a client draws between two synchronisations, redrawn
// by the service in every frame until the next synchronisation replaces
// them, and the switches and styles of the viewer core's own gizmos.

#include <array>
#include <cstdint>
#include <string_view>
#include <variant>
#include <vector>

#include "velor_render/command.hpp"
#include "velor_render/framework/system.hpp"
#include "korvane_math/vec.hpp"

namespace velor_render::gizmos {

using Color = std::array<float, 4>;
using Point = std::array<float, 3>;
using Rotation = std::array<float, 4>;  // x, y, z, w
inline constexpr float kMaxLineWidth = 50.0f;
inline constexpr std::string_view kGizmoParamsInvalid = "gizmos drawing system params should be valid";
inline constexpr std::string_view kCommandsMissing = "Resource not found: velor_render::gizmos::GizmosCommands";
inline constexpr std::string_view kNoDefaultGroup = "the default gizmo group is missing";
// The most segments one grid may draw: the service builds every segment of
// the frame's gizmos on its thread, and counts of a million made trillions.
inline constexpr uint64_t kMaxGridLines = 1'000'000;
inline constexpr std::string_view kGridTooLarge =
    "a grid of {} x {} x {} cells draws {} lines, more than the {} a grid may draw";

struct Sphere { float radius; };
struct Cuboid { Point half_extents; };
struct Cylinder { float radius, half_height; };
struct Capsule { float radius, half_length; };
struct Rectangle { float width, height; };
struct Grid { std::array<uint32_t, 3> counts; Point spacing; };
// The segments a grid of these counts draws: per axis, one per interior
// line of the other two (at least one).
uint64_t grid_line_count(const std::array<uint32_t, 3>& counts);
struct Ray { Point start, vector; };
struct Line { Point start, end; };
struct Arrow { Point start, end; };
struct Axes { float length; Rotation rotation; Point position; };
using Shape = std::variant<Sphere, Cuboid, Cylinder, Capsule, Rectangle, Grid, Ray, Line, Arrow, Axes>;

struct GizmoDrawItem {
    Shape shape;
    Rotation rotation{0.0f, 0.0f, 0.0f, 1.0f};
    Point position{0.0f, 0.0f, 0.0f};
    Color color{1.0f, 1.0f, 1.0f, 1.0f};
};

struct GizmosSettingsCommand final : command::SyncCommand {
    enum class Setting : uint8_t { DrawColliders, DrawConvexColliders, DrawJoints, DrawSites, ColliderColor, JointColor,
                                   LineWidth, JointSize };
    Setting setting = Setting::LineWidth;
    std::variant<bool, float, std::array<float, 3>, Color> value;

    GizmosSettingsCommand(Setting s, decltype(value) v) : setting(s), value(v) {}
    void apply(ServiceWorld& world) override;
};

class GizmosCommands final : public command::SyncCommand {
public:
    static constexpr std::string_view kTypePath = "velor_render::gizmos::GizmosCommands";

    void draw_sphere(Point position, float radius, Color color);
    void draw_cuboid(Point size, Point position, Rotation rotation, Color color);
    void draw_cylinder(Point position, Rotation rotation, float half_height, float radius, Color color);
    void draw_capsule(Point position, Rotation rotation, float half_height, float radius, Color color);
    void draw_rect(Point position, Rotation rotation, float width, float height, Color color);
    // A grid beyond kMaxGridLines is not queued (callers that take outside
    // counts refuse it with kGridTooLarge first).
    void draw_grid(uint32_t x, uint32_t y, uint32_t z, Point spacing, Point position, Rotation rotation, Color color);
    void draw_ray(Point start, Point vector, Color color);
    void draw_line(Point start, Point end, Color color);
    void draw_arrow(Point start, Point end, Color color);
    void draw_axes(Point position, Rotation rotation, float length);
    void set_draw_collider(bool on) { queue(GizmosSettingsCommand::Setting::DrawColliders, on); }
    void set_draw_convex_collider(bool on) { queue(GizmosSettingsCommand::Setting::DrawConvexColliders, on); }
    void set_draw_joint(bool on) { queue(GizmosSettingsCommand::Setting::DrawJoints, on); }
    void set_draw_site(bool on) { queue(GizmosSettingsCommand::Setting::DrawSites, on); }
    void set_collider_color(float r, float g, float b) {
        queue(GizmosSettingsCommand::Setting::ColliderColor, std::array<float, 3>{r, g, b});
    }
    void set_joint_color(float r, float g, float b, float a) {
        queue(GizmosSettingsCommand::Setting::JointColor, Color{r, g, b, a});
    }
    // Clamped to 0..50; NaN is kept.
    void set_line_width(float width);
    void set_joint_size(float size) { queue(GizmosSettingsCommand::Setting::JointSize, size); }

    // Replaces the service's primitive list.
    void apply(ServiceWorld& world) override;

    std::vector<GizmoDrawItem> primitives;
    std::vector<GizmosSettingsCommand> settings;

private:
    void queue(GizmosSettingsCommand::Setting s, decltype(GizmosSettingsCommand::value) v) { settings.emplace_back(s, v); }
};

class GizmosSyncSystem final : public framework::system::ClientSystem {
public:
    static constexpr std::string_view kTypePath = "velor_render::gizmos::GizmosSyncSystem";
    void flush(framework::state::ClientStateRegistry& states, std::vector<command::SyncCommandBox>& out) override;
};

// One line of a primitive, in world units, linear colour.
struct GizmoLine {
    korvane_math::Vec3 from;
    korvane_math::Vec3 to;
    Color color;
};

// This frame's debug lines (the viewer core's gizmo lines, drawn over the
// system camera) of the current primitive list, which stays for the next frame.
void draw_gizmos(ServiceWorld& world);
// The lines of one primitive, appended.
void primitive_lines(const GizmoDrawItem& item, std::vector<GizmoLine>& out);

}  // namespace velor_render::gizmos
