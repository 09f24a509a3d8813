#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

// For the test programs that run outside a test runner, or in a child process a
// test watches: a condition that fails ends the program at once with what was
// wrong, its status telling the watching test.
inline void require (bool condition, const std::string& what)
{
    if (condition)
        return;

    std::fprintf (stderr, "%s\n", what.c_str());
    std::fflush (stderr);
    std::_Exit (1);
}
