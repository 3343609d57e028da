/*
 * Carries link poses and velocities over to the sensor frames mounted on the links. Local
 * velocities come from the link velocities and the fixed mounting pose; global ones only rotate
 * those local results, so transforms and local velocities have to be computed first. The callers
 * size the output, and mismatched lengths or a bad link index are reported through fatal.
 */
#include "velorin_sensors/low/frame.hpp"

#include <fmt/format.h>

#include "velor_utils/fatal.hpp"

namespace velorin_sensors::low::frame {

namespace {
constexpr std::string_view kLengths = "sensor frame lists disagree: {} frames, {} outputs";
constexpr std::string_view kLinkIndex = "sensor frame link {} is out of range ({} links)";

void check(size_t frames, size_t out) {
    if (frames != out) velor_utils::fatal(fmt::format(kLengths, frames, out));
}
void check_link(uint64_t link, size_t links) {
    if (link >= links) velor_utils::fatal(fmt::format(kLinkIndex, link, links));
}
}  // namespace

void compute_frame_transforms(std::span<const SensorFrame> frames, std::span<const PluckerTransform> links,
                              std::span<PluckerTransform> out) {
    // The loop writes one output per frame, so the lengths must be equal.
    check(frames.size(), out.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        check_link(frames[i].link, links.size());
        PluckerTransform::mul_transform_to(frames[i].local, links[frames[i].link], out[i]);
    }
}

void compute_frame_local_vels(std::span<const SensorFrame> frames, std::span<const MotionVector> links,
                              std::span<MotionVector> out) {
    check(frames.size(), out.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        check_link(frames[i].link, links.size());
        const MotionVector& v = links[frames[i].link];
        const auto& local = frames[i].local;
        out[i].angular = transpose_mul(local.rotation, v.angular);
        // A point off the link's origin also moves with the rotation: angular (0, 0, 2) at
        // position (1, 0, 0) adds (0, 2, 0). The sum is in link axes until the transposed rotation
        // brings it into frame axes.
        out[i].linear = transpose_mul(local.rotation, v.linear + cross(v.angular, local.position));
    }
}

void compute_frame_global_vels(std::span<const MotionVector> local_vels, std::span<const PluckerTransform> transforms,
                               std::span<MotionVector> out) {
    // Only inputs that are too short are reported; surplus entries are ignored, as the output
    // length drives the loop.
    if (local_vels.size() < out.size()) check(local_vels.size(), out.size());
    if (transforms.size() < out.size()) check(transforms.size(), out.size());
    for (size_t i = 0; i < out.size(); ++i) {
        out[i].angular = transforms[i].rotation * local_vels[i].angular;
        out[i].linear = transforms[i].rotation * local_vels[i].linear;
    }
}

}  // namespace velorin_sensors::low::frame
