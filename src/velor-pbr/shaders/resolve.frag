#version 450
// A camera's output as display colour, by variant: SEGMENTATION ids (r32uint)
// as red id / 255, or with COLORFUL as Halton colours (id 0 opaque black);
// DEPTH the stored device depth in red; otherwise the colour image as it is.
// The target's sRGB format encodes.
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 out_color;

#if defined(SEGMENTATION)
layout(set = 0, binding = 0) uniform usampler2D ids;

// The radical inverse of n in base b.
float halton(uint n, uint b) {
    float f = 1.0 / float(b);
    float sum = 0.0;
    while (n > 0u) {
        sum += f * float(n % b);
        f /= float(b);
        n /= b;
    }
    return sum;
}

void main() {
    const uint id = texelFetch(ids, ivec2(uv * vec2(textureSize(ids, 0))), 0).r;
#if defined(COLORFUL)
    if (id == 0u) {
        out_color = vec4(0.0, 0.0, 0.0, 1.0);
        return;
    }
    const uint n = id + 10u;
    out_color = vec4(0.1 + 0.8 * halton(n, 2u), 0.1 + 0.8 * halton(n, 3u), 0.1 + 0.8 * halton(n, 5u), 1.0);
#else
    out_color = vec4(float(id) / 255.0, 0.0, 0.0, 1.0);
#endif
}
#elif defined(DEPTH)
layout(set = 0, binding = 0) uniform sampler2D depth_texture;

void main() { out_color = vec4(texture(depth_texture, uv).r, 0.0, 0.0, 1.0); }
#else
layout(set = 0, binding = 0) uniform sampler2D color;

void main() { out_color = texture(color, uv); }
#endif
