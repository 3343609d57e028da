#pragma once
// The include stack of one load: every file a load enters (the root document
// and each include, at any depth) is on the stack while it is being read, so
// an include chain that returns to one of them is caught instead of looping.
// Shared by reference among the nested loads of one load; thread-safe.

#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "common_compiler/error.hpp"
#include "velor_utils/result.hpp"

namespace common_compiler::utils {

inline constexpr const char kCycleIncludeDetected[] = "Cycle include detected:\n{}";
inline constexpr const char kCycleIncludeSeparator[] = "\n -> ";

class CycleIncludeChecker;

// Removes its entry from the checker when it goes out of scope.
class IncludeGuard {
public:
    IncludeGuard(IncludeGuard&& other) noexcept : checker_(other.checker_) { other.checker_ = nullptr; }
    IncludeGuard& operator=(IncludeGuard&& other) noexcept;
    IncludeGuard(const IncludeGuard&) = delete;
    IncludeGuard& operator=(const IncludeGuard&) = delete;
    ~IncludeGuard();

private:
    friend class CycleIncludeChecker;
    explicit IncludeGuard(CycleIncludeChecker* checker) : checker_(checker) {}
    void release();

    CycleIncludeChecker* checker_;
};

class CycleIncludeChecker {
public:
    // Normalises the path lexically and pushes it. When it equals an entry
    // already on the stack, fails with the chain from that entry to the new
    // one ("Cycle include detected:\n/a.xml\n -> /b.xml\n -> /a.xml") and
    // leaves the stack as it was.
    velor_utils::Result<IncludeGuard, error::CycleIncludeErr> enter(const std::filesystem::path& path);

    // Enters the path as enter does, unless there is none or the caller holds
    // it already (an include entered by its parent load): then the guard
    // pops nothing.
    velor_utils::Result<IncludeGuard, error::CycleIncludeErr> enter_unless_held(
        const std::optional<std::filesystem::path>& path, bool held);

    // The entries, oldest first.
    std::vector<std::filesystem::path> stack() const;

private:
    friend class IncludeGuard;
    void pop();

    mutable std::mutex mutex_;
    std::vector<std::filesystem::path> stack_;
};

}  // namespace common_compiler::utils
