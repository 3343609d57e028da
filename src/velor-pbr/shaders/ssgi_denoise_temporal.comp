#version 450
#extension GL_GOOGLE_include_directive : require
// This frame's result blended with the history where the history still
// shows the same surface: the pixel moved back by the surface's motion
// (where its point was a frame ago, through the previous camera), rejected
// outside the view or where the depth there differs by more than 2 % (at
// least 0.01), clamped into mean ± deviation of the 3 x 3 neighbourhood, and
// weighted by 0.5 for a still pixel, falling to 0 at a motion of half the
// viewport. The alpha passes through unblended.
#include "ssgi_common.glsl"

layout(local_size_x = 64) in;

// The motion vectors: the world position of each pixel's surface point a frame ago.
layout(set = 0, binding = 0) uniform sampler2D previous_position;
layout(set = 0, binding = 1) uniform sampler2D raw_depth;
layout(set = 0, binding = 2) uniform sampler2D radiance_tex;       // this frame's
layout(set = 0, binding = 3) uniform sampler2D prev_radiance_tex;  // the history
layout(set = 0, binding = 4) readonly buffer TileList { uint denoise_tile_list[]; };
layout(set = 0, binding = 5) uniform sampler2D surface_tags_tex;
layout(set = 0, binding = 6, COLOR_FORMAT) uniform writeonly image2D combine_radiance_tex;
layout(set = 0, binding = 7) readonly buffer RayCounters { uint ray_counters[]; };
layout(set = 0, binding = 8) uniform sampler2D prev_depth;  // last frame's depth pyramid

vec4 finite_or_zero(vec4 v) { return is_finite(v) ? v : vec4(0.0); }

void main() {
    uint g = group_index_of(gl_WorkGroupID, gl_NumWorkGroups);
    if (g >= ray_counters[1]) return;
    uint i = gl_LocalInvocationIndex;
    ivec2 p = unpack_packed_coord(denoise_tile_list[g]) + ivec2(int(i % 8u), int(i / 8u));
    if (!in_viewport(p)) return;
    if (((uint(texelFetch(surface_tags_tex, p, 0).r) >> 8) & CHAIN_TAG) == 0u) return;
    float depth = texelFetch(raw_depth, p, 0).r;
    if (depth <= 0.0) {
        imageStore(combine_radiance_tex, p, vec4(0.0));
        return;
    }
    vec2 uv = pixel_uv(p);
    // The surface's own motion and the camera's: where this surface point was seen last frame.
    vec4 clip = ssgi.prev_world_to_clip * vec4(texelFetch(previous_position, p, 0).xyz, 1.0);
    vec2 previous_uv = clip.w > 1e-6 ? ndc_to_uv(clip.xy / clip.w) : vec2(-1.0);
    vec2 velocity = uv - previous_uv;

    ivec2 high = ivec2(ssgi.viewport_size.xy) - 1;
    vec4 mean = vec4(0.0);
    vec4 mean_square = vec4(0.0);
    for (int y = -1; y <= 1; ++y) {
        for (int x = -1; x <= 1; ++x) {
            vec4 v = finite_or_zero(texelFetch(radiance_tex, clamp(p + ivec2(x, y), ivec2(0), high), 0));
            mean += v;
            mean_square += v * v;
        }
    }
    mean /= 9.0;
    vec4 deviation = sqrt(max(vec4(0.0), mean_square / 9.0 - mean * mean));
    vec4 c = texelFetch(radiance_tex, p, 0);
    vec4 low = min(mean - deviation, c);
    vec4 top = max(mean + deviation, c);

    previous_uv = uv - velocity;
    if (!is_finite(previous_uv) || any(lessThan(previous_uv, vec2(0.0))) ||
        any(greaterThanEqual(previous_uv, vec2(1.0)))) {
        imageStore(combine_radiance_tex, p, c);
        return;
    }
    ivec2 h = ivec2(previous_uv * ssgi.viewport_size.xy);
    float previous_depth = texelFetch(prev_depth, h, 0).r;
    if (previous_depth <= 0.0) {
        imageStore(combine_radiance_tex, p, c);
        return;
    }
    float dp = linear_eye_depth(previous_depth);
    float dc = linear_eye_depth(depth);
    if (abs(dc - dp) > max(0.01, 0.02 * max(dp, dc))) {
        imageStore(combine_radiance_tex, p, c);
        return;
    }
    vec4 history = texelFetch(prev_radiance_tex, h, 0);
    if (!is_finite(history)) {
        imageStore(combine_radiance_tex, p, c);
        return;
    }
    history = clamp(history, low, top);
    float blend = clamp(0.5 * (1.0 - 2.0 * length(velocity)), 0.0, 1.0);
    imageStore(combine_radiance_tex, p, vec4(c.rgb + (history.rgb - c.rgb) * blend, c.a));
}
