/*
 * Counts cooking events by kind and folds them into one warning, so that repeated fallbacks do not
 * flood the log. Each event is also logged at debug level as it arrives.
 */
#include "velorin_mesh_cooking/toolkit/diag.hpp"

#include "velor_log/log.hpp"

namespace velorin_mesh_cooking::toolkit::diag {

namespace {
inline constexpr char kRecordLine[] = "mesh cooking {}: {}";
inline constexpr char kSummaryLine[] = "mesh cooking fallback summary: {}";
}  // namespace

void CookingDiag::record_message(CookingDiagKind kind, std::string message) {
    const size_t index = size_t(kind);
    ++counts_[index];
    velor_log::debug(kDiagLogTarget, kRecordLine, kKinds[index].name, message);
    // The first message of a kind stays as its example; later ones just raise the count.
    if (!examples_[index]) examples_[index] = std::move(message);
}

// Kinds appear in enum order, as in "A=2 (e.g. x); B=1 (e.g. y)", and nullopt means nothing was
// counted.
std::optional<std::string> CookingDiag::summary() const {
    std::string text;
    for (size_t i = 0; i < kKindCount; ++i) {
        if (counts_[i] == 0) continue;
        if (!text.empty()) text += "; ";
        if (examples_[i]) {
            text += fmt::format("{}={} (e.g. {})", kKinds[i].name, counts_[i], *examples_[i]);
        } else {
            text += fmt::format("{}={}", kKinds[i].name, counts_[i]);
        }
    }
    if (text.empty()) return std::nullopt;
    return text;
}

void CookingDiag::emit() && {
    // Checking the level first avoids building text that would be thrown away.
    if (!velor_log::enabled(velor_log::Level::Warn, kDiagLogTarget)) return;
    if (auto text = summary()) velor_log::warn(kDiagLogTarget, kSummaryLine, *text);
}

}  // namespace velorin_mesh_cooking::toolkit::diag
