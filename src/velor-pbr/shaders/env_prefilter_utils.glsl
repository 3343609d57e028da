// What the environment prefilter passes share: the direction of a texel of a
// cube face, the tangent frame about a direction, the Hammersley sequence and
// the per-draw records (push constants).
const float PI = 3.141592653589793;

// Unnormalised direction of (u, v) on face +X, -X, +Y, -Y, +Z, -Z; v grows downwards.
vec3 face_uv_to_local(uint face, vec2 uv) {
    const vec2 s = 2.0 * uv - 1.0;
    switch (face) {
        case 0u: return vec3(1.0, -s.y, -s.x);
        case 1u: return vec3(-1.0, -s.y, s.x);
        case 2u: return vec3(s.x, 1.0, s.y);
        case 3u: return vec3(s.x, -1.0, -s.y);
        case 4u: return vec3(s.x, -s.y, 1.0);
        case 5u: return vec3(-s.x, -s.y, -1.0);
        default: return vec3(0.0);
    }
}

vec3 face_uv_to_direction(uint face, vec2 uv) {
    const vec3 d = face_uv_to_local(face, uv);
    const float length_squared = dot(d, d);
    return length_squared > 0.0 ? d * inversesqrt(length_squared) : d;
}

// Columns tangent, bitangent, n: maps a local vector whose z axis is n to world space.
mat3 generate_tbn(vec3 n) {
    vec3 bitangent = vec3(0.0, 1.0, 0.0);
    const float up = dot(n, bitangent);
    if (1.0 - abs(up) <= 0.0000001) bitangent = up > 0.0 ? vec3(0.0, 0.0, 1.0) : vec3(0.0, 0.0, -1.0);
    const vec3 tangent = normalize(cross(bitangent, n));
    bitangent = normalize(cross(n, tangent));
    return mat3(tangent, bitangent, n);
}

float radical_inverse_vdc(uint bits) { return float(bitfieldReverse(bits)) * 2.3283064365386963e-10; }

vec2 hammersley_2d(uint i, uint n) { return vec2(float(i) / float(n), radical_inverse_vdc(i)); }

#ifdef FRAGMENT_PATH
// The equirect pass: the source's size; the mip pass: the level written and 0.
layout(push_constant) uniform FaceUniforms {
    uint face_index;
    uint face_size;
    uint src_width;
    uint src_height;
} face;
#endif

#ifdef COMPUTE_PATH
layout(push_constant) uniform SpecularUniforms {
    uint face_index;
    uint face_size;
    float roughness;  // perceptual
    uint mip_level;   // also the lowest source level the specular filter reads
    uint src_face_size;
} convolution;
#endif
