#version 450
// Linear depth into a float target and the draw's id into an integer target.
layout(push_constant) uniform IdDepthDraw {
    mat4 model_view_projection;
    vec4 view_depth_row;
    uvec4 id;
} draw;

layout(location = 0) in float view_depth;
layout(location = 0) out float depth_out;
layout(location = 1) out uint id_out;

void main() {
    depth_out = view_depth;
    id_out = draw.id.x;
}
