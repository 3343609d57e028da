#version 450
// The dispatch records of the listed rays (64 a workgroup) and tiles (one a
// workgroup): (0, 1, 1) for none, else a grid of at most 65535 a side that
// holds them all; consumers return past the counts.
layout(local_size_x = 1) in;

layout(set = 0, binding = 0) readonly buffer RayCounters { uint ray_counters[]; };
layout(set = 0, binding = 1) buffer IndirectArgs { uint indirect_args[]; };

const uint RAYS_PER_WORKGROUP = 64u;
const uint MAX_WORKGROUPS_PER_DIMENSION = 65535u;

uvec3 grid(uint n) {
    if (n == 0u) return uvec3(0u, 1u, 1u);
    uint x = min(n, MAX_WORKGROUPS_PER_DIMENSION);
    uint rows = (n + x - 1u) / x;
    uint y = min(rows, MAX_WORKGROUPS_PER_DIMENSION);
    return uvec3(x, y, (rows + y - 1u) / y);
}

void main() {
    uvec3 rays = grid((ray_counters[0] + RAYS_PER_WORKGROUP - 1u) / RAYS_PER_WORKGROUP);
    uvec3 tiles = grid(ray_counters[1]);
    for (uint k = 0u; k < 3u; ++k) {
        indirect_args[k] = rays[k];
        indirect_args[3u + k] = tiles[k];
    }
}
