#include "common_compiler/utils/cycle_include_checker.hpp"

#include <algorithm>
#include <string>

#include <fmt/format.h>

namespace common_compiler::utils {

IncludeGuard& IncludeGuard::operator=(IncludeGuard&& other) noexcept {
    if (this != &other) {
        release();
        checker_ = other.checker_;
        other.checker_ = nullptr;
    }
    return *this;
}

IncludeGuard::~IncludeGuard() { release(); }

void IncludeGuard::release() {
    if (checker_ != nullptr) checker_->pop();
    checker_ = nullptr;
}

velor_utils::Result<IncludeGuard, error::CycleIncludeErr> CycleIncludeChecker::enter(
    const std::filesystem::path& path) {
    std::filesystem::path normalized = velor_utils::path::normalize_path(path);
    std::lock_guard lock(mutex_);
    // std::filesystem::path compares component by component.
    auto earlier = std::find(stack_.begin(), stack_.end(), normalized);
    if (earlier != stack_.end()) {
        std::string chain;
        for (auto entry = earlier; entry != stack_.end(); ++entry) {
            chain += entry->native();
            chain += kCycleIncludeSeparator;
        }
        chain += normalized.native();
        return velor_utils::error(error::CycleIncludeErr{fmt::format(kCycleIncludeDetected, chain)});
    }
    stack_.push_back(std::move(normalized));
    return IncludeGuard(this);
}

velor_utils::Result<IncludeGuard, error::CycleIncludeErr> CycleIncludeChecker::enter_unless_held(
    const std::optional<std::filesystem::path>& path, bool held) {
    if (!path || held) return IncludeGuard(nullptr);
    return enter(*path);
}

std::vector<std::filesystem::path> CycleIncludeChecker::stack() const {
    std::lock_guard lock(mutex_);
    return stack_;
}

void CycleIncludeChecker::pop() {
    std::lock_guard lock(mutex_);
    if (!stack_.empty()) stack_.pop_back();
}

}  // namespace common_compiler::utils
