#include "leaf_crew.hpp"

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <ctime>
#include <optional>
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
// How long a member on the caller's core leaves a batch's leaves to the
// others (the two would take turns on the core) before it joins in: a batch
// whose caller is itself held in a long leaf still has every thread it took.
constexpr auto kStepAside = std::chrono::microseconds(50);
// A member whose own share kept it this long after its first leaf takes other
// shares' leaves unasked: a few misses on their lines cost little beside them.
constexpr auto kLongLeaves = std::chrono::microseconds(10);
// Clock reads are spaced by this many looks.
constexpr uint32_t kLooksPerClockRead = 64;
// How long a member works through leaves before it offers its core to waiting
// threads (between two leaves): well within a scheduler slice, so that a member
// sharing its core with another process is switched out while it holds no leaf.
constexpr auto kMemberYieldEvery = std::chrono::microseconds(250);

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
      enqueue_member_(std::move(enqueue_member)),
      seats_(std::make_unique<Seat[]>(share_count_ + 1)),
      core_count_(static_cast<size_t>(std::max<long>(sysconf(_SC_NPROCESSORS_CONF), 1))),
      seat_on_core_(std::make_unique<std::atomic<uint32_t>[]>(core_count_)) {}

LeafCrew::~LeafCrew() {
    stopping_.store(true, std::memory_order_seq_cst);
    for (uint64_t s = 1; s <= share_count_; ++s) wake_seat(seats_[s]);
    // Members still queued start, see the flag and leave at once.
    while (alive_.load(std::memory_order_acquire) != 0) std::this_thread::yield();
}

void LeafCrew::yield_workers() {
    others_waiting_.fetch_add(1, std::memory_order_seq_cst);
    for (uint64_t s = 1; s <= share_count_; ++s) wake_seat(seats_[s]);
}

// A sleeper sets `asleep` before it looks at the batch count, and a waker
// reads `asleep` after it has counted the batch: one of the two sees the other.
void LeafCrew::wake_seat(Seat& seat) {
    if (!seat.asleep.load(std::memory_order_seq_cst)) return;
    seat.wake.fetch_add(1, std::memory_order_seq_cst);
    wake(seat.wake, 1);
}

void LeafCrew::wake_after(uint64_t seat) {
    const uint64_t last = seats_of(published_.load(std::memory_order_acquire));
    for (uint64_t next = 2 * seat + 1; next <= std::min(2 * seat + 2, last); ++next) wake_seat(seats_[next]);
}

uint64_t LeafCrew::take_seat() {
    for (uint64_t s = 1; s <= share_count_; ++s) {
        bool free = false;
        if (seats_[s].taken.compare_exchange_strong(free, true, std::memory_order_acq_rel)) return s;
    }
    return 0;
}

// Stores `value` unless the word holds it already: a batch repeated from a
// loop leaves the lines its members read shared, not taken back by the caller.
template <class T>
void store_changed(std::atomic<T>& word, T value) {
    if (word.load(std::memory_order_relaxed) != value) word.store(value, std::memory_order_relaxed);
}

void LeafCrew::publish(uint64_t count, LeafRef leaf, uint64_t members, bool quiet) {
    const int core = sched_getcpu();
    // Under the batch lock, and no leaf of the last batch is running: the copy is free to rewrite.
    void* callable = leaf.callable;
    if (leaf.copyable_size != 0) {
        if (std::memcmp(closure_, leaf.callable, leaf.copyable_size) != 0) {
            std::memcpy(closure_, leaf.callable, leaf.copyable_size);
        }
        callable = closure_;
    }
    store_changed(run_, leaf.run);
    store_changed(callable_, callable);
    store_changed(quiet_, quiet);
    store_changed(caller_cpu_, core);
    // Tags are compared modulo 2^32: now and then every share is marked spent
    // by the batch before, so that none is ever 2^31 batches behind.
    if (++tag_ % (1u << 30) == 0) {
        for (uint64_t s = 0; s < share_count_; ++s) {
            shares_[s].word.store((uint64_t{tag_ - 1} << 32) | 0xffffffffu, std::memory_order_relaxed);
            shares_[s].done.store(uint64_t{tag_ - 1} << 32, std::memory_order_relaxed);
        }
    }
    // The caller takes leaves too: the members are wanted for the others only.
    uint64_t wanted = std::min(members, count - 1);
    // A member on the caller's core steps aside (the two would take turns on
    // it): one seat more is taken to work its share, where the caller would
    // otherwise run two leaves in a row.
    uint32_t stand_in_for = 0;
    if (const uint64_t aside = seat_on_core(core); aside != 0 && aside <= wanted && wanted < members) {
        stand_in_for = static_cast<uint32_t>(aside);
        ++wanted;
    }
    store_changed(stand_in_for_, stand_in_for);
    published_.store(batch_word(tag_, count, wanted), std::memory_order_seq_cst);
    wake_after(0);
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

void LeafCrew::rethrow_failure() {
    if (!failed_.load(std::memory_order_acquire)) return;
    std::exception_ptr failure;
    {
        std::lock_guard failure_lock(failure_mutex_);
        failure.swap(failure_);
        failed_.store(false, std::memory_order_relaxed);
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
        const uint64_t batch = work(0);
        const auto start = Clock::now();
        const auto spin =
            caller_has_a_core_ ? std::chrono::nanoseconds(kCallerSpin) : std::chrono::nanoseconds(kCallerPause);
        // The caller watches one running share's line, the last one a look
        // over them all found running, and looks over them again once that
        // one has finished: the members, which finish in about the order they
        // were woken, keep their lines to themselves meanwhile.
        uint32_t looks = 0;
        for (uint64_t open = last_running_share(batch); open != kNoShare; open = last_running_share(batch)) {
            while (!share_finished(batch, open)) {
                if (++looks % kLooksPerClockRead == 0 && Clock::now() - start > spin) {
                    sleep_until_finished(batch);
                    return;
                }
                relax();
            }
        }
    });
}

bool LeafCrew::share_finished(uint64_t batch, uint64_t share) const {
    const uint64_t count = count_of(batch);
    const uint64_t active = active_shares(count);
    const uint64_t size = share_size(count, active, share);
    return shares_[share].done.load(std::memory_order_acquire) == ((uint64_t{tag_of(batch)} << 32) | size);
}

uint64_t LeafCrew::last_running_share(uint64_t batch) const {
    const uint64_t active = active_shares(count_of(batch));
    // Every share is looked at, without stopping at the first one still
    // running: the lines that changed since the last look come in together.
    uint64_t running = kNoShare;
    for (uint64_t s = 0; s < active; ++s) {
        if (!share_finished(batch, s)) running = s;
    }
    return running;
}

// The caller says it sleeps before it looks at the shares for the last time,
// and each share's finisher looks at that after counting its leaf: one of the
// two sees the other.
void LeafCrew::sleep_until_finished(uint64_t batch) {
    caller_sleeps_.store(true, std::memory_order_relaxed);
    for (;;) {
        const uint32_t word = caller_wake_.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (last_running_share(batch) == kNoShare) break;
        sleep_while(caller_wake_, word);
    }
    caller_sleeps_.store(false, std::memory_order_relaxed);
}

bool LeafCrew::try_share(uint64_t count, LeafRef leaf, uint64_t members) {
    return run_claimed(count, [&] {
        publish(count, leaf, members, true);
        const uint64_t batch = work(0);
        if (last_running_share(batch) != kNoShare) sleep_until_finished(batch);
    });
}

void LeafCrew::serve() {
    if (const uint64_t seat = take_seat(); seat != 0) {
        serve_batches(seat);
        note_core(seat, -1);
        seats_[seat].taken.store(false, std::memory_order_release);
    }
    // A batch published while this member leaves runs without it: its
    // caller takes the leaves nobody else does.
    members_.fetch_sub(1, std::memory_order_seq_cst);
    alive_.fetch_sub(1, std::memory_order_release);  // the last touch of this crew
}

void LeafCrew::serve_batches(uint64_t seat) {
    // The batch that enqueued this member may have ended before it came.
    uint64_t seen = published_.load(std::memory_order_acquire);
    if (takes_part(seat, seen)) seen = work(seat);
    for (;;) {
        const bool more = quiet_.load(std::memory_order_relaxed)
                              ? sleep_for_next(seat, seen, Clock::now() + kMemberStay)
                              : spin_for_next(seat, seen);
        if (!more) return;
        seen = work(seat);
    }
}

bool LeafCrew::spin_for_next(uint64_t seat, uint64_t& seen) {
    const auto idle_since = Clock::now();
    bool callers_core = on_callers_core();
    for (uint32_t looks = 1;; ++looks) {
        if (stopping_.load(std::memory_order_relaxed)) return false;
        if (const uint64_t now = published_.load(std::memory_order_acquire); now != seen) {
            // A batch that does not take this seat is not this member's to touch.
            if (takes_part(seat, now)) return true;
            seen = now;
        }
        if (others_waiting_.load(std::memory_order_relaxed) != 0) return false;
        // The core is looked at as often as the clock, not at every look.
        if (looks % kLooksPerClockRead == 0) {
            if (Clock::now() - idle_since > kMemberSpin) break;
            callers_core = on_callers_core();
        }
        if (callers_core) {
            sched_yield();
        } else {
            relax();
        }
    }
    return sleep_for_next(seat, seen, idle_since + kMemberStay);
}

bool LeafCrew::sleep_for_next(uint64_t seat, uint64_t& seen, std::chrono::steady_clock::time_point until) {
    Seat& mine = seats_[seat];
    for (;;) {
        // The word is read before the looks: a change after them ends the sleep at once.
        const uint32_t word = mine.wake.load(std::memory_order_seq_cst);
        mine.asleep.store(true, std::memory_order_seq_cst);
        const bool stop = stopping_.load(std::memory_order_seq_cst);
        const uint64_t now = published_.load(std::memory_order_seq_cst);
        const bool more = !stop && now != seen && takes_part(seat, now);
        bool slept = false;
        if (!stop && !more && others_waiting_.load(std::memory_order_seq_cst) == 0) {
            seen = now;
            const auto clock = Clock::now();
            if (clock < until) {
                const std::chrono::nanoseconds left = until - clock;
                sleep_while(mine.wake, word, &left);
                slept = true;
            }
        }
        mine.asleep.store(false, std::memory_order_relaxed);
        if (!slept) return more;
        // Past its stay a member leaves even so: a batch published as its
        // sleep ran out did not count on it, and its caller takes the leaves.
        if (Clock::now() >= until) return false;
    }
}

uint64_t LeafCrew::work(uint64_t seat) {
    const uint64_t seen = published_.load(std::memory_order_acquire);
    const bool member = seat != 0;
    // Woken or not, a member the batch takes rouses the next sleepers it wants.
    bool stepped_aside = false;
    if (member) {
        wake_after(seat);
        if (note_core(seat, sched_getcpu())) {
            if (!step_aside(seen)) return seen;
            stepped_aside = true;
        }
    }
    // Since when the member works without offering its core; read after its
    // first leaf, not before: a batch of one leaf each reads no clock for it.
    std::optional<Clock::time_point> working_since;
    // Read once, not at every leaf: the caller's call for help rewrites the
    // batch's line while members work. A leaf claimed below belongs to the
    // batch seen here, which cannot end before that leaf has run, so no later
    // batch has replaced the function read now; a later batch's function read
    // after this one ended runs no leaf (every claim on a finished batch fails).
    const LeafRef leaf{run_.load(std::memory_order_relaxed), callable_.load(std::memory_order_relaxed)};
    const uint32_t tag = tag_of(seen);
    const uint64_t count = count_of(seen);
    const uint64_t active = active_shares(count);
    uint64_t own = seat % active;
    if (member && seat == seats_of(seen)) {
        if (const uint32_t aside = stand_in_for_.load(std::memory_order_relaxed); aside != 0) own = aside % active;
    }
    // A member of a batch of short leaves leaves the other shares' lines alone
    // unless the caller asks for help: reading them would have each owner take
    // its line back from every reader at its next claim, and a leaf or two left
    // over are the caller's to take. A member that stood aside for a batch
    // still running takes whatever is left.
    const bool helps = stepped_aside || (seen & kHelpWanted) != 0;
    for (uint64_t k = 0; k < active; ++k) {
        const uint64_t s = (own + k) % active;
        // Past the own share, the others' lines are asked for together, not
        // one miss after another (earlier, their owners would take them back).
        if (k == 1) {
            if (member) {
                if (!helps && !(working_since && Clock::now() - *working_since > kLongLeaves)) break;
                for (uint64_t other = 1; other < active; ++other) __builtin_prefetch(&shares_[(own + other) % active]);
            } else {
                ask_for_help_if_wanted(seen);
            }
        }
        const uint64_t begin = share_begin(count, active, s);
        const uint64_t size = share_size(count, active, s);
        for (;;) {
            const uint64_t next = claim(shares_[s], tag, size);
            if (next >= size) break;
            run_one(leaf, begin + next);
            // Counted at once, on the share's line, which its owner keeps in its
            // cache and the caller alone reads: a member preempted after its leaf
            // never holds the batch, and a batch's leaves do not take one line
            // from core to core in turn. A caller asleep for the batch is woken
            // by each share's finisher (a system call a spinning caller does
            // without) and looks again.
            if (finish(shares_[s], tag) == size) {
                std::atomic_thread_fence(std::memory_order_seq_cst);
                if (caller_sleeps_.load(std::memory_order_relaxed)) {
                    caller_wake_.fetch_add(1, std::memory_order_relaxed);
                    wake(caller_wake_, 1);
                }
            }
            // A member that has worked a while offers its core between leaves, holding
            // none: another process waiting for that core takes it now, not halfway
            // through a leaf, and the other members take the leaves left meanwhile.
            if (member) {
                const auto now = Clock::now();
                if (!working_since) {
                    working_since = now;
                } else if (now - *working_since > kMemberYieldEvery) {
                    sched_yield();
                    working_since = Clock::now();
                }
            }
        }
    }
    return seen;
}

void LeafCrew::ask_for_help_if_wanted(uint64_t batch) {
    const uint32_t tag = tag_of(batch);
    const uint64_t count = count_of(batch);
    const uint64_t active = active_shares(count);
    uint64_t unclaimed = 0;
    for (uint64_t s = 1; s < active; ++s) {
        const uint64_t word = shares_[s].word.load(std::memory_order_relaxed);
        const uint64_t next = tag_of(word) == tag ? (word & 0xffffffffu) : 0;
        const uint64_t size = share_size(count, active, s);
        if (next < size) unclaimed += size - next;
    }
    // One leaf left the caller takes itself; more are worth the members' misses.
    if (unclaimed > 1) published_.fetch_or(kHelpWanted, std::memory_order_acq_rel);
}

bool LeafCrew::on_callers_core() const { return is_callers_core(sched_getcpu()); }

bool LeafCrew::is_callers_core(int core) const {
    // A core that cannot be told (-1 on both sides) is no core shared.
    return core >= 0 && core == caller_cpu_.load(std::memory_order_relaxed);
}

bool LeafCrew::step_aside(uint64_t batch) const {
    const auto until = Clock::now() + kStepAside;
    do {
        sched_yield();
        if (tag_of(published_.load(std::memory_order_acquire)) != tag_of(batch) ||
            last_running_share(batch) == kNoShare)
            return false;
    } while (Clock::now() < until);
    return true;
}

bool LeafCrew::note_core(uint64_t seat, int core) {
    Seat& mine = seats_[seat];
    if (mine.core != core) {
        // Another member may have come to the old core since: its entry stays.
        if (mine.core >= 0 && static_cast<size_t>(mine.core) < core_count_) {
            auto held = static_cast<uint32_t>(seat);
            seat_on_core_[mine.core].compare_exchange_strong(held, 0, std::memory_order_relaxed);
        }
        if (core >= 0 && static_cast<size_t>(core) < core_count_) {
            seat_on_core_[core].store(static_cast<uint32_t>(seat), std::memory_order_relaxed);
        }
        mine.core = core;
    }
    return is_callers_core(core);
}

uint64_t LeafCrew::seat_on_core(int core) const {
    if (core < 0 || static_cast<size_t>(core) >= core_count_) return 0;
    return seat_on_core_[core].load(std::memory_order_relaxed);
}

uint64_t LeafCrew::claim(Share& share, uint32_t tag, uint64_t size) {
    uint64_t word = share.word.load(std::memory_order_acquire);
    for (;;) {
        const auto behind = static_cast<int32_t>(tag - tag_of(word));
        // A later batch has taken the share over: this one is over.
        if (behind < 0) return size;
        const uint64_t next = behind == 0 ? (word & 0xffffffffu) : 0;
        if (next >= size) return size;
        const uint64_t claimed = (uint64_t{tag} << 32) | (next + 1);
        if (share.word.compare_exchange_weak(word, claimed, std::memory_order_acq_rel, std::memory_order_acquire)) {
            return next;
        }
    }
}

uint64_t LeafCrew::finish(Share& share, uint32_t tag) {
    uint64_t word = share.done.load(std::memory_order_relaxed);
    for (;;) {
        // The first leaf this batch finishes in the share finds an earlier batch's tag.
        const uint64_t done = (tag_of(word) == tag ? (word & 0xffffffffu) : 0) + 1;
        if (share.done.compare_exchange_weak(word, (uint64_t{tag} << 32) | done, std::memory_order_acq_rel,
                                             std::memory_order_relaxed)) {
            return done;
        }
    }
}

void LeafCrew::run_one(LeafRef leaf, uint64_t index) {
    try {
        leaf(index);
    } catch (...) {
        std::lock_guard lock(failure_mutex_);
        failed_.store(true, std::memory_order_relaxed);
        if (!failure_ || index < failure_leaf_) {
            failure_ = std::current_exception();
            failure_leaf_ = index;
        }
    }
}

}  // namespace velor_utils::thread_pool::native
