#version 450
#extension GL_GOOGLE_include_directive : require
// The chain's results for the lighting pass: diffuse light times the
// diffuse colour plus the reflections times the environment response of
// the surface, with 1 - the reflection
// coverage in alpha; and the diffuse visibility (1 on metals and surfaces
// the chain does not serve, 0 on the background).
#include "ssgi_common.glsl"

layout(local_size_x = 8, local_size_y = 8) in;

layout(set = 0, binding = 0) uniform sampler2D depths;
layout(set = 0, binding = 1) uniform sampler2D normals;
layout(set = 0, binding = 2) uniform sampler2D irradiance_tex;
layout(set = 0, binding = 3) uniform sampler2D radiance_tex;
layout(set = 0, binding = 4) uniform sampler2D gbuffer_base;      // linear base colour, alpha
layout(set = 0, binding = 5) uniform sampler2D gbuffer_normal;    // shading normal, metallic
layout(set = 0, binding = 6) uniform sampler2D gbuffer_position;  // world position, perceptual roughness
layout(set = 0, binding = 7) uniform sampler2D gbuffer_emissive;  // emissive, reflectance
layout(set = 0, binding = 8, rgba16f) uniform writeonly image2D ssgi_out;
layout(set = 0, binding = 9, r16f) uniform writeonly image2D ssao_out;

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (!in_viewport(p)) return;
    if (texelFetch(depths, p, 0).r <= 0.0) {
        imageStore(ssgi_out, p, vec4(0.0));
        imageStore(ssao_out, p, vec4(0.0));
        return;
    }
    vec4 packed_normal = texelFetch(normals, p, 0);
    if (uint(packed_normal.a) == 0u) {
        // Unlit: the lighting pass adds nothing to it.
        imageStore(ssgi_out, p, vec4(0.0, 0.0, 0.0, 1.0));
        imageStore(ssao_out, p, vec4(1.0));
        return;
    }
    vec3 base = texelFetch(gbuffer_base, p, 0).rgb;
    float metallic = clamp(texelFetch(gbuffer_normal, p, 0).w, 0.0, 1.0);
    vec4 position_roughness = texelFetch(gbuffer_position, p, 0);
    float reflectance = texelFetch(gbuffer_emissive, p, 0).w;
    vec4 E = texelFetch(irradiance_tex, p, 0);
    vec4 Rf = texelFetch(radiance_tex, p, 0);
    vec3 N = packed_normal.xyz * 2.0 - 1.0;
    vec3 V = ssgi.view_to_clip[3][3] == 1.0
                 ? normalize(vec3(ssgi.world_to_clip[0][2], ssgi.world_to_clip[1][2], ssgi.world_to_clip[2][2]))
                 : normalize(ssgi.camera_position.xyz - position_roughness.xyz);
    float NoV = max(dot(N, V), 0.0001);
    float alpha = square(clamp(position_roughness.w, MIN_PERCEPTUAL_ROUGHNESS, 1.0));
    vec3 f0 = vec3(0.16 * reflectance * reflectance * (1.0 - metallic)) + base * metallic;
    vec4 r = alpha * vec4(-1.0, -0.0275, -0.572, 0.022) + vec4(1.0, 0.0425, 1.04, -0.04);
    float a = min(r.x * r.x, exp2(-9.28 * NoV)) * r.x + r.y;
    vec2 response = vec2(-1.04 * a + r.z, 1.04 * a + r.w);
    vec3 light = E.rgb * (1.0 - metallic) * base + Rf.rgb * (f0 * response.x + response.y);
    if (!is_finite(light)) light = vec3(0.0);
    imageStore(ssgi_out, p, vec4(light, 1.0 - clamp(Rf.a, 0.0, 1.0)));
    imageStore(ssao_out, p, vec4(1.0 - metallic > 0.0 ? E.a : 1.0));
}
