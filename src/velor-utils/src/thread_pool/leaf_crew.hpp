#pragma once
// The pool's flat dispatch of a batch of leaves (ThreadPool::run_leaves).
//
// One batch at a time is published. Its leaves are dealt in contiguous
// shares, one per worker slot (fewer when the batch has fewer leaves); crew
// members (long-running tasks on the pool's workers) claim the leaves of
// their own share first, then take those of other shares that nobody has
// started, and the caller takes leaves as well from the moment it has
// published, so a batch never waits for members still waking up. Each
// finished leaf is counted at once, and a member that has worked for a while
// offers its core between two leaves, so that a process waiting for that core
// takes it while the member holds no leaf. So a batch never waits for one
// slow or preempted worker, and a batch repeated with the same leaves gives
// each member the same leaves (the same worlds stay in the same core's cache).
//
// A batch wakes no more sleeping members than it has leaves beyond the
// caller's, less those awake already: the caller wakes two, and each woken
// member wakes two more while the batch still wants some, so the caller pays
// for two wake-ups, not for the whole crew's. After a batch a member spins
// for a short, bounded while, so that a caller stepping batches back to back
// from a Python loop finds its crew awake, then sleeps (using no core) until
// the next batch wakes it or it has slept long enough, and then gives its
// worker back.
//
// A quiet batch (try_share) is one whose caller sleeps, rather than spins,
// while the last leaves finish; its members sleep after it at once.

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
    // The most leaves of one batch; larger batches take the pool's fork-join
    // path. Claims overshoot a share's end by at most one per thread, which
    // the 16 bits of the next leaf must still hold.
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

    // The body of one crew task on worker slot `slot`: works batches until
    // it has idled too long.
    void serve(uint64_t slot);

    // Something else waits for the pool's workers: idle members leave now.
    void yield_workers();
    void others_started() { others_waiting_.fetch_sub(1, std::memory_order_relaxed); }

    // True while the calling thread runs a batch as its caller (and so may be
    // running one of its leaves).
    static bool running_a_batch_here();

    // Members asleep in the crew right now (for tests of its idle cost).
    uint64_t sleeping_members() const { return sleeping_.load(std::memory_order_seq_cst); }

private:
    // A share's claim word: its end (16 bits above) and next leaf (16 below).
    struct alignas(64) Share {
        std::atomic<uint64_t> word{0};
    };
    static constexpr uint64_t kFieldMask = 0xffff;
    static uint64_t word_of(uint64_t begin, uint64_t end) { return (end << 16) | begin; }
    static uint64_t end_of(uint64_t word) { return (word >> 16) & kFieldMask; }
    static uint64_t next_of(uint64_t word) { return word & kFieldMask; }

    void serve_batches(uint64_t slot);
    // Publishes a batch and brings up to `members` members to it.
    void publish(uint64_t count, LeafRef leaf, uint64_t members, bool quiet);
    // Wakes up to `fan_out` of the sleepers the batch still wants.
    void pass_on_wakes(uint32_t fan_out);
    // Waits for a batch after `seen`: spinning a little, then asleep (after a
    // quiet batch asleep at once) until `until`. False when the member is to
    // leave the crew.
    bool spin_for_next(uint64_t seen);
    bool sleep_for_next(uint64_t seen, std::chrono::steady_clock::time_point until);
    void rethrow_failure();
    // Claims the crew for one batch from outside it and runs `body` (which
    // publishes the batch and waits for it), then raises a leaf's failure; false
    // when this thread already runs a batch or another holds the crew.
    template <class Body>
    bool run_claimed(uint64_t count, Body&& body);
    // Runs unclaimed leaves, those of share `own` first, until none is left;
    // returns the batch number seen on entry. A crew member (not a caller)
    // offers its core now and then between leaves.
    uint64_t work(uint64_t own, bool member);
    void run_one(LeafRef leaf, uint64_t index);

    const uint64_t share_count_;  // one per worker slot
    const bool caller_has_a_core_;
    std::unique_ptr<Share[]> shares_;
    std::function<void()> enqueue_member_;
    std::mutex batch_mutex_;                          // one batch at a time
    alignas(64) std::atomic<uint64_t> published_{0};  // batches published; idle members watch it
    std::atomic<uint64_t> active_shares_{1};          // shares holding the last batch's leaves
    alignas(64) std::atomic<void (*)(void*, uint64_t)> run_{nullptr};
    std::atomic<void*> callable_{nullptr};
    alignas(64) std::atomic<uint32_t> remaining_{0};
    alignas(64) std::atomic<uint64_t> members_{0};  // enqueued and not yet left
    std::atomic<uint64_t> alive_{0};                // enqueued tasks not yet returned
    std::atomic<uint64_t> others_waiting_{0};
    std::atomic<bool> quiet_{false};                // the last batch published was quiet
    alignas(64) std::atomic<uint32_t> wake_{0};     // changes whenever sleeping members must look again
    std::atomic<uint32_t> sleeping_{0};             // members asleep on wake_
    std::atomic<uint32_t> wakes_wanted_{0};         // sleepers the current batch still wants woken
    std::atomic<bool> stopping_{false};
    std::mutex failure_mutex_;
    uint64_t failure_leaf_ = 0;
    std::exception_ptr failure_;
};

}  // namespace velor_utils::thread_pool::native
