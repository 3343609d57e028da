#include "leaf_crew.hpp"

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <ctime>
#include <thread>

namespace velor_utils::thread_pool::native {
namespace {

using Clock = std::chrono::steady_clock;

// How long an idle crew member spins for the next batch before it sleeps,
// and how long it then sleeps in the crew before it gives its worker back.
// The spin covers the gap between calls that follow each other from a Python
// loop; past it an idle pool uses no core. Nobody yields its core in a waiting
// loop: on a core shared with another process each yield hands that process
// the core for the rest of its slice, so a pinned member there would see the
// next batch milliseconds late, while a sleeper is woken by the batch itself.
constexpr auto kMemberSpin = std::chrono::microseconds(200);
constexpr auto kMemberStay = std::chrono::milliseconds(50);
// How long the caller spins for the last leaves of its batch before sleeping
// until they finish: with a core of its own, and sharing one with a crew member.
constexpr auto kCallerSpin = std::chrono::microseconds(2000);
constexpr auto kCallerPause = std::chrono::microseconds(50);
// Clock reads are spaced by this many looks.
constexpr uint32_t kLooksPerClockRead = 64;
// How long a member works through leaves before it offers its core to waiting
// threads (between two leaves): well within a scheduler slice, so that a member
// sharing its core with another process is switched out while it holds no leaf.
constexpr auto kMemberYieldEvery = std::chrono::microseconds(250);
// How long a member that owns no share of a batch waits before it takes
// leaves of others' shares: a few of the small leaves it is meant for.
constexpr auto kStrangerWait = std::chrono::microseconds(2);
// Sleepers each waker rouses: the caller pays for this many wake-ups, and a
// crew of 31 is awake after four rounds of wake-ups.
constexpr uint32_t kWakeFanOut = 2;

// Sleeps while word holds expected, at most for `limit` when one is given; the
// kernel's wait, without the library's spinning before it.
void sleep_while(std::atomic<uint32_t>& word, uint32_t expected, const std::chrono::nanoseconds* limit = nullptr) {
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
    timespec timeout{};
    if (limit != nullptr) {
        timeout.tv_sec = static_cast<time_t>(limit->count() / 1000000000);
        timeout.tv_nsec = static_cast<long>(limit->count() % 1000000000);
    }
    ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected,
              limit != nullptr ? &timeout : nullptr, nullptr, 0);
}

void wake(std::atomic<uint32_t>& word, uint64_t count) {
    const int n = static_cast<int>(std::min<uint64_t>(count, INT_MAX));
    ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, n, nullptr, nullptr, 0);
}

// Set while this thread runs a batch as its caller: a leaf that starts
// another batch must not wait for the slot it holds itself.
thread_local bool running_a_batch = false;

}  // namespace

bool LeafCrew::running_a_batch_here() { return running_a_batch; }

namespace {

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
    wake_.fetch_add(1, std::memory_order_seq_cst);
    wake(wake_, UINT64_MAX);
    // Members still queued start, see the flag and leave at once.
    while (alive_.load(std::memory_order_acquire) != 0) std::this_thread::yield();
}

void LeafCrew::yield_workers() {
    others_waiting_.fetch_add(1, std::memory_order_seq_cst);
    wake_.fetch_add(1, std::memory_order_seq_cst);
    if (sleeping_.load(std::memory_order_seq_cst) != 0) wake(wake_, UINT64_MAX);
}

void LeafCrew::publish(uint64_t count, LeafRef leaf, uint64_t members, bool quiet) {
    run_.store(leaf.run, std::memory_order_relaxed);
    callable_.store(leaf.callable, std::memory_order_relaxed);
    remaining_.store(static_cast<uint32_t>(count), std::memory_order_relaxed);
    quiet_.store(quiet, std::memory_order_relaxed);
    failure_ = nullptr;
    // A batch of few leaves is dealt to as many shares: publishing it writes, and
    // its members read, only those lines.
    const uint64_t active = std::min(share_count_, count);
    for (uint64_t s = 0; s < active; ++s) {
        shares_[s].word.store(word_of(count * s / active, count * (s + 1) / active), std::memory_order_release);
    }
    active_shares_.store(active, std::memory_order_release);
    // The caller takes leaves too: the members are wanted for the others only.
    const uint64_t wanted = std::min(members, count - 1);
    // Awake members (spinning after the last batch) come by themselves; of the
    // sleepers, the batch wakes only as many as it still wants.
    const uint64_t asleep = sleeping_.load(std::memory_order_seq_cst);
    const uint64_t present = members_.load(std::memory_order_seq_cst);
    const uint64_t awake = present > asleep ? present - asleep : 0;
    const uint64_t to_wake = wanted > awake ? std::min(wanted - awake, asleep) : 0;
    wakes_wanted_.store(static_cast<uint32_t>(to_wake), std::memory_order_relaxed);
    published_.fetch_add(1, std::memory_order_seq_cst);
    // A member going to sleep right now sees wake_ changed and looks again.
    wake_.fetch_add(1, std::memory_order_seq_cst);
    pass_on_wakes(kWakeFanOut);
    // A member leaving right now either is counted here (and sees the batch
    // when it looks again after leaving) or is not (and is replaced).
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
}

void LeafCrew::pass_on_wakes(uint32_t fan_out) {
    uint32_t wanted = wakes_wanted_.load(std::memory_order_relaxed);
    uint32_t taken = 0;
    do {
        if (wanted == 0) return;
        taken = std::min(wanted, fan_out);
    } while (!wakes_wanted_.compare_exchange_weak(wanted, wanted - taken, std::memory_order_relaxed));
    wake(wake_, taken);
}

void LeafCrew::rethrow_failure() {
    std::exception_ptr failure;
    {
        std::lock_guard failure_lock(failure_mutex_);
        failure.swap(failure_);
    }
    if (failure) std::rethrow_exception(failure);
}

template <class Body>
bool LeafCrew::run_claimed(uint64_t count, Body&& body) {
    if (count == 0) return true;
    if (running_a_batch) return false;
    std::unique_lock lock(batch_mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    running_a_batch = true;
    struct Done {
        ~Done() { running_a_batch = false; }
    } done;
    body();
    rethrow_failure();
    return true;
}

bool LeafCrew::try_run(uint64_t count, LeafRef leaf, uint64_t members) {
    return run_claimed(count, [&] {
        publish(count, leaf, members, false);
        // The caller takes leaves while the members it woke arrive; what is
        // left to wait for are leaves members have started.
        work(0, false);
        const auto start = Clock::now();
        const auto spin = caller_has_a_core_ ? std::chrono::nanoseconds(kCallerSpin)
                                             : std::chrono::nanoseconds(kCallerPause);
        uint32_t looks = 0;
        bool asleep = false;
        for (uint32_t left; (left = remaining_.load(std::memory_order_acquire)) != 0;) {
            if (!asleep && ++looks % kLooksPerClockRead == 0) asleep = Clock::now() - start > spin;
            if (asleep) {
                sleep_while(remaining_, left);
            } else {
                relax();
            }
        }
    });
}

bool LeafCrew::try_share(uint64_t count, LeafRef leaf, uint64_t members) {
    return run_claimed(count, [&] {
        publish(count, leaf, members, true);
        work(0, false);
        for (uint32_t left; (left = remaining_.load(std::memory_order_acquire)) != 0;) sleep_while(remaining_, left);
    });
}

void LeafCrew::serve(uint64_t slot) {
    // Share 0 is the caller's own; worker slot i owns share i + 1.
    serve_batches((slot + 1) % share_count_);
    alive_.fetch_sub(1, std::memory_order_release);  // the last touch of this crew
}

void LeafCrew::serve_batches(uint64_t slot) {
    for (;;) {
        const uint64_t seen = work(slot, true);
        const bool more = quiet_.load(std::memory_order_relaxed) ? sleep_for_next(seen, Clock::now() + kMemberStay)
                                                                 : spin_for_next(seen);
        if (more) continue;
        // A batch published while this member leaves runs without it: its
        // caller takes the leaves nobody else does.
        members_.fetch_sub(1, std::memory_order_seq_cst);
        return;
    }
}

bool LeafCrew::spin_for_next(uint64_t seen) {
    const auto idle_since = Clock::now();
    for (uint32_t looks = 1;; ++looks) {
        if (stopping_.load(std::memory_order_relaxed)) return false;
        if (published_.load(std::memory_order_acquire) != seen) return true;
        if (others_waiting_.load(std::memory_order_relaxed) != 0) return false;
        if (looks % kLooksPerClockRead == 0 && Clock::now() - idle_since > kMemberSpin) break;
        relax();
    }
    return sleep_for_next(seen, idle_since + kMemberStay);
}

bool LeafCrew::sleep_for_next(uint64_t seen, std::chrono::steady_clock::time_point until) {
    for (;;) {
        // wake_ is read before the looks: a change after them ends the sleep at once.
        const uint32_t word = wake_.load(std::memory_order_seq_cst);
        if (stopping_.load(std::memory_order_seq_cst)) return false;
        if (published_.load(std::memory_order_seq_cst) != seen) return true;
        if (others_waiting_.load(std::memory_order_seq_cst) != 0) return false;
        const auto now = Clock::now();
        if (now >= until) return false;
        const std::chrono::nanoseconds left = until - now;
        sleeping_.fetch_add(1, std::memory_order_seq_cst);
        sleep_while(wake_, word, &left);
        sleeping_.fetch_sub(1, std::memory_order_seq_cst);
        // Woken for a batch that wants more of the crew: rouse the next ones.
        // Past its stay a member leaves even so: a batch published as its
        // sleep ran out did not count on it, and its caller takes the leaves.
        if (published_.load(std::memory_order_seq_cst) != seen) {
            pass_on_wakes(kWakeFanOut);
            return Clock::now() < until;
        }
    }
}

uint64_t LeafCrew::work(uint64_t own, bool member) {
    const uint64_t seen = published_.load(std::memory_order_acquire);
    auto last_yield = member ? Clock::now() : Clock::time_point{};
    const uint64_t active = active_shares_.load(std::memory_order_acquire);
    // A member that owns no share of this batch (one of fewer leaves than the
    // crew) lets the owners and the caller start theirs first: a batch repeated
    // on the same worlds then keeps each world on the same thread, in its cache.
    if (member && own >= active) {
        const auto since = Clock::now();
        for (uint32_t looks = 1; looks % kLooksPerClockRead != 0 || Clock::now() - since < kStrangerWait; ++looks) {
            relax();
        }
    }
    for (uint64_t k = 0; k < active; ++k) {
        Share& share = shares_[(own + k) % active];
        for (;;) {
            // Look before claiming, so that claims past a share's end stay
            // within one per thread that raced for its last leaf.
            uint64_t word = share.word.load(std::memory_order_acquire);
            if (next_of(word) >= end_of(word)) break;
            // A member that has worked a while offers its core between leaves, holding
            // none: another process waiting for that core takes it now, not halfway
            // through a leaf, and the other members take the leaves left meanwhile.
            if (member && Clock::now() - last_yield > kMemberYieldEvery) {
                sched_yield();
                last_yield = Clock::now();
            }
            word = share.word.fetch_add(1, std::memory_order_acq_rel);
            if (next_of(word) >= end_of(word)) break;
            run_one(LeafRef{run_.load(std::memory_order_relaxed), callable_.load(std::memory_order_relaxed)},
                    next_of(word));
            // Counted at once: a member preempted after its leaf never holds the batch.
            if (remaining_.fetch_sub(1, std::memory_order_acq_rel) == 1) wake(remaining_, UINT64_MAX);
        }
    }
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
