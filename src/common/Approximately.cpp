/*
 * Both overloads share one template, so each type is judged by its own limits.
 */
#include "common/Approximately.h"

#include <cmath>
#include <limits>

namespace
{
template <typename Type>
bool approximatelyEqual (Type a, Type b) noexcept
{
    // Without this branch infinity would equal 1: the difference and the scaled bound would both
    // be infinite.
    if (! (std::isfinite (a) && std::isfinite (b)))
        return a == b;

    const auto difference = std::abs (a - b);
    return difference <= std::numeric_limits<Type>::min()
        || difference <= std::numeric_limits<Type>::epsilon() * std::max (std::abs (a), std::abs (b));
}
} // namespace

bool Approximately::equal (double a, double b) noexcept
{
    return approximatelyEqual (a, b);
}

bool Approximately::equal (float a, float b) noexcept
{
    return approximatelyEqual (a, b);
}
