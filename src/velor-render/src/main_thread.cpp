/*
 * Runs the given work on a worker thread while the calling thread waits to run a single task sent
 * to it through a process-wide sender. After that task, or once the worker ends without sending
 * one, the channel is closed and the worker joined.
 */
#include "velor_render/main_thread.hpp"

#include "velor_utils/sync/join_handle.hpp"

namespace velor_render::main_thread {

velor_utils::sync::OnceCell<TaskSender>& dispatcher() {
    static velor_utils::sync::OnceCell<TaskSender> cell;
    return cell;
}

bool set_dispatcher(TaskSender sender) { return dispatcher().set(std::move(sender)); }

void run_with_main_thread(std::function<void()> work) {
    auto [tx, rx] = velor_utils::sync::channel<Task>();
    (void)set_dispatcher(std::move(tx));
    auto worker = velor_utils::sync::JoinHandle::spawn(std::move(work));
    const auto join_work = [&] {
        try {
            worker.join();
        } catch (...) {
            // The launcher reports its script's failures itself.
        }
    };
    while (true) {
        // The timeout is how a worker that ended without dispatching gets noticed: the sender kept
        // in the static cell holds the channel open after the worker is gone.
        auto task = rx.recv_timeout(std::chrono::milliseconds(100));
        if (task) {
            (*task)();
            task = velor_utils::error(velor_utils::sync::RecvError::Empty);
            // Closed before the join, so work that dispatches again does not wait for a loop that
            // has stopped receiving.
            rx.close();
            join_work();
            break;
        }
        if (task.error() == velor_utils::sync::RecvError::Timeout) {
            if (worker.is_finished()) {
                join_work();
                break;
            }
            continue;
        }
        join_work();
        break;
    }
    // Closed: a client dispatching later fails at once and reports closed.
    rx.close();
}

}  // namespace velor_render::main_thread
