/*
 * Carries an export request from the main world to the render world and its outcome back. The
 * descriptor and ClearParam are extracted into the render world, where a new or changed descriptor
 * is built into buffers, kept in GpuData, and records, kept in ExportStatus. The extract step then
 * copies a changed status to the main world, so a request is built in one update and its result is
 * seen after the next. Buffers and records share the entry order: index i in one belongs to index
 * i in the other.
 */
#include "gpu_ext/extension/plugin.hpp"

#include <fmt/format.h>

#include <string>
#include <utility>

#include "velor_app/render/extract_resource.hpp"
#include "velor_log/log.hpp"

namespace gpu_ext::extension {

using velor_app::SystemContext;
using velor_gpu::ExportFailure;
using velor_gpu::ExportStep;

namespace {

// A result code's standard name and its description as the Vulkan standard words it.
struct ResultText {
    VkResult result;
    std::string_view name;
    std::string_view description;
};

constexpr ResultText kResultTexts[] = {
    {VK_ERROR_OUT_OF_HOST_MEMORY, "VK_ERROR_OUT_OF_HOST_MEMORY", "A host memory allocation has failed."},
    {VK_ERROR_OUT_OF_DEVICE_MEMORY, "VK_ERROR_OUT_OF_DEVICE_MEMORY", "A device memory allocation has failed."},
    {VK_ERROR_TOO_MANY_OBJECTS, "VK_ERROR_TOO_MANY_OBJECTS", "Too many objects of the type have already been created."},
    {VK_ERROR_INVALID_EXTERNAL_HANDLE, "VK_ERROR_INVALID_EXTERNAL_HANDLE",
     "An external handle is not a valid handle of the specified type."},
    {VK_ERROR_INVALID_OPAQUE_CAPTURE_ADDRESS, "VK_ERROR_INVALID_OPAQUE_CAPTURE_ADDRESS",
     "A buffer creation or memory allocation failed because the requested address is not available."},
};

std::string result_name(const std::optional<VkResult>& result) {
    if (!result) return "no result";
    for (const ResultText& t : kResultTexts)
        if (t.result == *result) return std::string(t.name);
    // A code outside the table keeps its number: VK_ERROR_DEVICE_LOST reads "VkResult(-4)".
    return fmt::format("VkResult({})", static_cast<int32_t>(*result));
}

// The fallback serves both when no call gave a result and when the table lacks the code.
std::string result_description(const std::optional<VkResult>& result, const std::string& fallback) {
    for (const ResultText& t : kResultTexts)
        if (result && t.result == *result) return std::string(t.description);
    return fallback;
}

// The failed call's structure; the reason in words when no call was made
// (no device-local memory type).
const std::string& structure_or_detail(const ExportFailure& failure) {
    // The returned reference points into the failure and is good only while that object lives.
    return failure.info.empty() ? failure.detail : failure.info;
}

// The status error of a failed step, with the step's error-level records.
ExportBuildError build_error(const ExportFailure& failure) {
    switch (failure.step) {
        case ExportStep::AcquireDevice:
            velor_log::error(kLogTarget, "raw access failed in get_raw: {}", failure.detail);
            return {ExportBuildError::Kind::AcquireDevice, failure.detail};
        // Entries count from 0, so a bad third entry is logged as entry 2. The status gets only
        // the fixed text; the entry and the result are in the log alone.
        case ExportStep::CreateBuffer:
            velor_log::error(kLogTarget, "vulkan buffer creation of entry {} failed: VulkanBufferCreate({})",
                             failure.entry, failure.result ? result_name(failure.result) : failure.detail);
            return {ExportBuildError::Kind::CreateBuffer, std::string(kBufferCreationFailed)};
        case ExportStep::AllocateMemory:
            velor_log::error(kHandleLogTarget, "vulkan export memory creation failed : {}, with alloc info : {}",
                             result_name(failure.result), structure_or_detail(failure));
            velor_log::error(kLogTarget, "alloc_device_memory error : ExportMemCreationFailed");
            return {ExportBuildError::Kind::AllocateMemory, std::string(kMemoryCreationFailed)};
        case ExportStep::BindMemory:
            velor_log::error(kLogTarget, "vulkan bind buffer memory failed : {}", result_name(failure.result));
            // Here the status tells what Vulkan returned: VK_ERROR_OUT_OF_DEVICE_MEMORY becomes "A
            // device memory allocation has failed."
            return {ExportBuildError::Kind::BindMemory, result_description(failure.result, failure.detail)};
        case ExportStep::ExportHandle:
            velor_log::error(kPlatformLogTarget, "vulkan get_memory_fd failed : {}, with handle_info : {}",
                             result_name(failure.result), structure_or_detail(failure));
            velor_log::error(kLogTarget, "export_handle error : GetFdHandleFailed");
            return {ExportBuildError::Kind::ExportHandle, std::string(kGetFdFailed)};
    }
    // Reached only by a step outside the enumeration; the default error is AcquireDevice with no
    // message.
    return {};
}

}  // namespace

void build_export_gpu_resources(SystemContext& c) {
    // The run condition holds for as long as the descriptor exists, so without this check the
    // export would be rebuilt every frame.
    if (!c.resource_added_or_changed<ExportDescriptor>()) return;
    // Cleared in place, not by command, so GpuData lets go of the old buffers before new ones are
    // allocated. The resource itself stays: a failed rebuild leaves GpuData present but empty, a
    // failed first build leaves none.
    if (GpuData* previous = c.world.resource_mut<GpuData>()) previous->clear();
    const RenderDevice* device = c.world.resource<RenderDevice>();
    // Success also proves that the device and its shared pointer are not null, which the
    // dereferences below rely on.
    auto raw = get_raw(device);
    if (!raw) {
        velor_log::error(kLogTarget, "raw access failed in get_raw: {}", raw.error().debug());
        c.commands.insert_resource(
            ExportStatus{ExportBuildError{ExportBuildError::Kind::AcquireDevice, std::string(raw.error().text())}});
        return;
    }
    const ExportDescriptor& descriptor = *c.world.resource<ExportDescriptor>();
    ExportData records;
    // A failing entry has released its own objects and every earlier entry's
    // buffers; dropping the records on return closes the descriptors already exported.
    auto exported = velor_gpu::export_buffers_by_step(
        *device->device, descriptor.buffers,
        [&records](int32_t fd, const ExportBufferDescriptor& entry) { records.add_buffer(fd, entry); });
    if (!exported) {
        c.commands.insert_resource(ExportStatus{build_error(exported.error())});
        // A device without exportable memory fails like raw access: one record, no buffer tried.
        if (exported.error().step != ExportStep::AcquireDevice) velor_log::error(kLogTarget, "{}", kCannotExport);
        return;
    }
    GpuData data{device->device, {}, *raw};
    for (velor_gpu::ExportBuffer& buffer : exported->buffers) {
        data.buffers.push_back(std::make_shared<velor_gpu::ExportBuffer>(std::move(buffer)));
    }
    // Both resources are set only after the last point of failure, so a new Ready status comes
    // with the buffers behind it.
    c.commands.insert_resource(ExportStatus{std::move(records)});
    c.commands.insert_resource(std::move(data));
}

// A status that is NotReady or failed is left as it is. Clearing drops only this world's share of
// each handle; the main world's copy and other holders can still keep a descriptor open.
void free_export_gpu_resources(SystemContext& c) {
    if (ExportStatus* status = c.world.resource_mut<ExportStatus>()) {
        if (ExportData* data = status->ready()) data->buffers.clear();
    }
    c.commands.remove_resource<GpuData>();
}

void export_status(SystemContext& c) {
    const ExportStatus* status = c.world.resource<ExportStatus>();
    // Without the change check every frame would replace the main world's status.
    if (status == nullptr || !c.resource_added_or_changed<ExportStatus>()) return;
    c.main_world->insert_resource(*status);
}

void BufferExportPlugin::build(velor_app::App& app) {
    velor_app::render::add_resource_extraction<ExportDescriptor>(app, "gpu_ext::extension::extract_export_descriptor");
    velor_app::render::add_resource_extraction<ClearParam>(app, "gpu_ext::extension::extract_clear_param");
    velor_app::SubApp* render = app.render();
    if (render == nullptr) return;
    // Starts as NotReady, the variant's first alternative.
    render->world().init_resource<ExportStatus>();
    render->add_system(velor_app::schedules::kRender, velor_app::render_sets::kPrepareAssets,
                       "gpu_ext::extension::build_export_gpu_resources", build_export_gpu_resources,
                       [](const velor_app::World& w) { return w.has_resource<ExportDescriptor>(); });
    // The release runs once in the app's life, the first time ClearParam is there.
    auto released = std::make_shared<bool>(false);
    // The system and its run condition are separate closures, so they share the flag through a
    // pointer: the first run sets it, and a ClearParam inserted later finds the condition false.
    render->add_system(
        velor_app::schedules::kRender, velor_app::render_sets::kPrepareAssets,
        "gpu_ext::extension::free_export_gpu_resources",
        [released](SystemContext& c) {
            *released = true;
            free_export_gpu_resources(c);
        },
        [released](const velor_app::World& w) { return w.has_resource<ClearParam>() && !*released; });
    render->add_system(velor_app::schedules::kExtract, velor_app::kDefaultSet, "gpu_ext::extension::export_status",
                       export_status);
}

}  // namespace gpu_ext::extension
