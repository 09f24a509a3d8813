#pragma once

// The descriptors a program's caller gave it: those open when its main function
// began, before the framework or the program opened any of their own. A path such
// as /dev/stdout or /dev/fd/3 names a descriptor by its number alone; where the
// caller gave none of that number, the number is whatever the process opened
// since (the framework's sockets, a file being written), never the caller's to
// write into.
namespace GivenDescriptors
{
// Records the descriptors open now, each with the file it is open on; then opens
// any of the standard input, output and error that is closed on /dev/null, so that
// nothing the process opens takes its number (what the program prints to a closed
// standard output goes nowhere instead of into a socket of the framework's). Call
// it first in main, before anything opens a file or starts a thread.
void record();

// Whether the descriptor was open when record() ran and is open on the same file now.
bool isGiven (int descriptor);
} // namespace GivenDescriptors
