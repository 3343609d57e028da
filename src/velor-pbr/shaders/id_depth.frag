#version 450
// Linear depth into a float target and the draw's id into an integer target,
// or one of them alone (DEPTH_OUTPUT_ONLY, ID_OUTPUT_ONLY) where untagged
// instances must reach the depth but not hide tagged ones from the ids.
#ifdef BATCH
layout(location = 1) flat in uint batch_id;
#else
layout(push_constant) uniform IdDepthDraw {
    mat4 model_view_projection;
    vec4 view_depth_row;
    uvec4 id;
} draw;
#endif

layout(location = 0) in float view_depth;
#if defined(DEPTH_OUTPUT_ONLY)
layout(location = 0) out float depth_out;
#elif defined(ID_OUTPUT_ONLY)
layout(location = 0) out uint id_out;
#else
layout(location = 0) out float depth_out;
layout(location = 1) out uint id_out;
#endif

void main() {
#ifndef ID_OUTPUT_ONLY
    depth_out = view_depth;
#endif
#ifndef DEPTH_OUTPUT_ONLY
#ifdef BATCH
    id_out = batch_id;
#else
    id_out = draw.id.x;
#endif
#endif
}
