#version 450
#extension GL_GOOGLE_include_directive : require
// The depth pyramid: each texel of level k holds the largest (nearest) depth
// of its 2^k x 2^k block of level 0. The first dispatch copies the viewport's
// depth into level 0 (zero beyond it, so no stale depth survives a resize)
// and reduces levels 1 to 4 through shared memory; the second
// (HIERARCHICAL_DEPTH_ADDITIONAL) reduces level 4 into levels 5 and 6.
#include "ssgi_common.glsl"

layout(local_size_x = 8, local_size_y = 8) in;

#ifdef USE_R16FLOAT
#define HI_Z_FORMAT r16f
#else
#define HI_Z_FORMAT r32f
#endif

shared float cell[8][8];

float max4(float a, float b, float c, float d) { return max(max(a, b), max(c, d)); }

#ifndef HIERARCHICAL_DEPTH_ADDITIONAL
layout(set = 0, binding = 0) uniform sampler2D raw_depth;
layout(set = 0, binding = 1, HI_Z_FORMAT) uniform writeonly image2D hi_z_mip0;
layout(set = 0, binding = 2, HI_Z_FORMAT) uniform writeonly image2D hi_z_mip1;
layout(set = 0, binding = 3, HI_Z_FORMAT) uniform writeonly image2D hi_z_mip2;
layout(set = 0, binding = 4, HI_Z_FORMAT) uniform writeonly image2D hi_z_mip3;
layout(set = 0, binding = 5, HI_Z_FORMAT) uniform writeonly image2D hi_z_mip4;

float depth_at(ivec2 p) { return in_viewport(p) ? texelFetch(raw_depth, p, 0).r : 0.0; }

void main() {
    ivec2 g = ivec2(gl_GlobalInvocationID.xy);
    ivec2 l = ivec2(gl_LocalInvocationID.xy);
    ivec2 p0 = 2 * g;
    float d0 = depth_at(p0);
    float d1 = depth_at(p0 + ivec2(1, 0));
    float d2 = depth_at(p0 + ivec2(0, 1));
    float d3 = depth_at(p0 + ivec2(1, 1));
    imageStore(hi_z_mip0, p0, vec4(d0));
    imageStore(hi_z_mip0, p0 + ivec2(1, 0), vec4(d1));
    imageStore(hi_z_mip0, p0 + ivec2(0, 1), vec4(d2));
    imageStore(hi_z_mip0, p0 + ivec2(1, 1), vec4(d3));
    float m = max4(d0, d1, d2, d3);
    imageStore(hi_z_mip1, g, vec4(m));
    cell[l.y][l.x] = m;
    barrier();
    // Each writer below overwrites only its own slot, which no other invocation reads in that step.
    if ((l.x & 1) == 0 && (l.y & 1) == 0) {
        m = max4(cell[l.y][l.x], cell[l.y][l.x + 1], cell[l.y + 1][l.x], cell[l.y + 1][l.x + 1]);
        imageStore(hi_z_mip2, g / 2, vec4(m));
        cell[l.y][l.x] = m;
    }
    barrier();
    if ((l.x & 3) == 0 && (l.y & 3) == 0) {
        m = max4(cell[l.y][l.x], cell[l.y][l.x + 2], cell[l.y + 2][l.x], cell[l.y + 2][l.x + 2]);
        imageStore(hi_z_mip3, g / 4, vec4(m));
        cell[l.y][l.x] = m;
    }
    barrier();
    if (l.x == 0 && l.y == 0) {
        m = max4(cell[0][0], cell[0][4], cell[4][0], cell[4][4]);
        imageStore(hi_z_mip4, g / 8, vec4(m));
    }
}
#else
layout(set = 0, binding = 0) uniform sampler2D hi_z;  // level 4 only
layout(set = 0, binding = 1, HI_Z_FORMAT) uniform writeonly image2D hi_z_mip5;
layout(set = 0, binding = 2, HI_Z_FORMAT) uniform writeonly image2D hi_z_mip6;

void main() {
    ivec2 b = ivec2(gl_GlobalInvocationID.xy);
    ivec2 l = ivec2(gl_LocalInvocationID.xy);
    cell[l.y][l.x] = all(lessThan(b, textureSize(hi_z, 0))) ? texelFetch(hi_z, b, 0).r : 0.0;
    barrier();
    if ((l.x & 1) == 0 && (l.y & 1) == 0) {
        float m = max4(cell[l.y][l.x], cell[l.y][l.x + 1], cell[l.y + 1][l.x], cell[l.y + 1][l.x + 1]);
        if (all(lessThan(b / 2, imageSize(hi_z_mip5)))) imageStore(hi_z_mip5, b / 2, vec4(m));
        cell[l.y][l.x] = m;
    }
    barrier();
    if ((l.x & 3) == 0 && (l.y & 3) == 0) {
        float m = max4(cell[l.y][l.x], cell[l.y][l.x + 2], cell[l.y + 2][l.x], cell[l.y + 2][l.x + 2]);
        if (all(lessThan(b / 4, imageSize(hi_z_mip6)))) imageStore(hi_z_mip6, b / 4, vec4(m));
    }
}
#endif
