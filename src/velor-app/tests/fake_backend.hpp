/*
 * Replaces the GPU side of the render world in tests, answering readiness questions from public
 * fields and turning record calls into list entries. A test sets the fields before a frame runs
 * and reads the lists afterwards. Both record calls append, so the lists grow over the whole test
 * and keep the order of recording.
 */
#pragma once
// A renderer stand-in: pipelines and images become ready when the test says
// so, and every recorded job is kept for inspection.

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <vector>

#include "velor_app/render/backend.hpp"
#include "velor_app/render/env_prefilter.hpp"

namespace velor_app_test {

class FakeBackend final : public velor_app::render::RenderBackend {
public:
    bool pipeline_ready(std::string_view) const override { return pipelines_ready; }
    bool image_prepared(const velor_app::asset::UntypedAssetId& image) const override {
        // images_ready overrides the list: while it is true, every image counts as prepared. Set
        // it to false to make individual ids in prepared matter.
        return images_ready || std::find(prepared.begin(), prepared.end(), image) != prepared.end();
    }
    void record_env_prefilter(const velor_app::render::PendingEnvEntry& job) override {
        // Keeps the source id alone; the job's target handles are not stored.
        prefilter_jobs.push_back(job.source.untyped_id());
    }
    void record_simple_env(const velor_app::asset::UntypedAssetId& diffuse, const velor_app::asset::UntypedAssetId&,
                           const std::array<float, 4>& color) override {
        // Stores the diffuse id and the colour. The specular id is ignored, so a test cannot check
        // it here.
        fills.push_back({diffuse, color});
    }

    bool pipelines_ready = true;
    bool images_ready = true;
    std::vector<velor_app::asset::UntypedAssetId> prepared;
    std::vector<velor_app::asset::UntypedAssetId> prefilter_jobs;
    std::vector<std::pair<velor_app::asset::UntypedAssetId, std::array<float, 4>>> fills;
};

}  // namespace velor_app_test
