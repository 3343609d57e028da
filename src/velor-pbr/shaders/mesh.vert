#version 450
#extension GL_GOOGLE_include_directive : require
// Every mesh pass: shadow maps and the depth prepass (DEPTH_ONLY), the lit
// pass, the G-buffer (GBUFFER) and the forward path's motion-vector prepass
// (MOTION). One vertex layout: position, normal, texture coordinate.
#include "view.glsl"

layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 uv;
layout(location = 3) in vec4 tangent;

#ifndef DEPTH_ONLY
layout(location = 0) out vec3 world_position;
layout(location = 1) out vec3 world_normal;
layout(location = 2) out vec2 texcoord;
layout(location = 3) out vec4 world_tangent;
// The instance's light probe, from the vertex stage (pbr.frag says why).
layout(location = 6) flat out uint instance_probe;
#endif
#ifndef DEPTH_ONLY
#include "material.glsl"
layout(location = 7) flat out uint material_flags;  // pbr.frag says why
#endif
#if defined(GBUFFER) || defined(MOTION)
layout(location = 5) out vec3 previous_world_position;  // where the surface was a frame ago
#endif

// The prepass and the lit pass must reach the same depth for the equal test.
invariant gl_Position;

void main() {
    vec4 world = draw.model * vec4(position, 1.0);
    gl_Position = view.view_projection * world;
#ifndef DEPTH_ONLY
    world_position = world.xyz;
    world_normal = transpose(inverse(mat3(draw.model))) * normal;
    texcoord = uv;
    world_tangent = vec4(mat3(draw.model) * tangent.xyz, tangent.w);
    instance_probe = draw.probe;
    material_flags = material.flags.x;
#endif
#if defined(GBUFFER) || defined(MOTION)
    const vec4 local = vec4(position, 1.0);
    previous_world_position = vec3(dot(draw.previous_model_rows[0], local), dot(draw.previous_model_rows[1], local),
                                   dot(draw.previous_model_rows[2], local));
#endif
}
