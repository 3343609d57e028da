/*
 * Passes a progress event to an optional sink; a sink that throws is logged and does not stop the
 * caller.
 */
#include "velorin_hl/compile/progress.hpp"

#include "velor_log/log.hpp"

namespace velorin_hl::compile::progress {

void send_progress(ProgressReporter& reporter, const CompileProgress& event) {
    if (!reporter || !*reporter) return;
    try {
        (*reporter)(event);
    } catch (...) {
        velor_log::warn(kLogTarget, kSinkFailed);
    }
}

}  // namespace velorin_hl::compile::progress
