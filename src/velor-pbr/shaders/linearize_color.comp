#version 450
// The tiles of a square rgba8unorm batch target rewritten as flat per-world
// blocks of CHANNELS floats a pixel (3: r, g, b; 4: r, g, b, a), the stored
// unsigned-normalised values without colour-space conversion. Element
// ((k * t * t + y * t + x) * CHANNELS + ch) holds channel ch of pixel (x, y)
// of tile k, tile k at column k mod T and row k div T of the target.
#ifndef CHANNELS
#define CHANNELS 4
#endif
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(set = 0, binding = 0, rgba8) uniform readonly image2D color_image;
layout(set = 0, binding = 1) writeonly buffer ColorData { float color_data[]; };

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
    const vec4 color = imageLoad(color_image, ivec2(pixel));
    for (uint ch = 0; ch < CHANNELS; ++ch) color_data[at + ch] = color[ch];
}
