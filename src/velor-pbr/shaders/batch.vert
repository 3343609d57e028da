#version 450
#extension GL_GOOGLE_include_directive : require
// The batched draw (BATCH): one shared instance in one world's tile, placed
// by its record for that world. An instance the world lacks or hides lands
// outside the clip volume, so each world's culling costs the host nothing.
#include "view.glsl"

layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 uv;
layout(location = 3) in vec4 tangent;

layout(location = 0) out vec3 world_position;
layout(location = 1) out vec3 world_normal;
layout(location = 2) out vec2 texcoord;
layout(location = 3) out vec4 world_tangent;
// Light mask, light base, light probe: lavapipe specialises a shader on the
// uniforms its branches test and would compile a copy for each world's
// record, so the fragment stage takes them from here.
layout(location = 4) flat out uvec3 batch_draw;
#include "material.glsl"
layout(location = 7) flat out uint material_flags;  // pbr.frag says why

const float F32_MAX_VALUE = 3.402823466e+38;

// A zero vector stays zero and an overflowing one passes through, without NaN.
vec3 normalize_or_zero(vec3 v) {
    float s = dot(v, v);
    return s > 0.0 && s < F32_MAX_VALUE ? v * inversesqrt(s) : v;
}

void main() {
    vec4 world = draw.world_from_local * vec4(position, 1.0);
    // Without branches on the record (see above): inactive is (2, 2, 2, 0), clipped away.
    gl_Position = mix(vec4(2.0, 2.0, 2.0, 0.0), batch_view.clip_from_world * world, float(draw.mesh_active != 0u));
    batch_draw = uvec3(draw.light_mask, draw.light_base, draw.probe);
    material_flags = material.flags.x;
    world_position = world.xyz;
    world_normal = normalize_or_zero(mat3(draw.normal_from_local) * normal);
    texcoord = uv;
    // As mesh.vert: a mesh under a mirroring transform comes turned over,
    // its handedness already turned round with its triangles.
    world_tangent = vec4(normalize_or_zero(mat3(draw.world_from_local) * tangent.xyz), tangent.w);
}
