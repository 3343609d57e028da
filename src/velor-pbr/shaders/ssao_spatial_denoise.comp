#version 450
#extension GL_GOOGLE_include_directive : require
// A 3 x 3 edge-preserving filter of the noisy visibility: neighbours weigh
// what both pixels' edge weights say of their shared border (diagonals
// through either direct neighbour, times 0.425), the centre 1.2.
#include "ssao_common.glsl"

layout(local_size_x = 8, local_size_y = 8) in;

layout(set = 0, binding = 0) uniform sampler2D ambient_occlusion_noisy;
layout(set = 0, binding = 1) uniform usampler2D depth_differences;
layout(set = 0, binding = 2, SSAO_FORMAT) uniform writeonly image2D ambient_occlusion;

ivec2 clamped(ivec2 p) { return clamp(p, ivec2(0), ivec2(viewport.target_size) - 1); }
vec4 edges(ivec2 p) { return unpackUnorm4x8(texelFetch(depth_differences, clamped(p), 0).r); }
float visibility(ivec2 p) { return texelFetch(ambient_occlusion_noisy, clamped(p), 0).r; }

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy) + even_origin();
    // x left, y right, z top, w bottom.
    vec4 c = edges(p);
    vec4 left = edges(p - ivec2(1, 0));
    vec4 right = edges(p + ivec2(1, 0));
    vec4 top = edges(p - ivec2(0, 1));
    vec4 bottom = edges(p + ivec2(0, 1));
    float wl = c.x * left.y;
    float wr = c.y * right.x;
    float wt = c.z * top.w;
    float wb = c.w * bottom.z;
    float wtl = 0.425 * (wt * top.x + wl * left.z);
    float wtr = 0.425 * (wt * top.y + wr * right.z);
    float wbl = 0.425 * (wb * bottom.x + wl * left.w);
    float wbr = 0.425 * (wb * bottom.y + wr * right.w);
    float sum = 1.2 * visibility(p) + wl * visibility(p - ivec2(1, 0)) + wr * visibility(p + ivec2(1, 0)) +
                wt * visibility(p - ivec2(0, 1)) + wb * visibility(p + ivec2(0, 1)) +
                wtl * visibility(p + ivec2(-1, -1)) + wtr * visibility(p + ivec2(1, -1)) +
                wbl * visibility(p + ivec2(-1, 1)) + wbr * visibility(p + ivec2(1, 1));
    float weight = 1.2 + wl + wr + wt + wb + wtl + wtr + wbl + wbr;
    imageStore(ambient_occlusion, p, vec4(sum / weight));
}
