#version 450
#extension GL_GOOGLE_include_directive : require
// One face of level 0 of the intermediate cube from an equirectangular
// panorama: texel loads only (any float source works, filterable or not),
// bilinear by hand, wrapping around in u and clamped at the poles.
#define FRAGMENT_PATH
#include "env_prefilter_utils.glsl"

layout(set = 0, binding = 0) uniform sampler2D source;

layout(location = 0) out vec4 color;

void main() {
    const vec2 uv = gl_FragCoord.xy / float(face.face_size);
    const vec3 d = face_uv_to_direction(face.face_index, uv);
    const vec2 equirect = vec2(0.5 + 0.5 * atan(d.z, -d.x) / PI, acos(clamp(d.y, -1.0, 1.0)) / PI);
    const ivec2 size = textureSize(source, 0);
    const vec2 t = equirect * vec2(size) - 0.5;
    const vec2 base = floor(t);
    const vec2 fraction = t - base;
    const int x0 = int(mod(base.x, float(size.x)));
    const int x1 = (x0 + 1) % size.x;
    const int y0 = clamp(int(base.y), 0, size.y - 1);
    const int y1 = clamp(int(base.y) + 1, 0, size.y - 1);
    const vec4 top = mix(texelFetch(source, ivec2(x0, y0), 0), texelFetch(source, ivec2(x1, y0), 0), fraction.x);
    const vec4 bottom = mix(texelFetch(source, ivec2(x0, y1), 0), texelFetch(source, ivec2(x1, y1), 0), fraction.x);
    color = mix(top, bottom, fraction.y);
}
