#version 450
#extension GL_GOOGLE_include_directive : require
// Last frame's lit image moved to this frame: each surface pixel takes the
// radiance where its world position was seen through the previous camera;
// positions outside that view or behind it, and the background, get zero.
#include "ssgi_common.glsl"

layout(local_size_x = 8, local_size_y = 8) in;

layout(set = 0, binding = 0) uniform sampler2D raw_depth;
layout(set = 0, binding = 1) uniform sampler2D prev_radiance_tex;
layout(set = 0, binding = 2, COLOR_FORMAT) uniform writeonly image2D radiance_tex;

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (!in_viewport(p)) return;
    float depth = texelFetch(raw_depth, p, 0).r;
    vec4 radiance = vec4(0.0);
    if (depth > 0.0) {
        vec4 clip = ssgi.prev_world_to_clip * vec4(screen_point_to_world(depth, pixel_uv(p)), 1.0);
        vec2 uv = ndc_to_uv(clip.xy / clip.w);
        if (is_finite(clip.w) && clip.w > 1e-6 && is_finite(uv) && all(greaterThanEqual(uv, vec2(0.0))) &&
            all(lessThan(uv, vec2(1.0)))) {
            vec2 target_uv = uv * ssgi.viewport_size.xy * ssgi.target_size.zw;
            radiance = texelFetch(prev_radiance_tex, ivec2(target_uv * ssgi.target_size.xy), 0);
        }
    }
    imageStore(radiance_tex, p, radiance);
}
