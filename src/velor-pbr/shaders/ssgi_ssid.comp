#version 450
#extension GL_GOOGLE_include_directive : require
// One bounce of diffuse light per listed pixel: a horizon scan of
// `num_ray` slices, both ways, `num_step` samples a side, each slice
// keeping a 32-sector visibility bitmask over its half circle. A sample
// adds the lit colour it shows times the sectors it newly occludes; the
// irradiance stays within pi a channel, the visibility is 1 minus the
// occluded fraction.
#include "ssgi_common.glsl"

layout(local_size_x = 8, local_size_y = 8) in;

layout(set = 0, binding = 0) uniform sampler2D normals;
layout(set = 0, binding = 1) uniform sampler2D hi_z_depth;
layout(set = 0, binding = 2) uniform sampler2D radiance_tex;
layout(set = 0, binding = 3) uniform sampler2D blue_noise;
layout(set = 0, binding = 4) readonly buffer RayList { uint ray_list[]; };
layout(set = 0, binding = 5) readonly buffer RayCounters { uint ray_counters[]; };
layout(set = 0, binding = 6, COLOR_FORMAT) uniform writeonly image2D ssid;

const uint BITMASK_LEN = 32u;
const float ANGLE_SCALE = 1.05263;

// The upper half circle: sine taken positive.
vec2 circle_dir(float r) {
    float c = cos(2.0 * PI * r);
    return vec2(c, sqrt(max(0.0, 1.0 - c * c)));
}

vec3 load_normal_view_space(ivec2 p) { return world_packed_nrm_to_view(texelFetch(normals, p, 0).xyz); }

void main() {
    uint t = group_index_of(gl_WorkGroupID, gl_NumWorkGroups) * 64u + gl_LocalInvocationIndex;
    if (t >= ray_counters[0]) return;
    ivec2 p = unpack_packed_coord(ray_list[t]);
    ivec2 out_p = p / int(ssgi.resolution_scale);
    vec2 size = ssgi.viewport_size.xy;
    vec2 u = pixel_uv(p);
    float d = texelFetch(hi_z_depth, p, 0).r;
    if (d <= 0.0) {
        imageStore(ssid, out_p, vec4(0.0));
        return;
    }
    vec4 n = sample_blue_noise(blue_noise, p);
    d += DEPTH_BIAS;
    vec3 vP = screen_point_to_view(d, u);
    if (dot(vP, vP) <= 1e-35) {
        imageStore(ssid, out_p, vec4(0.0));
        return;
    }
    vec3 vN = load_normal_view_space(p);
    vec3 vV = -normalize(vP);
    vec2 c = uv_to_ndc(u);
    vec2 uv_low = 1.0 / size;
    vec2 uv_high = 1.0 - 1.0 / size;
    uint steps = max(ssgi.num_step, 1u);
    uint slices = max(ssgi.num_ray, 1u);
    vec2 dir = circle_dir(n.x / (2.0 * float(slices)));

    vec3 radiance = vec3(0.0);
    float occlusion = 0.0;
    float weight = 0.0;
    for (uint s = 0u; s < slices; ++s) {
        vec2 v = slices <= 2u ? dir : circle_dir((float(s) + n.x) / (2.0 * float(slices)));
        vec3 vB = cross(vV, vec3(v, 0.0));
        if (dot(vB, vB) == 0.0) continue;
        vB = normalize(vB);
        vec3 vT = cross(vB, vV);
        vec3 np = vN - vB * dot(vN, vB);
        float normal_length = length(np);
        np = normal_length > 0.0 ? np / normal_length : np;
        float gamma = sign(dot(np, vT)) * acos(clamp(dot(np, vV), -1.0, 1.0));
        gamma += (n.z - 0.5) * (PI / 32.0) * ANGLE_SCALE;
        vec2 screen_dir = view_dir_to_ndc(vec3(v, 0.0)).xy;
        vec2 reach = line_unit_box_intersect_dist_safe(c, screen_dir) * 0.5;
        screen_dir.y = -screen_dir.y;

        uint occluded = 0u;
        vec3 slice_radiance = vec3(0.0);
        for (uint side = 0u; side < 2u; ++side) {
            vec2 along = side == 0u ? screen_dir : -screen_dir;
            float side_reach = side == 0u ? reach.x : reach.y;
            for (uint i = 0u; i < steps; ++i) {
                vec2 offset = 1.0 / size + square((float(i) + n.y) / float(steps)) * side_reach;
                vec2 sample_uv = clamp(u + along * offset, uv_low, uv_high);
                ivec2 texel = ivec2(sample_uv * size);
                float sample_depth = texelFetch(hi_z_depth, texel, 0).r;
                if (sample_depth <= 0.0) continue;
                sample_depth += DEPTH_BIAS;
                vec3 front = screen_point_to_view(sample_depth, sample_uv);
                vec3 back = front - vV * ssgi.thickness;
                vec3 to_front = front - vP;
                vec3 to_back = back - vP;
                if (dot(to_front, to_front) == 0.0 || dot(to_back, to_back) == 0.0) continue;
                to_front = normalize(to_front);
                to_back = normalize(to_back);
                vec2 theta = vec2(acos(clamp(dot(to_front, vV), -1.0, 1.0)), acos(clamp(dot(to_back, vV), -1.0, 1.0)));
                theta.y = max(theta.x + PI / 4.0, theta.y);
                if (side == 1u) theta = vec2(-theta.y, -theta.x);
                vec2 r = clamp((theta - gamma) * ANGLE_SCALE / PI + 0.5, 0.0, 1.0);
                uint a = uint(floor(float(BITMASK_LEN) * r.x));
                uint b = uint(ceil(float(BITMASK_LEN) * (r.y - r.x)));
                uint mask = a >= BITMASK_LEN ? 0u : (((b < BITMASK_LEN ? (1u << b) : 0u) - 1u) << a);
                float w = float(bitCount(mask & ~occluded)) / float(BITMASK_LEN);
                vec3 sample_normal = load_normal_view_space(texel);
                vec3 lit = texelFetch(radiance_tex, texel, 0).rgb;
                if (!is_finite(lit)) lit = vec3(0.0);
                vec3 gathered = lit * clamp(-dot(sample_normal, to_front) * 2.0, 0.0, 1.0) *
                                clamp(dot(vN, to_front), 0.0, 1.0) * w;
                // Highlights tamed: luminance within 1.
                if (reduce_max(gathered) > 1.0) gathered = colorspace_brightness_clamp_max(gathered, 1.0);
                slice_radiance += gathered;
                occluded |= mask;
            }
        }
        weight += normal_length;
        occlusion += float(bitCount(occluded)) / float(BITMASK_LEN) * normal_length;
        radiance += slice_radiance * normal_length;
        dir = vec2(-dir.y, dir.x);
    }
    float q = safe_rcp(weight);
    radiance *= q * PI;
    occlusion *= q;
    imageStore(ssid, out_p, vec4(min(vec3(PI), max(radiance, vec3(0.0))), 1.0 - occlusion));
}
