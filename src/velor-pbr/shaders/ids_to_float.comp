#version 450
// Segmentation ids as the float32 elements an export describes (exact below 2^24).
layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;

layout(set = 0, binding = 0) readonly buffer Ids { uint ids[]; };
layout(set = 0, binding = 1) writeonly buffer Floats { float floats[]; };

layout(push_constant) uniform Count {
    uint count;
} para;

void main() {
    const uint i = gl_GlobalInvocationID.x;
    if (i >= para.count) return;
    floats[i] = float(ids[i]);
}
