// The standard material's lighting of one surface point, shared by the
// forward pass (pbr.frag) and the deferred lighting pass.
layout(std430, set = 0, binding = 1) readonly buffer Lights { GpuLight lights[]; };
layout(set = 0, binding = 2) uniform sampler2DArrayShadow shadow_maps;
layout(std430, set = 0, binding = 5) readonly buffer ShadowProjections { mat4 shadow_projections[]; };
layout(set = 0, binding = 3) uniform samplerCube environment_diffuse;
layout(set = 0, binding = 4) uniform samplerCube environment_specular;
layout(set = 0, binding = 6) uniform samplerCube probe_diffuse[MAX_LIGHT_PROBES];
layout(set = 0, binding = 7) uniform samplerCube probe_specular[MAX_LIGHT_PROBES];
// The shadow maps' depths themselves, for the casters' distance that sets a penumbra's width.
layout(set = 0, binding = 8) uniform sampler2DArray shadow_depths;

// The environment light of `probe` (0: the view's, p: the frame's probe p - 1)
// at normal N and reflection R: diffuse irradiance and specular radiance. The
// arrays are indexed by constants, which every device allows.
void environment_light(uint probe, vec3 N, vec3 R, float perceptual_roughness, out vec3 irradiance,
                       out vec3 radiance) {
    vec4 environment = view.environment;
    mat3 to_cube = mat3(view.environment_rotation);
    if (probe > 0u && probe <= MAX_LIGHT_PROBES) {
        environment = view.probe_environment[probe - 1u];
        to_cube = mat3(view.probe_rotation[probe - 1u]);
    }
    irradiance = vec3(0.0);
    radiance = vec3(0.0);
    if (environment.z <= 0.0) return;
    float level = perceptual_roughness * (environment.y - 1.0);
    vec3 n = to_cube * N;
    vec3 r = to_cube * R;
    if (probe == 1u) {
        irradiance = texture(probe_diffuse[0], n).rgb;
        radiance = textureLod(probe_specular[0], r, level).rgb;
    } else if (probe == 2u) {
        irradiance = texture(probe_diffuse[1], n).rgb;
        radiance = textureLod(probe_specular[1], r, level).rgb;
    } else if (probe == 3u) {
        irradiance = texture(probe_diffuse[2], n).rgb;
        radiance = textureLod(probe_specular[2], r, level).rgb;
    } else if (probe == 4u) {
        irradiance = texture(probe_diffuse[3], n).rgb;
        radiance = textureLod(probe_specular[3], r, level).rgb;
    } else {
        irradiance = texture(environment_diffuse, n).rgb;
        radiance = textureLod(environment_specular, r, level).rgb;
    }
    irradiance *= environment.x;
    radiance *= environment.x;
}

// The shadow of a spherical light of `radius` (percentage-closer soft
// shadows, Fernando 2005): the casters found about the point's texel `uv`
// give their mean distance d_b, the receiver at distance d_r gets a penumbra
// of radius * (d_r - d_b) / d_b on its side, and compared taps over that
// width give the share of the sphere it sees. Depths are reversed and the
// projection infinite, so a stored depth z lies at near / z, and the near
// plane is depth * clip.w. A tap t off the point, in units of the image
// plane, may see the receiver's own plane up to 1 + |t| / cos(theta) times
// nearer (theta: between the normal and the light): taps are compared
// against that nearest depth, so that a surface does not shadow itself.
// `uv_per_tan`: texture coordinates per unit of the layer's image plane.
float soft_shadow_factor(float radius, vec2 uv, int layer, float depth, float distance, float uv_per_tan,
                         float cos_theta) {
    float near = depth * distance;
    float slope = 1.0 / (max(cos_theta, 0.2) * uv_per_tan);
    float search = radius / distance * uv_per_tan;
    float blockers = 0.0;
    float blocker_depth = 0.0;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            vec2 offset = (vec2(x, y) - 1.5) / 1.5 * search;
            float z = textureLod(shadow_depths, vec3(uv + offset, float(layer)), 0.0).r;
            if (z > depth * (1.0 + length(offset) * slope)) {
                blockers += 1.0;
                blocker_depth += near / z;
            }
        }
    }
    if (blockers == 0.0) return 1.0;
    blocker_depth /= blockers;
    float penumbra = radius * max(distance - blocker_depth, 0.0) / max(blocker_depth, 1e-4);
    float width = max(penumbra / distance * uv_per_tan, view.shadow_params.x);
    // A tap about every texel, up to 7 x 7: a penumbra of a texel or less takes the point light's 3 x 3.
    int n = clamp(int(ceil(width / view.shadow_params.x)), 1, 3);
    float sum = 0.0;
    for (int y = -n; y <= n; ++y) {
        for (int x = -n; x <= n; ++x) {
            vec2 offset = vec2(x, y) / float(n) * width;
            sum += texture(shadow_maps, vec4(uv + offset, float(layer), depth * (1.0 + length(offset) * slope)));
        }
    }
    return sum / float((2 * n + 1) * (2 * n + 1));
}

// The share of light that reaches the point past the shadow casters: the
// point moved towards the light and along its normal (the biases), then a
// 3x3 percentage-closer filter of compared taps in the light's layer, or
// for a light with a radius the soft shadow above.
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
    // light.spot.w: a texel's width at unit distance, on the layer's image plane.
    if (light.shadow.w > 0.0) {
        return soft_shadow_factor(light.shadow.w, uv, layer, ndc.z, clip.w, step / light.spot.w,
                                  dot(normal, to_light));
    }
    float sum = 0.0;
    for (int y = -1; y <= 1; ++y) {
        for (int x = -1; x <= 1; ++x) {
            sum += texture(shadow_maps, vec4(uv + vec2(x, y) * step, float(layer), ndc.z));
        }
    }
    return sum / 9.0;
}

// The specular light of a spherical light of `radius` at `to_light`, times
// its N.L: the lobe aimed at the sphere's point nearest the reflected ray and
// its distribution widened by the sphere's angle, its peak lowered to keep the
// light's energy (Karis 2013, representative point).
vec3 sphere_light_specular(vec3 to_light, float radius, vec3 N, vec3 V, vec3 f0, float roughness, float NoV) {
    vec3 R = reflect(-V, N);
    vec3 center_to_ray = dot(to_light, R) * R - to_light;
    vec3 nearest = to_light + center_to_ray * clamp(radius * inversesqrt(max(dot(center_to_ray, center_to_ray), 1e-12)),
                                                    0.0, 1.0);
    vec3 L = normalize(nearest);
    float NoL = clamp(dot(N, L), 0.0, 1.0);
    if (NoL <= 0.0) return vec3(0.0);
    float widened = clamp(roughness + 0.5 * radius * inversesqrt(max(dot(to_light, to_light), 1e-8)), 0.0, 1.0);
    float normalization = (roughness / widened) * (roughness / widened);
    vec3 H = normalize(L + V);
    float NoH = clamp(dot(N, H), 0.0, 1.0);
    float VoH = clamp(dot(V, H), 0.0, 1.0);
    return distribution_ggx(roughness, NoH) * visibility_smith_ggx(roughness, NoV, NoL) * fresnel_schlick(f0, VoH) *
           (normalization * NoL);
}

// The direction L toward `light` from `position`, its squared distance (0 for
// a directional light) and the share of its light that arrives there: the
// distance falloff within its range and a spot light's cone.
float light_arriving(GpuLight light, vec3 position, out vec3 L, out float distance_squared) {
    distance_squared = 0.0;
    if (light.direction_kind.w == LIGHT_DIRECTIONAL) {
        L = -light.direction_kind.xyz;
        return 1.0;
    }
    vec3 to_light = light.position_range.xyz - position;
    distance_squared = dot(to_light, to_light);
    L = to_light * inversesqrt(max(distance_squared, 1e-8));
    float attenuation = distance_attenuation(distance_squared, light.position_range.w);
    if (light.direction_kind.w == LIGHT_SPOT) {
        float cd = dot(-L, light.direction_kind.xyz);
        attenuation *= smoothstep(light.spot.x, max(light.spot.y, light.spot.x + 1e-4), cd);
    }
    return attenuation;
}

// Direct, ambient and environment light of a point; emissive is the caller's.
// `diffuse_occlusion` darkens the ambient light and the environment's diffuse
// light per channel, `specular_occlusion` the environment's specular light.
// `specular_tint` colours the non-metallic reflectance; `diffuse_weight` is
// the share of the diffuse reflection that transmission leaves.
vec3 shade(vec3 position, vec3 N, vec3 V, vec3 base_color, float metallic, float perceptual_roughness,
           float reflectance, uint light_base, uint light_mask, uint probe, vec3 diffuse_occlusion,
           float specular_occlusion, vec3 specular_tint, float diffuse_weight) {
    float roughness = perceptual_roughness * perceptual_roughness;
    float NoV = max(dot(N, V), 1e-4);
    vec3 diffuse_color = base_color * (1.0 - metallic) * diffuse_weight;
    vec3 f0 = 0.16 * reflectance * reflectance * (1.0 - metallic) * specular_tint + base_color * metallic;
    vec3 color = vec3(0.0);
    for (uint bits = light_mask; bits != 0u; bits &= bits - 1u) {
        uint i = light_base + uint(findLSB(bits));
        if (i >= view.counts.x) break;
        GpuLight light = lights[i];
        vec3 L;
        float distance_squared;
        float attenuation = light_arriving(light, position, L, distance_squared);
        float NoL = clamp(dot(N, L), 0.0, 1.0);
        if (NoL <= 0.0 || attenuation <= 0.0) continue;
        if (light.spot.z > 0.0) attenuation *= shadow_factor(light, position, N, L, sqrt(distance_squared));
        vec3 specular;
        if (light.shadow.w > 0.0) {
            specular = sphere_light_specular(light.position_range.xyz - position, light.shadow.w, N, V, f0, roughness,
                                             NoV) / NoL;
        } else {
            vec3 H = normalize(L + V);
            float NoH = clamp(dot(N, H), 0.0, 1.0);
            float VoH = clamp(dot(V, H), 0.0, 1.0);
            specular = distribution_ggx(roughness, NoH) * visibility_smith_ggx(roughness, NoV, NoL) *
                       fresnel_schlick(f0, VoH);
        }
        color += (diffuse_color / PI + specular) * light.color.rgb * (NoL * attenuation);
    }
    vec3 environment_brdf = environment_brdf_approximation(f0, perceptual_roughness, NoV);
    vec3 irradiance;
    vec3 radiance;
    environment_light(probe, N, reflect(-V, N), perceptual_roughness, irradiance, radiance);
    vec3 ambient_and_diffuse = view.ambient.rgb * (diffuse_color + environment_brdf) + diffuse_color * irradiance;
    return color + ambient_and_diffuse * diffuse_occlusion + radiance * environment_brdf * specular_occlusion;
}

// The light a thin surface lets through from its back side, scattered about
// -N: the lights, the ambient term and the environment's irradiance that
// fall on its back, times `diffuse_color` (the transmitted share of the base colour).
vec3 transmitted_diffuse(vec3 position, vec3 N, vec3 diffuse_color, uint light_base, uint light_mask, uint probe) {
    vec3 back = -N;
    vec3 color = vec3(0.0);
    for (uint bits = light_mask; bits != 0u; bits &= bits - 1u) {
        uint i = light_base + uint(findLSB(bits));
        if (i >= view.counts.x) break;
        GpuLight light = lights[i];
        vec3 L;
        float distance_squared;
        float attenuation = light_arriving(light, position, L, distance_squared);
        float NoL = clamp(dot(back, L), 0.0, 1.0);
        if (NoL <= 0.0 || attenuation <= 0.0) continue;
        if (light.spot.z > 0.0) attenuation *= shadow_factor(light, position, back, L, sqrt(distance_squared));
        color += diffuse_color / PI * light.color.rgb * (NoL * attenuation);
    }
    vec3 irradiance;
    vec3 radiance;
    environment_light(probe, back, back, 1.0, irradiance, radiance);
    return color + (view.ambient.rgb + irradiance) * diffuse_color;
}
