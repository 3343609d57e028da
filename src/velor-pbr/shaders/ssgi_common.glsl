// What every pass of the screen-space light chain shares: its per-view
// record (set 1), the tag bits of the surface classification, and the
// conversions between pixels, UV, NDC, view and world space. Depth is
// reversed (0: no surface, larger: nearer); pixels are viewport pixels.
// The record is a storage buffer: lavapipe specialises shaders on the
// uniforms their branches test and, where that halves them, compiles a new
// copy on every dispatch that it never frees.
layout(std140, set = 1, binding = 0) readonly buffer SsgiCommon {
    // The camera's settings, as the host clamped them.
    uint resolution_scale;
    uint num_ray;
    uint num_step;
    float thickness;
    float intensity;
    uint gi_denoise_offset;
    uint r_num_step;
    uint r_denoise_offset;
    vec4 target_size;    // width, height, 1 / width, 1 / height
    vec4 viewport_size;  // the same for the viewport
    // This frame's sample of the sequence.
    uint sample_index;
    uint subframe;
    vec2 offset;
    vec2 subframe_offset;
    mat4 world_to_clip;
    mat4 clip_to_world;
    mat4 clip_to_view;
    mat4 view_to_clip;
    mat4 view_to_world;
    mat4 world_to_view;
    mat4 prev_world_to_clip;
    vec4 camera_position;
} ssgi;

const float PI = 3.14159265358979;
const float INV_255 = 1.0 / 255.0;
const float DEPTH_BIAS = 4.8e-7;
const float MIN_PERCEPTUAL_ROUGHNESS = 0.089;

const uint TAG_MIRROR = 1u;
const uint TAG_GLOSSY = 2u;
const uint TAG_INDIRECT = 4u;
// The tag bit of the chain a variant serves: neither definition is the mirror chain.
#if defined(INDIRECT_RAY)
const uint CHAIN_TAG = TAG_INDIRECT;
#elif defined(GLOSSY_RAY)
const uint CHAIN_TAG = TAG_GLOSSY;
#else
const uint CHAIN_TAG = TAG_MIRROR;
#endif

#ifdef USE_R16FLOAT
#define COLOR_FORMAT rgba16f
#define SCALAR_FORMAT r16f
#else
#define COLOR_FORMAT rgba32f
#define SCALAR_FORMAT r32f
#endif

float safe_rcp(float a) { return a == 0.0 ? 0.0 : 1.0 / a; }
bool is_finite(float x) { return x == x && abs(x) <= 3.402823e38; }
bool is_finite(vec2 v) { return is_finite(v.x) && is_finite(v.y); }
bool is_finite(vec3 v) { return is_finite(v.xy) && is_finite(v.z); }
bool is_finite(vec4 v) { return is_finite(v.xyz) && is_finite(v.w); }
float square(float v) { return v * v; }
float reduce_max(vec3 v) { return max(v.x, max(v.y, v.z)); }

float luminance(vec3 rgb) { return clamp(dot(rgb, vec3(0.2126729, 0.7151522, 0.0721750)), 0.0, 65535.0); }

vec3 colorspace_brightness_clamp_max(vec3 c, float limit) {
    return c * clamp(limit / max(1e-8, luminance(abs(c))), 0.0, 1.0);
}

float radical_inverse_vdc(uint bits) { return float(bitfieldReverse(bits)) * 2.3283064365386963e-10; }
vec2 hammersley_2d(uint i, uint n) { return vec2(float(i) / float(n), radical_inverse_vdc(i)); }

// Distances along +d and -d from o to the edge of the square [-1, 1]².
vec2 line_unit_box_intersect_dist(vec2 o, vec2 d) {
    vec2 first = (1.0 - o) / d;
    vec2 second = (-1.0 - o) / d;
    vec2 far_side = max(first, second);
    vec2 near_side = min(first, second);
    return vec2(min(far_side.x, far_side.y), min(abs(near_side.x), abs(near_side.y)));
}

vec2 line_unit_box_intersect_dist_safe(vec2 o, vec2 d) {
    vec2 s = vec2(d.x < 0.0 ? -1.0 : 1.0, d.y < 0.0 ? -1.0 : 1.0);
    return line_unit_box_intersect_dist(o, s * max(vec2(1e-8), abs(d)));
}

vec2 uv_to_ndc(vec2 uv) { return vec2(2.0 * uv.x - 1.0, 1.0 - 2.0 * uv.y); }
vec2 ndc_to_uv(vec2 ndc) { return vec2(0.5 * ndc.x + 0.5, 0.5 - 0.5 * ndc.y); }
vec2 pixel_uv(ivec2 p) { return (vec2(p) + 0.5) * ssgi.viewport_size.zw; }
bool in_viewport(ivec2 p) {
    return all(greaterThanEqual(p, ivec2(0))) && all(lessThan(p, ivec2(ssgi.viewport_size.xy)));
}

vec3 screen_point_to_view(float depth, vec2 uv) {
    vec4 p = ssgi.clip_to_view * vec4(uv_to_ndc(uv), depth, 1.0);
    return p.xyz / p.w;
}
vec3 screen_point_to_world(float depth, vec2 uv) {
    vec4 p = ssgi.clip_to_world * vec4(uv_to_ndc(uv), depth, 1.0);
    return p.xyz / p.w;
}
vec3 view_point_to_world(vec3 p) { return (ssgi.view_to_world * vec4(p, 1.0)).xyz; }
vec3 world_dir_to_view(vec3 d) { return mat3(ssgi.world_to_view) * d; }
vec3 world_packed_nrm_to_view(vec3 n) { return world_dir_to_view(n * 2.0 - 1.0); }
vec3 view_point_to_ndc(vec3 p) {
    vec4 c = ssgi.view_to_clip * vec4(p, 1.0);
    return c.xyz / c.w;
}
vec3 view_dir_to_ndc(vec3 d) { return normalize(mat3(ssgi.view_to_clip) * d); }
float depth_view_to_ndc(float z) { return view_point_to_ndc(vec3(0.0, 0.0, z)).z; }
// The positive view distance of a reversed infinite perspective depth.
float linear_eye_depth(float depth) { return ssgi.view_to_clip[3][2] / depth; }

ivec2 unpack_packed_coord(uint p) { return ivec2(int(p & 0xFFFFu), int((p >> 16) & 0xFFFFu)); }
uint pack_coord(uvec2 p) { return ((p.y & 0xFFFFu) << 16) | (p.x & 0xFFFFu); }
uint group_index_of(uvec3 id, uvec3 n) { return id.x + id.y * n.x + id.z * n.x * n.y; }

float interlieved_gradient_noise(vec2 p, float seed, float off) {
    vec2 q = p + seed * vec2(47.0, 17.0) * 0.695;
    return fract(off + 52.9829189 * fract(0.06711056 * q.x + 0.00583715 * q.y));
}

// The orthonormal basis whose z axis is the unit n (rows: tangent, bitangent, n).
mat3 basis_of(vec3 n) {
    float s = n.z >= 0.0 ? 1.0 : -1.0;
    float a = -1.0 / (s + n.z);
    float b = n.x * n.y * a;
    vec3 t = vec3(1.0 + s * n.x * n.x * a, s * b, -s * n.x);
    vec3 bt = vec3(b, s + n.y * n.y * a, -n.y);
    return transpose(mat3(t, bt, n));
}

// Bounded sampling of GGX visible normals: the reflected direction of v (tangent space) for roughness alpha.
vec3 sample_bounded_vndf(vec3 v, float alpha, vec2 u) {
    vec3 v_std = normalize(vec3(v.xy * alpha, v.z));
    float phi = 2.0 * PI * u.x;
    float a = clamp(alpha, 0.0, 1.0);
    float s = 1.0 + length(v.xy);
    float a2 = a * a;
    float s2 = s * s;
    float k = (1.0 - a2) * s2 / (s2 + a2 * v.z * v.z);
    float b = v.z > 0.0 ? k * v_std.z : v_std.z;
    float z = (1.0 - u.y) * (1.0 + b) - b;
    float sin_theta = sqrt(clamp(1.0 - z * z, 0.0, 1.0));
    vec3 o_std = vec3(sin_theta * cos(phi), sin_theta * sin(phi), z);
    vec3 m_std = v_std + o_std;
    vec3 m = normalize(vec3(m_std.xy * alpha, m_std.z));
    return reflect(-v, m);
}

// The density of that sampler for the half vector with N·H = NoH.
float bounded_vndf_pdf(vec3 v, float NoH, float alpha) {
    float a2 = alpha * alpha;
    float ndf = a2 / (PI * square(NoH * NoH * (a2 - 1.0) + 1.0));
    vec2 ai = alpha * v.xy;
    float len2 = dot(ai, ai);
    float t = sqrt(len2 + v.z * v.z);
    if (v.z >= 0.0) {
        float a = clamp(alpha, 0.0, 1.0);
        float s = 1.0 + length(v.xy);
        float s2 = s * s;
        float k = (1.0 - a2) * s2 / (s2 + a2 * v.z * v.z);
        return ndf / (2.0 * (k * v.z + t));
    }
    return ndf * (t - v.z) / (2.0 * len2);
}

// The blue noise (a 64 x 64 RGBA image) moved along the sequence.
vec4 sample_blue_noise(sampler2D noise, ivec2 p) { return fract(texelFetch(noise, p & 63, 0) + ssgi.offset.xyxy); }
