/*
 * Checks the borrow counter's state after each acquire and release, and the texts of its refusals.
 * A default flag fails with FatalError, while one made with kObjectBorrow raises BorrowError with
 * other wording.
 */
#include "velorin_py/internal/borrow.hpp"

#include <gtest/gtest.h>

#include <string>

#include "velor_utils/fatal.hpp"

namespace velorin_py::internal::borrow {
namespace {

// The refusal's text, prefixed "fatal: " for a broken invariant.
std::string conflict(void (BorrowFlag::*acquire)(), BorrowFlag& flag) {
    try {
        (flag.*acquire)();
    } catch (const velor_utils::FatalError& error) {
        return std::string("fatal: ") + error.what();
    } catch (const BorrowError& error) {
        return error.what();
    }
    // An empty result means the acquire succeeded, and the flag then stays acquired because
    // nothing here releases it.
    return "";
}

TEST(BorrowFlag, ReadersShareAndKeepWritersOut) {
    BorrowFlag flag;
    flag.acquire_shared();
    flag.acquire_shared();
    EXPECT_EQ(flag.value(), 2u);
    EXPECT_EQ(conflict(&BorrowFlag::acquire_exclusive, flag), "fatal: already immutably borrowed");
    EXPECT_EQ(flag.value(), 2u);  // a refused writer leaves the count as it was
    flag.release_shared();
    flag.release_shared();
    // Succeeds only after both readers have released; one release would leave the count at 1.
    flag.acquire_exclusive();
    EXPECT_EQ(flag.value(), kWriterMark);
}

TEST(BorrowFlag, WriterKeepsEveryoneOutAndReleasesToZero) {
    BorrowFlag flag;
    flag.acquire_exclusive();
    EXPECT_EQ(conflict(&BorrowFlag::acquire_shared, flag), "fatal: already mutably borrowed");
    EXPECT_EQ(conflict(&BorrowFlag::acquire_exclusive, flag), "fatal: already mutably borrowed");
    flag.release_exclusive();  // also discards the failed reader's count
    EXPECT_EQ(flag.value(), 0u);
}

TEST(BorrowFlag, ObjectTextsAndGuardsReleaseOnUnwind) {
    BorrowFlag flag(kObjectBorrow);
    try {
        ExclusiveBorrow writer(flag);
        EXPECT_EQ(conflict(&BorrowFlag::acquire_exclusive, flag), "Already borrowed");
        EXPECT_EQ(conflict(&BorrowFlag::acquire_shared, flag), "Already mutably borrowed");
        // Leaves the scope by exception, so only the guard's destructor can bring the flag back to
        // zero.
        throw std::runtime_error("step failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(flag.value(), 0u);
    { SharedBorrow reader(flag); }
    EXPECT_EQ(flag.value(), 0u);
}

}  // namespace
}  // namespace velorin_py::internal::borrow
