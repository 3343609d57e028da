#version 450
#extension GL_GOOGLE_include_directive : require
// What the deferred path's surfaces gather from the lit image, added to
// their own colour: mirror reflections (REFLECTIONS) and one bounce of
// diffuse light (INDIRECT). Rays are marched through the G-buffer's
// positions; a ray hits where it first passes less than its thickness
// behind a surface it meets from the front, and takes the lit colour there.
// Rays that leave the view or meet only the background bring nothing.
#include "view.glsl"

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 out_color;

layout(set = 1, binding = 0) uniform sampler2D gbuffer_base;
layout(set = 1, binding = 1) uniform sampler2D gbuffer_normal;
layout(set = 1, binding = 2) uniform sampler2D gbuffer_position;
layout(set = 1, binding = 3) uniform sampler2D gbuffer_emissive;
layout(set = 1, binding = 4) uniform usampler2D gbuffer_lighting;
layout(set = 2, binding = 0) uniform sampler2D lit;

const float PI = 3.14159265358979;

// The lit colour the ray from P along unit D meets within `reach`, or none.
bool march(ivec2 pixel, vec3 P, vec3 D, float reach, uint steps, float thickness, out vec3 radiance) {
    ivec2 size = textureSize(gbuffer_base, 0);
    vec3 forward = view.camera_forward.xyz;
    for (uint i = 1u; i <= steps; ++i) {
        vec3 Q = P + D * (reach * float(i) / float(steps));
        vec4 clip = view.view_projection * vec4(Q, 1.0);
        if (clip.w <= 1e-6) return false;
        vec2 at_uv = vec2(0.5 + 0.5 * clip.x / clip.w, 0.5 - 0.5 * clip.y / clip.w);
        if (any(lessThan(at_uv, vec2(0.0))) || any(greaterThanEqual(at_uv, vec2(1.0)))) return false;
        ivec2 at = ivec2(at_uv * vec2(size));
        // Only a surface the ray meets from its front (unlit ones have no normal): a grazing
        // ray stays clear of its own plane.
        if (at == pixel || texelFetch(gbuffer_base, at, 0).a == 0.0 ||
            dot(texelFetch(gbuffer_normal, at, 0).xyz, D) > 0.0) continue;
        float surface = dot(texelFetch(gbuffer_position, at, 0).xyz - view.camera_position.xyz, forward);
        float ray = dot(Q - view.camera_position.xyz, forward);
        if (ray > surface && ray - surface < thickness) {
            radiance = texelFetch(lit, at, 0).rgb;
            // Non-finite radiance brings nothing.
            if (!all(lessThan(abs(radiance), vec3(65504.0)))) radiance = vec3(0.0);
            return true;
        }
    }
    return false;
}

void main() {
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    vec4 base = texelFetch(gbuffer_base, pixel, 0);
    out_color = texelFetch(lit, pixel, 0);
    if (base.a == 0.0 || texelFetch(gbuffer_lighting, pixel, 0).y != 0u) return;
    vec4 normal_metallic = texelFetch(gbuffer_normal, pixel, 0);
    vec4 position_roughness = texelFetch(gbuffer_position, pixel, 0);
    vec3 P = position_roughness.xyz;
    vec3 N = normalize(normal_metallic.xyz);
    vec3 V = normalize(view.camera_position.xyz - P);
    vec3 radiance;
#ifdef REFLECTIONS
    if (position_roughness.w <= MAX_ROUGHNESS) {
        float reflectance = texelFetch(gbuffer_emissive, pixel, 0).w;
        vec3 f0 = mix(vec3(0.16 * reflectance * reflectance), base.rgb, normal_metallic.w);
        vec3 fresnel = f0 + (1.0 - f0) * pow(1.0 - clamp(dot(N, V), 0.0, 1.0), 5.0);
        if (march(pixel, P, reflect(-V, N), REFLECTION_DISTANCE, REFLECTION_STEPS, REFLECTION_THICKNESS, radiance))
            out_color.rgb += min(radiance * fresnel, vec3(PI)) * base.a;
    }
#endif
#ifdef INDIRECT
    // Cosine-weighted directions over the hemisphere, fixed: irradiance is pi times their mean radiance.
    vec3 T = normalize(abs(N.z) < 0.9 ? cross(N, vec3(0.0, 0.0, 1.0)) : cross(N, vec3(1.0, 0.0, 0.0)));
    vec3 B = cross(N, T);
    vec3 gathered = vec3(0.0);
    for (uint k = 0u; k < INDIRECT_DIRECTIONS; ++k) {
        float u = (float(k) + 0.5) / float(INDIRECT_DIRECTIONS);
        float phi = 2.39996323 * float(k);
        float s = sqrt(u);
        vec3 D = normalize(s * (cos(phi) * T + sin(phi) * B) + sqrt(1.0 - u) * N);
        if (march(pixel, P, D, INDIRECT_DISTANCE, INDIRECT_STEPS, INDIRECT_THICKNESS, radiance)) gathered += radiance;
    }
    vec3 irradiance = min(PI * gathered / float(INDIRECT_DIRECTIONS), vec3(PI));
    // Diffuse surfaces only: metals reflect, they do not scatter.
    out_color.rgb += INDIRECT_INTENSITY * irradiance / PI * base.rgb * (1.0 - normal_metallic.w) * base.a;
#endif
}
