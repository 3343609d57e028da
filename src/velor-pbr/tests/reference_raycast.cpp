/*
 * Renders a scene on the CPU by testing each pixel's ray against every triangle, and measures how
 * closely two images agree. For each pixel, reference_image starts a fresh Hit and passes it
 * through intersect for every object, so the nearest front face survives whatever the object
 * order. The surviving hit carries a unit world normal, a texture coordinate and its object, from
 * which base colour and light terms are summed in linear space. Tone mapping and sRGB encoding
 * come last, once per pixel. There is no acceleration structure, so cost grows with pixels times
 * triangles and suits small images only.
 */
#include "reference_raycast.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "velor_pbr/tonemap.hpp"

namespace velor_pbr::testing {
namespace {

using korvane_math::cross;
using korvane_math::dot;

constexpr float kPi = 3.14159265358979f;

Vec3 to_vec(const std::array<float, 3>& a) { return Vec3{{a[0], a[1], a[2]}}; }
// Divides by the length, so v must not be the zero vector.
Vec3 normalized(const Vec3& v) { return (1.0f / korvane_math::norm(v)) * v; }

// A w of 0 keeps the matrix's translation out, so only rotation and scale act on the direction.
Vec3 transform_direction(const Mat4& m, const Vec3& d) {
    const auto r = transform(m, {d[0], d[1], d[2], 0.0f});
    return Vec3{{r[0], r[1], r[2]}};
}

// The inverse transpose of the upper 3x3, applied to a normal.
Vec3 transform_normal(const Mat4& m, const Vec3& n) {
    const float a = m(0, 0), b = m(0, 1), c = m(0, 2);
    const float d = m(1, 0), e = m(1, 1), f = m(1, 2);
    const float g = m(2, 0), h = m(2, 1), i = m(2, 2);
    // Cofactor matrix = inverse transpose times the determinant; the scale drops out on normalising.
    const float cof[3][3] = {{e * i - f * h, f * g - d * i, d * h - e * g},
                             {c * h - b * i, a * i - c * g, b * g - a * h},
                             {b * f - c * e, c * d - a * f, a * e - b * d}};
    // The result is not of unit length, so the caller normalises it. For a scale of (2, 1, 1) the
    // cofactors are diag(1, 2, 2): the normal (1, 1, 0) becomes (1, 2, 0), which is still
    // perpendicular to the stretched surface.
    Vec3 r{};
    for (int row = 0; row < 3; ++row) r[row] = cof[row][0] * n[0] + cof[row][1] * n[1] + cof[row][2] * n[2];
    return r;
}

std::array<float, 3> sample(const TextureData& texture, float u, float v) {
    // Texel centres lie at half-integers, hence the shift. At width 16, u = 0 gives x = -0.5, so
    // x0 = -1 and fx = 0.5: an equal mix of texel 15, reached by wrapping, and texel 0.
    const float x = u * static_cast<float>(texture.width) - 0.5f;
    const float y = v * static_cast<float>(texture.height) - 0.5f;
    const float x0 = std::floor(x);
    const float y0 = std::floor(y);
    const float fx = x - x0;
    const float fy = y - y0;
    const auto texel = [&](int tx, int ty) {
        const int w = static_cast<int>(texture.width);
        const int h = static_cast<int>(texture.height);
        // The remainder of a negative number is negative in C++, so w is added before the second
        // one: -1 becomes 15 at width 16.
        tx = ((tx % w) + w) % w;
        ty = ((ty % h) + h) % h;
        const size_t at = (static_cast<size_t>(ty) * texture.width + static_cast<size_t>(tx)) * 4;
        std::array<float, 3> c{};
        // Texels are decoded before they are blended, because filtering an sRGB texture mixes
        // linear values. Blending the bytes first would give other colours.
        for (int k = 0; k < 3; ++k) c[k] = srgb_to_linear(static_cast<float>(texture.pixels[at + k]) / 255.0f);
        return c;
    };
    const int ix = static_cast<int>(x0);
    const int iy = static_cast<int>(y0);
    const auto a = texel(ix, iy), b = texel(ix + 1, iy), c = texel(ix, iy + 1), d = texel(ix + 1, iy + 1);
    std::array<float, 3> r{};
    for (int k = 0; k < 3; ++k) {
        r[k] = (1 - fy) * ((1 - fx) * a[k] + fx * b[k]) + fy * ((1 - fx) * c[k] + fx * d[k]);
    }
    return r;
}

// The nearest hit so far along one ray. The huge starting t lets the first hit in, and a null
// object means that the ray met nothing.
struct Hit {
    float t = std::numeric_limits<float>::max();
    Vec3 position{};
    Vec3 normal{};
    std::array<float, 2> uv{};
    const ReferenceObject* object = nullptr;
};

void intersect(const ReferenceObject& object, const Vec3& origin, const Vec3& direction, Hit& hit) {
    const MeshData& mesh = *object.mesh;
    std::vector<Vec3> world(mesh.vertices.size());
    // Vertices are moved to world space so that t is measured along the same world ray for each
    // object and can be compared between them.
    for (size_t i = 0; i < world.size(); ++i) world[i] = transform_point(object.transform, to_vec(mesh.vertices[i].position));
    for (size_t k = 0; k + 2 < mesh.indices.size(); k += 3) {
        const uint32_t i0 = mesh.indices[k], i1 = mesh.indices[k + 1], i2 = mesh.indices[k + 2];
        const Vec3 e1 = world[i1] - world[i0];
        const Vec3 e2 = world[i2] - world[i0];
        const Vec3 p = cross(direction, e2);
        // Positive when the ray meets the side from which the vertices run counter-clockwise. The
        // small threshold below also drops rays parallel to the triangle and triangles without
        // area, so the divisions by det stay finite.
        const float det = dot(e1, p);
        // Back faces are culled, as the lit pass does.
        if (det <= 1e-12f) continue;
        const Vec3 s = origin - world[i0];
        const float u = dot(s, p) / det;
        if (u < 0.0f || u > 1.0f) continue;
        const Vec3 q = cross(s, e1);
        const float v = dot(direction, q) / det;
        if (v < 0.0f || u + v > 1.0f) continue;
        const float t = dot(e2, q) / det;
        // Hits behind the origin are dropped, and at equal distance the earlier triangle stays.
        if (t <= 0.0f || t >= hit.t) continue;
        // u and v weigh the second and third vertex and w0 the first: u = v = 0.25 leaves it 0.5.
        const float w0 = 1.0f - u - v;
        const Vertex& a = mesh.vertices[i0];
        const Vertex& b = mesh.vertices[i1];
        const Vertex& c = mesh.vertices[i2];
        hit.t = t;
        hit.position = origin + t * direction;
        hit.normal = normalized(transform_normal(
            object.transform, w0 * to_vec(a.normal) + u * to_vec(b.normal) + v * to_vec(c.normal)));
        hit.uv = {w0 * a.uv[0] + u * b.uv[0] + v * c.uv[0], w0 * a.uv[1] + u * b.uv[1] + v * c.uv[1]};
        hit.object = &object;
    }
}

}  // namespace

RenderedImage reference_image(const std::vector<ReferenceObject>& objects, const std::vector<Light>& lights,
                              const View& view) {
    RenderedImage image{view.width, view.height, std::vector<uint8_t>(size_t{view.width} * view.height * 4)};
    const Camera& camera = view.camera;
    const float tan_half = std::tan(0.5f * camera.fovy);
    const float aspect = static_cast<float>(view.width) / static_cast<float>(view.height);
    const Mat4 camera_to_world = compose(camera.position, camera.rotation);
    for (uint32_t y = 0; y < view.height; ++y) {
        for (uint32_t x = 0; x < view.width; ++x) {
            // The half aims at the pixel's centre. At width 64, column 0 gives 2 x 0.5 / 64 - 1 =
            // -0.984; the next line flips the sign because rows run downwards.
            const float ndc_x = 2.0f * (static_cast<float>(x) + 0.5f) / static_cast<float>(view.width) - 1.0f;
            const float ndc_y = 1.0f - 2.0f * (static_cast<float>(y) + 0.5f) / static_cast<float>(view.height);
            const Vec3 direction = normalized(
                transform_direction(camera_to_world, Vec3{{ndc_x * tan_half * aspect, ndc_y * tan_half, -1.0f}}));
            Hit hit;
            for (const ReferenceObject& object : objects) intersect(object, camera.position, direction, hit);
            // A ray that misses keeps the clear colour's bytes as they are, without tone mapping
            // or encoding.
            std::array<uint8_t, 3> out = view.clear_color;
            if (hit.object != nullptr) {
                std::array<float, 3> base = hit.object->base_color;
                if (hit.object->texture != nullptr) {
                    const auto texel = sample(*hit.object->texture, hit.uv[0], hit.uv[1]);
                    for (int k = 0; k < 3; ++k) base[k] *= texel[k];
                }
                std::array<float, 3> color{};
                // No ray is cast towards the light, so objects do not shadow one another here.
                for (const Light& light : lights) {
                    Vec3 to_light;
                    float attenuation = 1.0f;
                    float scale = light.intensity * camera.exposure;
                    if (light.kind == LightKind::Directional) {
                        // The light's direction is the way its light travels, and it is used
                        // unnormalised, so the caller must pass a unit vector.
                        to_light = -light.direction;
                    } else {
                        const Vec3 offset = light.position - hit.position;
                        const float d2 = dot(offset, offset);
                        to_light = normalized(offset);
                        const float factor = d2 / (light.range * light.range);
                        // Fades the light to zero at its range. At half the range factor is 0.25,
                        // window is 0.9375 and its square about 0.88.
                        const float window = std::clamp(1.0f - factor * factor, 0.0f, 1.0f);
                        attenuation = window * window / std::max(d2, 1e-4f);
                        scale /= 4.0f * kPi;
                        if (light.kind == LightKind::Spot) {
                            const float cd = dot(-to_light, light.direction);
                            const float e0 = std::cos(light.outer_angle);
                            // Cosine falls as the angle grows, so the outer angle gives the lower
                            // edge. The small gap keeps the divisor above zero when both angles
                            // are equal.
                            const float e1 = std::max(std::cos(light.inner_angle), e0 + 1e-4f);
                            const float t = std::clamp((cd - e0) / (e1 - e0), 0.0f, 1.0f);
                            attenuation *= t * t * (3.0f - 2.0f * t);
                        }
                    }
                    const float n_dot_l = std::clamp(dot(hit.normal, to_light), 0.0f, 1.0f);
                    for (int k = 0; k < 3; ++k) {
                        color[k] += base[k] / kPi * light.color[k] * scale * n_dot_l * attenuation;
                    }
                }
                const auto mapped = tonemap(view.tone_mapping, color);
                for (int k = 0; k < 3; ++k) out[k] = linear_to_srgb_byte(mapped[k]);
            }
            const size_t at = (size_t{y} * view.width + x) * 4;
            image.rgba[at] = out[0];
            image.rgba[at + 1] = out[1];
            image.rgba[at + 2] = out[2];
            image.rgba[at + 3] = 255;
        }
    }
    return image;
}

// Images of different size share nothing and score 0. Both need at least one pixel, since the
// count divides the result.
double share_within(const RenderedImage& a, const RenderedImage& b, int tolerance) {
    if (a.width != b.width || a.height != b.height) return 0.0;
    size_t good = 0;
    const size_t pixels = size_t{a.width} * a.height;
    for (size_t p = 0; p < pixels; ++p) {
        bool close = true;
        for (int k = 0; k < 4; ++k) {
            // Alpha counts too, and one channel out of tolerance rejects the whole pixel.
            close = close && std::abs(int{a.rgba[p * 4 + k]} - int{b.rgba[p * 4 + k]}) <= tolerance;
        }
        good += close ? 1 : 0;
    }
    return static_cast<double>(good) / static_cast<double>(pixels);
}

}  // namespace velor_pbr::testing
