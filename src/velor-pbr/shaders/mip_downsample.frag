#version 450
#extension GL_GOOGLE_include_directive : require
// One face of level m of the intermediate cube from level m - 1 alone: the
// centre tap and a ring of eight, spread wider at the coarser levels.
#define FRAGMENT_PATH
#include "env_prefilter_utils.glsl"

layout(set = 0, binding = 0) uniform samplerCube level_above;  // a view of that single level

layout(location = 0) out vec4 color;

const float MIP_SPREAD_BASE = 10.0;
const float RING_WEIGHT = 0.375;
const float INV_TOTAL_WEIGHT = 0.25;  // centre 1 and eight taps of 0.375
const vec2 RING[8] = vec2[8](vec2(-0.707, -0.707), vec2(0.707, -0.707), vec2(-0.707, 0.707), vec2(0.707, 0.707),
                             vec2(0.0, -1.0), vec2(-1.0, 0.0), vec2(1.0, 0.0), vec2(0.0, 1.0));

void main() {
    const float texel = 1.0 / float(face.face_size);
    const float spread = (MIP_SPREAD_BASE - float(face.src_width)) * 0.5 * texel;
    const vec3 d = face_uv_to_direction(face.face_index, gl_FragCoord.xy * texel);
    const mat3 tbn = generate_tbn(d);
    vec3 sum = textureLod(level_above, d, 0.0).rgb;
    for (int i = 0; i < 8; ++i) {
        const vec3 at = d + tbn[0] * (RING[i].x * spread) + tbn[1] * (RING[i].y * spread);
        sum += RING_WEIGHT * textureLod(level_above, at, 0.0).rgb;
    }
    color = vec4(sum * INV_TOTAL_WEIGHT, 1.0);
}
