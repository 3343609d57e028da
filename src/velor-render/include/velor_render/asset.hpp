#pragma once
// Client images and their copies on the service: the image record and its
// validation, the client's asset set with change tracking and shared
// handles, and the asset commands that create, update and remove the
// service's copies (image assets of the viewer core).

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "velor_app/app.hpp"
#include "velor_app/asset/handle.hpp"
#include "velor_image/image.hpp"
#include "velor_render/command.hpp"
#include "velor_render/framework/system.hpp"
#include "velor_utils/sync/channel.hpp"

namespace velor_render::asset {

inline constexpr std::string_view kAssetTarget = "velor_render::asset";
inline constexpr std::string_view kInvalidDimensions = "Image dimensions must be non-zero, got {}x{}";
inline constexpr std::string_view kInvalidChannels = "Image must have 3 (RGB) or 4 (RGBA) channels, got {}";
inline constexpr std::string_view kInvalidDataSize =
    "Pixel data size mismatch for {}x{} image with {} channels: expected {} bytes, got {} bytes";
inline constexpr std::string_view kBufferCreationFailed = "Failed to create image buffer from pixel data";
inline constexpr std::string_view kRemoveUnknown = "Try to remove a asset with invalid id {}";
inline constexpr std::string_view kUpdateUnknown = "UpdateAsset<Image>: no handle found for image id {}, skipping update";
inline constexpr std::string_view kUpdateWithoutImage =
    "UpdateAsset<Image>: no engine image found for image id {}, skipping update";
inline constexpr std::string_view kUpdateWithoutData = "UpdateAsset<Image>: no data provided for image id {}, skipping update";
inline constexpr std::string_view kNoImageAssets = "Resource does not exist: velor_app::asset::Assets<velor_image::ImageAsset>";

struct ImageError {
    enum class Kind { InvalidDimensions, InvalidChannels, InvalidDataSize, BufferCreationFailed };
    Kind kind = Kind::BufferCreationFailed;
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t channels = 0;
    uint64_t expected = 0;
    uint64_t actual = 0;
    std::string display() const;
};

struct PixelData {
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t channels = 4;  // 3: RGB, 4: RGBA
    std::vector<uint8_t> bytes;
    // A depth or segmentation capture's own values (velor_pbr::RenderedImage),
    // the bytes being their display; new pixels drop them.
    std::vector<float> depth{};
    std::vector<uint32_t> ids{};
};

// A per-instance atlas layout, kept and copied but never read here.
struct AtlasLayout {
    uint32_t tile_width = 0;
    uint32_t tile_height = 0;
    uint32_t tiles_per_row = 0;
    uint32_t tile_rows = 0;
    uint32_t instance_count = 0;
};

struct Image {
    static constexpr std::string_view kTypePath = "velor_render::asset::image::Image";
    std::optional<PixelData> data;
    std::optional<AtlasLayout> atlas;
    bool is_srgb = true;
    bool keep_in_cpu = false;

    static velor_utils::Result<Image, ImageError> from_pixels(std::span<const uint8_t> pixels, uint32_t width,
                                                              uint32_t height, uint8_t channels, bool is_srgb,
                                                              bool keep_in_cpu);
    // Four channels, alpha 255 where the data had three.
    std::vector<uint8_t> rgba() const;
};

struct Id {
    uint64_t id = 0;
    bool operator==(const Id&) const = default;
    auto operator<=>(const Id&) const = default;
};
// "Id { id: 7 }"
std::string debug(Id id);

struct IdHash {
    size_t operator()(const Id& i) const { return std::hash<uint64_t>()(i.id); }
};

// The last reference going tells its asset set.
class HandleInner {
public:
    HandleInner(velor_utils::sync::Sender<Id> drops, Id id) : drops_(std::move(drops)), id_(id) {}
    ~HandleInner() { (void)drops_.send(id_); }
    Id id() const { return id_; }

private:
    velor_utils::sync::Sender<Id> drops_;
    Id id_;
};
using Handle = std::shared_ptr<HandleInner>;

enum class ModificationStatus { Add, Update, Remove };

template <class A>
class AssetSet {
public:
    static std::string type_name() { return "velor_render::asset::AssetSet<" + framework::type_name<A>() + ">"; }

    AssetSet() {
        auto [tx, rx] = velor_utils::sync::channel<Id>();
        drop_sender_ = std::move(tx);
        drop_receiver_ = std::move(rx);
    }
    std::pair<Handle, Id> add(A asset) {
        auto added = add_untracked(std::move(asset));
        status_[added.second] = ModificationStatus::Add;
        return added;
    }
    std::pair<Handle, Id> add_untracked(A asset) {
        const Id id{next_id_++};
        assets_.insert_or_assign(id, std::move(asset));
        return {std::make_shared<HandleInner>(drop_sender_, id), id};
    }
    const A* get(Id id) const {
        const auto found = assets_.find(id);
        return found == assets_.end() ? nullptr : &found->second;
    }
    A* get_mut(Id id) {
        const auto found = assets_.find(id);
        if (found == assets_.end()) return nullptr;
        status_.try_emplace(id, ModificationStatus::Update);
        return &found->second;
    }
    // Stores an asset under an id it already has (a model launch's full-size placeholders).
    void replace(Id id, A asset) {
        assets_.insert_or_assign(id, std::move(asset));
        status_.try_emplace(id, ModificationStatus::Update);
    }
    // Drops notices in, status out: the commands of one flush.
    struct Change {
        Id id;
        ModificationStatus status;
        const A* asset;
    };
    std::vector<Change> take_changes() {
        while (auto dropped = drop_receiver_.try_recv()) {
            assets_.erase(*dropped);
            const auto found = status_.find(*dropped);
            if (found != status_.end() && found->second == ModificationStatus::Add) {
                status_.erase(found);
            } else {
                status_[*dropped] = ModificationStatus::Remove;
            }
        }
        std::vector<Change> changes;
        for (const auto& [id, status] : status_) changes.push_back({id, status, get(id)});
        status_.clear();
        return changes;
    }
    std::optional<ModificationStatus> status(Id id) const {
        const auto found = status_.find(id);
        return found == status_.end() ? std::nullopt : std::optional(found->second);
    }

private:
    velor_utils::sync::Sender<Id> drop_sender_;
    velor_utils::sync::Receiver<Id> drop_receiver_;
    std::unordered_map<Id, A, IdHash> assets_;
    std::unordered_map<Id, ModificationStatus, IdHash> status_;
    uint64_t next_id_ = 0;
};

// Client: the names of a loaded model's dynamic textures and their images.
struct TextureNameHandles {
    static constexpr std::string_view kTypePath = "velor_render::asset::TextureNameHandles";
    std::map<std::string, Handle> handles;
};

class RenderAssetCommand {
public:
    virtual ~RenderAssetCommand() = default;
    virtual void apply(ServiceWorld& world) = 0;
};

class CreateAsset final : public RenderAssetCommand {
public:
    CreateAsset(Image i, Id d) : image(std::move(i)), id(d) {}
    void apply(ServiceWorld& world) override;
    Image image;
    Id id;
};
class UpdateAsset final : public RenderAssetCommand {
public:
    UpdateAsset(Image i, Id d) : image(std::move(i)), id(d) {}
    void apply(ServiceWorld& world) override;
    Image image;
    Id id;
};
class RemoveAsset final : public RenderAssetCommand {
public:
    explicit RemoveAsset(Id d) : id(d) {}
    void apply(ServiceWorld& world) override;
    Id id;
};

class AssetCommands final : public command::SyncCommand {
public:
    explicit AssetCommands(std::vector<std::unique_ptr<RenderAssetCommand>> c) : commands(std::move(c)) {}
    void apply(ServiceWorld& world) override;
    std::vector<std::unique_ptr<RenderAssetCommand>> commands;
};

// Service: client ids to the viewer core's image assets (8-bit RGBA), which
// materials and widgets draw; a model's dynamic textures are among them.
using ImageHandle = velor_app::asset::Handle<velor_image::ImageAsset>;
struct IdAssetMap {
    static constexpr std::string_view kTypePath = "velor_render::asset::IdAssetMap";
    std::unordered_map<Id, ImageHandle, IdHash> images;
};

// The service's image assets (IdAssetMap); the image asset store itself is the core's.
class RenderAssetPlugin final : public velor_app::Plugin {
public:
    std::string_view name() const override { return "velor_render::asset::RenderAssetPlugin"; }
    void build(velor_app::App& app) override;
};

class ImageAssetSyncSystem final : public framework::system::ClientSystem {
public:
    static constexpr std::string_view kTypePath = "velor_render::asset::ImageAssetSyncSystem";
    void flush(framework::state::ClientStateRegistry& states, std::vector<command::SyncCommandBox>& out) override;
};

}  // namespace velor_render::asset
