// The standard material's record (set 1, binding 0) and its flag bits.
const uint MATERIAL_UNLIT = 1u;
const uint MATERIAL_BASE_TEXTURE = 2u;
const uint MATERIAL_METALLIC_ROUGHNESS_TEXTURE = 4u;
const uint MATERIAL_EMISSIVE_TEXTURE = 8u;
const uint MATERIAL_DOUBLE_SIDED = 16u;
const uint MATERIAL_ALPHA_MASK = 32u;
const uint MATERIAL_NORMAL_TEXTURE = 64u;
const uint MATERIAL_FLIP_NORMAL_GREEN = 128u;
const uint MATERIAL_DETAIL_NORMAL_TEXTURE = 256u;

layout(set = 1, binding = 0) uniform Material {
    vec4 base_color;     // linear
    vec4 emissive;       // linear, x exposure
    vec4 params;         // metallic, perceptual roughness, reflectance, alpha cutoff
    vec4 uv_linear;      // 2x2 map of texture coordinates, column-major
    vec4 uv_offset;      // xy translation
    uvec4 flags;         // the flag bits; y: the lighting pass id (deferred views)
    vec4 detail;         // detail normal map: UV scale over the normal map's, strength, unused
    vec4 specular_tint;  // linear rgb over the non-metallic reflectance, unused
    vec4 transmission;   // specular, diffuse, index of refraction, unused
} material;
