#pragma once
// Serving render services on the process main thread: a launcher keeps the
// main thread and runs its work on a spawned thread; a client started while
// the dispatcher is installed sends its service here as a task.

#include <functional>
#include <string_view>

#include "velor_utils/sync/channel.hpp"
#include "velor_utils/sync/once_cell.hpp"

namespace velor_render::main_thread {

using Task = std::function<void()>;
using TaskSender = velor_utils::sync::Sender<Task>;

// The installed dispatcher's sender; set once per process.
velor_utils::sync::OnceCell<TaskSender>& dispatcher();

// False when installed now; true (sender dropped) when one was already installed.
bool set_dispatcher(TaskSender sender);

// Runs work on a new thread and serves at most one task here until both have
// ended. The task channel closes when the loop ends, so later dispatches fail.
void run_with_main_thread(std::function<void()> work);

}  // namespace velor_render::main_thread
