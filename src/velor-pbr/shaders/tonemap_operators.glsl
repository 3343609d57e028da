// Tone-mapping operators, one chosen by definition (TONEMAP_NONE,
// TONEMAP_REINHARD, TONEMAP_REINHARD_LUMINANCE, TONEMAP_ACES_FITTED); the
// host's CPU copy (tonemap.hpp) must agree with every one.
vec3 tonemap(vec3 color) {
#if defined(TONEMAP_REINHARD)
    return color / (1.0 + color);
#elif defined(TONEMAP_REINHARD_LUMINANCE)
    float luminance = dot(color, vec3(0.2126, 0.7152, 0.0722));
    return color / (1.0 + luminance);
#elif defined(TONEMAP_ACES_FITTED)
    // Narkowicz's fit of the ACES reference transform.
    vec3 mapped = (color * (2.51 * color + 0.03)) / (color * (2.43 * color + 0.59) + 0.14);
    return clamp(mapped, 0.0, 1.0);
#else
    return clamp(color, 0.0, 1.0);
#endif
}
