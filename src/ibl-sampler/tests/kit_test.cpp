// The prefiltering kit: its file services, format tables, KTX2 output, run
// sizes and the C door's checks; the GPU runs on the software driver.
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "ibl_sampler/files.hpp"
#include "ibl_sampler/ktx_image.hpp"
#include "ibl_sampler/panorama.hpp"
#include "ibl_sampler/sample.hpp"
#include "ibl_sampler/shader_compiler.hpp"
#include "ibl_sampler/shaders.hpp"
#include "ibl_sampler/shim.h"
#include "ktx_read.hpp"

namespace IBLLib {
namespace {

namespace fs = std::filesystem;

class Scratch : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("velorin-ibl-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const char* name) const { return (dir_ / name).string(); }
    size_t entries() const { return size_t(std::distance(fs::directory_iterator(dir_), fs::directory_iterator())); }
    // A w × h Radiance panorama of one colour.
    std::string panorama(int w, int h, float r, float g, float b) const {
        std::vector<float> pixels;
        for (int i = 0; i < w * h; ++i) pixels.insert(pixels.end(), {r, g, b});
        const std::string file = path("sky.hdr");
        EXPECT_NE(stbi_write_hdr(file.c_str(), w, h, 3, pixels.data()), 0);
        return file;
    }
    fs::path dir_;
};

TEST(FormatTableTest, SizesAndChannels) {
    struct Case {
        uint32_t format, size, channels;
    };
    const Case cases[] = {{37, 4, 4},   {97, 8, 4},  {109, 16, 4}, {1, 1, 2},   {9, 1, 1},     {23, 3, 3},
                          {84, 6, 3},   {122, 4, 3}, {131, 8, 3},  {139, 8, 1}, {1000054003, 8, 4}, {124, 0, 0},
                          {126, 0, 0},  {0, 0, 0},   {159, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(getFormatSize(c.format), c.size) << c.format;
        EXPECT_EQ(getChannelCount(c.format), c.channels) << c.format;
    }
}

TEST_F(Scratch, FilesAreReadWholeAndWrittenAtomically) {
    std::vector<char> bytes;
    std::ofstream(path("empty"));
    EXPECT_FALSE(readFile(path("empty").c_str(), bytes));
    EXPECT_FALSE(readFile(path("missing").c_str(), bytes));

    EXPECT_FALSE(writeFileAtomic(path("zero").c_str(), "", 0));
    EXPECT_EQ(entries(), 1u);  // neither the target nor a temporary file
    EXPECT_FALSE(writeFileAtomic(nullptr, "x", 1));
    ASSERT_TRUE(writeFileAtomic(path("cache").c_str(), "abc", 3));
    ASSERT_TRUE(readFile(path("cache").c_str(), bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "abc");
    EXPECT_EQ(entries(), 2u);
    // A target in a folder that does not exist: nothing is written anywhere.
    EXPECT_FALSE(writeFileAtomic(path("no/such/file").c_str(), "abc", 3));
    EXPECT_EQ(entries(), 2u);
}

TEST_F(Scratch, KtxCubeMapReadsBackByteForByte) {
    KtxImage ktx(4, 4, 97, 2, true);
    ASSERT_TRUE(ktx.valid());
    std::vector<std::vector<std::vector<uint8_t>>> faces(2, std::vector<std::vector<uint8_t>>(6));
    for (uint32_t level = 0; level < 2; ++level) {
        for (uint32_t f = 0; f < 6; ++f) {
            const size_t size = (4u >> level) * (4u >> level) * 8u;
            for (size_t b = 0; b < size; ++b) faces[level][f].push_back(uint8_t(b * 7 + f * 31 + level * 101));
            ASSERT_EQ(ktx.writeFace(faces[level][f], f, level), Result::Success);
        }
    }
    EXPECT_EQ(ktx.writeFace(faces[0][0], 6, 0), Result::KtxError);
    EXPECT_EQ(ktx.writeFace(faces[1][0], 0, 0), Result::KtxError);  // the wrong size
    ASSERT_EQ(ktx.save(path("cube.ktx2").c_str()), Result::Success);
    const auto read = testing::read_ktx2(path("cube.ktx2"));
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.format, 97u);
    EXPECT_EQ(read.width, 4u);
    EXPECT_EQ(read.faces, 6u);
    ASSERT_EQ(read.levels.size(), 2u);
    for (uint32_t level = 0; level < 2; ++level)
        for (uint32_t f = 0; f < 6; ++f) EXPECT_EQ(read.face(level, f), faces[level][f]) << level << " " << f;
    EXPECT_FALSE(KtxImage(4, 4, 44, 1, true).valid());
}

TEST(RunSizesTest, FaceLevelsAndChains) {
    struct Case {
        uint32_t distribution, resolution, mips, height;
        uint32_t face, input_levels, output_levels;
        bool valid;
    };
    const Case cases[] = {
        {1, 0, 0, 1024, 512, 10, 9, true},  // 512 down to 2, roughness in eighths
        {0, 0, 0, 1024, 512, 10, 1, true},  // Lambertian: one level
        {1, 64, 8, 32, 64, 7, 8, false},    // 64 >> 7 = 0
        {1, 64, 7, 32, 64, 7, 7, true},     // down to 1 × 1
        {1, 0, 0, 2, 1, 1, 0, false},       // a face of 1 has no levels
        {1, 0, 0, 3, 1, 1, 0, false},
    };
    for (const Case& c : cases) {
        SampleOptions options;
        options.distribution = c.distribution;
        options.cubemap_resolution = c.resolution;
        options.mip_level_count = c.mips;
        const RunSizes sizes = run_sizes(options, c.height);
        EXPECT_EQ(sizes.face, c.face);
        EXPECT_EQ(sizes.input_levels, c.input_levels);
        EXPECT_EQ(sizes.output_levels, c.output_levels);
        EXPECT_EQ(sizes.valid, c.valid) << c.resolution << " " << c.mips << " " << c.height;
    }
}

std::vector<uint8_t> radiance(uint32_t w, uint32_t h, bool pixels) {
    const std::string head = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(h) + " +X " +
                             std::to_string(w) + "\n";
    std::vector<uint8_t> bytes(head.begin(), head.end());
    for (uint64_t i = 0; pixels && i < uint64_t(w) * h; ++i) bytes.insert(bytes.end(), {128, 64, 32, 129});
    return bytes;
}

// Sizes are refused from the header, before a pixel is decoded: a header alone says it all.
TEST(PanoramaTest, SizesAreCheckedBeforeDecoding) {
    struct Case {
        const char* label;
        std::vector<uint8_t> bytes;
        uint32_t cubemap_resolution;
        Result result;
        std::string message;
    };
    const ImageLimits limits{16384, 8192};
    // Every refusal names where the bytes came from, first.
    const std::string in = "a panorama in memory: ";
    const Case cases[] = {
        {"8 x 4", radiance(8, 4, true), 0, Result::Success, ""},
        {"0 x 0", radiance(0, 0, false), 0, Result::InvalidArgument, in + "panorama 0×0 is empty"},
        // Its cube face of 0 texels used to fail the run with no text.
        {"1 x 1", radiance(1, 1, false), 0, Result::InvalidArgument,
         in + "panorama 1×1 is too small to bake: its cube map needs a panorama at least 4 texels high"},
        {"face of one texel", radiance(8, 4, false), 1, Result::InvalidArgument,
         in + "cube face 1 is too small to bake: its mip levels need at least 2 texels"},
        {"1 x 65536", radiance(1, 65536, false), 0, Result::InvalidArgument,
         in + "panorama 1×65536 exceeds the device's 2D image limit 16384"},
        {"16385 x 1", radiance(16385, 1, false), 0, Result::InvalidArgument,
         in + "panorama 16385×1 exceeds the device's 2D image limit 16384"},
        {"face above the cube limit", radiance(8, 4, false), 8193, Result::InvalidArgument,
         in + "cube face 8193 exceeds the device's cube image limit 8192"},
        {"4096 x 4096", radiance(4096, 4096, false), 0, Result::InvalidArgument,
         in + "panorama 4096×4096 needs about 2808 MiB to bake, more than the cap of 2048 MiB"},
        {"no image", {'n', 'o', 'p', 'e'}, 0, Result::InputPanoramaFileNotFound,
         "a panorama in memory is not an image the panorama reader knows (Radiance HDR, PNG, JPEG, ...): "
         "unknown image type"},
    };
    for (const Case& c : cases) {
        SampleOptions options;
        options.cubemap_resolution = c.cubemap_resolution;
        STBImage image;
        std::string message;
        EXPECT_EQ(readPanorama(c.bytes, options, limits, image, message), c.result) << c.label;
        EXPECT_EQ(message, c.message) << c.label;
        EXPECT_EQ(image.data() != nullptr, c.result == Result::Success) << c.label;
    }
    // A 4096 × 2048 sky, the common size, is well inside the cap.
    EXPECT_LT(bake_bytes(4096, 2048, 1024), kMaxBakeBytes / 2);
}

// A Radiance file cut inside its pixels or its header is refused with the
// rows it holds; the decoder took it with zeros for the missing texels.
TEST(PanoramaTest, CutRadianceFilesAreRefused) {
    const ImageLimits limits{16384, 8192};
    const std::vector<uint8_t> whole = radiance(64, 32, true);
    const size_t header = radiance(64, 32, false).size();
    const std::string prefix = "a panorama in memory: Radiance HDR file too short: ";
    struct Case {
        const char* label;
        size_t size;
        Result result;
        std::string message;
    };
    const Case cases[] = {
        {"whole", whole.size(), Result::Success, ""},
        {"75 %", header + 64 * 32 * 3, Result::InvalidArgument, prefix + "its pixel data holds 24 of its 32 rows"},
        {"10 %", header + 64 * 32 * 4 / 10, Result::InvalidArgument, prefix + "its pixel data holds 3 of its 32 rows"},
        {"header only", header, Result::InvalidArgument, prefix + "its pixel data holds 0 of its 32 rows"},
        {"cut in the header", header - 20, Result::InvalidArgument, prefix + "it ends inside its header"},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes(whole.begin(), whole.begin() + std::ptrdiff_t(c.size));
        STBImage image;
        std::string message;
        EXPECT_EQ(readPanorama(bytes, {}, limits, image, message), c.result) << c.label;
        EXPECT_EQ(message, c.message) << c.label;
        EXPECT_EQ(image.data() != nullptr, c.result == Result::Success) << c.label;
    }
}

// The load lines on standard output name the panorama's file.
TEST_F(Scratch, PanoramaLoadLinesNameTheFile) {
    const ImageLimits limits{16384, 8192};
    const std::string sky = panorama(8, 4, 1, 1, 1);
    // A PNG cut after its header: its size reads, its pixels do not.
    const std::string junk = path("cut.png");
    const unsigned char pixels[4 * 4 * 3] = {};
    ASSERT_NE(stbi_write_png(junk.c_str(), 4, 4, 3, pixels, 12), 0);
    fs::resize_file(junk, 33);
    struct Case {
        std::string file;
        Result result;
        std::string lines;
    };
    const Case cases[] = {
        {sky, Result::Success, "Successfully loaded " + sky + " 8 x 4 x 3 \n"},
        {junk, Result::InputPanoramaFileNotFound,
         "Warning: input file is not HDR Input will be converted to HDR Failed to load image " + junk + "\nSTB: "},
    };
    for (const Case& c : cases) {
        STBImage image;
        std::string message;
        ::testing::internal::CaptureStdout();
        const Result result = readPanoramaFile(c.file.c_str(), {}, limits, image, message);
        std::fflush(stdout);
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, c.result) << c.file;
        EXPECT_EQ(out.substr(0, c.lines.size()), c.lines) << out;
    }
}

TEST(ShaderCompilerTest, OneSourceTwoEntryPoints) {
    std::vector<uint32_t> panorama, filter, vertex;
    ASSERT_TRUE(ShaderCompiler::instance().compile(shaders::kFilter, "panoramaToCubeMap", ShaderStage::Fragment, panorama));
    ASSERT_TRUE(ShaderCompiler::instance().compile(shaders::kFilter, "filterCubeMap", ShaderStage::Fragment, filter));
    ASSERT_TRUE(ShaderCompiler::instance().compile(shaders::kFullscreenVertex, "main", ShaderStage::Vertex, vertex));
    EXPECT_FALSE(panorama.empty());
    EXPECT_NE(panorama, filter);
    std::vector<uint32_t> broken;
    EXPECT_FALSE(ShaderCompiler::instance().compile("#version 450\nvoid main() { nope(); }", "main",
                                                    ShaderStage::Fragment, broken));
    EXPECT_FALSE(ShaderCompiler::instance().compile("#version 450\n#include \"x.glsl\"\nvoid main() {}", "main",
                                                    ShaderStage::Fragment, broken));
}

TEST(SamplerDoorTest, OptionsAreCheckedFirst) {
    const GltfIblSamplerOptions valid{"in.hdr", "out.ktx2", "lut.png", 1, 0, 0, 16, 97, 0.0f, 0, 0, nullptr};
    struct Case {
        const char* label;
        void (*edit)(GltfIblSamplerOptions&);
        const char* text;
    };
    const Case cases[] = {
        {"input", [](GltfIblSamplerOptions& o) { o.input_path = nullptr; }, "input_path must not be null"},
        {"cube map", [](GltfIblSamplerOptions& o) { o.output_cubemap_path = nullptr; },
         "output_cubemap_path must not be null"},
        {"table", [](GltfIblSamplerOptions& o) { o.output_lut_path = nullptr; }, "output_lut_path must not be null"},
        {"distribution 3", [](GltfIblSamplerOptions& o) { o.distribution = 3; }, "invalid distribution"},
        {"format 44", [](GltfIblSamplerOptions& o) { o.target_format = 44; }, "invalid target_format"},
        {"cache without path", [](GltfIblSamplerOptions& o) { o.pipeline_cache_enabled = 1; },
         "pipeline_cache_path must not be null when enabled"},
        {"no samples", [](GltfIblSamplerOptions& o) { o.sample_count = 0; }, "sample_count must be positive"},
    };
    for (const Case& c : cases) {
        GltfIblSamplerOptions options = valid;
        c.edit(options);
        const GltfIblSamplerOutcome outcome = gltf_ibl_sampler_sample_safe(&options);
        EXPECT_EQ(outcome.result, 7u) << c.label;
        ASSERT_NE(outcome.message, nullptr);
        EXPECT_STREQ(outcome.message, c.text);
        gltf_ibl_sampler_free_error_message(outcome.message);
    }
    const GltfIblSamplerOutcome null_options = gltf_ibl_sampler_sample_safe(nullptr);
    EXPECT_EQ(null_options.result, 7u);
    EXPECT_STREQ(null_options.message, "options must not be null");
    gltf_ibl_sampler_free_error_message(null_options.message);
    gltf_ibl_sampler_free_error_message(nullptr);
}

// A panorama of one colour filters to that colour everywhere, at every level.
TEST_F(Scratch, UniformSkyFiltersToItsColourOnEveryLevel) {
    const std::string sky = panorama(64, 32, 0.25f, 0.5f, 2.0f);
    for (uint32_t distribution : {0u, 1u, 2u}) {
        SampleOptions options;
        options.input_path = sky.c_str();
        const std::string cube = path("cube.ktx2"), lut = path("lut.png");
        options.output_cubemap_path = cube.c_str();
        options.output_lut_path = lut.c_str();
        options.distribution = distribution;
        options.sample_count = 16;
        options.target_format = 109;
        ASSERT_EQ(sample(options), Result::Success) << distribution;
        const auto read = testing::read_ktx2(cube);
        ASSERT_TRUE(read.ok) << read.error;
        EXPECT_EQ(read.width, 16u);  // half the panorama's height
        EXPECT_EQ(read.levels.size(), distribution == 0 ? 1u : 4u);
        for (uint32_t level = 0; level < read.levels.size(); ++level) {
            for (uint32_t f = 0; f < 6; ++f) {
                const auto bytes = read.face(level, f);
                std::vector<float> texels(bytes.size() / 4);
                std::memcpy(texels.data(), bytes.data(), bytes.size());
                for (size_t t = 0; t < texels.size(); t += 4) {
                    ASSERT_NEAR(texels[t], 0.25f, 2e-3f) << distribution << " " << level << " " << f;
                    ASSERT_NEAR(texels[t + 1], 0.5f, 2e-3f);
                    ASSERT_NEAR(texels[t + 2], 2.0f, 1e-2f);
                    ASSERT_EQ(texels[t + 3], 1.0f);
                }
            }
        }
        EXPECT_TRUE(fs::is_regular_file(lut));
    }
}

TEST_F(Scratch, RunFailuresWriteNothing) {
    SampleOptions options;
    const std::string missing = path("missing.hdr"), cube = path("cube.ktx2");
    options.input_path = missing.c_str();
    options.output_cubemap_path = cube.c_str();
    options.sample_count = 16;
    EXPECT_EQ(sample(options), Result::InputPanoramaFileNotFound);
    const std::string sky = panorama(64, 32, 1, 1, 1);
    options.input_path = sky.c_str();
    options.cubemap_resolution = 64;
    options.mip_level_count = 8;
    EXPECT_EQ(sample(options), Result::InvalidArgument);
    EXPECT_FALSE(fs::exists(cube));
    // 37 clamps to 0..1 through the conversion blit and writes 4-byte texels.
    options.mip_level_count = 7;
    options.target_format = 37;
    const std::string cache = path("pipelines.bin");
    options.pipeline_cache_enabled = true;
    options.pipeline_cache_path = cache.c_str();
    ASSERT_EQ(sample(options), Result::Success);
    const auto read = testing::read_ktx2(cube);
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.format, 37u);
    EXPECT_EQ(read.levels.size(), 7u);
    EXPECT_EQ(read.face(6, 0).size(), 4u);  // the smallest level is 1 × 1
    EXPECT_EQ(read.face(0, 3)[0], 255);
    EXPECT_TRUE(fs::is_regular_file(cache));  // stored at shutdown
}

}  // namespace
}  // namespace IBLLib
