#version 450
#extension GL_GOOGLE_include_directive : require
// Visibility-bitmask ambient occlusion: per pixel SLICE_COUNT screen-space
// slices rotated by Hilbert-curve noise, SAMPLES_PER_SLICE_SIDE samples each
// way along a slice read from the depth chain at a level that grows with
// their distance; every sample's front face and its back face a thickness
// behind mark the sectors between their horizons as occluded. Also writes the
// four edge weights the spatial denoiser keeps edges sharp with.
#include "ssao_common.glsl"

layout(local_size_x = 8, local_size_y = 8) in;

layout(set = 0, binding = 0) uniform sampler2D preprocessed_depth;  // linear, nearest between levels
layout(set = 0, binding = 1) uniform sampler2D normals;             // world-space normals of the G-buffer
layout(set = 0, binding = 2) uniform usampler2D hilbert_index_lut;
layout(set = 0, binding = 3, SSAO_FORMAT) uniform writeonly image2D ambient_occlusion;
layout(set = 0, binding = 4, r32ui) uniform writeonly uimage2D depth_differences;
layout(set = 0, binding = 5) uniform Globals { uint frame_count; } globals;
layout(set = 0, binding = 6) uniform SsaoSettings {
    float radius;
    float thickness;
} settings;

const float PI = 3.14159265358979;
const float HALF_PI = 1.57079632679490;
const uint SECTORS = 2u * SAMPLES_PER_SLICE_SIDE;

float fast_acos(float x) {
    float a = abs(x);
    float r = (-0.156583 * a + HALF_PI) * sqrt(max(1.0 - a, 0.0));
    return x >= 0.0 ? r : PI - r;
}

vec3 reconstruct(vec2 viewport_uv, float depth) {
    vec4 p = view.clip_to_view * vec4(2.0 * viewport_uv.x - 1.0, 1.0 - 2.0 * viewport_uv.y, depth, 1.0);
    return p.xyz / p.w;
}

float depth_at(ivec2 p) {
    return texelFetch(preprocessed_depth, clamp(p, ivec2(0), ivec2(viewport.target_size) - 1), 0).r;
}

// Edge weights towards left, right, top and bottom: 1 on the same surface, 0 across an edge.
vec4 neighbouring_depth_differences(ivec2 p, float d) {
    vec4 e = vec4(depth_at(p - ivec2(1, 0)), depth_at(p + ivec2(1, 0)), depth_at(p - ivec2(0, 1)),
                  depth_at(p + ivec2(0, 1))) - d;
    float slope_lr = (e.y - e.x) * 0.5;
    float slope_tb = (e.w - e.z) * 0.5;
    vec4 along = e + vec4(slope_lr, -slope_lr, slope_tb, -slope_tb);
    e = min(abs(e), abs(along));
    return clamp(1.25 - e / (d * 0.011), 0.0, 1.0);
}

// The sectors between the horizons of a sample's front and back faces.
uint sectors(vec3 delta, vec3 V, float n, float direction) {
    vec3 back = delta - V * settings.thickness;
    float front_angle = fast_acos(clamp(dot(normalize(delta), V), -1.0, 1.0));
    float back_angle = fast_acos(clamp(dot(normalize(back), V), -1.0, 1.0));
    float hf = clamp(n - direction * front_angle / PI, 0.0, 1.0);
    float hb = clamp(n - direction * back_angle / PI, 0.0, 1.0);
    float lo = direction >= 0.0 ? hb : hf;
    float hi = direction >= 0.0 ? hf : hb;
    uint start = uint(lo * float(SECTORS));
    float span = ceil((hi - lo) * float(SECTORS));
    uint count = span > 0.0 ? uint(span) : 0u;
    if (start >= 32u || count == 0u) return 0u;
    count = min(count, 32u - start);
    uint bits = count >= 32u ? 0xffffffffu : ((1u << count) - 1u);
    return bits << start;
}

void main() {
    ivec2 g = ivec2(gl_GlobalInvocationID.xy);
    ivec2 p = g + even_origin();
    vec2 uv = (vec2(p) + 0.5) / viewport.target_size;
    vec2 viewport_uv = (vec2(g) + 0.5) / viewport.viewport_size;
    vec2 ratio = viewport.viewport_size / viewport.target_size;
    vec2 offset = view.viewport.xy / viewport.target_size;

    float d = depth_at(p);
    if (d <= 0.0) {
        // Nothing drawn here: no surface to occlude and no edge to keep.
        imageStore(depth_differences, p, uvec4(0u));
        imageStore(ambient_occlusion, p, vec4(1.0));
        return;
    }
    imageStore(depth_differences, p, uvec4(packUnorm4x8(neighbouring_depth_differences(p, d))));

    vec3 P = reconstruct(viewport_uv, d + 0.00001);
    vec3 N = mat3(view.world_to_view) * textureLod(normals, uv, 0.0).xyz;
    vec3 V = normalize(-P);
    uint index = texelFetch(hilbert_index_lut, ivec2(p.x % 64, p.y % 64), 0).r;
#ifdef TEMPORAL_JITTER
    index += 288u * (globals.frame_count % 64u);
#endif
    vec2 noise = fract(0.5 + float(index) * vec2(0.75487766624669276005, 0.5698402909980532659114));
    float radius = max(settings.radius, 0.0001);
    float s0 = (-0.5 * radius * view.view_to_clip_x) / P.z;

    uint occluded = 0u;
    for (uint k = 0u; k < SLICE_COUNT; ++k) {
        float phi = (PI / float(SLICE_COUNT)) * (float(k) + noise.x);
        vec2 omega = vec2(cos(phi), sin(phi));
        vec3 d3 = vec3(omega, 0.0);
        vec3 q = d3 - dot(d3, V) * V;
        vec3 a = cross(d3, V);
        vec3 Np = N - a * dot(N, a);
        float length_np = max(length(Np), 1e-8);
        float sgn = sign(dot(q, Np));
        float cosn = clamp(dot(Np, V) / length_np, 0.0, 1.0);
        float n = (HALF_PI - sgn * fast_acos(cosn)) / PI;
        uint bitmask = 0u;
        // View-space y is up, texture rows run down.
        vec2 step_uv = vec2(omega.x, -omega.y) * s0;
        for (uint j = 0u; j < SAMPLES_PER_SLICE_SIDE; ++j) {
            float jn = fract(noise.y + float(k + j * SAMPLES_PER_SLICE_SIDE) * 0.6180339887498948482);
            float t = (float(j) + jn) / float(SAMPLES_PER_SLICE_SIDE);
            vec2 o2 = t * t * step_uv;
            float level = clamp(log2(length(o2 * viewport.viewport_size)) - 3.3, 0.0, 5.0);
            for (int side = 0; side < 2; ++side) {
                float direction = side == 0 ? -1.0 : 1.0;
                vec2 at = side == 0 ? uv + o2 : uv - o2;
                float sample_depth = textureLod(preprocessed_depth, at, level).r;
                // No surface there (the sky lies at infinity): nothing occludes.
                if (sample_depth <= 0.0) continue;
                if (any(lessThan(at, vec2(0.0))) || any(greaterThan(at, vec2(1.0)))) continue;
                vec3 Ps = reconstruct((at - offset) / ratio, sample_depth);
                bitmask |= sectors(Ps - P, V, n, direction);
            }
        }
        occluded += uint(bitCount(bitmask));
    }
    float visibility = 1.0 - float(occluded) / float(SLICE_COUNT * SECTORS);
    imageStore(ambient_occlusion, p, vec4(clamp(visibility, 0.03, 1.0)));
}
