#version 450
#extension GL_GOOGLE_include_directive : require
// The deferred path's lighting: the standard material's light over the
// surface record the G-buffer pass wrote, into the HDR target. Pixels no
// surface covers stay transparent, as in the forward pass, and so do those
// whose material asked for another lighting pass than this one.
#include "view.glsl"
#ifdef SCREEN_SPACE_GI
// Screen-space reflections and diffuse light, 1 - the reflections' coverage
// in alpha, added by the camera's intensity; the lit colour with them, at
// any intensity, goes to a second target for the next frame.
layout(set = 3, binding = 0) uniform sampler2D screen_space_light;
layout(set = 3, binding = 1) uniform ScreenSpaceLightSettings {
    uvec4 counts;  // resolution scale, rays, steps, thickness
    float intensity;
} screen_space;
layout(location = 1) out vec4 out_radiance;
#endif
#include "pbr_functions.glsl"
#include "pbr_lighting.glsl"
#include "ssao_utils.glsl"

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 out_color;

layout(set = 1, binding = 0) uniform sampler2D gbuffer_base;
layout(set = 1, binding = 1) uniform sampler2D gbuffer_normal;
layout(set = 1, binding = 2) uniform sampler2D gbuffer_position;
layout(set = 1, binding = 3) uniform sampler2D gbuffer_emissive;
layout(set = 1, binding = 4) uniform usampler2D gbuffer_lighting;
// Visibility per pixel (the screen-space light's with it), or one texel of 1 for views without ambient occlusion.
layout(set = 2, binding = 0) uniform sampler2D ambient_occlusion;

// The lighting pass id every deferred view lights; 0 is no surface.
const uint LIGHTING_PASS_ID = 1u;

void main() {
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    // y: unlit in bit 0, the first light of the surface's mask in bits 1..20, its probe in 21..23, its pass id above.
    uvec2 lighting = texelFetch(gbuffer_lighting, pixel, 0).xy;
    if ((lighting.y >> 24u) != LIGHTING_PASS_ID) discard;
    vec4 base = texelFetch(gbuffer_base, pixel, 0);
    if (base.a == 0.0) {
        out_color = vec4(0.0);
#ifdef SCREEN_SPACE_GI
        out_radiance = vec4(0.0);
#endif
        return;
    }
    vec4 normal_metallic = texelFetch(gbuffer_normal, pixel, 0);
    vec4 position_roughness = texelFetch(gbuffer_position, pixel, 0);
    vec4 emissive_reflectance = texelFetch(gbuffer_emissive, pixel, 0);
    bool unlit = (lighting.y & 1u) != 0u;
    vec3 color = emissive_reflectance.rgb + base.rgb * float(unlit);
#ifdef SCREEN_SPACE_GI
    vec4 gathered = vec4(0.0);
#endif
    if (!unlit) {
        vec3 position = position_roughness.xyz;
        vec3 N = normal_metallic.xyz;
        vec3 V = normalize(view.camera_position.xyz - position);
        vec2 at = (vec2(pixel) + 0.5) / vec2(textureSize(gbuffer_base, 0));
        float visibility = texture(ambient_occlusion, at).r;
        float perceptual_roughness = clamp(position_roughness.w, 0.089, 1.0);
        float NoV = max(dot(N, V), 0.0001);
        // What the specular light keeps: of the visibility, and with screen-space light of what its
        // reflections left uncovered (they stand in for the rest).
        float specular_visibility = visibility;
#ifdef SCREEN_SPACE_GI
        gathered = texelFetch(screen_space_light, pixel, 0);
        // Metals take no occlusion; the coverage counts at an intensity above 0 only.
        visibility = normal_metallic.w > 0.0 ? 1.0 : visibility;
        specular_visibility = visibility * mix(1.0, gathered.a, step(1e-30, screen_space.intensity));
#endif
        vec3 diffuse_occlusion = min(vec3(1.0), ssao_multibounce(visibility, base.rgb));
        float specular_occlusion =
            ssao_specular_occlusion(NoV, specular_visibility, perceptual_roughness * perceptual_roughness);
        color += shade(position, N, V, base.rgb, normal_metallic.w, perceptual_roughness, emissive_reflectance.w,
                       (lighting.y >> 1u) & 0xfffffu, lighting.x, (lighting.y >> 21u) & 7u, diffuse_occlusion,
                       specular_occlusion, vec3(1.0), 1.0);
    }
#ifdef SCREEN_SPACE_GI
    out_radiance = vec4((color + gathered.rgb) * base.a, base.a);
    color += gathered.rgb * screen_space.intensity;
#endif
    out_color = vec4(apply_fog(color, position_roughness.xyz) * base.a, base.a);
}
