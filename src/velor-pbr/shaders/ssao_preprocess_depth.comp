#version 450
#extension GL_GOOGLE_include_directive : require
// The ambient-occlusion depth chain: level 0 a copy of the depth prepass,
// levels 1 to 4 each texel a depth-aware weighted average of four finer ones
// (an outlier far behind the nearest of the four weighs nothing). One
// workgroup turns a 16 x 16 block of level 0 into 8 x 8, 4 x 4, 2 x 2 and
// one texel of the coarser levels through shared memory.
#include "ssao_common.glsl"

layout(local_size_x = 8, local_size_y = 8) in;

layout(set = 0, binding = 0) uniform sampler2D input_depth;
layout(set = 0, binding = 1, SSAO_FORMAT) uniform writeonly image2D preprocessed_depth_mip0;
layout(set = 0, binding = 2, SSAO_FORMAT) uniform writeonly image2D preprocessed_depth_mip1;
layout(set = 0, binding = 3, SSAO_FORMAT) uniform writeonly image2D preprocessed_depth_mip2;
layout(set = 0, binding = 4, SSAO_FORMAT) uniform writeonly image2D preprocessed_depth_mip3;
layout(set = 0, binding = 5, SSAO_FORMAT) uniform writeonly image2D preprocessed_depth_mip4;

shared float previous_mip_depth[8][8];

float weighted_average(float d0, float d1, float d2, float d3) {
    const float effect_radius = 0.75 * 0.5 * 1.457;
    const float falloff_range = 0.615 * effect_radius;
    const float falloff_start = effect_radius * (1.0 - 0.615);
    const float falloff_multiplier = -1.0 / falloff_range;
    const float falloff_addend = falloff_start / falloff_range + 1.0;
    float m = min(min(d0, d1), min(d2, d3));
    vec4 d = vec4(d0, d1, d2, d3);
    vec4 w = clamp((d - m) * falloff_multiplier + falloff_addend, 0.0, 1.0);
    return dot(w, d) / (w.x + w.y + w.z + w.w);
}

float depth_at(ivec2 p) {
    // Clamped to the edge, as a gather with a clamping sampler reads.
    return texelFetch(input_depth, clamp(p, ivec2(0), ivec2(viewport.target_size) - 1), 0).r;
}

void main() {
    ivec2 l = ivec2(gl_LocalInvocationID.xy);
    ivec2 base = ivec2(gl_GlobalInvocationID.xy) + ivec2(view.viewport.xy) / 2;
    ivec2 q0 = 2 * base;
    float d0 = depth_at(q0);
    float d1 = depth_at(q0 + ivec2(1, 0));
    float d2 = depth_at(q0 + ivec2(0, 1));
    float d3 = depth_at(q0 + ivec2(1, 1));
    imageStore(preprocessed_depth_mip0, q0, vec4(d0));
    imageStore(preprocessed_depth_mip0, q0 + ivec2(1, 0), vec4(d1));
    imageStore(preprocessed_depth_mip0, q0 + ivec2(0, 1), vec4(d2));
    imageStore(preprocessed_depth_mip0, q0 + ivec2(1, 1), vec4(d3));
    float level = weighted_average(d0, d1, d2, d3);
    imageStore(preprocessed_depth_mip1, base, vec4(level));
    previous_mip_depth[l.x][l.y] = level;
    barrier();
    // Each writer below overwrites only its own slot, which no other invocation reads in that step.
    if ((l.x & 1) == 0 && (l.y & 1) == 0) {
        level = weighted_average(previous_mip_depth[l.x][l.y], previous_mip_depth[l.x + 1][l.y],
                                 previous_mip_depth[l.x][l.y + 1], previous_mip_depth[l.x + 1][l.y + 1]);
        imageStore(preprocessed_depth_mip2, base / 2, vec4(level));
        previous_mip_depth[l.x][l.y] = level;
    }
    barrier();
    if ((l.x & 3) == 0 && (l.y & 3) == 0) {
        level = weighted_average(previous_mip_depth[l.x][l.y], previous_mip_depth[l.x + 2][l.y],
                                 previous_mip_depth[l.x][l.y + 2], previous_mip_depth[l.x + 2][l.y + 2]);
        imageStore(preprocessed_depth_mip3, base / 4, vec4(level));
        previous_mip_depth[l.x][l.y] = level;
    }
    barrier();
    if (l.x == 0 && l.y == 0) {
        level = weighted_average(previous_mip_depth[0][0], previous_mip_depth[4][0], previous_mip_depth[0][4],
                                 previous_mip_depth[4][4]);
        imageStore(preprocessed_depth_mip4, base / 8, vec4(level));
    }
}
