#pragma once
// The lock-free bounded ring of log records between the threads that log and
// the log panel. Log records are large and the ring holds a few thousand, so
// each slot gets a cache line of its own.

#include "velor_log/sink/record.hpp"
#include "velor_utils/sync/bounded_ring.hpp"

namespace korvane_editor::log {

using velor_log::sink::LogRecord;

using LogRecordRing = velor_utils::sync::BoundedRing<LogRecord, velor_utils::sync::SlotPadding::CacheLine>;

}  // namespace korvane_editor::log
