#version 450
// The transparent layer of weighted blended transparency over the opaque
// image: the weighted average colour, covering by one minus the revealage.
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 out_color;
layout(set = 0, binding = 0) uniform sampler2D accumulated;
layout(set = 0, binding = 1) uniform sampler2D revealage;

void main() {
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    float revealed = texelFetch(revealage, pixel, 0).r;
    if (revealed >= 1.0) discard;
    vec4 sum = texelFetch(accumulated, pixel, 0);
    out_color = vec4(sum.rgb / max(sum.a, 1e-5), 1.0 - revealed);
}
