#pragma once

#include <juce_core/juce_core.h>

// What the framework reads from outside the program and decodes as UTF-8 without
// checking (JUCE 7.0.5 writes past its buffer on an overlong form such as C0 80
// followed by a long tail), checked here as bytes before it gets there. Each
// answer names the first thing that is not UTF-8 text, in words for the user, or
// is empty.
class FrameworkInputs
{
public:
    // The framework's font scan, made with the first typeface (the embedded one
    // included): it decodes JUCE_FONT_PATH, or else the folders fonts.conf names
    // (expanding "~" from HOME and "xdg" from XDG_DATA_HOME), the working folder,
    // and every name in those folders and the folders under them.
    static juce::String whyTheFontScanCannotRun();

    // The same, with the fonts.conf files looked for, in order (the framework's
    // four, by default).
    static juce::String whyTheFontScanCannotRun (const juce::StringArray& fontsConfFiles);

    // A program on the framework's application (the Standalone): its arguments
    // after the program's own path (which the framework never decodes), the
    // variables it or the product reads, and the font scan its first window makes.
    static juce::String whyAProgramCannotStart (int argc, const char* const* argv);

    // The fonts.conf files the framework reads the first of.
    static const juce::StringArray& frameworkFontsConfFiles();
};
