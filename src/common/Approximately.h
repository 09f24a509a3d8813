#pragma once

// Approximate equality of floating-point values: equal when the difference is at
// most the smallest normal value, or at most the larger magnitude times epsilon.
// A non-finite value (infinity, NaN) only equals itself exactly, so two equal
// infinities are equal and a NaN equals nothing.
//
// The framework's own approximatelyEqual scales by the larger value rather than
// the larger magnitude (nearly equal negative values come out unequal) and has no
// exact case for infinities, so it is not used where values compare approximately.
class Approximately
{
public:
    static bool equal (double a, double b) noexcept;
    static bool equal (float a, float b) noexcept;
};
