#version 450
#extension GL_GOOGLE_include_directive : require
// One direction of a separable cross-bilateral blur over the tagged pixels
// of the listed tiles: taps k = 1 .. range / 2 at k x radius on both sides,
// weighted by a Gaussian of the tap index, the depth difference and the
// normals' likeness, skipping creases (normal cosine below 0.5) and other
// chains' pixels. Reflections keep their coverage in alpha.
#include "ssgi_common.glsl"

layout(local_size_x = 64) in;

layout(set = 0, binding = 0) uniform sampler2D normals;
layout(set = 0, binding = 1) uniform sampler2D hi_z_depth;
layout(set = 0, binding = 2) uniform sampler2D noise_radiance_tex;
layout(set = 0, binding = 3) readonly buffer TileList { uint denoise_tile_list[]; };
layout(set = 0, binding = 4, COLOR_FORMAT) uniform writeonly image2D radiance_tex;
layout(set = 0, binding = 5) readonly buffer RayCounters { uint ray_counters[]; };

layout(push_constant) uniform DenoiseParams {
    ivec2 radius;
    int range;
} params;

bool valid(ivec2 q, out float linear_depth, out vec4 value, out vec3 normal) {
    vec4 n = texelFetch(normals, q, 0);
    float d = texelFetch(hi_z_depth, q, 0).r;
    value = texelFetch(noise_radiance_tex, q, 0);
    normal = n.xyz * 2.0 - 1.0;
    linear_depth = d > 0.0 ? linear_eye_depth(d) : 0.0;
    return (uint(n.a) & CHAIN_TAG) != 0u && d > 0.0 && is_finite(linear_depth) && is_finite(value);
}

void main() {
    uint g = group_index_of(gl_WorkGroupID, gl_NumWorkGroups);
    if (g >= ray_counters[1]) return;
    uint i = gl_LocalInvocationIndex;
    ivec2 p = unpack_packed_coord(denoise_tile_list[g]) + ivec2(int(i % 8u), int(i / 8u));
    if (!in_viewport(p)) return;
    vec4 X = texelFetch(noise_radiance_tex, p, 0);
    if (texelFetch(hi_z_depth, p, 0).r <= 0.0) {
        imageStore(radiance_tex, p, X);
        return;
    }
    if ((uint(texelFetch(normals, p, 0).a) & CHAIN_TAG) == 0u) return;
    float Dc;
    vec4 centre;
    vec3 Nc;
    if (!valid(p, Dc, centre, Nc)) {
        imageStore(radiance_tex, p, vec4(0.0));
        return;
    }
    vec4 sum = X;
    float weight = 1.0;
    float sigma = float(params.range) * 0.1;
    float falloff = 1.0 / (2.0 * sigma * sigma);
    ivec2 high = ivec2(ssgi.viewport_size.xy) - 1;
    for (int side = -1; side <= 1; side += 2) {
        for (int k = 1; k <= params.range / 2; ++k) {
            ivec2 q = clamp(p + side * k * params.radius, ivec2(0), high);
            float Dq;
            vec4 value;
            vec3 Nq;
            if (!valid(q, Dq, value, Nq)) continue;
            float c = max(dot(Nc, Nq), 0.0);
            if (c < 0.5) continue;
            float w = exp2(-float(k * k) * falloff - abs(Dc - Dq) - 4.0 * (1.0 - c));
            sum += value * w;
            weight += w;
        }
    }
    vec4 result = sum / weight;
#ifdef INDIRECT_RAY
    imageStore(radiance_tex, p, result);
#else
    imageStore(radiance_tex, p, vec4(result.rgb, X.a));
#endif
}
