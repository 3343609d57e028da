// The texture loader through the asset server: defaults, settings documents,
// compression with its fallback, skybox sheets (and their refusal), and the
// framework loader's KTX2 path.

#include "velor_app/image/image_loaders.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "velor_app/asset/plugin.hpp"
#include "velor_image/ktx2.hpp"
#include "velor_image/write.hpp"

namespace {

using namespace velor_app;
using namespace velor_app::image;
using velor_image::ImageAsset;
using velor_image::TextureFormat;

// Encodes a uniform picture in which all four channels are 200. Widening w before the
// multiplication keeps the byte count from wrapping in 32 bits.
std::vector<uint8_t> png(uint32_t w, uint32_t h) {
    std::vector<uint8_t> pixels(size_t{w} * h * 4, 200);
    return velor_image::encode_png(pixels, w, h).value();
}

// Twelve cells listed row by row for a grid of 3 rows and 4 columns: six name a cube face and six
// are skipped. Up sits above Front and Down below it.
const char* kCross = R"(["Ignore","Up","Ignore","Ignore","Left","Front","Right","Back","Ignore","Down","Ignore","Ignore"])";

// Wraps the given fields in a full settings document. The text before them already ends in a
// comma, so the caller passes at least one "name": value pair, without outer braces or a trailing
// comma.
std::string meta(const std::string& wrapped_fields) {
    return R"({"loader": "render_toolkit::io::texture::MipTextureLoader", "settings": {"image_settings": )"
           R"({"format": "Guess", "texture_format": null, "is_srgb": true, "sampler": "Default", )"
           R"("asset_usage": "MainAndRender", "array_layout": null}, )" +
           wrapped_fields + "}}";
}

class TextureLoaderTest : public ::testing::Test {
protected:
    // The asset plugin has to come first: server() dereferences the AssetServer resource without a
    // check.
    void SetUp() override {
        app.add_plugin(std::make_unique<asset::AssetPlugin>(files));
        asset::init_asset<ImageAsset>(app);
        server().register_loader(std::make_shared<ImageLoader>());
        server().register_loader(std::make_shared<TextureLoader>());
    }
    asset::AssetServer& server() { return *app.world().resource_mut<asset::AssetServer>(); }
    // The loaded image, or the load's error in `error`.
    const ImageAsset* load(const std::string& path, std::function<void(WrappedImageLoaderSettings&)> transform = {}) {
        // An empty std::function converts to false, so calls without a transform take the plain
        // load.
        asset::Handle<ImageAsset> h = transform ? server().load<ImageAsset, WrappedImageLoaderSettings>(app.world(), path, transform)
                                                : server().load<ImageAsset>(app.world(), path);
        // Holding the handles keeps earlier assets alive for the whole test, which is why loading
        // "plain.png" a second time finds the first result.
        handles.push_back(h);
        // Two steps are needed: the wait lets the background work finish, and the frame after it
        // runs before the image is looked up in the store.
        server().wait_for_loads();
        app.update();
        error = server().load_state(h).error;
        return app.world().resource<asset::Assets<ImageAsset>>()->get(h.id());
    }

    // Shared with the plugin, so tests can go on adding files after SetUp has run.
    std::shared_ptr<asset::MemoryReader> files = std::make_shared<asset::MemoryReader>();
    std::vector<asset::Handle<ImageAsset>> handles;
    std::string error;
    App app{false};
};

TEST_F(TextureLoaderTest, DefaultsAndSettingsDocuments) {
    files->insert("plain.png", png(20, 20));
    const ImageAsset* plain = load("plain.png");
    ASSERT_NE(plain, nullptr) << error;
    EXPECT_EQ(plain->format, TextureFormat::Rgba8UnormSrgb);
    EXPECT_EQ(plain->mip_levels, 1u);
    EXPECT_TRUE(plain->sampler.is_default);

    files->insert("mips.png", png(20, 20));
    files->insert_text("mips.png.meta", meta(R"("gen_mipmaps": true, "enable_compression": false)"));
    const ImageAsset* mips = load("mips.png");
    ASSERT_NE(mips, nullptr) << error;
    // Halving 20 gives 20, 10, 5 and 2, which is 4 levels; the 1 x 1 level that a full chain would
    // add is not there.
    EXPECT_EQ(mips->mip_levels, 4u);

    files->insert("short.png", png(20, 20));
    // Leaves out gen_mipmaps on purpose. A missing field in a document is a load error that names
    // the field, and no default is filled in.
    files->insert_text("short.png.meta", meta(R"("enable_compression": false)"));
    EXPECT_EQ(load("short.png"), nullptr);
    EXPECT_EQ(error, "missing field `gen_mipmaps` in WrappedImageLoaderSettings");

    const ImageAsset* linear = load("plain.png", [](WrappedImageLoaderSettings& s) { s.image_settings.is_srgb = false; });
    ASSERT_NE(linear, nullptr);
    EXPECT_EQ(linear->format, TextureFormat::Rgba8UnormSrgb);  // same path, same live handle: no new load
    // A new path is needed here, so that the load really runs and the transform takes effect.
    files->insert("other.png", png(20, 20));
    linear = load("other.png", [](WrappedImageLoaderSettings& s) {
        s.image_settings.is_srgb = false;
        s.gen_mipmaps = true;
    });
    ASSERT_NE(linear, nullptr) << error;
    EXPECT_EQ(linear->format, TextureFormat::Rgba8Unorm);
    EXPECT_EQ(linear->mip_levels, 4u);
}

TEST_F(TextureLoaderTest, CompressionBuildsAFullChainOrFallsBack) {
    // 15 x 200 is the fallback case: the load succeeds, but the image keeps its uncompressed
    // format. The 32 x 32 picture is the one that gets compressed.
    files->insert("narrow.png", png(15, 200));
    files->insert("square.png", png(32, 32));
    auto compress = [](WrappedImageLoaderSettings& s) { s.enable_compression = true; };
    const ImageAsset* narrow = load("narrow.png", compress);
    ASSERT_NE(narrow, nullptr) << error;
    EXPECT_EQ(narrow->format, TextureFormat::Rgba8UnormSrgb);
    const ImageAsset* square = load("square.png", compress);
    ASSERT_NE(square, nullptr) << error;
    EXPECT_EQ(square->format, TextureFormat::Bc3RgbaUnormSrgb);
    // The full chain is 32, 16, 8, 4, 2 and 1, so 6 levels.
    EXPECT_EQ(square->mip_levels, 6u);  // gen_mipmaps is off, the chain is built anyway
}

TEST_F(TextureLoaderTest, SkyboxSheetsBecomeCubesOrFailNamingTheTexture) {
    files->insert("sky.png", png(64, 48));
    // Asks for mipmaps and compression as well as the skybox. The result below has one level and
    // an uncompressed format, so extraction takes precedence over both.
    files->insert_text("sky.png.meta", meta(std::string(R"("gen_mipmaps": true, "enable_compression": true, )") +
                                            R"("extract_skybox": {"rows": 3, "cols": 4, "layout": )" + kCross + "}"));
    const ImageAsset* sky = load("sky.png");
    ASSERT_NE(sky, nullptr) << error;
    EXPECT_TRUE(sky->cube_view);
    EXPECT_EQ(sky->layers, 6u);
    // 64 pixels over 4 columns and 48 over 3 rows both give 16, so the cells are square and each
    // face is 16 x 16.
    EXPECT_EQ(sky->width, 16u);
    EXPECT_EQ(sky->mip_levels, 1u);
    EXPECT_EQ(sky->format, TextureFormat::Rgba8UnormSrgb);

    files->insert("empty_grid.png", png(64, 48));
    const ImageAsset* refused = load("empty_grid.png", [](WrappedImageLoaderSettings& s) {
        // Zero rows with an empty layout must end in an error that names the file and the grid.
        s.extract_skybox = velor_image::SkyboxGrid{0, 4, {}};
    });
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(error, "Failed to load image empty_grid.png: skybox grid of 0 rows and 4 columns has no cells");

    files->insert_text("junk.png", "not an image");
    EXPECT_EQ(load("junk.png"), nullptr);
    // rfind with position 0 tests for a prefix. The rest of the message comes from decoding and is
    // left open.
    EXPECT_EQ(error.rfind("Failed to load image junk.png: ", 0), 0u) << error;
}

TEST_F(TextureLoaderTest, DefaultDocumentAndTheFrameworkLoader) {
    auto document = server().default_meta_document("png");
    ASSERT_TRUE(document.has_value());
    const auto json = asset::settings::parse_strict(*document).value();
    EXPECT_EQ(json["loader"], "render_toolkit::io::texture::MipTextureLoader");
    std::vector<std::string> keys;
    // Collects the keys in iteration order, so the comparison also fixes the order in which the
    // default document writes its fields.
    for (auto it = json["settings"].begin(); it != json["settings"].end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"image_settings", "gen_mipmaps", "enable_compression", "extract_skybox"}));
    // Reading the document back has to give the default settings, so writing and parsing must
    // agree on every compared field.
    EXPECT_EQ(WrappedImageLoaderSettings::from_json(json["settings"]).value(), WrappedImageLoaderSettings{});

    // A 1x1 RGBA8 sRGB KTX2 file.
    std::vector<uint8_t> ktx(80 + 24 + 4, 0);
    std::memcpy(ktx.data(), velor_image::kKtx2Identifier, 12);
    // Nine 32-bit words fill bytes 12 to 47, right after the identifier. The rest of the 80-byte
    // header stays zero.
    const uint32_t fields[] = {43, 1, 1, 1, 0, 0, 1, 1, 0};
    std::memcpy(ktx.data() + 12, fields, sizeof fields);
    // Offset and length of the pixel data: it starts at 80 + 24 = 104, after the header and one
    // level entry, and is 4 bytes long. The last 8 bytes of the 24-byte entry stay zero.
    const uint64_t level[2] = {104, 4};
    std::memcpy(ktx.data() + 80, level, sizeof level);
    files->insert("tiny.ktx2", ktx);
    const ImageAsset* tiny = load("tiny.ktx2");
    ASSERT_NE(tiny, nullptr) << error;
    EXPECT_EQ(tiny->format, TextureFormat::Rgba8UnormSrgb);
}

}  // namespace
