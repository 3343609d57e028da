/*
 * Draws gizmo shapes as wire lines straight into a finished RGBA image. draw_gizmo_overlay makes
 * one Projector from the camera and one Pen on the image, then breaks arrows, cuboids and spheres
 * into 3-D lines. Each goes through line, which cuts it at the near plane and projects it, and
 * then through Pen::segment, which clips it to the image and stamps small squares along it. There
 * is no depth test, so gizmos cover the scene and later shapes cover earlier ones. The pen's
 * travelled distance carries the dot and dash pattern from one segment to the next until the
 * caller resets it.
 */
#include "render_toolkit/app/gizmo_overlay.hpp"

#include <algorithm>
#include <cmath>

namespace render_toolkit::app {

namespace {

struct Projector {
    Vec3 eye;
    Quat inverse;
    float near;
    float focal;  // pixels per unit at depth 1
    float cx, cy;

    // In view space the camera looks along -z with y up.
    Vec3 to_view(const Vec3& p) const { return rotate(inverse, p - eye); }
};

// Writes through a reference, so the image must outlive the pen.
struct Pen {
    velor_pbr::RenderedImage& image;
    float width;
    GizmoConfig config;
    float travelled = 0.0f;  // pixels along the current shape, for the pattern

    bool inked() const {
        const float w = std::max(width, 1.0f);
        switch (config.line_style.kind) {
            case GizmoLineStyle::Kind::Solid:
                return true;
            case GizmoLineStyle::Kind::Dotted:
                // With width 2 the period is 4 pixels: 2 drawn, 2 left out.
                return std::fmod(travelled, 2.0f * w) < w;
            case GizmoLineStyle::Kind::Dashed: {
                const float on = std::max(config.line_style.line_scale, 0.0f) * w;
                const float period = on + std::max(config.line_style.gap_scale, 0.0f) * w;
                // Two zero scales give a period of 0, which fmod cannot take, so the line is drawn
                // solid. Otherwise a dash is at least one pixel long. Width 2, line scale 3 and
                // gap scale 2 draw 6 pixels of every 10.
                return period <= 0.0f || std::fmod(travelled, period) < std::max(on, 1.0f);
            }
        }
        return true;
    }

    void stamp(float x, float y, const std::array<float, 4>& srgba) {
        const float half = 0.5f * std::max(width, 1.0f);
        // The square is half-open and cut to the image: width 3 at x = 10 covers columns 9 to 11,
        // width 1 at x = 10.3 covers only column 10.
        const int x0 = std::max(0, int(std::floor(x - half + 0.5f)));
        const int y0 = std::max(0, int(std::floor(y - half + 0.5f)));
        const int x1 = std::min(int(image.width), int(std::floor(x + half + 0.5f)));
        const int y1 = std::min(int(image.height), int(std::floor(y + half + 0.5f)));
        const float a = std::clamp(srgba[3], 0.0f, 1.0f);
        for (int py = y0; py < y1; ++py) {
            for (int px = x0; px < x1; ++px) {
                uint8_t* p = &image.rgba[(size_t(py) * image.width + size_t(px)) * 4];
                for (int k = 0; k < 3; ++k) {
                    const float c = std::clamp(srgba[size_t(k)], 0.0f, 1.0f) * 255.0f;
                    // Blends the stored sRGB bytes directly, without going through linear light:
                    // white at alpha 0.5 over 0 gives 128.
                    p[k] = uint8_t(std::lround(c * a + float(p[k]) * (1.0f - a)));
                }
                p[3] = 255;
            }
        }
    }

    // A screen segment in steps of at most a pixel, cut to the image (and
    // the pen's reach beyond it) first so that far-off ends cost nothing.
    void segment(float ax, float ay, float bx, float by, const std::array<float, 4>& srgba) {
        const float length = std::hypot(bx - ax, by - ay);
        // An endless or NaN length would spoil travelled and has no valid step count.
        if (!std::isfinite(length)) return;
        const float reach = std::max(width, 1.0f);
        float t0 = 0.0f, t1 = 1.0f;
        const float dx = bx - ax, dy = by - ay;
        // Each image border narrows t0..t1: a negative p means the segment enters there, a
        // positive one that it leaves. From ax = -101 to bx = 99 with reach 1, the left border
        // gives p = -200, q = -100, so t0 = 0.5. With p = 0 the segment runs parallel to the
        // border and q alone decides.
        const auto keep = [&](float p, float q) {  // the part where p * t <= q
            if (p == 0.0f) return q >= 0.0f;
            const float t = q / p;
            if (p < 0.0f)
                t0 = std::max(t0, t);
            else
                t1 = std::min(t1, t);
            return t0 <= t1;
        };
        if (!keep(-dx, ax + reach) || !keep(dx, float(image.width) + reach - ax) || !keep(-dy, ay + reach) ||
            !keep(dy, float(image.height) + reach - ay)) {
            // An unseen segment still advances the pattern, so the next one of the same shape
            // continues in phase.
            travelled += length;
            return;
        }
        travelled += length * t0;
        const float cut = length * (t1 - t0);
        // A cut of 2.5 pixels takes 3 steps and up to 4 stamps, both ends included. Travelled
        // grows only between stamps, so with the clipped parts before and after it adds up to the
        // full length.
        const int steps = std::max(1, int(std::ceil(cut)));
        for (int i = 0; i <= steps; ++i) {
            const float t = t0 + (t1 - t0) * float(i) / float(steps);
            if (inked()) stamp(ax + dx * t, ay + dy * t, srgba);
            if (i < steps) travelled += cut / float(steps);
        }
        travelled += length * (1.0f - t1);
    }
};

void line(const Projector& view, Pen& pen, const Vec3& a, const Vec3& b, const std::array<float, 4>& srgba) {
    Vec3 p = view.to_view(a);
    Vec3 q = view.to_view(b);
    const float limit = -view.near;  // in front: z below it
    if (p[2] > limit && q[2] > limit) return;
    // Keeps the end in front of the near plane in p. The swapped line is walked from that end, and
    // so is its pattern.
    if (p[2] > limit) std::swap(p, q);
    // With near 0.1, p at z = -1.1 and q at z = 0.9, the factor is 1.0 / 2.0 = 0.5. The divisor
    // cannot be zero, as q lies beyond the limit and p does not.
    if (q[2] > limit) q = p + (q - p) * ((limit - p[2]) / (q[2] - p[2]));
    const auto screen = [&](const Vec3& v, float& x, float& y) {
        // After the cut -z is no less than the near distance, up to rounding, so the division
        // keeps its sign. Image y runs downwards, hence the minus for cy.
        x = view.cx + view.focal * v[0] / -v[2];
        y = view.cy - view.focal * v[1] / -v[2];
    };
    float ax, ay, bx, by;
    screen(p, ax, ay);
    screen(q, bx, by);
    pen.segment(ax, ay, bx, by, srgba);
}

Vec3 any_perpendicular(const Vec3& d) {
    // Expects a unit vector. An axis almost parallel to d would give a cross product near zero;
    // once |x| reaches 0.9, |y| is at most about 0.44, so the y axis serves.
    const Vec3 axis = std::abs(d[0]) < 0.9f ? Vec3::unit(0) : Vec3::unit(1);
    return normalized(cross(d, axis));
}

}  // namespace

void draw_gizmo_overlay(velor_pbr::RenderedImage& image, const velor_pbr::Camera& camera, const Gizmos& gizmos,
                        const GizmoConfig& config) {
    if (image.width == 0 || image.height == 0) return;
    const Quat& r = camera.rotation;
    // The conjugate undoes the rotation only for a unit quaternion. The floor on near keeps the
    // projection from dividing by zero. At a height of 720 and a 90 degree fovy the focal length
    // is 360 pixels.
    const Projector view{camera.position,
                         Quat{-r.x, -r.y, -r.z, r.w},
                         std::max(camera.near, 1e-6f),
                         0.5f * float(image.height) / std::tan(0.5f * camera.fovy),
                         0.5f * float(image.width),
                         0.5f * float(image.height)};
    // A width that is not a number (stored as given) draws as the thinnest line.
    Pen pen{image, std::isnan(config.line_width) ? 1.0f : config.line_width, config};
    for (const Line& l : gizmos.lines) {
        pen.travelled = 0.0f;
        line(view, pen, l.start, l.end, l.srgba);
    }
    for (const Arrow& a : gizmos.arrows) {
        pen.travelled = 0.0f;
        line(view, pen, a.start, a.end, a.srgba);
        const Vec3 shaft = a.end - a.start;
        const float length = norm(shaft);
        // Without a length there is no direction for the head.
        if (length <= 0.0f) continue;
        const Vec3 d = shaft * (1.0f / length);
        const Vec3 side = any_perpendicular(d) * (0.05f * length);
        const Vec3 back = a.end - d * (0.1f * length);
        // As d is a unit vector at right angles to side, this has the same length as side. For a
        // shaft of length 2 the four head strokes end 0.2 behind the tip and 0.1 off the axis, and
        // they continue the shaft's pattern.
        const Vec3 other = cross(d, side);
        for (const Vec3& s : {side, side * -1.0f, other, other * -1.0f}) line(view, pen, a.end, back + s, a.srgba);
    }
    for (const WireCuboid& c : gizmos.cuboids) {
        // Bits 0, 1 and 2 of the index choose the sign along x, y and z: corner 5 is (+, -, +).
        const auto corner = [&](int i) {
            const Vec3 local{{(i & 1 ? 1.0f : -1.0f) * c.half_extents[0], (i & 2 ? 1.0f : -1.0f) * c.half_extents[1],
                              (i & 4 ? 1.0f : -1.0f) * c.half_extents[2]}};
            return c.center + rotate(c.rotation, local);
        };
        for (int i = 0; i < 8; ++i) {
            for (int bit = 1; bit < 8; bit <<= 1) {
                // Starting only from corners whose bit is clear draws each of the 12 edges once.
                if (i & bit) continue;
                pen.travelled = 0.0f;
                line(view, pen, corner(i), corner(i | bit), c.srgba);
            }
        }
    }
    for (const WireSphere& s : gizmos.spheres) {
        // Fewer than three segments would not enclose an area.
        const uint32_t segments = std::max<uint32_t>(s.segments, 3);
        for (int plane = 0; plane < 3; ++plane) {
            const Vec3 u = rotate(s.rotation, Vec3::unit((plane + 1) % 3)) * s.radius;
            const Vec3 v = rotate(s.rotation, Vec3::unit((plane + 2) % 3)) * s.radius;
            // Reset per circle, not per segment, so the pattern runs on around it.
            pen.travelled = 0.0f;
            for (uint32_t i = 0; i < segments; ++i) {
                const float a0 = 6.2831853f * float(i) / float(segments);
                const float a1 = 6.2831853f * float(i + 1) / float(segments);
                line(view, pen, s.center + u * std::cos(a0) + v * std::sin(a0),
                     s.center + u * std::cos(a1) + v * std::sin(a1), s.srgba);
            }
        }
    }
}

}  // namespace render_toolkit::app
