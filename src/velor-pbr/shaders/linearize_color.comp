#version 450
// The tiles of a square rgba8unorm batch target rewritten as flat per-world
// blocks of CHANNELS floats a pixel (3: r, g, b; 4: r, g, b, a), the stored
// unsigned-normalised values without colour-space conversion. With
// RGBDEPTH the fourth channel is the linear view depth instead of alpha,
// from the reversed infinite z-buffer (z = near / depth; 0: +inf). Element
// ((k * t * t + y * t + x) * CHANNELS + ch) holds channel ch of pixel (x, y)
// of tile k, tile k at column k mod T and row k div T of the target.
#ifndef CHANNELS
#define CHANNELS 4
#endif
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(set = 0, binding = 0, rgba8) uniform readonly image2D color_image;
layout(set = 0, binding = 1) writeonly buffer ColorData { float color_data[]; };
#if defined(RGBDEPTH)
layout(set = 0, binding = 2) readonly buffer ZBuffer { float zbuffer[]; };     // S x S, rows top first
layout(set = 0, binding = 3) readonly buffer TileNear { float tile_near[]; };  // per tile, its camera's near
#endif

layout(push_constant) uniform Linearization {
    uint batch_resolution;  // T, tiles per side
    uint tile_size;         // t
    uint texture_size;      // S = T t
} para;

void main() {
    const uvec2 pixel = gl_GlobalInvocationID.xy;
    if (pixel.x >= para.texture_size || pixel.y >= para.texture_size) return;
    const uvec2 tile = pixel / para.tile_size;
    const uvec2 cell = pixel % para.tile_size;
    const uint k = tile.x + tile.y * para.batch_resolution;
    const uint at = (k * para.tile_size * para.tile_size + cell.y * para.tile_size + cell.x) * CHANNELS;
    vec4 color = imageLoad(color_image, ivec2(pixel));
#if defined(RGBDEPTH)
    const float z = zbuffer[pixel.y * para.texture_size + pixel.x];
    color.a = z > 0.0 ? tile_near[k] / z : uintBitsToFloat(0x7f800000u);
#endif
    for (uint ch = 0; ch < CHANNELS; ++ch) color_data[at + ch] = color[ch];
}
