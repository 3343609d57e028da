// What every ambient-occlusion pass binds as set 1: the view's matrices and
// viewport rectangle, and the sizes of its target and viewport.
#ifdef USE_R16FLOAT
#define SSAO_FORMAT r16f
#else
#define SSAO_FORMAT r32f
#endif

layout(set = 1, binding = 0) uniform SsaoViewRecord {
    mat4 clip_to_view;
    mat4 world_to_view;
    vec4 viewport;  // origin x, y and width, height in physical pixels of the target
    float view_to_clip_x;  // the projection's horizontal scale
} view;

layout(set = 1, binding = 1) uniform ViewportSize {
    vec2 target_size;
    vec2 viewport_size;
} viewport;

// The viewport origin rounded down to even pixels: the depth chain's blocks start there.
ivec2 even_origin() { return 2 * (ivec2(view.viewport.xy) / 2); }
