#version 450
#extension GL_GOOGLE_include_directive : require
// The standard material, lit by the view's lights and ambient term, into
// the HDR target (alpha marks covered pixels for the tone-mapping pass).
#include "view.glsl"
#include "pbr_functions.glsl"

layout(location = 0) in vec3 world_position;
layout(location = 1) in vec3 world_normal;
layout(location = 2) in vec2 texcoord;
layout(location = 3) in vec4 world_tangent;
#ifdef OIT
// Weighted blended order-independent transparency (McGuire and Bavoil 2013):
// weighted premultiplied colour summed, and the product of (1 - alpha).
layout(location = 0) out vec4 out_accumulated;
layout(location = 1) out float out_revealage;
#else
layout(location = 0) out vec4 out_color;
#endif

layout(std430, set = 0, binding = 1) readonly buffer Lights { GpuLight lights[]; };
layout(set = 0, binding = 2) uniform sampler2DArrayShadow shadow_maps;
layout(std430, set = 0, binding = 5) readonly buffer ShadowProjections { mat4 shadow_projections[]; };
layout(set = 0, binding = 3) uniform samplerCube environment_diffuse;
layout(set = 0, binding = 4) uniform samplerCube environment_specular;

const uint MATERIAL_UNLIT = 1u;
const uint MATERIAL_BASE_TEXTURE = 2u;
const uint MATERIAL_METALLIC_ROUGHNESS_TEXTURE = 4u;
const uint MATERIAL_EMISSIVE_TEXTURE = 8u;
const uint MATERIAL_DOUBLE_SIDED = 16u;
const uint MATERIAL_ALPHA_MASK = 32u;
const uint MATERIAL_NORMAL_TEXTURE = 64u;
const uint MATERIAL_FLIP_NORMAL_GREEN = 128u;

layout(set = 1, binding = 0) uniform Material {
    vec4 base_color;     // linear
    vec4 emissive;       // linear, x exposure
    vec4 params;         // metallic, perceptual roughness, reflectance, alpha cutoff
    vec4 uv_linear;      // 2x2 map of texture coordinates, column-major
    vec4 uv_offset;      // xy translation
    uvec4 flags;
} material;
layout(set = 1, binding = 1) uniform sampler2D base_color_texture;
layout(set = 1, binding = 2) uniform sampler2D metallic_roughness_texture;
layout(set = 1, binding = 3) uniform sampler2D emissive_texture;
layout(set = 1, binding = 4) uniform sampler2D normal_texture;

// The share of light that reaches the point past the shadow casters: the
// point moved towards the light and along its normal (the biases), then a
// 3x3 percentage-closer filter of compared taps in the light's layer.
float shadow_factor(GpuLight light, vec3 position, vec3 normal, vec3 to_light, float distance) {
    int layer = int(light.spot.z) - 1;
    float texel = light.spot.w * distance;
    if (light.direction_kind.w == LIGHT_DIRECTIONAL) {
        float depth = dot(position - view.camera_position.xyz, view.camera_forward.xyz);
        int cascade = 0;
        int count = int(light.shadow.z);
        while (cascade < count && depth >= light.cascade_far[cascade]) ++cascade;
        if (cascade == count) return 1.0;
        layer += cascade;
        texel = light.cascade_texel[cascade];
    }
    float grazing = 1.0 - clamp(dot(normal, to_light), 0.0, 1.0);
    vec3 p = position + normal * (light.shadow.y * texel * grazing) + to_light * light.shadow.x;
    if (light.direction_kind.w == LIGHT_POINT) {
        vec3 d = p - light.position_range.xyz;
        vec3 a = abs(d);
        if (a.x >= a.y && a.x >= a.z) {
            layer += d.x >= 0.0 ? 0 : 1;
        } else if (a.y >= a.z) {
            layer += d.y >= 0.0 ? 2 : 3;
        } else {
            layer += d.z >= 0.0 ? 4 : 5;
        }
    }
    vec4 clip = shadow_projections[layer] * vec4(p, 1.0);
    if (clip.w <= 0.0) return 1.0;
    vec3 ndc = clip.xyz / clip.w;
    vec2 uv = ndc.xy * vec2(0.5, -0.5) + 0.5;
    if (any(lessThan(uv, vec2(0.0))) || any(greaterThan(uv, vec2(1.0)))) return 1.0;
    float step = view.shadow_params.x;
    float sum = 0.0;
    for (int y = -1; y <= 1; ++y) {
        for (int x = -1; x <= 1; ++x) {
            sum += texture(shadow_maps, vec4(uv + vec2(x, y) * step, float(layer), ndc.z));
        }
    }
    return sum / 9.0;
}

// color: premultiplied by its alpha.
void emit(vec4 color) {
#ifdef OIT
    float d = length(view.camera_position.xyz - world_position);
    float weight = color.a * clamp(0.03 / (1e-5 + pow(d / 200.0, 4.0)), 1e-2, 3e3);
    out_accumulated = color * weight;
    out_revealage = color.a;
#else
    out_color = color;
#endif
}

void main() {
    uint flags = material.flags.x;
    vec2 uv = mat2(material.uv_linear.xy, material.uv_linear.zw) * texcoord + material.uv_offset.xy;
    vec4 base = material.base_color;
    if ((flags & MATERIAL_BASE_TEXTURE) != 0u) base *= texture(base_color_texture, uv);
    if ((flags & MATERIAL_ALPHA_MASK) != 0u) {
        if (base.a < material.params.w) discard;
        base.a = 1.0;
    }
    vec3 emissive = material.emissive.rgb;
    if ((flags & MATERIAL_EMISSIVE_TEXTURE) != 0u) emissive *= texture(emissive_texture, uv).rgb;
    if ((flags & MATERIAL_UNLIT) != 0u) {
        emit(vec4((base.rgb + emissive) * base.a, base.a));
        return;
    }

    float metallic = material.params.x;
    float perceptual_roughness = material.params.y;
    if ((flags & MATERIAL_METALLIC_ROUGHNESS_TEXTURE) != 0u) {
        vec4 mr = texture(metallic_roughness_texture, uv);
        perceptual_roughness *= mr.g;
        metallic *= mr.b;
    }
    perceptual_roughness = clamp(perceptual_roughness, 0.089, 1.0);
    float roughness = perceptual_roughness * perceptual_roughness;
    float reflectance = material.params.z;

    vec3 N = normalize(world_normal);
    if ((flags & MATERIAL_DOUBLE_SIDED) != 0u && !gl_FrontFacing) N = -N;
    if ((flags & MATERIAL_NORMAL_TEXTURE) != 0u) {
        vec3 T = normalize(world_tangent.xyz - N * dot(N, world_tangent.xyz));
        vec3 B = world_tangent.w * cross(N, T);
        vec3 n = texture(normal_texture, uv).rgb * 2.0 - 1.0;
        if ((flags & MATERIAL_FLIP_NORMAL_GREEN) != 0u) n.y = -n.y;
        N = normalize(mat3(T, B, N) * n);
    }
    vec3 V = normalize(view.camera_position.xyz - world_position);
    float NoV = max(dot(N, V), 1e-4);
    vec3 diffuse_color = base.rgb * (1.0 - metallic);
    vec3 f0 = 0.16 * reflectance * reflectance * (1.0 - metallic) + base.rgb * metallic;

    vec3 color = vec3(0.0);
    for (uint i = 0u; i < view.counts.x; ++i) {
        if ((draw.light_mask & (1u << i)) == 0u) continue;
        GpuLight light = lights[i];
        vec3 L;
        float attenuation = 1.0;
        float distance_squared = 0.0;
        if (light.direction_kind.w == LIGHT_DIRECTIONAL) {
            L = -light.direction_kind.xyz;
        } else {
            vec3 to_light = light.position_range.xyz - world_position;
            distance_squared = dot(to_light, to_light);
            L = to_light * inversesqrt(max(distance_squared, 1e-8));
            attenuation = distance_attenuation(distance_squared, light.position_range.w);
            if (light.direction_kind.w == LIGHT_SPOT) {
                float cd = dot(-L, light.direction_kind.xyz);
                attenuation *= smoothstep(light.spot.x, max(light.spot.y, light.spot.x + 1e-4), cd);
            }
        }
        float NoL = clamp(dot(N, L), 0.0, 1.0);
        if (NoL <= 0.0 || attenuation <= 0.0) continue;
        if (light.spot.z > 0.0) attenuation *= shadow_factor(light, world_position, N, L, sqrt(distance_squared));
        vec3 H = normalize(L + V);
        float NoH = clamp(dot(N, H), 0.0, 1.0);
        float VoH = clamp(dot(V, H), 0.0, 1.0);
        vec3 specular = distribution_ggx(roughness, NoH) * visibility_smith_ggx(roughness, NoV, NoL) *
                        fresnel_schlick(f0, VoH);
        color += (diffuse_color / PI + specular) * light.color.rgb * (NoL * attenuation);
    }
    vec3 environment_brdf = environment_brdf_approximation(f0, perceptual_roughness, NoV);
    color += view.ambient.rgb * (diffuse_color + environment_brdf);
    if (view.environment.z > 0.0) {
        mat3 to_cube = mat3(view.environment_rotation);
        vec3 R = reflect(-V, N);
        vec3 irradiance = texture(environment_diffuse, to_cube * N).rgb;
        float level = perceptual_roughness * (view.environment.y - 1.0);
        vec3 radiance = textureLod(environment_specular, to_cube * R, level).rgb;
        color += view.environment.x * (diffuse_color * irradiance + radiance * environment_brdf);
    }
    color += emissive;
    emit(vec4(color * base.a, base.a));
}
