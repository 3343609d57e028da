#include "leaf_crew.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

namespace velor_utils::thread_pool::native {
namespace {

using Clock = std::chrono::steady_clock;

// How long an idle crew member waits for the next batch before leaving, and
// how much of that it spins before yielding its core between looks.
constexpr auto kMemberIdle = std::chrono::microseconds(200);
constexpr auto kMemberPause = std::chrono::microseconds(50);
// How long the caller waits for the last leaves of its batch before sleeping,
// and how much of that it spins before yielding its core between looks (when
// it shares one with a crew member; otherwise it spins until it sleeps).
constexpr auto kCallerSpin = std::chrono::microseconds(2000);
constexpr auto kCallerPause = std::chrono::microseconds(50);
// Clock reads are spaced by this many looks.
constexpr uint32_t kLooksPerClockRead = 64;

// Set while this thread runs a batch as its caller: a leaf that starts
// another batch must not wait for the slot it holds itself.
thread_local bool running_a_batch = false;

void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

}  // namespace

LeafCrew::LeafCrew(uint64_t workers, bool caller_has_a_core, std::function<void()> enqueue_member)
    : share_count_(std::max<uint64_t>(workers, 1)),
      caller_has_a_core_(caller_has_a_core),
      shares_(std::make_unique<Share[]>(share_count_)),
      enqueue_member_(std::move(enqueue_member)) {}

LeafCrew::~LeafCrew() {
    stopping_.store(true, std::memory_order_seq_cst);
    // Members still queued start, see the flag and leave at once.
    while (alive_.load(std::memory_order_acquire) != 0) std::this_thread::yield();
}

bool LeafCrew::try_run(uint64_t count, LeafRef leaf, uint64_t members) {
    if (count == 0) return true;
    if (running_a_batch) return false;
    std::unique_lock lock(batch_mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    running_a_batch = true;
    struct Done {
        ~Done() { running_a_batch = false; }
    } done;
    run_.store(leaf.run, std::memory_order_relaxed);
    callable_.store(leaf.callable, std::memory_order_relaxed);
    remaining_.store(static_cast<uint32_t>(count), std::memory_order_relaxed);
    failure_ = nullptr;
    for (uint64_t s = 0; s < share_count_; ++s) {
        shares_[s].word.store(word_of(count * s / share_count_, count * (s + 1) / share_count_),
                              std::memory_order_release);
    }
    published_.fetch_add(1, std::memory_order_seq_cst);

    // A member leaving right now either is counted here (and sees the batch
    // when it looks again after leaving) or is not (and is replaced).
    const uint64_t wanted = std::min(members, count);
    for (uint64_t have = members_.load(std::memory_order_seq_cst); have < wanted; ++have) {
        members_.fetch_add(1, std::memory_order_seq_cst);
        alive_.fetch_add(1, std::memory_order_relaxed);
        try {
            enqueue_member_();
        } catch (...) {
            // No task to run as a member: the batch goes on with those there are.
            alive_.fetch_sub(1, std::memory_order_relaxed);
            members_.fetch_sub(1, std::memory_order_seq_cst);
            break;
        }
    }
    // The caller runs no leaf while the pool works; only when the pool could
    // take no member at all does it run the batch itself.
    if (members_.load(std::memory_order_seq_cst) == 0) work(0);
    const auto start = Clock::now();
    uint32_t looks = 0;
    for (uint32_t left; (left = remaining_.load(std::memory_order_acquire)) != 0;) {
        if (++looks % kLooksPerClockRead == 0) {
            const auto waited = Clock::now() - start;
            if (waited > kCallerSpin) {
                remaining_.wait(left, std::memory_order_acquire);
            } else if (waited > kCallerPause && !caller_has_a_core_) {
                std::this_thread::yield();
            }
        }
        relax();
    }
    std::exception_ptr failure;
    {
        std::lock_guard failure_lock(failure_mutex_);
        failure.swap(failure_);
    }
    if (failure) std::rethrow_exception(failure);
    return true;
}

void LeafCrew::serve(uint64_t slot) {
    serve_batches(slot % share_count_);
    alive_.fetch_sub(1, std::memory_order_release);  // the last touch of this crew
}

void LeafCrew::serve_batches(uint64_t slot) {
    for (;;) {
        const uint64_t seen = work(slot);
        const auto idle_since = Clock::now();
        bool more = false;
        for (uint32_t looks = 1;; ++looks) {
            if (stopping_.load(std::memory_order_relaxed)) break;
            if (published_.load(std::memory_order_acquire) != seen) {
                more = true;
                break;
            }
            if (others_waiting_.load(std::memory_order_relaxed) != 0) break;
            if (looks % kLooksPerClockRead == 0) {
                const auto idle = Clock::now() - idle_since;
                if (idle > kMemberIdle) break;
                if (idle > kMemberPause) std::this_thread::yield();
            }
            relax();
        }
        if (more) continue;
        members_.fetch_sub(1, std::memory_order_seq_cst);
        // A batch published while leaving may have counted this member.
        if (stopping_.load(std::memory_order_seq_cst) || published_.load(std::memory_order_seq_cst) == seen) return;
        members_.fetch_add(1, std::memory_order_seq_cst);
    }
}

uint64_t LeafCrew::work(uint64_t own) {
    const uint64_t seen = published_.load(std::memory_order_acquire);
    uint32_t ran = 0;
    for (uint64_t k = 0; k < share_count_; ++k) {
        Share& share = shares_[(own + k) % share_count_];
        for (;;) {
            // Look before claiming, so that claims past a share's end stay
            // within one per thread that raced for its last leaf.
            uint64_t word = share.word.load(std::memory_order_acquire);
            if (next_of(word) >= end_of(word)) break;
            word = share.word.fetch_add(1, std::memory_order_acq_rel);
            if (next_of(word) >= end_of(word)) break;
            run_one(LeafRef{run_.load(std::memory_order_relaxed), callable_.load(std::memory_order_relaxed)},
                    next_of(word));
            ++ran;
        }
    }
    if (ran != 0 && remaining_.fetch_sub(ran, std::memory_order_acq_rel) == ran) remaining_.notify_all();
    return seen;
}

void LeafCrew::run_one(LeafRef leaf, uint64_t index) {
    try {
        leaf(index);
    } catch (...) {
        std::lock_guard lock(failure_mutex_);
        if (!failure_ || index < failure_leaf_) {
            failure_ = std::current_exception();
            failure_leaf_ = index;
        }
    }
}

}  // namespace velor_utils::thread_pool::native
