#include "velorin_py/internal/borrow.hpp"

#include <string>

#include "velor_utils/fatal.hpp"

namespace velorin_py::internal::borrow {
namespace {

[[noreturn]] void refuse(const BorrowTexts& texts, std::string_view text) {
    if (texts.fatal) velor_utils::fatal(text);
    throw BorrowError(std::string(text));
}

}  // namespace

void BorrowFlag::acquire_shared() {
    uint64_t value = counter_.fetch_add(1, std::memory_order_acquire) + 1;
    if ((value & kWriterMark) == 0) return;
    if (value == kWriterMark) {
        counter_.fetch_sub(1, std::memory_order_relaxed);
        velor_utils::fatal(kTooManyReaders);
    }
    refuse(*texts_, texts_->reader_blocked);
}

void BorrowFlag::acquire_exclusive() {
    uint64_t expected = 0;
    if (counter_.compare_exchange_strong(expected, kWriterMark, std::memory_order_acquire, std::memory_order_relaxed))
        return;
    refuse(*texts_,
           (expected & kWriterMark) != 0 ? texts_->writer_blocked_by_writer : texts_->writer_blocked_by_readers);
}

bool BorrowFlag::try_acquire_shared() {
    uint64_t value = counter_.load(std::memory_order_relaxed);
    while ((value & kWriterMark) == 0 && value + 1 != kWriterMark) {
        if (counter_.compare_exchange_weak(value, value + 1, std::memory_order_acquire, std::memory_order_relaxed))
            return true;
    }
    return false;
}

bool BorrowFlag::try_acquire_exclusive() {
    uint64_t expected = 0;
    return counter_.compare_exchange_strong(expected, kWriterMark, std::memory_order_acquire,
                                            std::memory_order_relaxed);
}

}  // namespace velorin_py::internal::borrow
