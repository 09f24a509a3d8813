#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <string>
#include <sys/types.h>

// Another local user, played by a child process that drops to the unprivileged
// "nobody" account before it touches anything. Only possible while the tests run
// as root: tests that need it skip otherwise.
namespace OtherUser
{
bool isAvailable();

// Whether the other user can open the file for reading, or list the folder.
bool canRead (const juce::File& path);

// Runs the function in a child process as the other user and returns the text it
// returned; "(not run)" when the child could not become the other user or ended
// without a word.
std::string run (const std::function<std::string()>& function);

// Holds an exclusive advisory lock (flock) on a file or folder, taken as the
// other user, for its lifetime.
class HeldLock
{
public:
    explicit HeldLock (const juce::File& path);
    ~HeldLock();

    // False when the other user could not open or lock it.
    bool isHeld() const noexcept { return held; }

private:
    pid_t child = -1;
    int release = -1;
    bool held = false;

    JUCE_DECLARE_NON_COPYABLE (HeldLock)
};
} // namespace OtherUser
