#pragma once
// The Vulkan device and ImGui pass that a UI benchmark draws its frames with.

#include <benchmark/benchmark.h>

#include <memory>

#include "render_toolkit/ui/imgui_pass.hpp"
#include "velor_gpu/device.hpp"

struct ImGuiOnDevice {
    std::unique_ptr<velor_gpu::Device> device;
    std::unique_ptr<render_toolkit::ui::ImGuiPass> pass;

    // Released before the ImGui context that the pass drew.
    void reset() {
        pass.reset();
        device.reset();
    }
};

// Both made; false, with the benchmark skipped for the reason, when either cannot be.
inline bool open_imgui_on_device(benchmark::State& state, ImGuiOnDevice& gpu) {
    auto device = velor_gpu::Device::create();
    if (!device) {
        state.SkipWithError(device.error().c_str());
        return false;
    }
    gpu.device = std::move(*device);
    auto pass = render_toolkit::ui::ImGuiPass::create(*gpu.device);
    if (!pass) {
        state.SkipWithError(pass.error().c_str());
        gpu.reset();
        return false;
    }
    gpu.pass = std::move(*pass);
    return true;
}
