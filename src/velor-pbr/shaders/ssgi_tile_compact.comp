#version 450
#extension GL_GOOGLE_include_directive : require
// The chain's rays and tiles: one workgroup per 8 x 8 tile lists the pixels
// that trace this frame (every tagged one at full resolution, else the one
// of each block the sub-pixel pattern selects), in row-major order within
// the tile, and the tile itself when any of its pixels is tagged. Only
// barriers and buffer atomics: the total by a tree reduction, the offsets
// by a scan of each row of 8.
#include "ssgi_common.glsl"

layout(local_size_x = 64) in;

layout(set = 0, binding = 0) uniform sampler2D surface_tags_tex;
layout(set = 0, binding = 1) buffer ExtractTags { uint extract_tags[]; };
layout(set = 0, binding = 2) buffer RayList { uint ray_list[]; };
layout(set = 0, binding = 3) buffer TileList { uint denoise_tile_list[]; };
layout(set = 0, binding = 4) buffer RayCounters { uint ray_counters[]; };

shared uint flags[64];
shared uint reduction[64];
shared uint row_totals[8];
shared uint base;
shared uint tile_count;

void main() {
    uint i = gl_LocalInvocationIndex;
    if (i == 0u) tile_count = 0u;
    uvec2 p = gl_WorkGroupID.xy * 8u + uvec2(i % 8u, i / 8u);
    uint packed_tag = in_viewport(ivec2(p)) ? uint(texelFetch(surface_tags_tex, ivec2(p), 0).r) : 0u;
    bool tagged = ((packed_tag >> 8) & CHAIN_TAG) != 0u;
    uint s = ssgi.resolution_scale;
    bool kept = tagged && (s <= 1u || all(equal(p % s, uvec2(ssgi.subframe_offset))));
    flags[i] = kept ? 1u : 0u;
    reduction[i] = flags[i];
    barrier();
    for (uint stride = 32u; stride > 0u; stride >>= 1) {
        if (i < stride) reduction[i] += reduction[i + stride];
        barrier();
    }
    if (i == 0u) base = atomicAdd(ray_counters[0], reduction[0]);
    barrier();
    uint lane = i % 8u;
    uint row = i / 8u;
    uint earlier_lanes = 0u;
    for (uint k = 0u; k < lane; ++k) earlier_lanes += flags[row * 8u + k];
    if (lane == 7u) row_totals[row] = earlier_lanes + flags[i];
    barrier();
    uint earlier_rows = 0u;
    for (uint r = 0u; r < row; ++r) earlier_rows += row_totals[r];
    if (kept) {
        uint at = base + earlier_rows + earlier_lanes;
        ray_list[at] = pack_coord(p);
        extract_tags[at] = packed_tag;
    }
    if (tagged) atomicAdd(tile_count, 1u);
    barrier();
    if (i == 0u && tile_count > 0u) {
        denoise_tile_list[atomicAdd(ray_counters[1], 1u)] = pack_coord(gl_WorkGroupID.xy * 8u);
    }
}
