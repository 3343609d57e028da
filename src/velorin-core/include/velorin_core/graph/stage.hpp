#pragma once
// Stage: one unit of work over one world (forward kinematics, the mass matrix,
// the broad phase, constraint assembly, ...). A stage type is an empty struct
// with its full path and one static operation over the run context R:
//
//     struct ForwardKinematic {
//         static constexpr std::string_view kTypePath = "velorin_core::pipeline::forward::ForwardKinematic";
//         static void run(const RunContext& context);
//     };
//
// or, for stages that borrow scratch objects from the calling thread's pools,
//
//         static void run_with_mems(const RunContext& context, velor_utils::mem::ObjectPools& pools);
//
// Stages hold no state: everything they touch is reached through the context.

#include <type_traits>

#include "velor_utils/mem/object.hpp"
#include "velorin_core/anyset/component.hpp"

namespace velorin_core::graph {

template <class S, class R>
concept RunsPlain = requires(const R& context) {
    S::run(context);
};

template <class S, class R>
concept RunsWithMems = requires(const R& context, velor_utils::mem::ObjectPools& pools) {
    S::run_with_mems(context, pools);
};

template <class S, class R>
concept Stage = anyset::Named<S> && std::is_empty_v<S> &&(RunsPlain<S, R> || RunsWithMems<S, R>);

// Turns a stage type into the plain function a graph node calls.
template <class S, class R>
requires Stage<S, R>
struct StageRunner {
    static void run(const R& context) {
        if constexpr (RunsPlain<S, R>) {
            S::run(context);
        } else {
            S::run_with_mems(context, velor_utils::mem::mem_pool());
        }
    }
};

}  // namespace velorin_core::graph
