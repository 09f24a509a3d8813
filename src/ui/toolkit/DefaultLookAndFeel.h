#pragma once

#include "ui/toolkit/AppLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Holding one makes the process's one AppLookAndFeel the framework's default
// look-and-feel; it stays the default while any holder exists (every open editor
// holds one). The framework caches every font's typeface process-wide by name and
// style, and installing a default look-and-feel does not clear that cache: text
// resolved before (a host's window) would keep the system face. Installing and
// removing it therefore clear the cache.
class DefaultLookAndFeel
{
public:
    DefaultLookAndFeel();
    ~DefaultLookAndFeel();

    AppLookAndFeel& get() const;

private:
    struct Installed;
    juce::SharedResourcePointer<Installed> installed;

    JUCE_DECLARE_NON_COPYABLE (DefaultLookAndFeel)
};
