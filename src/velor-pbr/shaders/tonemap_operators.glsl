// Tone-mapping operators, one chosen by definition (TONEMAP_NONE,
// TONEMAP_ACES_FITTED); the host's CPU copy (tonemap.hpp) must agree with
// every one.
vec3 tonemap(vec3 color) {
#if defined(TONEMAP_ACES_FITTED)
    // Narkowicz's fit of the ACES reference transform.
    vec3 mapped = (color * (2.51 * color + 0.03)) / (color * (2.43 * color + 0.59) + 0.14);
    return clamp(mapped, 0.0, 1.0);
#else
    return clamp(color, 0.0, 1.0);
#endif
}

// The sRGB encode of linear values in [0, 1], as an sRGB target stores them.
vec3 linear_to_srgb(vec3 c) {
    return mix(12.92 * c, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(vec3(0.0031308), c));
}
