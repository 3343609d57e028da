#version 450
#extension GL_GOOGLE_include_directive : require
// HDR to display: the chosen operator over covered pixels; where nothing was
// drawn, the skybox along the pixel's direction (tone-mapped with the scene)
// or else the background's own colour. The target's sRGB format encodes.
#include "tonemap_operators.glsl"

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 out_color;
layout(set = 0, binding = 0) uniform sampler2D hdr;
#include "background.glsl"

void main() {
    vec4 radiance = texelFetch(hdr, ivec2(gl_FragCoord.xy), 0);
    float coverage = clamp(radiance.a, 0.0, 1.0);
    vec3 covered = max(radiance.rgb, vec3(0.0));
    if (has_sky()) {
        out_color = vec4(tonemap(covered + sky_radiance(uv) * (1.0 - coverage)), 1.0);
        return;
    }
    out_color = vec4(tonemap(covered) + params.clear_color.rgb * (1.0 - coverage), 1.0);
}
