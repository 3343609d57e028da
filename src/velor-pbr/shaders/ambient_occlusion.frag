#version 450
// Visibility-bitmask ambient occlusion over the deferred path's G-buffer:
// per pixel SLICE_COUNT screen-space slices, SAMPLES_PER_SLICE_SIDE samples
// each way along a slice; every sample's front face and its back face a
// thickness behind occlude a range of the slice's 2 x samples sectors.
layout(location = 0) in vec2 uv;
layout(location = 0) out float out_visibility;

layout(set = 0, binding = 0) uniform sampler2D gbuffer_base;
layout(set = 0, binding = 1) uniform sampler2D gbuffer_normal;
layout(set = 0, binding = 2) uniform sampler2D gbuffer_position;

layout(push_constant) uniform Occlusion {
    mat4 world_to_view;
    vec4 params;  // projection x scale, radius, thickness, near plane
} occlusion;

const float PI = 3.14159265358979;
const uint SECTORS = 2u * SAMPLES_PER_SLICE_SIDE;

// Position along the Hilbert curve of a 64 x 64 tile: neighbouring pixels get distant noise.
uint hilbert_index(uint row, uint column) {
    uint a = row;
    uint b = column;
    uint index = 0u;
    for (uint level = 32u; level > 0u; level >>= 1u) {
        uint ra = (a & level) != 0u ? 1u : 0u;
        uint rb = (b & level) != 0u ? 1u : 0u;
        index += level * level * ((3u * ra) ^ rb);
        if (rb == 0u) {
            if (ra == 1u) {
                a = 63u - a;
                b = 63u - b;
            }
            uint t = a;
            a = b;
            b = t;
        }
    }
    return index;
}

// The sectors between the horizons of a sample's front and back faces.
uint sectors(vec3 delta, vec3 V, float n, float direction) {
    vec3 back = delta - V * occlusion.params.z;
    float front_angle = acos(clamp(dot(normalize(delta), V), -1.0, 1.0));
    float back_angle = acos(clamp(dot(normalize(back), V), -1.0, 1.0));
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
    ivec2 size = textureSize(gbuffer_base, 0);
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    if (texelFetch(gbuffer_base, pixel, 0).a == 0.0) {
        out_visibility = 1.0;
        return;
    }
    vec3 P = (occlusion.world_to_view * vec4(texelFetch(gbuffer_position, pixel, 0).xyz, 1.0)).xyz;
    // The pixel lifted by 0.00001 of reversed depth (near / distance), so that
    // samples on its own plane fall just below its horizon.
    float near = occlusion.params.w;
    P *= near / (near - 0.00001 * P.z);
    vec3 N = mat3(occlusion.world_to_view) * texelFetch(gbuffer_normal, pixel, 0).xyz;
    vec3 V = normalize(-P);
    uint index = hilbert_index(uint(pixel.y) % 64u, uint(pixel.x) % 64u);
    vec2 noise = fract(0.5 + float(index) * vec2(0.75487766624669276005, 0.5698402909980532659114));
    float radius = max(occlusion.params.y, 1e-4);
    // The radius as a length in texture coordinates at the pixel's distance.
    float s0 = (-0.5 * radius * occlusion.params.x) / P.z;
    vec2 centre = (vec2(pixel) + 0.5) / vec2(size);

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
        float n = (PI / 2.0 - sgn * acos(cosn)) / PI;
        uint bitmask = 0u;
        // View-space y is up, texture rows run down.
        vec2 step_uv = vec2(omega.x, -omega.y) * s0;
        for (uint j = 0u; j < SAMPLES_PER_SLICE_SIDE; ++j) {
            float jn = fract(noise.y + float(k + j * SAMPLES_PER_SLICE_SIDE) * 0.6180339887498948482);
            float t = (float(j) + jn) / float(SAMPLES_PER_SLICE_SIDE);
            vec2 offset = t * t * step_uv;
            for (int side = 0; side < 2; ++side) {
                float direction = side == 0 ? -1.0 : 1.0;
                ivec2 at = ivec2(floor((centre - direction * offset) * vec2(size)));
                // Off the view, on the pixel itself or on no surface: nothing occludes.
                if (any(lessThan(at, ivec2(0))) || any(greaterThanEqual(at, size)) || at == pixel) continue;
                if (texelFetch(gbuffer_base, at, 0).a == 0.0) continue;
                vec3 Ps = (occlusion.world_to_view * vec4(texelFetch(gbuffer_position, at, 0).xyz, 1.0)).xyz;
                bitmask |= sectors(Ps - P, V, n, direction);
            }
        }
        occluded += uint(bitCount(bitmask));
    }
    float visibility = 1.0 - float(occluded) / float(SLICE_COUNT * SECTORS);
    out_visibility = clamp(visibility, 0.03, 1.0);
}
