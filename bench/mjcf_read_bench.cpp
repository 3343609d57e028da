// The MJCF load entry step by step on the peer simulator's 22-humanoid
// sample (MB/s of document text): include expansion with positions, the
// element model, default classes and rules, asset lookup, and all of it.
// Needs Debian's libmujoco-samples.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench_main.hpp"
#include "common_compiler/load_buf.hpp"
#include "vazo_vivaru/load.hpp"
#include "vazo_vivaru/model/default_.hpp"
#include "vazo_vivaru/model/validate.hpp"
#include "vazo_vivaru/post_parse.hpp"

namespace {

namespace vv = vazo_vivaru;

// Also the base for relative names: asset lookup starts from the folder of this path.
const std::filesystem::path kModel = "/usr/share/mujoco/model/humanoid/22_humanoids.xml";

// The first four values mark where a pass stops along one chain of calls. Entry takes another
// route, through the single from_buf call.
enum class Step { Expand, Read, DefaultsAndRules, AssetLookup, Entry };

void run(benchmark::State& state, Step step) {
    const common_compiler::FileLoader files;
    // The document is read once, before the timed loop.
    auto bytes = files.try_load(kModel);
    if (!bytes) {
        state.SkipWithError("libmujoco-samples is not installed");
        return;
    }
    // Returns nothing, so "return fail(...)" both records the error and leaves the benchmark.
    const auto fail = [&state](const vv::error::ParseError& error) {
        state.SkipWithError(vv::error::display(error).c_str());
    };
    for (auto _ : state) {
        if (step == Step::Entry) {
            auto model = vv::from_buf(*bytes, kModel, files);
            if (!model) return fail(model.error());
            benchmark::DoNotOptimize(model);
            continue;
        }
        // New for each pass, so the includes seen in one pass do not count in the next.
        common_compiler::utils::CycleIncludeChecker checker;
        auto document = vv::pre_parse::expand(*bytes, kModel, files, checker);
        if (!document) return fail(document.error());
        if (step == Step::Expand) {
            benchmark::DoNotOptimize(document);
            continue;
        }
        auto read = vv::parse_extended(*document);
        if (!read) return fail(read.error());
        if (step == Step::Read) {
            benchmark::DoNotOptimize(read);
            continue;
        }
        // The steps below change this model in place, which is why every pass parses the document
        // anew.
        vv::model::Mujoco& model = read->model;
        auto defaults = vv::model::default_::DefaultMap::create(std::move(model.default_));
        // The defaults were moved out above; clear leaves the member definitely empty before the
        // model is used again.
        model.default_.clear();
        if (!defaults) return fail(defaults.error());
        // Defaults go in before the rules are checked, so validate sees the filled-in values.
        if (auto applied = vv::model::default_::apply_default(model, *defaults); !applied) return fail(applied.error());
        if (auto valid = vv::model::validate(model); !valid) return fail(valid.error());
        if (step == Step::AssetLookup) {
            if (auto found = vv::post_parse::resolve_asset_paths(model, kModel.parent_path(), files); !found) {
                return fail(found.error());
            }
        }
        benchmark::DoNotOptimize(model);
    }
    // The size is that of the top document alone; the text of files it includes is not added.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes->size()));
}

// Each step includes the ones before it.
BENCHMARK_CAPTURE(run, expand_includes, Step::Expand)->Unit(benchmark::kMicrosecond);
// The cost of one step is the difference between neighbouring results: this time minus that of
// expand_includes is the element model's share.
BENCHMARK_CAPTURE(run, plus_element_model, Step::Read)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(run, plus_defaults_and_rules, Step::DefaultsAndRules)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(run, plus_asset_lookup, Step::AssetLookup)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(run, whole_entry, Step::Entry)->Unit(benchmark::kMicrosecond);

}  // namespace

VELORIN_BENCHMARK_MAIN()
