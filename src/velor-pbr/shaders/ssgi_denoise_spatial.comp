#version 450
#extension GL_GOOGLE_include_directive : require
// Every tagged pixel of the listed tiles rebuilt from the traced samples
// near it. Diffuse light (INDIRECT_RAY): 9 samples weighted by depth and
// normal likeness. Reflections (GLOSSY_RAY, or neither for mirrors): a
// footprint that grows with roughness, each sample weighted by the density
// its direction would have at this pixel over the density it was drawn with.
#include "ssgi_common.glsl"

layout(local_size_x = 64) in;

layout(set = 0, binding = 0) uniform sampler2D normals;
layout(set = 0, binding = 1) uniform sampler2D hi_z_depth;
layout(set = 0, binding = 2) uniform sampler2D radiance_tex;  // traced, at the reduced size
layout(set = 0, binding = 3) uniform sampler2D blue_noise;
layout(set = 0, binding = 4) readonly buffer TileList { uint denoise_tile_list[]; };
layout(set = 0, binding = 5) uniform sampler2D surface_tags_tex;
#ifdef INDIRECT_RAY
layout(set = 0, binding = 6, COLOR_FORMAT) uniform writeonly image2D ssid;
layout(set = 0, binding = 7) readonly buffer RayCounters { uint ray_counters[]; };
#else
layout(set = 0, binding = 6) uniform sampler2D pdf_tex;
layout(set = 0, binding = 7, COLOR_FORMAT) uniform writeonly image2D ssr;
layout(set = 0, binding = 8) readonly buffer RayCounters { uint ray_counters[]; };
#endif

uint tags_at(ivec2 p) { return uint(texelFetch(normals, p, 0).a); }

void main() {
    uint g = group_index_of(gl_WorkGroupID, gl_NumWorkGroups);
    if (g >= ray_counters[1]) return;
    uint i = gl_LocalInvocationIndex;
    ivec2 p = unpack_packed_coord(denoise_tile_list[g]) + ivec2(int(i % 8u), int(i / 8u));
    if (!in_viewport(p)) return;
    uint packed_tag = uint(texelFetch(surface_tags_tex, p, 0).r);
    int s = int(ssgi.resolution_scale);
    ivec2 pc = p / s;
    ivec2 o = ivec2(ssgi.subframe_offset);
    ivec2 full_high = ivec2(ssgi.viewport_size.xy) - 1;
    ivec2 reduced_high = (ivec2(ssgi.viewport_size.xy) + s - 1) / s - 1;
    float depth = texelFetch(hi_z_depth, p, 0).r;
#ifdef INDIRECT_RAY
    if (((packed_tag >> 8) & CHAIN_TAG) == 0u || depth <= 0.0) {
        imageStore(ssid, p, vec4(0.0));
        return;
    }
    if (s == 1) {
        imageStore(ssid, p, texelFetch(radiance_tex, p, 0));
        return;
    }
    float Dc = linear_eye_depth(depth);
    vec3 Nc = texelFetch(normals, p, 0).xyz * 2.0 - 1.0;
    vec2 jitter = texelFetch(blue_noise, p & 63, 0).yw + ssgi.offset;
    vec4 sum = vec4(0.0);
    float weight_sum = 0.0;
    for (uint k = 0u; k < 9u; ++k) {
        ivec2 offset = ivec2(floor((fract(hammersley_2d(k, 9u) + jitter) - 0.5) * 8.0 + 0.5));
        ivec2 q = clamp(pc + offset, ivec2(0), reduced_high);
        ivec2 f = clamp(q * s + o, ivec2(0), full_high);
        vec4 nf = texelFetch(normals, f, 0);
        if ((uint(nf.a) & CHAIN_TAG) == 0u) continue;
        float Df = linear_eye_depth(texelFetch(hi_z_depth, f, 0).r);
        float w = exp2(-2.0 * abs(Dc - Df) - 4.0 * (1.0 - max(dot(Nc, nf.xyz * 2.0 - 1.0), 0.0)));
        if (!is_finite(w)) continue;
        weight_sum += w;
        sum += texelFetch(radiance_tex, q, 0) * w;
    }
    imageStore(ssid, p, sum * safe_rcp(weight_sum));
#else
    // The mirror and glossy passes share the target: each writes its own pixels only.
    if (((packed_tag >> 8) & CHAIN_TAG) == 0u) return;
    float rho = float(packed_tag & 255u) / 255.0;
    float alpha = square(clamp(rho, MIN_PERCEPTUAL_ROUGHNESS, 1.0));
    if (depth <= 0.0) {
        imageStore(ssr, p, vec4(0.0));
        return;
    }
    vec2 u = pixel_uv(p);
    vec3 vP = screen_point_to_view(depth, u);
    vec3 vV = normalize(-vP);
    vec3 wP = view_point_to_world(vP);
    vec3 wN = normalize(texelFetch(normals, p, 0).xyz * 2.0 - 1.0);
    vec3 wV = normalize(ssgi.camera_position.xyz - wP);
    vec3 vN = world_dir_to_view(wN);
    vec3 Vt = basis_of(wN) * wV;
    vec2 jitter = texelFetch(blue_noise, p & 63, 0).yw + ssgi.offset.yy;
    float t = clamp(8.0 * rho, 0.0, 1.0);
    uint n = 1u + uint(floor(15.0 * t + 0.5));
    float r = 12.0 * sqrt(t);
    if (s > 1) {
        // At least one traced pixel within reach.
        r = max(r, 3.0);
        n = max(n, 5u);
    }
    vec4 sum = vec4(0.0);
    float weight_sum = 0.0;
    for (uint k = 0u; k < n; ++k) {
        vec2 h = fract(hammersley_2d(k, n) + jitter);
#ifdef GLOSSY_RAY
        ivec2 offset = ivec2(floor((h * 2.0 - 1.0) * r + 0.5));
#else
        ivec2 offset = ivec2(floor((h - 0.5) * r + 0.5));
#endif
        ivec2 q = clamp(pc + offset, ivec2(0), reduced_high);
        ivec2 f = clamp(q * s + o, ivec2(0), full_high);
        vec4 nf = texelFetch(normals, f, 0);
        if ((uint(nf.a) & CHAIN_TAG) == 0u) continue;
        vec4 L = texelFetch(radiance_tex, q, 0);
        vec4 direction = texelFetch(pdf_tex, q, 0);
        vec3 Rq = direction.xyz;
        float Iq = direction.w;
        if (Iq <= 0.0 || !is_finite(Iq) || !is_finite(Rq) || !is_finite(L)) continue;
        float b = exp2(-4.0 * abs(depth - texelFetch(hi_z_depth, f, 0).r) -
                       4.0 * (1.0 - max(dot(vN, world_packed_nrm_to_view(nf.xyz)), 0.0)));
        vec3 hv = vV + Rq;
        float hh = dot(hv, hv);
        if (!is_finite(hh) || hh <= 1e-12) continue;
        float NoH = max(0.0, dot(vN, hv / sqrt(hh)));
        if (NoH == 0.0) continue;
        float density = bounded_vndf_pdf(Vt, NoH, alpha);
        if (!(density > 0.0) || !is_finite(density)) continue;
        float w = max(0.0, density * Iq) * b;
        sum += L * w;
        weight_sum += w;
    }
    imageStore(ssr, p, sum * safe_rcp(weight_sum));
#endif
}
