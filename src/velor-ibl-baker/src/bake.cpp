/*
 * Bakes one panorama into a specular and a diffuse cubemap by calling the glTF IBL sampler once
 * for each. The output directory is created first, then the specular run must succeed before the
 * diffuse one starts. The first failure ends the bake and comes back as text, and files already
 * written stay on disk.
 */
#include "velor_ibl_baker/bake.hpp"

#include <fmt/format.h>

#include <system_error>

#include "ibl_sampler/sampler_sys.hpp"

namespace velor_ibl_baker {

namespace fs = std::filesystem;

namespace {

// `cubemap` is an out parameter, assigned before sampling, so it holds the target path even when
// the run fails.
velor_utils::Result<void, std::string> run(const fs::path& input, const fs::path& output_dir, const char* name,
                                           uint32_t distribution, uint32_t sample_count, fs::path& cubemap) {
    auto options = gltf_ibl_sampler_sys::SampleOptions::create(input);
    options.output_cubemap = output_dir / fmt::format("{}.ktx2", name);
    options.output_lut = output_dir / fmt::format("{}_brdf_lut.png", name);
    options.distribution = distribution;
    options.target_format = 97;
    options.sample_count = sample_count;
    cubemap = options.output_cubemap;
    if (auto sampled = gltf_ibl_sampler_sys::sample(options); !sampled)
        return velor_utils::error(fmt::format("failed to bake {} with glTF IBL Sampler: {}", cubemap.string(),
                                              gltf_ibl_sampler_sys::display(sampled.error())));
    // The error_code overload turns a missing output into a returned error instead of a thrown
    // exception.
    std::error_code failed;
    const auto size = fs::file_size(cubemap, failed);
    if (failed) return velor_utils::error(fmt::format("IBL bake did not produce {}: {}", cubemap.string(), failed.message()));
    if (size == 0) return velor_utils::error(fmt::format("IBL bake produced an empty file: {}", cubemap.string()));
    return {};
}

}  // namespace

velor_utils::Result<std::pair<std::string, std::string>, std::string> bake_map_strict(const fs::path& input,
                                                                                    const fs::path& output_dir,
                                                                                    uint32_t sample_count) {
    std::error_code failed;
    // Creates missing parents too; a directory that already exists is not an error.
    fs::create_directories(output_dir, failed);
    if (failed)
        return velor_utils::error(
            fmt::format("failed to create IBL output directory {}: {}", output_dir.string(), failed.message()));
    fs::path specular, diffuse;
    if (auto r = run(input, output_dir, "specular", 1, sample_count, specular); !r) return velor_utils::error(r.error());
    if (auto r = run(input, output_dir, "diffuse", 0, sample_count, diffuse); !r) return velor_utils::error(r.error());
    // Diffuse comes first in the pair, the reverse of the baking order.
    return std::pair{diffuse.string(), specular.string()};
}

}  // namespace velor_ibl_baker
