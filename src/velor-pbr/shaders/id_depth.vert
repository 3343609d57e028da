#version 450
// Segmentation ids and linear depth: the mesh through its view, with the
// distance along the view axis for the fragment stage. BATCH: one shared
// instance in one world's tile, from the batch view and mesh tables and the
// instance's segmentation slot (chosen per tile by dynamic offsets); an
// instance the world lacks lands outside the clip volume.
layout(location = 0) in vec3 position;

layout(location = 0) out float view_depth;

#ifdef BATCH
layout(set = 0, binding = 0) uniform BatchView { mat4 clip_from_world; } batch_view;
layout(set = 1, binding = 0) uniform BatchMesh {
    mat4 world_from_local;
    uint mesh_active;
} batch_mesh;
layout(set = 2, binding = 0) uniform SegmentationSlot { uint id; } segmentation;
// The id as a flat value: lavapipe specialises a shader on the uniforms its
// branches test, so the fragment stage reads no per-draw record.
layout(location = 1) flat out uint batch_id;

void main() {
    vec4 clip = batch_view.clip_from_world * (batch_mesh.world_from_local * vec4(position, 1.0));
    gl_Position = mix(vec4(2.0, 2.0, 2.0, 0.0), clip, float(batch_mesh.mesh_active != 0u));
    view_depth = clip.w;  // a perspective projection's w is the distance along the view axis
    batch_id = segmentation.id;
}
#else
layout(push_constant) uniform IdDepthDraw {
    mat4 model_view_projection;
    vec4 view_depth_row;  // -(row 2 of view x model): distance along the view axis
    uvec4 id;             // x: segmentation id, 0 is the background
} draw;

void main() {
    gl_Position = draw.model_view_projection * vec4(position, 1.0);
    view_depth = dot(draw.view_depth_row, vec4(position, 1.0));
}
#endif
