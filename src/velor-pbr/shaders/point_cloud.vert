#version 450
// Screen-facing squares of a fixed size in pixels, one instance per point.
struct PointCloudPoint {
    vec4 position_size;  // xyz in the cloud's frame, w: diameter in pixels
    vec4 color;
};

layout(set = 0, binding = 0) readonly buffer Points { PointCloudPoint points[]; };

layout(push_constant) uniform PointCloudDraw {
    mat4 clip_from_local;
    vec4 viewport;  // a pixel's side at unit depth, unused, width, height in pixels
} draw;

layout(location = 0) out vec2 quad_uv;
layout(location = 1) out vec4 color;

const vec2 kCorners[6] = vec2[](vec2(-1, -1), vec2(1, -1), vec2(1, 1), vec2(-1, -1), vec2(1, 1), vec2(-1, 1));

void main() {
    const PointCloudPoint point = points[gl_InstanceIndex];
    const vec4 center = draw.clip_from_local * vec4(point.position_size.xyz, 1.0);
    const vec2 viewport_size = max(draw.viewport.zw, vec2(1.0));
    const vec2 corner = kCorners[gl_VertexIndex];
    const vec2 pixel_to_clip = 2.0 / viewport_size;
    gl_Position = center + vec4(corner * (point.position_size.w * 0.5) * pixel_to_clip * center.w, 0.0, 0.0);
    // The depth is the front of a ball of the disc's size: a surface the point
    // lies on does not cut its disc, a body in front of it hides it. Reversed
    // depth of an infinite far plane: clip z is the near distance, w the
    // distance along the view; a ball reaching past the near plane keeps the
    // point's own depth.
    const float radius = point.position_size.w * 0.5 * draw.viewport.x * center.w;
    const float front = center.w - radius;
    if (front > center.z) gl_Position.z = center.z * center.w / front;
    quad_uv = corner;
    color = point.color;
}
