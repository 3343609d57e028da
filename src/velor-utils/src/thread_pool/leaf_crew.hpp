#pragma once
// The pool's flat dispatch of a batch of leaves (ThreadPool::run_leaves).
//
// One batch at a time is published. Its leaves are dealt in contiguous
// shares, one per worker slot (fewer when the batch has fewer leaves); crew
// members (long-running tasks on the pool's workers) claim the leaves of
// their own share, and the caller takes leaves as well from the moment it has
// published, so a batch never waits for members still waking up. Past its
// own share the caller takes the leaves of other shares that nobody has
// started, and asks the members to do the same when more than one is left;
// members whose own leaves are long take them unasked. Otherwise a member
// never reads another share's line: each share's claims and finished leaves
// stay in its owner's cache, and the caller, the one reader, watches them in
// turn for the batch's end. A member that has worked for a while offers its
// core between two leaves, so that a process waiting for that core takes it
// while the member holds no leaf. So a batch never waits for one slow or
// preempted worker, and a batch repeated with the same leaves gives each
// member the same leaves (the same worlds stay in the same core's cache).
//
// Each member holds a seat, numbered from 1 (the caller's is 0), and a
// batch of n leaves takes the members of seats 1 to n − 1 only: seat k owns
// share k, the others do not touch the batch at all, so a small batch pays
// neither for members racing for its few leaves nor for waking them. The
// caller wakes the sleepers of seats 1 and 2, and each member the batch takes
// wakes those of seats 2k + 1 and 2k + 2, so the caller pays for two wake-ups,
// not for the whole crew's. After a batch it took part in, a member spins for
// a short, bounded while, so that a caller stepping batches back to back from
// a Python loop finds its crew awake, then sleeps (using no core) until a
// batch that wants its seat wakes it or it has slept long enough, and then
// gives its seat and worker back.
//
// A member whose worker is pinned to the core its caller runs on steps aside
// (it takes no leaves and gives the core up while it waits): spinning there it
// would have the caller run half the time. The caller takes its leaves.
//
// A quiet batch (try_share) is one whose caller sleeps, rather than spins,
// while the last leaves finish; its members sleep after it at once.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

#include "velor_utils/thread_pool/native.hpp"

namespace velor_utils::thread_pool::native {

class LeafCrew {
public:
    // The most leaves of one batch (16 bits of its word); larger batches take
    // the pool's fork-join path.
    static constexpr uint64_t kMaxLeaves = 0x7fff;

    // workers: the pool's worker slots; caller_has_a_core: a caller waiting
    // for its batch shares no core with a crew member, so it may spin longer
    // before it sleeps; enqueue_member hands one crew task (a call of
    // serve() on a worker) to the pool.
    LeafCrew(uint64_t workers, bool caller_has_a_core, std::function<void()> enqueue_member);
    ~LeafCrew();
    LeafCrew(const LeafCrew&) = delete;
    LeafCrew& operator=(const LeafCrew&) = delete;

    // Runs leaf(0) … leaf(count − 1) once each on the caller and up to
    // `members` crew members, and returns when every leaf has finished; false
    // when another thread's batch is running (nothing ran). count must be
    // within kMaxLeaves. A failure is rethrown after every leaf ran: the
    // lowest failing leaf's.
    bool try_run(uint64_t count, LeafRef leaf, uint64_t members);

    // As try_run, but quiet: the caller sleeps while the last leaves finish,
    // and the members sleep after the batch without spinning.
    bool try_share(uint64_t count, LeafRef leaf, uint64_t members);

    // The body of one crew task on a worker: takes a seat and works the
    // batches that take it until it has idled too long.
    void serve();

    // Something else waits for the pool's workers: idle members leave now.
    void yield_workers();
    void others_started() { others_waiting_.fetch_sub(1, std::memory_order_relaxed); }

    // True while the calling thread runs a batch as its caller (and so may be
    // running one of its leaves).
    static bool running_a_batch_here();

private:
    // The published batch in one word: its tag (32 bits above), its leaf
    // count and the last seat it takes (16 bits each).
    static uint64_t batch_word(uint64_t tag, uint64_t count, uint64_t seats) {
        return (tag << 32) | (count << 16) | seats;
    }
    static uint32_t tag_of(uint64_t batch) { return static_cast<uint32_t>(batch >> 32); }
    static uint64_t count_of(uint64_t batch) { return (batch >> 16) & kMaxLeaves; }
    // Set in the published word when the caller finds more leaves left in the
    // members' shares than it takes alone soon: members then take leaves of
    // shares other than their own (the leaf count's top bit, never part of a count).
    static constexpr uint64_t kHelpWanted = uint64_t{1} << 31;
    static uint64_t seats_of(uint64_t batch) { return batch & 0xffff; }
    // The shares a batch of n leaves is dealt in, m = min(n, share count);
    // share k holds leaves n k / m to n (k + 1) / m.
    uint64_t active_shares(uint64_t count) const { return std::min(share_count_, count); }
    static uint64_t share_begin(uint64_t count, uint64_t active, uint64_t share) { return count * share / active; }
    static uint64_t share_size(uint64_t count, uint64_t active, uint64_t share) {
        return share_begin(count, active, share + 1) - share_begin(count, active, share);
    }
    // A share's claim word: the tag of the batch that claimed from it last
    // (above) and the next leaf of that batch within the share (below). Its
    // claimers move it to their batch's tag as they take its first leaf, so
    // publishing a batch writes no share, and a member's own share stays in
    // its cache from one batch to the next.
    struct alignas(64) Share {
        std::atomic<uint64_t> word{0};
        // The tag of the last batch that finished a leaf here (above) and how
        // many of its leaves here have finished (below).
        std::atomic<uint64_t> done{0};
    };
    // True on a member running on the core the last batch's caller ran on.
    bool on_callers_core() const;
    bool is_callers_core(int core) const;
    // Notes that the member of `seat` runs on `core` (sched_getcpu's answer),
    // and returns whether that is the core the last batch's caller ran on.
    bool note_core(uint64_t seat, int core);
    // Yields the core to the caller while `batch` runs, for a while; true
    // when the batch is still running after it (the member then works too).
    bool step_aside(uint64_t batch) const;
    // The seat whose member last ran on `core`, 0 when none did.
    uint64_t seat_on_core(int core) const;
    // Claims the next leaf of `share` for the batch tagged `tag`, whose share
    // holds `size` leaves: its index within the share, or size when none is left.
    static uint64_t claim(Share& share, uint32_t tag, uint64_t size);
    // Counts a finished leaf of the batch tagged `tag` in `share`: how many of
    // its leaves there have finished now.
    static uint64_t finish(Share& share, uint32_t tag);

    // A member's seat: the word it sleeps on, and whether it sleeps there.
    struct alignas(64) Seat {
        std::atomic<uint32_t> wake{0};  // changes whenever its sleeper must look again
        std::atomic<bool> asleep{false};
        std::atomic<bool> taken{false};
        int core = -1;  // where its member last looked, written by that member alone
    };

    // The lowest free seat from 1, or 0 when every seat is taken.
    uint64_t take_seat();
    void serve_batches(uint64_t seat);
    // Publishes a batch and brings up to `members` members to it.
    void publish(uint64_t count, LeafRef leaf, uint64_t members, bool quiet);
    // Wakes the sleepers of the seats after `seat` in the wake tree that the
    // current batch takes (2 seat + 1 and 2 seat + 2).
    void wake_after(uint64_t seat);
    void wake_seat(Seat& seat);
    // Waits for a batch after `seen` that takes this seat: spinning a little
    // after the last batch it took part in, then asleep (after a quiet batch
    // asleep at once) until `until`. False when the member is to leave the crew.
    bool spin_for_next(uint64_t seat, uint64_t& seen);
    bool sleep_for_next(uint64_t seat, uint64_t& seen, std::chrono::steady_clock::time_point until);
    static bool takes_part(uint64_t seat, uint64_t batch) { return seat <= seats_of(batch); }
    void rethrow_failure();
    // The caller, past its own share: asks the members for help when more
    // than one leaf of theirs is left unclaimed.
    void ask_for_help_if_wanted(uint64_t batch);
    // Whether every leaf of `share` in `batch` has finished; the last share of
    // the batch with a leaf still running, kNoShare when none is.
    bool share_finished(uint64_t batch, uint64_t share) const;
    static constexpr uint64_t kNoShare = ~uint64_t{0};
    uint64_t last_running_share(uint64_t batch) const;
    // Sleeps until `batch` is over.
    void sleep_until_finished(uint64_t batch);
    // Claims the crew for one batch from outside it and runs `body` (which
    // publishes the batch and waits for it), then raises a leaf's failure; false
    // when this thread already runs a batch or another holds the crew.
    template <class Body>
    bool run_claimed(uint64_t count, Body&& body);
    // Runs unclaimed leaves, those of the share of seat `seat` first, until
    // none is left; returns the batch word seen on entry. A crew member (not
    // the caller, seat 0) offers its core now and then between leaves.
    uint64_t work(uint64_t seat);
    void run_one(LeafRef leaf, uint64_t index);

    // Each line below has one writer at a time: a line a member reads at
    // every batch and the caller writes at every batch would travel between
    // their cores twice a call.
    // Read by the members at every batch; written as the crew starts and stops.
    const uint64_t share_count_;  // one per worker slot
    const bool caller_has_a_core_;
    std::unique_ptr<Share[]> shares_;
    std::function<void()> enqueue_member_;
    std::unique_ptr<Seat[]> seats_;  // 0 (the caller's) to share_count_
    // Per core, the seat whose member runs there (0 for none): a hint the
    // caller reads as it publishes, written by a member as it finds itself
    // on another core.
    const size_t core_count_;
    std::unique_ptr<std::atomic<uint32_t>[]> seat_on_core_;
    std::atomic<bool> stopping_{false};
    // The caller's, written at every batch.
    alignas(64) std::mutex batch_mutex_;  // one batch at a time
    uint32_t tag_ = 0;                    // the last batch's tag (under batch_mutex_)
    // The batch: one line, which a member coming to a batch fetches once.
    alignas(64) std::atomic<uint64_t> published_{0};  // the last batch's word; idle members watch it
    std::atomic<void (*)(void*, uint64_t)> run_{nullptr};
    std::atomic<void*> callable_{nullptr};
    std::atomic<bool> quiet_{false};   // the last batch published was quiet
    std::atomic<int> caller_cpu_{-1};  // the core the last batch's caller ran on as it published
    // The seat whose member shares the caller's core and steps aside: the
    // batch's last seat, taken for it, works its share (0 for none).
    std::atomic<uint32_t> stand_in_for_{0};
    // The copy of the last batch's closure, when it may run from one: rewritten
    // only when its bytes change, so that a batch repeated from a loop finds
    // it in every member's cache, where the caller's stack it came from is
    // written again at every call.
    alignas(64) unsigned char closure_[kCopiedLeafBytes] = {};
    // Written when the caller sleeps for its batch.
    alignas(64) std::atomic<bool> caller_sleeps_{false};
    std::atomic<uint32_t> caller_wake_{0};  // changes whenever the sleeping caller must look again
    // Written as members come and go.
    alignas(64) std::atomic<uint64_t> members_{0};  // enqueued and not yet left
    std::atomic<uint64_t> alive_{0};                // enqueued tasks not yet returned
    std::atomic<uint64_t> others_waiting_{0};
    // Written when a leaf fails.
    alignas(64) std::atomic<bool> failed_{false};
    std::mutex failure_mutex_;
    uint64_t failure_leaf_ = 0;
    std::exception_ptr failure_;
};

}  // namespace velor_utils::thread_pool::native
