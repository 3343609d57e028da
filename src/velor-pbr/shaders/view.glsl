// The per-view record (set 0) and the per-draw constants, shared by every pass.
#define MAX_LIGHT_PROBES 4
struct GpuLight {
    vec4 position_range;   // xyz position, w range (0: unbounded)
    vec4 direction_kind;   // xyz direction the light shines along, w kind
    vec4 color;            // rgb: colour x intensity x exposure
    vec4 spot;             // cos outer, cos inner, first shadow layer + 1 (0: none), shadow texel
    vec4 shadow;           // depth bias (world units), normal bias (texels), cascade count, radius (0: a point)
    vec4 cascade_far;      // directional lights: far view depth of each cascade
    vec4 cascade_texel;    // directional lights: world size of each cascade's texels
};

const float LIGHT_DIRECTIONAL = 0.0;
const float LIGHT_POINT = 1.0;
const float LIGHT_SPOT = 2.0;

layout(set = 0, binding = 0) uniform View {
    mat4 view_projection;
    vec4 camera_position;
    vec4 camera_forward;
    vec4 ambient;            // rgb: colour x brightness x exposure
    vec4 clear_color;        // linear rgb of the background
    uvec4 counts;            // lights, shadow layers, unused, unused
    vec4 shadow_params;      // shadow-map texel in texture coordinates, material mip bias, unused x 2
    mat4 environment_rotation;  // scene direction to cube direction
    vec4 environment;        // intensity x exposure, specular mip levels, present (1) or not, unused
    mat4 probe_rotation[MAX_LIGHT_PROBES];   // the frame's light probes, as the environment
    vec4 probe_environment[MAX_LIGHT_PROBES];
    vec4 fog_color;          // linear rgb, strength (0: no fog)
    vec4 fog_range;          // start, end, unused x 2
} view;

// The view's distance fog over a surface's colour at `position`: linear from start to end.
vec3 apply_fog(vec3 color, vec3 position) {
    if (view.fog_color.a <= 0.0) return color;
    float d = length(position - view.camera_position.xyz);
    float amount = 1.0 - clamp((view.fog_range.y - d) / (view.fog_range.y - view.fog_range.x), 0.0, 1.0);
    return mix(color, view.fog_color.rgb, amount * view.fog_color.a);
}

#ifdef BATCH
// A batched draw's records of one world (sets 2 and 3), chosen per tile by
// dynamic offsets: the world's view, and the instance as that world has it.
layout(set = 2, binding = 0) uniform BatchView { mat4 clip_from_world; } batch_view;
layout(set = 3, binding = 0) uniform BatchMesh {
    mat4 world_from_local;
    uint mesh_active;  // 0: the world lacks or hides the instance
    uint light_mask;   // as below
    uint light_base;
    uint probe;        // as below
    mat4 normal_from_local;  // inverse transpose of the linear part
    float determinant_sign;  // -1 for a mirroring transform (the mesh then comes turned over)
} draw;
#else
layout(push_constant) uniform Draw {
    mat4 model;
    uint light_mask;  // bit b: the view's light light_base + b reaches the instance
    uint light_base;
    uint probe;  // 0: the view's environment; p: the frame's probe p - 1
#if defined(GBUFFER) || defined(MOTION)
    uint padding_1;
    vec4 previous_model_rows[3];  // the instance's model of the view's previous frame, row by row
#endif
} draw;
#endif
