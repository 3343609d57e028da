#version 450
#extension GL_GOOGLE_include_directive : require
// The background drawn under a view's HDR colour (blended under it by the
// target's coverage), so that what follows sees every pixel covered: the
// temporal anti-aliasing then mixes an edge with what is really behind it
// instead of with an empty pixel that tone mapping would fill in later.
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 out_color;
#include "background.glsl"

void main() { out_color = vec4(has_sky() ? sky_radiance(uv) : params.clear_color.rgb, 1.0); }
