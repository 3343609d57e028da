#pragma once
// The borrow counter of state shared between Python objects (the world vector
// of a SceneData and its views, a SceneModel's options): any number of
// readers or one writer, each held by a guard for the length of one call.
//
// Counter values: 0 free; 1 to 2^63 - 1 that many readers; top bit set a
// writer (the lower bits may count failed reader attempts made meanwhile,
// which the writer's release discards).

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace velorin_py::internal::borrow {

inline constexpr std::string_view kAlreadyMutablyBorrowed = "already mutably borrowed";
inline constexpr std::string_view kAlreadyImmutablyBorrowed = "already immutably borrowed";
inline constexpr std::string_view kTooManyReaders = "too many immutable borrows";

inline constexpr uint64_t kWriterMark = uint64_t{1} << 63;

// A Python object reached again while one of its own calls uses it (a
// callback calling back into it): the caller's mistake, a RuntimeError.
class BorrowError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The texts of one kind of borrowed state, and whether a conflict is a
// broken invariant (the panic exception) or a BorrowError.
struct BorrowTexts {
    std::string_view reader_blocked;  // a writer holds it
    std::string_view writer_blocked_by_readers;
    std::string_view writer_blocked_by_writer;
    bool fatal = true;
};

// The world vector of a SceneData and its views.
inline constexpr BorrowTexts kWorldBorrow{kAlreadyMutablyBorrowed, kAlreadyImmutablyBorrowed, kAlreadyMutablyBorrowed};
// A Python object's own state (a SceneModel's model, a SceneData being stepped, a RenderApp).
inline constexpr BorrowTexts kObjectBorrow{"Already mutably borrowed", "Already borrowed", "Already borrowed", false};

class BorrowFlag {
public:
    explicit BorrowFlag(const BorrowTexts& texts = kWorldBorrow) : texts_(&texts) {}
    virtual ~BorrowFlag() = default;
    BorrowFlag(const BorrowFlag&) = delete;
    BorrowFlag& operator=(const BorrowFlag&) = delete;

    // Each raises the error of its texts on a conflict.
    virtual void acquire_shared();
    virtual void release_shared() { counter_.fetch_sub(1, std::memory_order_release); }
    virtual void acquire_exclusive();
    virtual void release_exclusive() { counter_.store(0, std::memory_order_release); }
    uint64_t value() const { return counter_.load(std::memory_order_acquire); }

protected:
    // Without a trace of a failed attempt in the counter.
    bool try_acquire_shared();
    bool try_acquire_exclusive();

    std::atomic<uint64_t> counter_{0};

private:
    const BorrowTexts* texts_;
};

class SharedBorrow {
public:
    explicit SharedBorrow(BorrowFlag& flag) : flag_(flag) { flag_.acquire_shared(); }
    ~SharedBorrow() { flag_.release_shared(); }
    SharedBorrow(const SharedBorrow&) = delete;
    SharedBorrow& operator=(const SharedBorrow&) = delete;

private:
    BorrowFlag& flag_;
};

class ExclusiveBorrow {
public:
    explicit ExclusiveBorrow(BorrowFlag& flag) : flag_(flag) { flag_.acquire_exclusive(); }
    ~ExclusiveBorrow() { flag_.release_exclusive(); }
    ExclusiveBorrow(const ExclusiveBorrow&) = delete;
    ExclusiveBorrow& operator=(const ExclusiveBorrow&) = delete;

private:
    BorrowFlag& flag_;
};

}  // namespace velorin_py::internal::borrow
