#version 450
// The tiles of a square batch target rewritten as flat per-world blocks:
// element (k * t * t + y * t + x) holds pixel (x, y) of tile k, tile k at
// column k mod T and row k div T of the target.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(set = 0, binding = 0, r32f) uniform readonly image2D depth_image;
layout(set = 0, binding = 1, r32ui) uniform readonly uimage2D id_image;
layout(set = 0, binding = 2) writeonly buffer DepthData { float depth_data[]; };
layout(set = 0, binding = 3) writeonly buffer IdData { uint id_data[]; };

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
    const uint at = k * para.tile_size * para.tile_size + cell.y * para.tile_size + cell.x;
    depth_data[at] = imageLoad(depth_image, ivec2(pixel)).r;
    id_data[at] = imageLoad(id_image, ivec2(pixel)).r;
}
