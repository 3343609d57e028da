#version 450
// Every texel of a face of the simple environment's cubes: its one linear colour.
layout(push_constant) uniform Fill { vec4 color; } fill;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 out_color;

void main() { out_color = fill.color; }
