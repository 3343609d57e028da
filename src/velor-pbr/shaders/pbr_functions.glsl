// The standard material's BRDF: Lambertian diffuse, GGX distribution,
// height-correlated Smith visibility, Schlick Fresnel whose grazing value
// fades out for reflectances below 2 %.
const float PI = 3.14159265358979;

float distribution_ggx(float roughness, float NoH) {
    float a2 = roughness * roughness;
    float f = (NoH * a2 - NoH) * NoH + 1.0;
    return a2 / (PI * f * f);
}

float visibility_smith_ggx(float roughness, float NoV, float NoL) {
    float a2 = roughness * roughness;
    float lambda_v = NoL * sqrt((NoV - a2 * NoV) * NoV + a2);
    float lambda_l = NoV * sqrt((NoL - a2 * NoL) * NoL + a2);
    return 0.5 / max(lambda_v + lambda_l, 1e-5);
}

vec3 fresnel_schlick(vec3 f0, float VoH) {
    float f90 = clamp(dot(f0, vec3(50.0 * 0.33)), 0.0, 1.0);
    return f0 + (vec3(f90) - f0) * pow(1.0 - VoH, 5.0);
}

// Split-sum environment term without a map (Karis' analytic fit).
vec3 environment_brdf_approximation(vec3 f0, float perceptual_roughness, float NoV) {
    const vec4 c0 = vec4(-1.0, -0.0275, -0.572, 0.022);
    const vec4 c1 = vec4(1.0, 0.0425, 1.04, -0.04);
    vec4 r = perceptual_roughness * c0 + c1;
    float a004 = min(r.x * r.x, exp2(-9.28 * NoV)) * r.x + r.y;
    vec2 ab = vec2(-1.04, 1.04) * a004 + r.zw;
    return f0 * ab.x + ab.y;
}

// Windowed inverse-square falloff that reaches zero at the range.
float distance_attenuation(float distance_squared, float range) {
    float falloff = 1.0;
    if (range > 0.0) {
        float factor = distance_squared / (range * range);
        float smooth_factor = clamp(1.0 - factor * factor, 0.0, 1.0);
        falloff = smooth_factor * smooth_factor;
    }
    return falloff / max(distance_squared, 1e-4);
}
