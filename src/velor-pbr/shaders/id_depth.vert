#version 450
// Segmentation ids and linear depth: the mesh through its view, with the
// distance along the view axis for the fragment stage.
layout(location = 0) in vec3 position;

layout(push_constant) uniform IdDepthDraw {
    mat4 model_view_projection;
    vec4 view_depth_row;  // -(row 2 of view x model): distance along the view axis
    uvec4 id;             // x: segmentation id, 0 is the background
} draw;

layout(location = 0) out float view_depth;

void main() {
    gl_Position = draw.model_view_projection * vec4(position, 1.0);
    view_depth = dot(draw.view_depth_row, vec4(position, 1.0));
}
