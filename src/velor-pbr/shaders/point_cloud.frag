#version 450
// A disc with a soft rim and a brighter core.
layout(location = 0) in vec2 quad_uv;
layout(location = 1) in vec4 color;
layout(location = 0) out vec4 out_color;

void main() {
    const float r2 = dot(quad_uv, quad_uv);
    if (r2 > 1.0) discard;
    const float edge_alpha = 1.0 - smoothstep(0.82, 1.0, r2);
    const float hot_core = 1.0 - smoothstep(0.0, 0.22, r2);
    out_color = vec4(color.rgb * (0.82 + hot_core * 0.28), color.a * edge_alpha);
}
