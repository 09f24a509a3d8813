/*
 * Runs one table of value pairs through Approximately::equal, in both argument orders, for double
 * and for float. The rows are built from each type's own numeric limits, so they probe the same
 * edges at either precision.
 */
#include "common/Approximately.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
template <typename Type>
struct Row
{
    Type a, b;
    bool equal;
};

// Epsilon is the gap between 1 and the next larger number. Between 512 and 1024 that gap is 512
// times as wide, hence the row at -1000. A purely relative tolerance would shrink to nothing at
// zero, so there the smallest normal number still counts as equal and twice that does not.
template <typename Type>
std::vector<Row<Type>> rowsFor()
{
    using Limits = std::numeric_limits<Type>;
    const auto eps = Limits::epsilon();
    const auto inf = Limits::infinity();
    const auto nan = Limits::quiet_NaN();

    return {
        { (Type) 1, (Type) 1, true },
        { (Type) 1, (Type) 1 + eps, true },
        { (Type) 1, (Type) 1 + 4 * eps, false },
        // The larger magnitude, not the larger value: nearly equal negatives are equal.
        { (Type) -1, (Type) -1 - eps, true },
        { (Type) -1000, (Type) -1000 + 512 * eps, true }, // one step apart
        { (Type) -1, (Type) -1 - 4 * eps, false },
        { (Type) 0, Limits::min(), true },
        { (Type) 0, -Limits::min(), true },
        { (Type) 0, Limits::denorm_min(), true },
        { (Type) 0, 2 * Limits::min(), false },
        { (Type) 0, (Type) 1e-3, false },
        { (Type) 1, (Type) 2, false },
        // Non-finite values compare exactly.
        { inf, inf, true },
        { -inf, -inf, true },
        { inf, -inf, false },
        { inf, Limits::max(), false },
        { nan, nan, false },
        { nan, (Type) 0, false },
    };
}

template <typename Type>
void checkTable()
{
    for (const auto& row : rowsFor<Type>())
    {
        EXPECT_EQ (Approximately::equal (row.a, row.b), row.equal) << row.a << " vs " << row.b;
        EXPECT_EQ (Approximately::equal (row.b, row.a), row.equal) << row.b << " vs " << row.a;
    }
}
} // namespace

TEST (ApproximatelyTest, DoubleTable)
{
    checkTable<double>();
}

TEST (ApproximatelyTest, FloatTable)
{
    checkTable<float>();
    // A window scale this close to 1 is the same scale.
    EXPECT_TRUE (Approximately::equal (1.0f, 1.0000001f));
    EXPECT_FALSE (Approximately::equal (1.0f, 1.25f));
}
