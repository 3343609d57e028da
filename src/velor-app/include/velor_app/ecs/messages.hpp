#pragma once
// Buffered messages of one type: written during a frame, readable by every
// reader during that frame and the next, then dropped. Each reader keeps its
// own cursor, so it sees each message once.

#include <cstdint>
#include <utility>
#include <vector>

namespace velor_app {

template <class T>
class Messages {
public:
    void write(T message) { current_.push_back(std::move(message)); }

    // Called once per frame (the First schedule): the older buffer is dropped.
    void update() {
        previous_ = std::move(current_);
        current_.clear();
        previous_start_ = current_start_;
        current_start_ += previous_.size();
    }

    // Calls `read` for every message after `cursor` and moves the cursor to the end.
    template <class F>
    void read(uint64_t& cursor, F&& read) const {
        uint64_t id = std::max(cursor, previous_start_);
        for (; id < current_start_; ++id) read(previous_[id - previous_start_]);
        for (; id < current_start_ + current_.size(); ++id) read(current_[id - current_start_]);
        cursor = id;
    }
    uint64_t end() const { return current_start_ + current_.size(); }

private:
    std::vector<T> previous_, current_;
    uint64_t previous_start_ = 0, current_start_ = 0;
};

// A reader's cursor, kept by the system that reads.
template <class T>
struct MessageCursor {
    uint64_t next = 0;
    template <class F>
    void read(const Messages<T>& messages, F&& f) {
        messages.read(next, std::forward<F>(f));
    }
};

}  // namespace velor_app
