// Single-bounce visibility turned multi-bounce per colour channel: light
// bouncing off bright surfaces lifts the occlusion in their creases.
vec3 ssao_multibounce(float visibility, vec3 base_color) {
    vec3 a = 2.0404 * base_color - 0.3324;
    vec3 b = -4.7951 * base_color + 0.6417;
    vec3 d = 2.7552 * base_color + 0.6903;
    float x = visibility;
    return max(vec3(x), ((x * a + b) * x + d) * x);
}

// What of the indirect specular light a point keeps at `visibility`, from
// the view angle (NoV) and the roughness (perceptual squared): Lagarde and
// de Rousiers 2014, "Moving Frostbite to Physically Based Rendering".
float ssao_specular_occlusion(float NoV, float visibility, float roughness) {
    return clamp(pow(NoV + visibility, exp2(-16.0 * roughness - 1.0)) - 1.0 + visibility, 0.0, 1.0);
}
