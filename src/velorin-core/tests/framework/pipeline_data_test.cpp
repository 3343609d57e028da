/*
 * Checks how pooled workspaces are reused across models. take draws a workspace from the pools and
 * compares the uid recorded in it with the model's; when they differ, its components are told to
 * prepare for the new model. The handle gives the workspace back when it goes out of scope, so the
 * inner braces decide when it can be taken again.
 */
#include "velorin_core/data/pipeline_data.hpp"

#include <gtest/gtest.h>

#include "velorin_core/model/model.hpp"

namespace {

using velorin_core::data::PipelineData;
using velorin_core::data::PipelineDataImpl;
using velorin_core::model::Model;

// Counts prepare calls across all Scratch objects, so a test must reset it before the part it
// measures.
int g_prepared = 0;

struct Scratch final : PipelineDataImpl<Scratch> {
    static constexpr std::string_view kTypePath = "test::Scratch";
    void prepare_for_model(const Model&) override {
        ++g_prepared;
        rows.clear();
    }
    std::vector<int> rows;
};

TEST(PipelineData, FirstTakeCreatesAnEmptyWorkspaceAndRecordsTheModel) {
    velor_utils::mem::ObjectPools pools;
    const Model model;
    g_prepared = 0;
    {
        auto workspace = PipelineData::take(pools, model);
        EXPECT_TRUE(workspace->components.empty());
        EXPECT_EQ(workspace->model_uid, model.uid());
        workspace->ensure<Scratch>().rows.push_back(1);
    }
    EXPECT_EQ(pools.free_count<PipelineData>(), 1u);
    // The component was created by ensure after take, and creating one does not prepare it.
    EXPECT_EQ(g_prepared, 0);
}

TEST(PipelineData, SameModelReusesWithoutPreparing) {
    velor_utils::mem::ObjectPools pools;
    const Model model;
    PipelineData* first = nullptr;
    {
        auto workspace = PipelineData::take(pools, model);
        // The address is kept only to compare it later, as proof that the pool returned the same
        // object.
        first = &*workspace;
        workspace->ensure<Scratch>().rows.push_back(5);
    }
    g_prepared = 0;
    auto workspace = PipelineData::take(pools, model);
    EXPECT_EQ(&*workspace, first);
    EXPECT_EQ(g_prepared, 0);
    // ensure leaves a present component and its contents alone.
    EXPECT_EQ(workspace->ensure<Scratch>().rows, std::vector<int>{5});
}

TEST(PipelineData, AnotherModelOrACopyPreparesAgain) {
    velor_utils::mem::ObjectPools pools;
    const Model a;
    const Model b;
    const Model a_copy = a;
    { PipelineData::take(pools, a)->ensure<Scratch>(); }
    g_prepared = 0;
    { PipelineData::take(pools, b); }
    { PipelineData::take(pools, a); }
    { PipelineData::take(pools, a_copy); }
    // The recorded uid goes from a to b, back to a, then to the copy's own uid: three changes with
    // one component, so three calls. Only the latest model is remembered, so returning to a
    // prepares again.
    EXPECT_EQ(g_prepared, 3);
}

TEST(PipelineData, ModelWithoutUidIsFatal) {
    velor_utils::mem::ObjectPools pools;
    const Model model = Model::empty();
    EXPECT_THROW(PipelineData::take(pools, model), velor_utils::FatalError);
    EXPECT_EQ(pools.free_count<PipelineData>(), 1u);  // the workspace went back
}

TEST(PipelineData, ComponentsCanBeTakenOutAndPutBack) {
    PipelineData workspace;
    workspace.ensure<Scratch>().rows = {1, 2};
    std::unique_ptr<Scratch> taken = workspace.remove<Scratch>();
    EXPECT_FALSE(workspace.contains<Scratch>());
    // insert takes the owning pointer, so the component returns with its two rows.
    workspace.insert(std::move(taken));
    EXPECT_EQ(workspace.query<const Scratch&>().rows.size(), 2u);
}

}  // namespace
