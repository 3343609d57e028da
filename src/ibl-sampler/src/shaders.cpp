/*
 * Holds the GLSL for the render passes. The vertex shader covers the target and passes a
 * coordinate to the second source, which has no main: panoramaToCubeMap and filterCubeMap write
 * the outputs, six faces per draw at locations 0 to 5. filterCubeMap turns each pixel into
 * directions, and filterColour averages cube map reads around them, taking a blurrier mip level
 * where the pdf is low. It scales inUV by 2 to the power currentMipLevel, so at level 2 an inUV of
 * 0.25 is already the face edge. The lookup table is written at level 0 only.
 */
#include "ibl_sampler/shaders.hpp"

namespace IBLLib::shaders {

// Draws one oversized triangle from the vertex index alone, so no vertex buffer is needed. Index 0
// gives (-1, -1); index 1 gives x = -1 + (1 << 2) = 3, so (3, -1); index 2 gives y = -1 + (2 << 1)
// = 3, so (-1, 3). The matching outUV values are (0, 0), (2, 0) and (0, 2), which interpolate to
// 0..1 over the visible square. The draw has to use three vertices starting at index 0. outUV must
// keep location 0, because inUV in kFilter is matched to it by location and not by name.
const char* const kFullscreenVertex = R"(#version 450
layout(location = 0) out vec2 outUV;
void main() {
    float x = -1.0 + float((gl_VertexIndex & 1) << 2);
    float y = -1.0 + float((gl_VertexIndex & 2) << 1);
    outUV = vec2((x + 1.0) * 0.5, (y + 1.0) * 0.5);
    gl_Position = vec4(x, y, 0.0, 1.0);
}
)";

// Split-sum prefiltering: Lambertian irradiance, GGX and Charlie specular
// lobes sampled by importance with mip-filtered reads, and the scale/bias
// table over (N·V, roughness).
const char* const kFilter = R"(#version 450
#define MATH_PI 3.1415926535897932384626433832795
#define LAMBERTIAN 0u
#define GGX 1u
#define CHARLIE 2u

layout(set = 0, binding = 0) uniform sampler2D uPanorama;
layout(set = 0, binding = 1) uniform samplerCube uCubeMap;

layout(push_constant) uniform FilterParameters {
    float roughness;
    uint sampleCount;
    uint currentMipLevel;
    uint width;
    float lodBias;
    uint distribution;
} params;

layout(location = 0) in vec2 inUV;
layout(location = 0) out vec4 outFace0;
layout(location = 1) out vec4 outFace1;
layout(location = 2) out vec4 outFace2;
layout(location = 3) out vec4 outFace3;
layout(location = 4) out vec4 outFace4;
layout(location = 5) out vec4 outFace5;
layout(location = 6) out vec3 outLUT;

vec3 faceDirection(int face, vec2 ab) {
    if (face == 0) return vec3(1.0, ab.y, -ab.x);
    if (face == 1) return vec3(-1.0, ab.y, ab.x);
    if (face == 2) return vec3(ab.x, -1.0, ab.y);
    if (face == 3) return vec3(ab.x, 1.0, -ab.y);
    if (face == 4) return vec3(ab.x, ab.y, 1.0);
    return vec3(-ab.x, ab.y, -1.0);
}

vec2 panoramaCoordinates(vec3 d) {
    return vec2(0.5 + 0.5 * atan(d.z, d.x) / MATH_PI, 1.0 - acos(d.y) / MATH_PI);
}

vec3 panoramaColour(int face, vec2 uv) {
    vec3 d = normalize(faceDirection(face, 2.0 * uv - 1.0));
    return texture(uPanorama, panoramaCoordinates(d)).rgb;
}

void panoramaToCubeMap() {
    outFace0 = vec4(panoramaColour(0, inUV), 1.0);
    outFace1 = vec4(panoramaColour(1, inUV), 1.0);
    outFace2 = vec4(panoramaColour(2, inUV), 1.0);
    outFace3 = vec4(panoramaColour(3, inUV), 1.0);
    outFace4 = vec4(panoramaColour(4, inUV), 1.0);
    outFace5 = vec4(panoramaColour(5, inUV), 1.0);
}

float radicalInverse(uint bits) {
    bits = (bits << 16u) | (bits >> 16u);
    bits = ((bits & 0x55555555u) << 1u) | ((bits & 0xAAAAAAAAu) >> 1u);
    bits = ((bits & 0x33333333u) << 2u) | ((bits & 0xCCCCCCCCu) >> 2u);
    bits = ((bits & 0x0F0F0F0Fu) << 4u) | ((bits & 0xF0F0F0F0u) >> 4u);
    bits = ((bits & 0x00FF00FFu) << 8u) | ((bits & 0xFF00FF00u) >> 8u);
    return float(bits) * 2.3283064365386963e-10;
}

mat3 tangentFrame(vec3 n) {
    vec3 bitangent = vec3(0.0, 1.0, 0.0);
    float up = dot(n, vec3(0.0, 1.0, 0.0));
    if (1.0 - abs(up) <= 0.0000001) bitangent = up > 0.0 ? vec3(0.0, 0.0, 1.0) : vec3(0.0, 0.0, -1.0);
    vec3 tangent = normalize(cross(bitangent, n));
    bitangent = cross(n, tangent);
    return mat3(tangent, bitangent, n);
}

float D_GGX(float c, float r) {
    float k = r / (1.0 - c * c + (c * r) * (c * r));
    return k * k / MATH_PI;
}

float D_Charlie(float r, float c) {
    r = max(r, 0.000001);
    return (2.0 + 1.0 / r) * pow(1.0 - c * c, 1.0 / (2.0 * r)) / (2.0 * MATH_PI);
}

// Direction in xyz, pdf in w.
vec4 importanceSample(uint i, vec3 n, float roughness) {
    vec2 xi = vec2(float(i) / float(params.sampleCount), radicalInverse(i));
    float cosTheta, sinTheta, pdf;
    float phi = 2.0 * MATH_PI * xi.x;
    float alpha = roughness * roughness;
    if (params.distribution == LAMBERTIAN) {
        cosTheta = sqrt(1.0 - xi.y);
        sinTheta = sqrt(xi.y);
        pdf = cosTheta / MATH_PI;
    } else if (params.distribution == GGX) {
        cosTheta = clamp(sqrt((1.0 - xi.y) / (1.0 + (alpha * alpha - 1.0) * xi.y)), 0.0, 1.0);
        sinTheta = sqrt(1.0 - cosTheta * cosTheta);
        pdf = D_GGX(cosTheta, alpha) / 4.0;
    } else {
        sinTheta = pow(xi.y, alpha / (2.0 * alpha + 1.0));
        cosTheta = sqrt(1.0 - sinTheta * sinTheta);
        pdf = D_Charlie(alpha, cosTheta) / 4.0;
    }
    vec3 local = normalize(vec3(sinTheta * cos(phi), sinTheta * sin(phi), cosTheta));
    return vec4(tangentFrame(n) * local, pdf);
}

float sampleLod(float pdf) {
    float w = float(params.width);
    return 0.5 * log2(6.0 * w * w / (float(params.sampleCount) * pdf)) + params.lodBias;
}

vec3 filterColour(vec3 n) {
    vec3 colour = vec3(0.0);
    float weight = 0.0;
    for (uint i = 0u; i < params.sampleCount; ++i) {
        vec4 s = importanceSample(i, n, params.roughness);
        float lod = sampleLod(s.w);
        if (params.distribution == LAMBERTIAN) {
            colour += textureLod(uCubeMap, s.xyz, lod).rgb;
        } else {
            vec3 l = normalize(reflect(-n, s.xyz));
            float nl = dot(n, l);
            if (nl > 0.0) {
                if (params.roughness == 0.0) lod = params.lodBias;
                colour += textureLod(uCubeMap, l, lod).rgb * nl;
                weight += nl;
            }
        }
    }
    return weight != 0.0 ? colour / weight : colour / float(params.sampleCount);
}

float visibilitySmith(float nv, float nl, float r) {
    float r4 = r * r * r * r;
    return 0.5 / (nl * sqrt(nv * nv * (1.0 - r4) + r4) + nv * sqrt(nl * nl * (1.0 - r4) + r4));
}

float visibilityAshikhmin(float nl, float nv) {
    return clamp(1.0 / (4.0 * (nl + nv - nl * nv)), 0.0, 1.0);
}

vec3 lookupTable(float nv, float roughness) {
    vec3 v = vec3(sqrt(1.0 - nv * nv), 0.0, nv);
    vec3 n = vec3(0.0, 0.0, 1.0);
    float a = 0.0, b = 0.0, c = 0.0;
    for (uint i = 0u; i < params.sampleCount; ++i) {
        vec3 h = importanceSample(i, n, roughness).xyz;
        vec3 l = normalize(reflect(-v, h));
        float nl = clamp(l.z, 0.0, 1.0);
        float nh = clamp(h.z, 0.0, 1.0);
        float vh = clamp(dot(v, h), 0.0, 1.0);
        if (nl <= 0.0) continue;
        if (params.distribution == GGX) {
            float vis = visibilitySmith(nv, nl, roughness) * vh * nl / nh;
            float fc = pow(1.0 - vh, 5.0);
            a += (1.0 - fc) * vis;
            b += fc * vis;
        } else if (params.distribution == CHARLIE) {
            c += visibilityAshikhmin(nl, nv) * D_Charlie(roughness, nh) * nl * vh;
        }
    }
    return vec3(4.0 * a, 4.0 * b, 8.0 * MATH_PI * c) / float(params.sampleCount);
}

vec4 filteredFace(int face, vec2 uv) {
    vec3 d = normalize(faceDirection(face, 2.0 * uv - 1.0));
    d.y = -d.y;
    return vec4(filterColour(d), 1.0);
}

void filterCubeMap() {
    vec2 uv = inUV * float(1u << params.currentMipLevel);
    outFace0 = filteredFace(0, uv);
    outFace1 = filteredFace(1, uv);
    outFace2 = filteredFace(2, uv);
    outFace3 = filteredFace(3, uv);
    outFace4 = filteredFace(4, uv);
    outFace5 = filteredFace(5, uv);
    if (params.currentMipLevel == 0u) outLUT = lookupTable(inUV.x, inUV.y);
}
)";

}  // namespace IBLLib::shaders
