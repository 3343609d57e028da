#version 450
#extension GL_GOOGLE_include_directive : require
// Screen-space mirror reflections of the deferred path: from each smooth
// surface the reflected view ray is marched through the G-buffer's
// positions; where it first passes behind a surface by less than THICKNESS
// the lit colour there, weighted by the surface's Fresnel term, is added to
// its own. Rays that leave the view or find nothing add nothing.
#include "view.glsl"

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 out_color;

layout(set = 1, binding = 0) uniform sampler2D gbuffer_base;
layout(set = 1, binding = 1) uniform sampler2D gbuffer_normal;
layout(set = 1, binding = 2) uniform sampler2D gbuffer_position;
layout(set = 1, binding = 3) uniform sampler2D gbuffer_emissive;
layout(set = 1, binding = 4) uniform usampler2D gbuffer_lighting;
layout(set = 2, binding = 0) uniform sampler2D lit;

void main() {
    ivec2 size = textureSize(gbuffer_base, 0);
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    vec4 own = texelFetch(lit, pixel, 0);
    vec4 base = texelFetch(gbuffer_base, pixel, 0);
    vec4 position_roughness = texelFetch(gbuffer_position, pixel, 0);
    out_color = own;
    if (base.a == 0.0 || texelFetch(gbuffer_lighting, pixel, 0).y != 0u ||
        position_roughness.w > MAX_ROUGHNESS) return;

    vec4 normal_metallic = texelFetch(gbuffer_normal, pixel, 0);
    vec3 P = position_roughness.xyz;
    vec3 N = normalize(normal_metallic.xyz);
    vec3 V = normalize(view.camera_position.xyz - P);
    vec3 R = reflect(-V, N);
    float reflectance = texelFetch(gbuffer_emissive, pixel, 0).w;
    vec3 f0 = mix(vec3(0.16 * reflectance * reflectance), base.rgb, normal_metallic.w);
    vec3 fresnel = f0 + (1.0 - f0) * pow(1.0 - clamp(dot(N, V), 0.0, 1.0), 5.0);
    vec3 forward = view.camera_forward.xyz;

    for (uint i = 1u; i <= STEPS; ++i) {
        vec3 Q = P + R * (MAX_DISTANCE * float(i) / float(STEPS));
        vec4 clip = view.view_projection * vec4(Q, 1.0);
        if (clip.w <= 1e-6) break;
        vec2 at_uv = vec2(0.5 + 0.5 * clip.x / clip.w, 0.5 - 0.5 * clip.y / clip.w);
        if (any(lessThan(at_uv, vec2(0.0))) || any(greaterThanEqual(at_uv, vec2(1.0)))) break;
        ivec2 at = ivec2(at_uv * vec2(size));
        // Only a surface the ray meets from its front (unlit ones have no normal): a grazing ray
        // stays clear of its own plane.
        if (at == pixel || texelFetch(gbuffer_base, at, 0).a == 0.0 ||
            dot(texelFetch(gbuffer_normal, at, 0).xyz, R) > 0.0) continue;
        float surface = dot(texelFetch(gbuffer_position, at, 0).xyz - view.camera_position.xyz, forward);
        float ray = dot(Q - view.camera_position.xyz, forward);
        if (ray > surface && ray - surface < THICKNESS) {
            vec3 reflected = texelFetch(lit, at, 0).rgb * fresnel;
            // Non-finite radiance adds nothing.
            if (all(lessThan(abs(reflected), vec3(65504.0)))) out_color.rgb += reflected * base.a;
            break;
        }
    }
}
