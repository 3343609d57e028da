#version 450
#extension GL_GOOGLE_include_directive : require
// One reflection ray per listed pixel, marched through the depth pyramid:
// the mirror direction (MIRROR_RAY) or a GGX visible-normal sample
// (GLOSSY_RAY), with the lit colour at the hit (within pi a channel) and
// the hit flag, and the direction with its reciprocal density, written at
// the pixel divided by the resolution scale.
#include "ssgi_common.glsl"

layout(local_size_x = 64) in;

layout(set = 0, binding = 0) uniform sampler2D normals;
layout(set = 0, binding = 1) uniform sampler2D hi_z_depth;
layout(set = 0, binding = 2) uniform sampler2D radiance_tex;
layout(set = 0, binding = 3) uniform sampler2D blue_noise;
layout(set = 0, binding = 4) readonly buffer ExtractTags { uint extract_tags[]; };
layout(set = 0, binding = 5) readonly buffer RayList { uint ray_list[]; };
layout(set = 0, binding = 6) readonly buffer RayCounters { uint ray_counters[]; };
layout(set = 0, binding = 7, COLOR_FORMAT) uniform writeonly image2D ssr;
layout(set = 0, binding = 8, COLOR_FORMAT) uniform writeonly image2D pdf_tex;

#ifdef GLOSSY_RAY
const float HI_Z_MAX_LEVEL = 6.0;
#else
const float HI_Z_MAX_LEVEL = 4.0;
#endif
const float HI_Z_STOP_LEVEL = 0.0;

void main() {
    uint t = group_index_of(gl_WorkGroupID, gl_NumWorkGroups) * 64u + gl_LocalInvocationIndex;
    if (t >= ray_counters[0]) return;
    ivec2 p = unpack_packed_coord(ray_list[t]);
    ivec2 out_p = p / int(ssgi.resolution_scale);
    vec2 size = ssgi.viewport_size.xy;
    vec2 u = pixel_uv(p);
    float d = texelFetch(hi_z_depth, p, 0).r;
    if (d <= 0.0) {
        imageStore(ssr, out_p, vec4(0.0));
        return;
    }
    vec4 n = sample_blue_noise(blue_noise, p);

    float rho = float(extract_tags[t] & 255u) * INV_255;
    float alpha = square(clamp(rho, MIN_PERCEPTUAL_ROUGHNESS, 1.0));
    vec3 vP = screen_point_to_view(d, u);
    vec3 wN = normalize(texelFetch(normals, p, 0).xyz * 2.0 - 1.0);
    vec3 vN = world_dir_to_view(wN);
    vec3 vV = normalize(-vP);
    vec3 c0 = vec3(uv_to_ndc(u), d);
    vec3 R;
    float inverse_density;
#ifdef GLOSSY_RAY
    vec3 wP = screen_point_to_world(d, u);
    vec3 wV = normalize(ssgi.camera_position.xyz - wP);
    mat3 to_tangent = basis_of(wN);
    vec3 Vt = to_tangent * wV;
    vec3 L = transpose(to_tangent) * sample_bounded_vndf(Vt, alpha, n.xy);
    vec3 h = wV + L;
    if (!is_finite(L) || !is_finite(dot(h, h)) || dot(h, h) <= 1e-12) {
        imageStore(ssr, out_p, vec4(0.0));
        imageStore(pdf_tex, out_p, vec4(0.0));
        return;
    }
    float NoH = max(0.0, dot(wN, normalize(h)));
    float density = bounded_vndf_pdf(Vt, NoH, alpha);
    inverse_density = density > 0.0 && is_finite(density) ? min(1.0 / density, 65504.0) : 0.0;
    R = world_dir_to_view(L);
#else
    R = reflect(-vV, vN);
    inverse_density = 1e-6;
#endif

    float jitter = interlieved_gradient_noise(vec2(p), 5.0, ssgi.offset.x);
    vec3 S = vec3(u, depth_view_to_ndc(vP.z));
    vec3 D = normalize(view_point_to_ndc(vP + R) - c0);
    float pixel = abs(D.x) * size.x < abs(D.y) * size.y ? 2.0 / size.y : 2.0 / size.x;
    D.y = -D.y;
    D.xy *= 0.5;
    vec3 P = S + D * pixel * 0.5;
    float f = clamp(2.0 * rho - 0.4, 0.0, 1.0);
    float k = floor(4.0 * f);
    bool hit = false;
    for (uint i = 0u; i <= ssgi.r_num_step; ++i) {
        float m = min(floor(log2(1.0 + float(i)) * f), HI_Z_MAX_LEVEL);
        float c = pixel * exp2(k);
        vec3 Q = P + D * (c + pixel * jitter);
        if (Q.x >= 1.0 || Q.y >= 1.0 || Q.x <= 0.0 || Q.y <= 0.0) break;
        float z = texelFetch(hi_z_depth, ivec2(Q.xy * size / exp2(m)), int(m)).r + DEPTH_BIAS;
        if (z < Q.z) {
            // In front of the surface: a larger cell.
            k = min(HI_Z_MAX_LEVEL, k + 1.0);
            P = Q;
            continue;
        }
        k -= 1.0;
        if (k >= HI_Z_STOP_LEVEL) continue;
        P = Q;
        float delta = Q.z - z;
        float delta_view = linear_eye_depth(Q.z) - linear_eye_depth(z);
        if (delta_view > 0.0 && (delta_view < ssgi.thickness || abs(delta) < abs(D.z) * c * 4.0)) {
            hit = true;
            break;
        }
        k = 0.0;
    }
    ivec2 at = ivec2(P.xy * size);
    // A surface seen from behind is no hit.
    if (hit && dot(-R, world_packed_nrm_to_view(texelFetch(normals, at, 0).xyz)) < 0.0) hit = false;
    vec3 radiance = hit ? texelFetch(radiance_tex, at, 0).rgb : vec3(0.0);
    if (!is_finite(radiance)) radiance = vec3(0.0);
    imageStore(ssr, out_p, vec4(min(vec3(PI), max(radiance, vec3(0.0))), hit ? 1.0 : 0.0));
    imageStore(pdf_tex, out_p, vec4(R, inverse_density));
}
