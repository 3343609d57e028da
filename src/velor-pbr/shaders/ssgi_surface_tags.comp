#version 450
#extension GL_GOOGLE_include_directive : require
// Which rays each viewport pixel needs: a diffuse one unless fully metallic,
// a glossy reflection when rough at all, else a mirror one. Lit surfaces
// only: unlit ones and the background get no tag. The normal target holds
// the packed world normal and the tag bits, the tag target
// (tag bits << 8) | roughness byte.
#include "ssgi_common.glsl"

layout(local_size_x = 8, local_size_y = 8) in;

layout(set = 0, binding = 0) uniform sampler2D raw_depth;
layout(set = 0, binding = 1) uniform sampler2D gbuffer_normal;    // shading normal, metallic
layout(set = 0, binding = 2) uniform sampler2D gbuffer_position;  // world position, perceptual roughness
layout(set = 0, binding = 3) uniform usampler2D gbuffer_lighting; // light mask; unlit (bit 0), light base
layout(set = 0, binding = 4, rgba16f) uniform writeonly image2D normal_tex;
layout(set = 0, binding = 5, r16f) uniform writeonly image2D surface_tags_tex;

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (!in_viewport(p)) return;
    vec4 normal_metallic = texelFetch(gbuffer_normal, p, 0);
    // The bytes a G-buffer of 8-bit channels would hold.
    uint roughness = uint(clamp(texelFetch(gbuffer_position, p, 0).w, 0.0, 1.0) * 255.0 + 0.5);
    uint metallic = uint(clamp(normal_metallic.w, 0.0, 1.0) * 255.0 + 0.5);
    bool surface = texelFetch(raw_depth, p, 0).r > 0.0 && (texelFetch(gbuffer_lighting, p, 0).y & 1u) == 0u;
    bool glossy = surface && roughness > 0u;
    bool diffuse = surface && metallic < 255u;
    bool mirror = surface && !glossy;
    uint tags = (diffuse ? TAG_INDIRECT : 0u) | (glossy ? TAG_GLOSSY : 0u) | (mirror ? TAG_MIRROR : 0u);
    vec3 n = normal_metallic.xyz;
    n = dot(n, n) > 0.0 ? normalize(n) : n;
    imageStore(normal_tex, p, vec4(n * 0.5 + 0.5, float(tags)));
    imageStore(surface_tags_tex, p, vec4(float((tags << 8) | roughness)));
}
