#version 450
// Temporal anti-aliasing of a deferred view, or of a forward one through its
// motion-vector prepass: this frame's jittered colour blended with the
// history reprojected through where the G-buffer's surfaces were a frame ago (the motion of the camera and of the instances),
// the history clipped to the neighbourhood's colour box in YCoCg. Pixels
// that stay still gain confidence, so their current weight falls to the
// minimum rate; moving ones use the default rate.
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 out_color;
layout(location = 1) out vec4 out_history;  // rgb colour, a confidence

layout(set = 0, binding = 0) uniform sampler2D current;
layout(set = 0, binding = 1) uniform sampler2D history;  // linear filtering
layout(set = 0, binding = 2) uniform sampler2D gbuffer_base;
layout(set = 0, binding = 3) uniform sampler2D previous_position;  // world, a frame ago
layout(set = 0, binding = 4) uniform sampler2D gbuffer_position;   // world, now

layout(push_constant) uniform Temporal {
    mat4 previous_view_projection;  // unjittered
    vec4 params;                    // this frame's jitter in pixels (x right, y down), reset, unused
    vec4 camera_position;           // xyz
} temporal;

const float DEFAULT_HISTORY_BLEND_RATE = 0.1;
const float MIN_HISTORY_BLEND_RATE = 0.015;

vec3 rgb_to_ycocg(vec3 c) {
    return vec3(0.25 * c.r + 0.5 * c.g + 0.25 * c.b, 0.5 * c.r - 0.5 * c.b, -0.25 * c.r + 0.5 * c.g - 0.25 * c.b);
}

vec3 ycocg_to_rgb(vec3 c) { return clamp(vec3(c.x + c.y - c.z, c.x + c.z, c.x - c.y - c.z), 0.0, 1.0); }

// HDR colour into [0, 1) and back: the blend and the neighbourhood test work
// on compressed values, so that a bright sample does not outweigh the rest.
vec3 compress(vec3 c) { return c / (max(c.r, max(c.g, c.b)) + 1.0); }
vec3 expand(vec3 c) { return c / max(1.0 - max(c.r, max(c.g, c.b)), 1e-6); }

// The history at uv through a five-tap Catmull-Rom filter (the corner taps
// left out, the weights not renormalised).
vec3 history_catmull_rom(vec2 uv, vec2 size) {
    vec2 p = uv * size;
    vec2 c = floor(p - 0.5) + 0.5;
    vec2 f = p - c;
    vec2 w0 = f * (-0.5 + f * (1.0 - 0.5 * f));
    vec2 w1 = 1.0 + f * f * (-2.5 + 1.5 * f);
    vec2 w2 = f * (0.5 + f * (2.0 - 1.5 * f));
    vec2 w3 = f * f * (-0.5 + 0.5 * f);
    vec2 w12 = w1 + w2;
    vec2 texel = 1.0 / size;
    vec2 t0 = (c - 1.0) * texel;
    vec2 t3 = (c + 2.0) * texel;
    vec2 t12 = (c + w2 / w12) * texel;
    return texture(history, vec2(t12.x, t0.y)).rgb * w12.x * w0.y +
           texture(history, vec2(t0.x, t12.y)).rgb * w0.x * w12.y +
           texture(history, vec2(t12.x, t12.y)).rgb * w12.x * w12.y +
           texture(history, vec2(t3.x, t12.y)).rgb * w3.x * w12.y +
           texture(history, vec2(t12.x, t3.y)).rgb * w12.x * w3.y;
}

void main() {
    ivec2 size = textureSize(current, 0);
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    vec4 colour = texelFetch(current, pixel, 0);
    vec3 now = compress(colour.rgb);
    if (temporal.params.z != 0.0) {
        out_color = colour;
        out_history = vec4(now, 1.0 / MIN_HISTORY_BLEND_RATE);
        return;
    }
    // The motion of the surface since last frame, its own and the camera's,
    // without the jitter (the sample lies the jitter off the pixel centre),
    // from the nearest surface of the pixel and its four diagonal neighbours
    // two texels away, so that edges move with what is in front; the
    // background stays put.
    vec2 centre_uv = (vec2(pixel) + 0.5) / vec2(size);
    const ivec2 taps[5] = ivec2[5](ivec2(0, 0), ivec2(-2, -2), ivec2(2, -2), ivec2(-2, 2), ivec2(2, 2));
    ivec2 nearest = pixel;
    float nearest_distance = 1.0 / 0.0;
    for (int i = 0; i < 5; ++i) {
        ivec2 at = clamp(pixel + taps[i], ivec2(0), size - 1);
        if (texelFetch(gbuffer_base, at, 0).a <= 0.0) continue;
        float d = distance(texelFetch(gbuffer_position, at, 0).xyz, temporal.camera_position.xyz);
        if (d < nearest_distance) {
            nearest_distance = d;
            nearest = at;
        }
    }
    vec2 motion_uv = vec2(0.0);
    if (!isinf(nearest_distance)) {
        vec2 here = (vec2(nearest) + 0.5 - temporal.params.xy) / vec2(size);
        vec4 clip = temporal.previous_view_projection * vec4(texelFetch(previous_position, nearest, 0).xyz, 1.0);
        motion_uv = clip.w > 1e-6 ? here - vec2(0.5 + 0.5 * clip.x / clip.w, 0.5 - 0.5 * clip.y / clip.w)
                                  : vec2(2.0);
    }
    vec2 before = centre_uv - motion_uv;
    vec3 past = history_catmull_rom(before, vec2(size));

    vec3 sum = vec3(0.0);
    vec3 squares = vec3(0.0);
    for (int y = -1; y <= 1; ++y) {
        for (int x = -1; x <= 1; ++x) {
            vec3 c = rgb_to_ycocg(compress(texelFetch(current, clamp(pixel + ivec2(x, y), ivec2(0), size - 1), 0).rgb));
            sum += c;
            squares += c * c;
        }
    }
    vec3 mean = sum / 9.0;
    vec3 sigma = sqrt(max(squares / 9.0 - mean * mean, vec3(0.0)));
    vec3 low = mean - sigma;
    vec3 high = mean + sigma;
    vec3 centre = 0.5 * (low + high);
    vec3 extent = 0.5 * (high - low) + 0.00000001;
    vec3 v = rgb_to_ycocg(past) - centre;
    vec3 reach = abs(v / extent);
    float k = max(reach.x, max(reach.y, reach.z));
    past = ycocg_to_rgb(k > 1.0 ? centre + v / k : centre + v);

    float confidence = texelFetch(history, pixel, 0).a;
    vec2 motion = abs(motion_uv) * vec2(size);
    confidence = all(lessThan(motion, vec2(0.01))) ? confidence + 10.0 : 1.0;
    float weight = clamp(1.0 / confidence, MIN_HISTORY_BLEND_RATE, DEFAULT_HISTORY_BLEND_RATE);
    if (any(lessThan(before, vec2(0.0))) || any(greaterThan(before, vec2(1.0)))) {
        weight = 1.0;
        confidence = 1.0;
    }
    vec3 blended = mix(past, now, weight);
    out_color = vec4(expand(blended), colour.a);
    out_history = vec4(blended, confidence);
}
