// What lies behind a view's surfaces: the skybox along the pixel's direction
// (in HDR, scaled by its brightness and the exposure) when the view has one,
// else none. Both passes that draw the background read the same constants.
layout(set = 0, binding = 1) uniform samplerCube skybox;
layout(push_constant) uniform Params {
    vec4 clear_color;  // the tone-mapping pass: linear display colour; the fill pass: HDR
    vec4 sky;          // scale (brightness x exposure), tan(fovy / 2), aspect, present (1) or not
    mat4 sky_from_view;
} params;

bool has_sky() { return params.sky.w > 0.0; }

vec3 sky_radiance(vec2 uv) {
    // View space looks along -Z with +Y up; the viewport is flipped, so uv's y grows upwards.
    vec2 ndc = uv * 2.0 - 1.0;
    vec3 along = normalize(vec3(ndc.x * params.sky.y * params.sky.z, ndc.y * params.sky.y, -1.0));
    return texture(skybox, mat3(params.sky_from_view) * along).rgb * params.sky.x;
}
