#version 450
#extension GL_GOOGLE_include_directive : require
// One face of the diffuse irradiance cube: the mean of 256 cosine-weighted
// samples of the intermediate's 16 x 16 level about each texel's direction
// (the pdf, the cosine and 1 / pi cancel).
#define COMPUTE_PATH
#include "env_prefilter_utils.glsl"

layout(local_size_x = 8, local_size_y = 8) in;

layout(set = 0, binding = 0) uniform samplerCube intermediate;
layout(set = 0, binding = 1, rgba16f) uniform writeonly image2D dst_flat;

const uint SAMPLE_COUNT = 256u;
const float SOURCE_LEVEL = 4.0;

void main() {
    const uvec2 p = gl_GlobalInvocationID.xy;
    if (p.x >= convolution.face_size || p.y >= convolution.face_size) return;
    const vec3 n = face_uv_to_direction(convolution.face_index, (vec2(p) + 0.5) / float(convolution.face_size));
    const mat3 tbn = generate_tbn(n);
    vec3 sum = vec3(0.0);
    for (uint i = 0u; i < SAMPLE_COUNT; ++i) {
        const vec2 xi = hammersley_2d(i, SAMPLE_COUNT);
        const float phi = 2.0 * PI * xi.x;
        const float cos_theta = sqrt(1.0 - xi.y);
        const float sin_theta = sqrt(1.0 - cos_theta * cos_theta);
        const vec3 local = normalize(vec3(sin_theta * cos(phi), sin_theta * sin(phi), cos_theta));
        sum += textureLod(intermediate, tbn * local, SOURCE_LEVEL).rgb;
    }
    imageStore(dst_flat, ivec2(p), vec4(sum / float(SAMPLE_COUNT), 1.0));
}
