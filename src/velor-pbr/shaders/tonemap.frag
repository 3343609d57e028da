#version 450
#extension GL_GOOGLE_include_directive : require
// HDR to display: the chosen operator over covered pixels, the background's
// own colour where nothing was drawn. The target's sRGB format encodes.
#include "tonemap_operators.glsl"

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 out_color;
layout(set = 0, binding = 0) uniform sampler2D hdr;
layout(push_constant) uniform Params { vec4 clear_color; } params;

void main() {
    vec4 radiance = texelFetch(hdr, ivec2(gl_FragCoord.xy), 0);
    vec3 color = tonemap(max(radiance.rgb, vec3(0.0)));
    float coverage = clamp(radiance.a, 0.0, 1.0);
    out_color = vec4(color + params.clear_color.rgb * (1.0 - coverage), 1.0);
}
