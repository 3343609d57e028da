#version 450
#extension GL_GOOGLE_include_directive : require
// HDR to display: the chosen operator over covered pixels; where nothing was
// drawn, the skybox along the pixel's direction (tone-mapped with the scene)
// or else the background's own colour. The target's sRGB format encodes.
#include "tonemap_operators.glsl"

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 out_color;
layout(set = 0, binding = 0) uniform sampler2D hdr;
layout(set = 0, binding = 1) uniform samplerCube skybox;
layout(push_constant) uniform Params {
    vec4 clear_color;
    vec4 sky;  // scale (brightness x exposure), tan(fovy / 2), aspect, present (1) or not
    mat4 sky_from_view;
} params;

void main() {
    vec4 radiance = texelFetch(hdr, ivec2(gl_FragCoord.xy), 0);
    float coverage = clamp(radiance.a, 0.0, 1.0);
    vec3 covered = max(radiance.rgb, vec3(0.0));
    if (params.sky.w > 0.0) {
        // View space looks along -Z with +Y up; the viewport is flipped, so uv's y grows upwards.
        vec2 ndc = uv * 2.0 - 1.0;
        vec3 along = normalize(vec3(ndc.x * params.sky.y * params.sky.z, ndc.y * params.sky.y, -1.0));
        vec3 sky = texture(skybox, mat3(params.sky_from_view) * along).rgb * params.sky.x;
        out_color = vec4(tonemap(covered + sky * (1.0 - coverage)), 1.0);
        return;
    }
    out_color = vec4(tonemap(covered) + params.clear_color.rgb * (1.0 - coverage), 1.0);
}
