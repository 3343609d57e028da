// The per-view record (set 0) and the per-draw constants, shared by every pass.
struct GpuLight {
    vec4 position_range;   // xyz position, w range (0: unbounded)
    vec4 direction_kind;   // xyz direction the light shines along, w kind
    vec4 color;            // rgb: colour x intensity x exposure
    vec4 spot;             // cos outer, cos inner, shadowed (1) or not (0), unused
};

const float LIGHT_DIRECTIONAL = 0.0;
const float LIGHT_POINT = 1.0;
const float LIGHT_SPOT = 2.0;

layout(set = 0, binding = 0) uniform View {
    mat4 view_projection;
    mat4 shadow_projection;  // world to the shadow map's clip space
    vec4 camera_position;
    vec4 ambient;            // rgb: colour x brightness x exposure
    vec4 clear_color;        // linear rgb of the background
    uvec4 counts;            // lights, shadow map present, unused, unused
    vec4 shadow_params;      // depth bias, normal bias (world units), texel size, unused
} view;

layout(push_constant) uniform Draw {
    mat4 model;
    uint light_mask;
} draw;
