/*
 * Carries client images to the service. Pixels are checked and copied into an image on the client,
 * each flush turns the recorded changes of the asset set into one batch of commands, and applying
 * that batch in the service's world creates, replaces or forgets image assets. The state the
 * commands share is IdAssetMap, which ties a client id to the handle of its engine image, so an
 * update or removal only works after a create has entered the id.
 */
#include "velor_render/asset.hpp"

#include <fmt/format.h>

#include "velor_log/log.hpp"
#include "velor_app/asset/assets.hpp"
#include "velor_render/framework/state.hpp"

namespace velor_render::asset {

// BufferCreationFailed leaves the switch and shares the final return, so a kind outside the listed
// cases would also yield that text.
std::string ImageError::display() const {
    switch (kind) {
        case Kind::InvalidDimensions: return fmt::format(fmt::runtime(kInvalidDimensions), width, height);
        case Kind::InvalidChannels: return fmt::format(fmt::runtime(kInvalidChannels), channels);
        case Kind::InvalidDataSize:
            return fmt::format(fmt::runtime(kInvalidDataSize), width, height, channels, expected, actual);
        case Kind::BufferCreationFailed: break;
    }
    return std::string(kBufferCreationFailed);
}

// Doubled braces are fmt escapes: id 3 gives "Id { id: 3 }".
std::string debug(Id id) { return fmt::format("Id {{ id: {} }}", id.id); }

velor_utils::Result<Image, ImageError> Image::from_pixels(std::span<const uint8_t> pixels, uint32_t width,
                                                          uint32_t height, uint8_t channels, bool is_srgb,
                                                          bool keep_in_cpu) {
    if (width == 0 || height == 0) {
        return velor_utils::error(ImageError{ImageError::Kind::InvalidDimensions, width, height});
    }
    // width · height fits 64 bits; times the channel count it may not.
    const uint64_t area = uint64_t{width} * height;
    // Dividing instead of multiplying keeps the test itself from overflowing, and the zero test
    // guards the division. With both sides 4294967295 and 4 channels, the area exceeds UINT64_MAX
    // / 4 and is refused here.
    if (channels != 0 && area > UINT64_MAX / channels) {
        return velor_utils::error(ImageError{ImageError::Kind::BufferCreationFailed});
    }
    const uint64_t expected = area * channels;
    // The size is tested before the channel count, so a 2 x 2 image with 5 channels reports
    // InvalidDataSize unless exactly 20 bytes come with it; only then does it reach
    // InvalidChannels.
    if (pixels.size() != expected) {
        return velor_utils::error(
            ImageError{ImageError::Kind::InvalidDataSize, width, height, channels, expected, pixels.size()});
    }
    if (channels != 3 && channels != 4) {
        return velor_utils::error(ImageError{ImageError::Kind::InvalidChannels, width, height, channels});
    }
    Image image;
    image.data = PixelData{width, height, channels, std::vector<uint8_t>(pixels.begin(), pixels.end())};
    image.is_srgb = is_srgb;
    image.keep_in_cpu = keep_in_cpu;
    return image;
}

std::vector<uint8_t> Image::rgba() const {
    // One transparent black pixel, matching the 1 x 1 size image_asset gives an image without
    // data.
    if (!data) return {0, 0, 0, 0};
    if (data->channels == 4) return data->bytes;
    std::vector<uint8_t> out;
    out.reserve(data->bytes.size() / 3 * 4);
    // Comparing i + 2 avoids the unsigned wrap that size() - 2 would have on an empty vector. Six
    // RGB bytes become eight, each pixel gaining alpha 255.
    for (size_t i = 0; i + 2 < data->bytes.size(); i += 3) {
        out.insert(out.end(), {data->bytes[i], data->bytes[i + 1], data->bytes[i + 2], 255});
    }
    return out;
}

namespace {

// The client image as an 8-bit RGBA image asset, its pixels kept in main
// memory too when the client asks; `like` gives the format family and sampler
// of an image it replaces.
velor_image::ImageAsset image_asset(const Image& image, const velor_image::ImageAsset* like = nullptr) {
    velor_image::ImageAsset out;
    // Copied first, so that fields not assigned below keep the replaced image's values.
    if (like != nullptr) out = *like;
    out.width = image.data ? image.data->width : 1;
    out.height = image.data ? image.data->height : 1;
    out.layers = 1;
    out.mip_levels = 1;
    out.cube_view = false;
    // An image without data counts as sRGB whatever its flag says.
    out.format = (image.data ? image.is_srgb : true) ? velor_image::TextureFormat::Rgba8UnormSrgb
                                                     : velor_image::TextureFormat::Rgba8Unorm;
    out.asset_usage =
        image.keep_in_cpu ? velor_image::AssetUsage::MainAndRender : velor_image::AssetUsage::RenderOnly;
    out.data_present = true;
    out.bytes = image.rgba();
    return out;
}

velor_app::asset::Assets<velor_image::ImageAsset>& image_assets(ServiceWorld& world) {
    auto* assets = world.resource_mut<velor_app::asset::Assets<velor_image::ImageAsset>>();
    if (assets == nullptr) velor_utils::fatal(kNoImageAssets);
    return *assets;
}

}  // namespace

void CreateAsset::apply(ServiceWorld& world) {
    // A repeated id gets the new handle in place of its old one.
    required<IdAssetMap>(world).images.insert_or_assign(id, image_assets(world).add(image_asset(image)));
}

void UpdateAsset::apply(ServiceWorld& world) {
    auto& map = required<IdAssetMap>(world);
    const auto found = map.images.find(id);
    if (found == map.images.end()) {
        velor_log::warn(kAssetTarget, fmt::runtime(kUpdateUnknown), debug(id));
        return;
    }
    // Unlike a create, which falls back to one pixel, an update without data leaves the present
    // image as it is.
    if (!image.data) {
        velor_log::warn(kAssetTarget, fmt::runtime(kUpdateWithoutData), debug(id));
        return;
    }
    auto& assets = image_assets(world);
    // Points into the asset store; image_asset finishes copying from it before insert replaces the
    // entry under the same asset id, so the map's handle needs no change.
    const velor_image::ImageAsset* current = assets.get(found->second.id());
    if (current == nullptr) {
        // The engine dropped it: recreating it here would outlive its handle's owner.
        velor_log::warn(kAssetTarget, fmt::runtime(kUpdateWithoutImage), debug(id));
        return;
    }
    (void)assets.insert(found->second.id(), image_asset(image, current));
}

void RemoveAsset::apply(ServiceWorld& world) {
    // Erases just the map entry and its handle; the asset store is not touched directly.
    if (required<IdAssetMap>(world).images.erase(id) == 0) {
        velor_log::warn(kAssetTarget, fmt::runtime(kRemoveUnknown), debug(id));
    }
}

// Has to run before the first asset command is applied, because required() stops the service when
// the map is absent.
void RenderAssetPlugin::build(velor_app::App& app) { app.world().init_resource<IdAssetMap>(); }

void AssetCommands::apply(ServiceWorld& world) {
    // Runs in batch order, so a create takes effect before a later update of the same id. Clearing
    // afterwards makes a second apply do nothing.
    for (auto& command : commands) command->apply(world);
    commands.clear();
}

void ImageAssetSyncSystem::flush(framework::state::ClientStateRegistry& states, std::vector<command::SyncCommandBox>& out) {
    auto& set = states.required<AssetSet<Image>>();
    std::vector<std::unique_ptr<RenderAssetCommand>> commands;
    for (const auto& change : set.take_changes()) {
        switch (change.status) {
            case ModificationStatus::Add:
                if (change.asset == nullptr) velor_utils::fatal("The modification status is add, but the asset is missing");
                commands.push_back(std::make_unique<CreateAsset>(*change.asset, change.id));
                break;
            case ModificationStatus::Update:
                if (change.asset == nullptr) {
                    velor_utils::fatal("The modification status is update, but the asset is missing");
                }
                commands.push_back(std::make_unique<UpdateAsset>(*change.asset, change.id));
                break;
            // Needs the id alone, so a null asset is accepted here, while add and update stop on
            // one.
            case ModificationStatus::Remove:
                commands.push_back(std::make_unique<RemoveAsset>(change.id));
                break;
        }
    }
    // The whole flush travels as a single sync command, and nothing is queued when there were no
    // changes.
    if (!commands.empty()) out.push_back(std::make_unique<AssetCommands>(std::move(commands)));
}

}  // namespace velor_render::asset
