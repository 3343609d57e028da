#pragma once
// A job erased to two words: its execute routine and its record. The record
// lives in the stack frame of the call that split the job; it outlives the
// join, which returns only after both sides have finished.

#include <exception>
#include <optional>
#include <string_view>

#include "velor_utils/fatal.hpp"

namespace korvane_parallel::typeless_job {

inline constexpr std::string_view kMissingRecord = "stack job executed without its record";
inline constexpr std::string_view kExecutedTwice = "stack job executed twice";

// A failure captured on one thread, to be re-raised on another.
using CapturedFailure = std::exception_ptr;

struct TypelessJob {
    CapturedFailure (*execute)(void* record);
    void* record;

    CapturedFailure run() const { return execute(record); }
};

template <class Job, class Dispatcher, class Body>
struct StackJob {
    std::optional<Job> job;  // present until executed
    const Dispatcher* dispatcher;
    Body* body;
};

// The execute routine of StackJob<Job, Dispatcher, Body>: dispatches the job
// further and captures whatever failure its side raises.
template <class Job, class Dispatcher, class Body>
struct StackJobVTableImpl {
    static CapturedFailure execute(void* record) {
        if (record == nullptr) velor_utils::fatal(kMissingRecord);
        auto& stack_job = *static_cast<StackJob<Job, Dispatcher, Body>*>(record);
        if (!stack_job.job.has_value()) velor_utils::fatal(kExecutedTwice);
        Job job = std::move(*stack_job.job);
        stack_job.job.reset();
        try {
            return dispatch_to(std::move(job), *stack_job.dispatcher, *stack_job.body);
        } catch (...) {
            return std::current_exception();
        }
    }

    static TypelessJob make(StackJob<Job, Dispatcher, Body>& record) { return TypelessJob{&execute, &record}; }
};

}  // namespace korvane_parallel::typeless_job
