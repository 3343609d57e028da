#version 450
#extension GL_GOOGLE_include_directive : require
// One face of one level of the glossy reflection cube: the intermediate prefiltered
// for the level's roughness by 256 GGX importance samples, each read from the
// level whose texels match its solid angle (never finer than the level
// written). Near-mirror roughness copies the intermediate along the texel.
#define COMPUTE_PATH
#include "env_prefilter_utils.glsl"

layout(local_size_x = 8, local_size_y = 8) in;

layout(set = 0, binding = 0) uniform samplerCube intermediate;
layout(set = 0, binding = 1, rgba16f) uniform writeonly image2D dst_flat;

const uint SAMPLE_COUNT = 256u;
const float INVT_PI = 0.31830988618379;
const float MIRROR_ALPHA = 0.01;

void main() {
    const uvec2 p = gl_GlobalInvocationID.xy;
    if (p.x >= convolution.face_size || p.y >= convolution.face_size) return;
    const vec3 n = face_uv_to_direction(convolution.face_index, (vec2(p) + 0.5) / float(convolution.face_size));
    const float c = clamp(convolution.roughness, 0.089, 1.0);  // the renderer's perceptual roughness to alpha
    const float alpha = c * c;
    if (alpha < MIRROR_ALPHA) {
        imageStore(dst_flat, ivec2(p), vec4(textureLod(intermediate, n, 0.0).rgb, 1.0));
        return;
    }
    const mat3 tbn = generate_tbn(n);
    const float source_side = float(convolution.src_face_size);
    const float texel_solid_angle = 4.0 * PI / (6.0 * source_side * source_side);
    const float k = alpha / 2.0;  // Smith-GGX shadowing; n . v = 1 since v = n
    vec3 sum = vec3(0.0);
    float weight = 0.0;
    for (uint i = 0u; i < SAMPLE_COUNT; ++i) {
        const vec2 xi = hammersley_2d(i, SAMPLE_COUNT);
        const float phi = 2.0 * PI * xi.x;
        const float cos2 = (1.0 - xi.y) / (1.0 + (alpha * alpha - 1.0) * xi.y);
        const float cos_theta = sqrt(cos2);
        const float sin_theta = sqrt(1.0 - cos2);
        const vec3 h = normalize(tbn * vec3(sin_theta * cos(phi), sin_theta * sin(phi), cos_theta));
        const vec3 l = reflect(-n, h);
        const float n_dot_l = dot(n, l);
        if (!(n_dot_l > 0.0)) continue;
        const float a = cos_theta * alpha;
        const float kd = alpha / (1.0 - cos2 + a * a);
        const float pdf = kd * kd * INVT_PI / 4.0;
        const float sample_solid_angle = 1.0 / (float(SAMPLE_COUNT) * pdf + 0.01);
        const float level = max(0.5 * log2(sample_solid_angle / texel_solid_angle), float(convolution.mip_level));
        const float g = n_dot_l / (n_dot_l * (1.0 - k) + k) * (1.0 / (1.0 - k + k));
        sum += textureLod(intermediate, l, level).rgb * n_dot_l * g;
        weight += n_dot_l * g;
    }
    imageStore(dst_flat, ivec2(p), vec4(weight > 0.0 ? sum / weight : vec3(0.0), 1.0));
}
