// ORM synthesis entries: waiting on a loading source, packing into the
// placeholder in place, and dropping on a failed source or packing.

#include "velor_app/render/orm_synthesis.hpp"

#include <gtest/gtest.h>

#include "support/log_capture.hpp"
#include "velor_app/asset/plugin.hpp"

namespace {

using namespace velor_app;
using namespace velor_app::render;
using velor_image::ImageAsset;
using velor_image::TextureFormat;

// Fills all bytes with 255 and then overwrites the first byte of each texel with red, so a
// source's red value can be told apart from its other channels. The format is just a label here:
// the buffer holds 4 bytes per texel whichever one is passed.
ImageAsset rgba8(uint32_t side, uint8_t red, TextureFormat format = TextureFormat::Rgba8Unorm) {
    ImageAsset image;
    image.width = image.height = side;
    image.format = format;
    image.bytes.assign(size_t{side} * side * 4, 255);
    for (size_t p = 0; p < size_t{side} * side; ++p) image.bytes[4 * p] = red;
    return image;
}

class NeverLoads final : public asset::AssetReader {
public:
    velor_utils::Result<std::vector<uint8_t>, std::string> read(const std::string& path) const override {
        return velor_utils::error("cannot read asset \"" + path + "\"");
    }
    bool exists(const std::string&) const override { return false; }
};

class OrmTest : public ::testing::Test {
protected:
    // There is no init_asset call and no loader is registered. images() and pending() dereference
    // their resources unchecked, so they rely on these two plugins having created them.
    void SetUp() override {
        app.add_plugin(std::make_unique<asset::AssetPlugin>(std::make_shared<NeverLoads>()));
        app.add_plugin(std::make_unique<OrmSynthesisPlugin>());
    }
    asset::Assets<ImageAsset>& images() { return *app.world().resource_mut<asset::Assets<ImageAsset>>(); }
    std::vector<PendingOrmEntry>& pending() { return app.world().resource_mut<PendingOrmSyntheses>()->entries; }

    App app{false};
};

TEST_F(OrmTest, PacksIntoThePlaceholderInPlace) {
    const ImageHandle placeholder = images().add(rgba8(1, 255));
    const ImageHandle roughness = images().add(rgba8(2, 51));
    // The handle has an id but no image behind it, so the entry has to wait although the roughness
    // source is ready.
    const ImageHandle reserved = images().reserve_handle();  // a metallic source still on its way
    app.world().resource_mut<PendingOrmSyntheses>()->replace({{placeholder, roughness, reserved}});
    app.update();
    EXPECT_EQ(pending().size(), 1u);
    // Fills the reserved id, so the handle already stored in the pending entry now finds its image
    // and the next frame can pack.
    images().insert(reserved.id(), rgba8(2, 102));
    app.update();
    EXPECT_TRUE(pending().empty());
    // Looked up through the placeholder's own id: whoever holds that handle sees the packed image,
    // which has grown from 1 x 1 to the sources' 2 x 2.
    const ImageAsset* packed = images().get(placeholder.id());
    EXPECT_EQ(packed->width, 2u);
    // Red stays 255, green takes the roughness source's red (51), blue takes the metallic source's
    // red (102), and alpha is 255.
    EXPECT_EQ(std::vector<uint8_t>(packed->bytes.begin(), packed->bytes.begin() + 4),
              (std::vector<uint8_t>{255, 51, 102, 255}));
}

TEST_F(OrmTest, FailedSourcesAndPackingsKeepThePlaceholder) {
    velor_log_test::LogCapture log{std::string(kOrmTarget)};
    const ImageHandle first = images().add(rgba8(1, 255));
    const ImageHandle second = images().add(rgba8(1, 255));
    asset::AssetServer& server = *app.world().resource_mut<asset::AssetServer>();
    // With no loader registered for png, this load fails on the extension, and that is the reason
    // the expected message gives.
    const ImageHandle missing = server.load<ImageAsset>(app.world(), "rough.png");
    // This source is present but has a format that packing refuses, so the second entry fails at a
    // later step than the first.
    const ImageHandle single = images().add(rgba8(1, 9, TextureFormat::Rg11b10Ufloat));
    app.world().resource_mut<PendingOrmSyntheses>()->replace({{first, missing, std::nullopt}, {second, single, std::nullopt}});
    server.wait_for_loads();
    app.update();
    EXPECT_TRUE(pending().empty());
    // Green is where a packed roughness would land, so 255 shows that the placeholder was left
    // alone; packing the second source would have put 9 there.
    EXPECT_EQ(images().get(first.id())->bytes[1], 255);
    EXPECT_EQ(images().get(second.id())->bytes[1], 255);
    if (log.active()) {
        // The messages follow the order of the entries, and one failing entry does not stop the
        // next from being handled.
        EXPECT_EQ(log.messages(),
                  (std::vector<std::string>{
                      "ORM source texture failed to load, keeping placeholder: no loader for the extension \"png\" of "
                      "\"rough.png\"",
                      "ORM synthesis failed, keeping placeholder: unsupported roughness source format rg11b10ufloat"}));
    }
}

}  // namespace
