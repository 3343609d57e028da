#include "velorin_py/internal/borrow.hpp"

#include "velor_utils/fatal.hpp"

namespace velorin_py::internal::borrow {

void BorrowFlag::acquire_shared() {
    uint64_t value = counter_.fetch_add(1, std::memory_order_acquire) + 1;
    if ((value & kWriterMark) == 0) return;
    if (value == kWriterMark) {
        counter_.fetch_sub(1, std::memory_order_relaxed);
        velor_utils::fatal(kTooManyReaders);
    }
    velor_utils::fatal(texts_->reader_blocked);
}

void BorrowFlag::acquire_exclusive() {
    uint64_t expected = 0;
    if (counter_.compare_exchange_strong(expected, kWriterMark, std::memory_order_acquire, std::memory_order_relaxed))
        return;
    velor_utils::fatal((expected & kWriterMark) != 0 ? texts_->writer_blocked_by_writer
                                                     : texts_->writer_blocked_by_readers);
}

}  // namespace velorin_py::internal::borrow
