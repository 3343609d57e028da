#version 450
#extension GL_GOOGLE_include_directive : require
// The standard material, lit by the view's lights and ambient term, into
// the HDR target (alpha marks covered pixels for the tone-mapping pass).
#include "view.glsl"
#include "pbr_functions.glsl"
#include "pbr_lighting.glsl"

// The material's textures sampled with the view's level-of-detail bias.
vec4 material_texture(sampler2D map, vec2 uv) { return texture(map, uv, view.shadow_params.y); }

layout(location = 0) in vec3 world_position;
layout(location = 1) in vec3 world_normal;
layout(location = 2) in vec2 texcoord;
layout(location = 3) in vec4 world_tangent;
#ifdef OIT
// Weighted blended order-independent transparency (McGuire and Bavoil 2013):
// weighted premultiplied colour summed, and the product of (1 - alpha).
layout(location = 0) out vec4 out_accumulated;
layout(location = 1) out float out_revealage;
#elif defined(GBUFFER)
// The deferred path's surface record (deferred_lighting.frag reads it).
layout(location = 0) out vec4 out_base;       // base colour and alpha (0: no surface)
layout(location = 1) out vec4 out_normal;     // shading normal, metallic
layout(location = 2) out vec4 out_position;   // world position, perceptual roughness
layout(location = 3) out vec4 out_emissive;   // emissive, reflectance
// Light mask; unlit (bit 0), light base (bits 1..20), probe (21..23), lighting pass id (24..31).
layout(location = 4) out uvec2 out_lighting;
layout(location = 5) out vec4 out_previous_position;  // the surface's world position a frame ago
layout(location = 5) in vec3 previous_world_position;
#elif defined(MOTION)
// The forward path's motion-vector prepass: the three G-buffer records the
// temporal pass reads (coverage, where the surface is, where it was a frame
// ago), into those same targets.
layout(location = 0) out vec4 out_base;  // alpha 1: a surface
layout(location = 1) out vec4 out_position;
layout(location = 2) out vec4 out_previous_position;
layout(location = 5) in vec3 previous_world_position;
#else
layout(location = 0) out vec4 out_color;
#if defined(TRANSMISSION) && defined(DUAL_SOURCE)
// What lies behind the surface is scaled by this colour as it is blended (Blend::Transmit).
layout(location = 0, index = 1) out vec4 out_transmittance;
#endif
#endif
// The material's flags and the instance's light probe from the vertex stage,
// not from uniforms: lavapipe specialises a shader on the uniforms its
// branches test when that removes enough of it (the probe's cube pair and the
// material's textures do), compiles a new copy on every draw and never frees it.
layout(location = 7) flat in uint material_flags;
#ifndef BATCH
layout(location = 6) flat in uint instance_probe;
#endif
#ifdef BATCH
// The instance's light window and probe from the vertex stage (batch.vert says why).
layout(location = 4) flat in uvec3 batch_draw;
// A batched tile is its world's finished picture: tone-mapped and
// sRGB-encoded here, as the single-camera path's tone-mapping pass and sRGB
// target do, into the unsigned-normalised batch target.
#include "tonemap_operators.glsl"
#endif

#include "material.glsl"
layout(set = 1, binding = 1) uniform sampler2D base_color_texture;
layout(set = 1, binding = 2) uniform sampler2D metallic_roughness_texture;
layout(set = 1, binding = 3) uniform sampler2D emissive_texture;
layout(set = 1, binding = 4) uniform sampler2D normal_texture;
layout(set = 1, binding = 5) uniform sampler2D detail_normal_texture;

// The detail map's bumps on the main map's, both texels as stored (rgb):
// reoriented normal mapping, re-encoded as a texel. The detail's x and y
// scale with `strength`: 0 leaves the main normal's direction.
vec3 blend_detail_normal(vec3 main_texel, vec3 detail_texel, float strength) {
    vec3 t = main_texel * 2.0 - 1.0 + vec3(0.0, 0.0, 1.0);
    vec3 d = detail_texel * 2.0 - 1.0;
    vec3 u = vec3(d.xy * strength, d.z) * vec3(-1.0, -1.0, 1.0);
    vec3 r = t / t.z * dot(t, u) - u;
    return (r + 1.0) * 0.5;
}

// color: premultiplied by its alpha.
void emit(vec4 color) {
#ifdef OIT
    float d = length(view.camera_position.xyz - world_position);
    float weight = color.a * clamp(0.03 / (1e-5 + pow(d / 200.0, 4.0)), 1e-2, 3e3);
    out_accumulated = color * weight;
    out_revealage = color.a;
#elif defined(BATCH)
    vec3 straight = color.a > 0.0 ? color.rgb / color.a : vec3(0.0);
    out_color = vec4(linear_to_srgb(tonemap(max(straight, vec3(0.0)))) * color.a, color.a);
#elif !defined(GBUFFER) && !defined(MOTION)
    out_color = color;
#endif
}

#ifdef GBUFFER
void write_surface(vec4 base_color, vec4 normal_metallic, float perceptual_roughness, vec3 emissive,
                   float reflectance, uvec2 lighting) {
    out_base = base_color;
    out_normal = normal_metallic;
    out_position = vec4(world_position, perceptual_roughness);
    out_emissive = vec4(emissive, reflectance);
    out_lighting = lighting;
    out_previous_position = vec4(previous_world_position, 1.0);
}
#endif

void main() {
    // The winding as the raster sees it, in the tiles as in a single view: a
    // mesh under a mirroring transform comes turned over.
    bool front_facing = gl_FrontFacing;
#ifdef BATCH
    uint light_mask = batch_draw.x;
    uint light_base = batch_draw.y;
    uint probe = batch_draw.z;
#else
    uint light_mask = draw.light_mask;
    uint light_base = draw.light_base;
    uint probe = instance_probe;
#endif
    uint flags = material_flags;
    vec2 uv = mat2(material.uv_linear.xy, material.uv_linear.zw) * texcoord + material.uv_offset.xy;
    vec4 base = material.base_color;
    if ((flags & MATERIAL_BASE_TEXTURE) != 0u) base *= material_texture(base_color_texture, uv);
    if ((flags & MATERIAL_ALPHA_MASK) != 0u) {
        if (base.a < material.params.w) discard;
        base.a = 1.0;
    }
#ifdef MOTION
    // Past the alpha test, as the lit pass that follows draws it.
    out_base = vec4(base.rgb, 1.0);
    out_position = vec4(world_position, 0.0);
    out_previous_position = vec4(previous_world_position, 1.0);
    return;
#endif
    vec3 emissive = material.emissive.rgb;
    if ((flags & MATERIAL_EMISSIVE_TEXTURE) != 0u) emissive *= material_texture(emissive_texture, uv).rgb;
#ifdef GBUFFER
    uint lighting_pass = (material.flags.y & 255u) << 24u;
#endif
    if ((flags & MATERIAL_UNLIT) != 0u) {
#ifdef GBUFFER
        write_surface(base, vec4(0.0), 0.0, emissive, 0.0, uvec2(0u, 1u | lighting_pass));
#else
        emit(vec4(apply_fog(base.rgb + emissive, world_position) * base.a, base.a));
#endif
        return;
    }

    float metallic = material.params.x;
    float perceptual_roughness = material.params.y;
    if ((flags & MATERIAL_METALLIC_ROUGHNESS_TEXTURE) != 0u) {
        vec4 mr = material_texture(metallic_roughness_texture, uv);
        perceptual_roughness *= mr.g;
        metallic *= mr.b;
    }
    // The G-buffer keeps the surface's own value, which tells mirrors (0) from glossy surfaces; lighting clamps it.
    float surface_roughness = clamp(perceptual_roughness, 0.0, 1.0);
    perceptual_roughness = clamp(perceptual_roughness, 0.089, 1.0);
    float reflectance = material.params.z;

    vec3 N = normalize(world_normal);
    if ((flags & MATERIAL_DOUBLE_SIDED) != 0u && !front_facing) N = -N;
    if ((flags & MATERIAL_NORMAL_TEXTURE) != 0u) {
        vec3 T = normalize(world_tangent.xyz - N * dot(N, world_tangent.xyz));
        vec3 B = world_tangent.w * cross(N, T);
        vec3 texel = material_texture(normal_texture, uv).rgb;
        if ((flags & MATERIAL_DETAIL_NORMAL_TEXTURE) != 0u) {
            texel = blend_detail_normal(texel, material_texture(detail_normal_texture, uv * material.detail.xy).rgb,
                                        material.detail.z);
        }
        vec3 n = texel * 2.0 - 1.0;
        if ((flags & MATERIAL_FLIP_NORMAL_GREEN) != 0u) n.y = -n.y;
        N = normalize(mat3(T, B, N) * n);
    }
#ifdef GBUFFER
    write_surface(base, vec4(N, metallic), surface_roughness, emissive, reflectance,
                  uvec2(light_mask, (light_base << 1u) | (probe << 21u) | lighting_pass));
#else
    vec3 V = normalize(view.camera_position.xyz - world_position);
#ifdef TRANSMISSION
    float specular_transmission = clamp(material.transmission.x, 0.0, 1.0);
    float diffuse_transmission = clamp(material.transmission.y, 0.0, 1.0);
    float diffuse_weight = (1.0 - specular_transmission) * (1.0 - diffuse_transmission);
#else
    float diffuse_weight = 1.0;
#endif
    vec3 color = shade(world_position, N, V, base.rgb, metallic, perceptual_roughness, reflectance, light_base, light_mask,
                       probe, vec3(1.0), 1.0, material.specular_tint.rgb, diffuse_weight);
    color += emissive;
#ifdef TRANSMISSION
    color += transmitted_diffuse(world_position, N,
                                 base.rgb * ((1.0 - metallic) * (1.0 - specular_transmission) * diffuse_transmission),
                                 light_base, light_mask, probe);
    // The interface reflects F of the light coming through (Schlick, f0 from the index of refraction).
    float ior = max(material.transmission.z, 1.0);
    float f0 = (ior - 1.0) / (ior + 1.0);
    f0 *= f0;
    float fresnel = f0 + (1.0 - f0) * pow(1.0 - max(dot(N, V), 0.0), 5.0);
    vec3 through = base.rgb * (specular_transmission * (1.0 - metallic) * (1.0 - fresnel));
    // Where the surface is not (its alpha), all comes through.
    through = through * base.a + (1.0 - base.a);
    float opacity = 1.0 - dot(through, vec3(1.0 / 3.0));
    color = apply_fog(color, world_position) * base.a;
#ifdef DUAL_SOURCE
    out_transmittance = vec4(through, 0.0);
#endif
#ifdef BATCH
    out_color = vec4(linear_to_srgb(tonemap(max(color, vec3(0.0)))), opacity);
#else
    // Without a second blend colour, what lies behind comes through grey (premultiplied alpha).
    emit(vec4(color, opacity));
#endif
#else
    emit(vec4(apply_fog(color, world_position) * base.a, base.a));
#endif
#endif
}
