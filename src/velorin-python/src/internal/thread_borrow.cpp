#include "velorin_py/internal/thread_borrow.hpp"

#include <pybind11/pybind11.h>

#include <algorithm>
#include <string>
#include <vector>

#include "velor_log/log.hpp"

namespace py = pybind11;

namespace velorin_py::internal::borrow {
namespace {

constexpr std::string_view kLogTarget = "velorin_py::internal::borrow";
constexpr std::string_view kGaveUp =
    "waited {} s for another thread's call to return the object it uses (a UI callback waiting for this thread?)";
// Between two looks at pending signals, so that Ctrl-C ends a wait of the main thread.
constexpr std::chrono::milliseconds kSignalPoll{50};

// The waiting flags this thread holds, once per held borrow.
thread_local std::vector<const BorrowFlag*> held_here;

bool holds(const BorrowFlag* flag) { return std::find(held_here.begin(), held_here.end(), flag) != held_here.end(); }

void forget(const BorrowFlag* flag) {
    auto found = std::find(held_here.rbegin(), held_here.rend(), flag);
    if (found != held_here.rend()) held_here.erase(std::next(found).base());
}

}  // namespace

template <class Take, class Refuse>
void ThreadSharedBorrowFlag::acquire(Take take, Refuse refuse) {
    const auto deadline = std::chrono::steady_clock::now() + limit_;
    while (!take()) {
        // The holder is this thread (a callback calling back into its object), or no
        // other thread can run to release it: waiting would never end. The refusal
        // returns only when the object came free meanwhile, and then holds it.
        if (holds(this) || !PyGILState_Check()) {
            refuse();
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            velor_log::warn(kLogTarget, fmt::runtime(kGaveUp), std::chrono::duration<double>(limit_).count());
            refuse();
            break;
        }
        waiters_.fetch_add(1, std::memory_order_acq_rel);
        {
            py::gil_scoped_release others_run;
            std::unique_lock lock(mutex_);
            released_.wait_for(lock, kSignalPoll);
        }
        waiters_.fetch_sub(1, std::memory_order_acq_rel);
        if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    }
    held_here.push_back(this);
}

void ThreadSharedBorrowFlag::acquire_shared() {
    acquire([this] { return try_acquire_shared(); }, [this] { BorrowFlag::acquire_shared(); });
}

void ThreadSharedBorrowFlag::acquire_exclusive() {
    acquire([this] { return try_acquire_exclusive(); }, [this] { BorrowFlag::acquire_exclusive(); });
}

void ThreadSharedBorrowFlag::release_shared() {
    forget(this);
    BorrowFlag::release_shared();
    note_released();
}

void ThreadSharedBorrowFlag::release_exclusive() {
    forget(this);
    BorrowFlag::release_exclusive();
    note_released();
}

void ThreadSharedBorrowFlag::note_released() {
    if (waiters_.load(std::memory_order_acquire) == 0) return;
    { std::lock_guard lock(mutex_); }
    released_.notify_all();
}

}  // namespace velorin_py::internal::borrow
