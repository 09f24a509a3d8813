#pragma once

#include <cstdlib>
#include <optional>
#include <string>

// Bytes that are not UTF-8 text and that the framework's decoding sizes wrongly: an
// overlong NUL (C0 80) followed by a long tail, which it writes past its buffer.
inline std::string overlongNulBytes (const std::string& before = "nul", const std::string& after = {})
{
    return before + "\xc0\x80" + std::string (200, 'x') + after;
}

// Sets an environment variable (or unsets it, given nothing) while it lives.
class ScopedEnvironmentVariable
{
public:
    ScopedEnvironmentVariable (const char* variableName, const std::optional<std::string>& value) : name (variableName)
    {
        if (const auto* old = std::getenv (name))
            previous = old;

        if (value.has_value())
            setenv (name, value->c_str(), 1);
        else
            unsetenv (name);
    }

    ~ScopedEnvironmentVariable()
    {
        if (previous.has_value())
            setenv (name, previous->c_str(), 1);
        else
            unsetenv (name);
    }

private:
    const char* name;
    std::optional<std::string> previous;
};
